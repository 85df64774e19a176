// The emulated framebuffers of console RAM by address, with the questions framebuffer emulation
// raises: which framebuffer a RAM range belongs to and which was written last, whether the CPU
// changed a framebuffer's bytes since the renderer wrote them, which TMEM words were loaded from
// framebuffer bytes, and which tile copies serve them. Two exist: the interpreter's (graphics
// thread) and the render side's (render and present threads, taking turns under the render side's
// target lock). No locking inside; what breaks the turns is counted (`overlappingUses`).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include <brevin/brevin.h>

#include "zentro/framebuffers/framebuffer.h"
#include "zentro/framebuffers/framebuffer_operation.h"
#include "zentro/framebuffers/render_target_manager.h"

namespace Zentro {

// Where reinterpretations find palettes: the texture cache's TMEM textures (4096 texels, one per
// TMEM byte, as a 1-D R8 UINT image), by hash. Null when it has none.
class PaletteTextureSource {
public:
    virtual ~PaletteTextureSource() = default;
    virtual brevin::RenderTexture* getPaletteTexture(uint64_t tlutHash, uint64_t submissionFrame) = 0;
};

// Push constants of the reinterpretation pass, as the shader block lays them out.
struct FbReinterpretCB {
    uint32_t resolution[2];
    float sampleScale;
    uint32_t srcSiz;
    uint32_t srcFmt;
    uint32_t dstSiz;
    uint32_t dstFmt;
    uint32_t tlutFormat;
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t ditherOffset[2];
    uint32_t usesHDR;
};
static_assert(sizeof(FbReinterpretCB) == 52);

// A sampled colour at binding 1, the palette at binding 2 and the output at binding 3.
struct ReinterpretDescriptorSet : brevin::RenderDescriptorSetBase {
    uint32_t gInputColor = 0;
    uint32_t gInputTLUT = 0;
    uint32_t gOutput = 0;
    explicit ReinterpretDescriptorSet(brevin::RenderDevice* device);
};

class FramebufferManager {
public:
    struct RegionTMEM {
        uint32_t start = 0; // TMEM words; end may pass 512
        uint32_t end = 0;
        FramebufferTile tile;
        uint64_t tileCopyId = 0;
        bool syncRequired = false;
    };

    struct TileCopy {
        uint64_t id = 0;
        std::unique_ptr<brevin::RenderTexture> texture;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        uint32_t address = 0;
        uint32_t left = 0;
        uint32_t top = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t usedTimestamp = 0;
        bool ulScaleX = false;
        hlslpp::uint2 texelShift;
        hlslpp::uint2 texelMask{0xFFFFFFFFu, 0xFFFFFFFFu};
        hlslpp::uint2 ditherOffset;
        uint32_t ditherPattern = 0;
        float sampleScale = 1.0f;
        bool readColor = false;
        bool readDepth = false;
        bool discardPending = false;
        bool ignore = false;
        std::unique_ptr<brevin::RenderFramebuffer> framebuffer;
    };

    struct CheckRegionsResult {
        uint64_t tileCopyId = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t lineWidth = 0;
        uint8_t siz = 0;
        uint8_t fmt = 0;
        bool reinterpret = false;
        bool syncRequired = false;
    };

    FramebufferManager() = default;
    FramebufferManager(const FramebufferManager&) = delete;
    FramebufferManager& operator=(const FramebufferManager&) = delete;

    // Never null. Within one tracking period the height only grows.
    Framebuffer* get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    Framebuffer* find(uint32_t address);
    Framebuffer* findMostRecentContaining(uint32_t start, uint32_t end);
    void changeRAM(const Framebuffer* framebuffer, uint32_t start, uint32_t end);
    uint64_t nextWriteTimestamp() { return ++writeTimestamp; }
    uint64_t getUsedTimestamp() const { return usedTimestamp; }
    void storeRAM(FramebufferStorage& storage, const uint8_t* ram, uint32_t pairIndex);
    void checkRAM(const uint8_t* ram, std::vector<Framebuffer*>& changed, bool updateHashes);
    void hashTracking(const uint8_t* ram);
    void resetTracking();
    // Reads the RAM of each framebuffer into a change, counting the changed pixels on the GPU
    // (a compared read waits for the worker); queues a write-changes operation, or a discard
    // once a quarter of its written bytes changed.
    void uploadRAM(RenderWorker* worker, Framebuffer* const* framebuffers, size_t count, FramebufferChangePool& pool,
                   const uint8_t* ram, bool canDiscard, std::vector<FramebufferOperation>& operations,
                   std::vector<uint32_t>& discards, const ShaderLibrary* library);
    void performDiscards(const std::vector<uint32_t>& addresses);
    void insertRegionsTMEM(uint32_t fbAddress, uint32_t tmemStart, uint32_t tmemSize, uint32_t tmemMask, bool highHalf,
                           bool syncRequired, std::vector<RegionTMEM*>* iterators);
    void discardRegionsTMEM(uint32_t tmemStart, uint32_t tmemSize, uint32_t tmemMask);
    void synchronizeRegionsTMEM();
    CheckRegionsResult checkRegionsTMEM(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t siz,
                                        uint8_t fmt, uint32_t uls, bool usesTLUT, uint32_t palette) const;
    bool makeFramebufferTile(const Framebuffer* framebuffer, uint32_t start, uint32_t end, uint32_t lineWidth,
                             uint32_t rows, FramebufferTile& tile) const;
    uint64_t findTileCopyId(uint32_t width, uint32_t height);
    static FramebufferOperation makeTileCopyTMEM(uint64_t id, const FramebufferTile& tile);
    static FramebufferOperation makeTileReintepretation(uint64_t srcId, uint8_t srcSiz, uint8_t srcFmt, uint64_t dstId,
                                                        uint8_t dstSiz, uint8_t dstFmt, bool ulScaleX,
                                                        hlslpp::uint2 texelShift, hlslpp::uint2 texelMask,
                                                        uint64_t tlutHash, uint32_t tlutType);
    uint64_t clearUsedTileCopies();
    void destroyAllTileCopies();

    // Framebuffer operations on the GPU. Set-up sizes textures and render targets for every
    // pair of a frame before anything is drawn; recording emits one list's commands when its
    // pair's turn comes. Lists without tile copies or reinterpretations may pass null storage,
    // palettes and resized set.
    void setupOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                         hlslpp::float2 scale, RenderTargetManager& rtManager,
                         std::vector<RenderTarget*>* resizedTargets);
    void createTileCopySetup(RenderWorker* worker, const FramebufferOperation& operation, hlslpp::float2 scale,
                             RenderTargetManager& rtManager, std::vector<RenderTarget*>* resizedTargets);
    void reinterpretTileSetup(RenderWorker* worker, const FramebufferOperation& operation, bool usesHDR);
    void resetOperations() { reinterpretDescSetIndex = 0; }
    void recordOperations(RenderWorker* worker, FramebufferChangePool& pool, const FramebufferStorage* storage,
                          const ShaderLibrary* library, PaletteTextureSource* palettes,
                          const std::vector<FramebufferOperation>& operations, RenderTargetManager& rtManager,
                          uint32_t pairIndex, uint64_t submissionFrame);
    void performOperations(RenderWorker* worker, FramebufferChangePool& pool, const FramebufferStorage* storage,
                           const ShaderLibrary* library, PaletteTextureSource* palettes,
                           const std::vector<FramebufferOperation>& operations, RenderTargetManager& rtManager,
                           hlslpp::float2 scale, uint32_t pairIndex, uint64_t submissionFrame,
                           std::vector<RenderTarget*>* resizedTargets);
    void writeChanges(RenderWorker* worker, FramebufferChangePool& pool, const FramebufferOperation& operation,
                      RenderTargetManager& rtManager, const ShaderLibrary* library);

    // One thread's turn with the manager for the turn's lifetime. Set-up, recording, operations
    // and discards each take one; a caller whose records must stay put for longer (a frame of the
    // render thread) takes one around all of it. Turns nest on one thread. A turn begun while
    // another thread's is under way is an overlapping use: records erased under a reader that
    // found them, or two recordings filling the one set of copy-region lists.
    class Turn {
    public:
        explicit Turn(FramebufferManager& manager);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        FramebufferManager* manager = nullptr; // null for a nested turn
        const FramebufferManager* outer = nullptr;
    };

    // Overlapping uses so far. The owners' lock keeps it at zero; it is counted rather than
    // asserted, so a test can tell and a running game does not end over it.
    uint64_t overlappingUses() const { return overlaps.load(std::memory_order_relaxed); }

    std::unique_ptr<brevin::RenderTexture> dummyTLUTTexture;
    std::unique_ptr<brevin::RenderBuffer> dummyTLUTStaging;
    std::vector<std::unique_ptr<ReinterpretDescriptorSet>> reinterpretDescSets;
    uint32_t reinterpretDescSetIndex = 0;

    std::unordered_map<uint32_t, Framebuffer> framebuffers;
    std::unordered_map<uint64_t, TileCopy> tileCopies;
    std::unordered_map<uint64_t, uint64_t> tileReinterpretationIds;
    std::list<RegionTMEM> regionsTMEM; // newest first
    FramebufferChangePool changePool;
    uint64_t usedTimestamp = 0;
    uint64_t writeTimestamp = 0;

private:
    struct CopyRegion {
        brevin::RenderTexture* dstTexture;
        brevin::RenderFramebuffer* framebuffer;
        brevin::RenderDescriptorSet* descriptorSet;
        float rect[4]; // left, top, width, height in render-target pixels
    };
    struct ReinterpretDispatch {
        brevin::RenderTexture* srcTexture;
        brevin::RenderTexture* dstTexture;
        FbReinterpretCB constants;
        brevin::RenderDescriptorSet* descriptorSet;
    };
    void createTileCopyRecord(RenderWorker* worker, const FramebufferOperation& operation, const FramebufferStorage* storage,
                              const ShaderLibrary* library, RenderTargetManager& rtManager, uint32_t pairIndex);
    void reinterpretTileRecord(RenderWorker* worker, const FramebufferOperation& operation, const ShaderLibrary* library,
                               PaletteTextureSource* palettes, uint64_t submissionFrame);
    bool createDummyTLUT(RenderWorker* worker);
    // One recording's collected work; a manager records on one thread at a time.
    std::vector<CopyRegion> copyRegions;
    std::vector<ReinterpretDispatch> reinterpretDispatches;
    std::vector<brevin::RenderTexture*> copyDiscards;
    uint64_t hashRAM(const Framebuffer& framebuffer, const uint8_t* ram) const;
    std::atomic<uint32_t> turnsUnderWay{0};
    std::atomic<uint64_t> overlaps{0};
};

} // namespace Zentro
