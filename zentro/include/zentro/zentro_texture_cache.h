// The texture cache: turns TMEM loads into GPU textures on its own upload thread ("Zentro
// Texture") and keeps them in numbered slots that draw calls reference by index. Each upload
// gives a raw one-dimensional copy of TMEM (one byte per texel, which the raster shaders sample
// directly) and, for loads that describe a whole texture, an RGBA texture decoded from it by the
// texture-decode compute pass. Slots not used for a while are evicted; their textures are
// destroyed only once no frame that may use them is being recorded (the lock count).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <brevin/brevin.h>

#include "zentro/zentro_draw_call.h"
#include "zentro/zentro_framebuffer_manager.h"
#include "zentro/zentro_interop.h"

namespace Zentro {

class ShaderLibrary;
struct RenderWorker;

// One GPU texture, owned by the texture map (or, for replacement images, by the replacement side).
struct Texture {
    uint64_t creationFrame = 0;
    // The usable image: the decoded RGBA texture, or a replacement image; empty for raw TMEM.
    std::unique_ptr<brevin::RenderTexture> texture;
    // The raw TMEM bytes, one per texel. Declared after `texture`, so it is released first.
    std::unique_ptr<brevin::RenderTexture> tmem;
    brevin::RenderFormat format = brevin::RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    LoadTile loadTile;
    uint32_t mipmaps = 0;    // mip levels of a replacement image; 0 for TMEM textures
    uint64_t memorySize = 0; // bytes, counted by the replacement pool
    std::vector<uint8_t> bytesTMEM;
    bool decodeTMEM = false;
};

// A pack's low-resolution stand-in for a streamed replacement, keyed by the full image's path.
struct LowMipCacheTexture {
    std::unique_ptr<Texture> texture;
    bool shaderReady = false; // false until first moved to the shader-read layout
};

// The texture format of a DXGI format number (as DDS files and low-mip caches store them);
// UNKNOWN for numbers without one.
brevin::RenderFormat textureFormatFromDXGI(uint32_t dxgiFormat);

// The slots of the cache. Guarded by the cache's map mutex; the framebuffer renderer copies
// `versions`, `textures`, `replacementTextures`, `freeSpaces`, the slot count, `globalVersion`
// and `replacementsEnabled` under it to rebuild its texture array.
struct TextureMap {
    static constexpr interop::float2 IdentityScale = {1.0f, 1.0f};

    TextureMap() = default;
    // Destroys every slot texture and every evicted texture.
    ~TextureMap();
    TextureMap(const TextureMap&) = delete;
    TextureMap& operator=(const TextureMap&) = delete;

    // Most slots the map keeps: the raster pass binds every slot plus one in a texture set whose
    // layout holds at most 8,192 textures.
    static constexpr uint32_t kMaxSlots = 8191;

    // Puts a texture (ownership passes to the map) into the most recently freed slot, or a new
    // one, under `hash`. An existing mapping of the hash is overwritten and its old slot stays in
    // use; callers add each hash once until it is evicted. With every one of the `kMaxSlots`
    // slots taken, the least recently used slot is evicted first and its texture reused; its
    // hash is reported by the next `evict`, so the texture manager forgets it.
    void add(uint64_t hash, uint64_t creationFrame, Texture* texture);
    // The slot of a hash; false (index 0) when absent.
    bool find(uint64_t hash, uint32_t& index) const;
    // Marks a slot used in `submissionFrame`: it moves to the front of the access list.
    void use(uint32_t index, uint64_t submissionFrame);
    // Evicts, from the least recently used end, every slot unused for its lifetime: the time
    // between its creation and its last use, at least 8 and at most 128 frames. Stops at the
    // first slot used in `submissionFrame`. Evicted hashes are appended to `evicted`; their
    // textures wait in `evictedTextures`. True when any was evicted.
    bool evict(uint64_t submissionFrame, std::vector<uint64_t>& evicted);
    // Destroys the evicted textures (no frame in flight can use them any more).
    void destroyEvicted();
    Texture* get(uint32_t index) const { return textures[index]; }
    uint32_t getMaxIndex() const { return uint32_t(textures.size()); }

    std::unordered_map<uint64_t, uint32_t> hashMap;
    std::vector<Texture*> textures; // owned; null for a free slot
    std::vector<interop::float3> cachedTextureDimensions;
    // Filled by the replacement side of texture packs; null while a slot has no replacement.
    std::vector<Texture*> replacementTextures;
    std::vector<interop::float3> cachedReplacementDimensions;
    std::vector<bool> textureReplacementShiftedByHalf;
    std::vector<bool> textureReplacementReferenced;
    std::vector<interop::float2> textureScales;
    std::vector<uint64_t> hashes; // 0 for a free slot
    std::vector<uint32_t> freeSpaces;
    std::vector<uint32_t> versions;
    std::vector<uint64_t> creationFrames;
    uint32_t globalVersion = 0;
    // (slot, frame of last use), most recently used first.
    std::list<std::pair<uint32_t, uint64_t>> accessList;
    std::vector<std::list<std::pair<uint32_t, uint64_t>>::iterator> accessIterators;
    std::vector<bool> listed;
    std::vector<std::unique_ptr<Texture>> evictedTextures;
    // Hashes evicted by `add` at the slot bound, reported by the next `evict`.
    std::vector<uint64_t> forcedEvictions;
    // Only the developer shortcut flips it, without a lock.
    bool replacementsEnabled = true;
};

class TextureCache : public PaletteTextureSource {
public:
    // The largest upload: all of TMEM.
    static constexpr uint32_t kTMEMBytes = 4096;

    // `directWorker` runs the decode pass, `copyWorker` the TMEM copies (the application passes
    // its "Texture Direct" and "Texture Copy" workers). Starts the upload thread. The stream
    // thread count is kept for the replacement side's streaming threads.
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamThreadCount,
                 const ShaderLibrary* shaderLibrary);
    // Stops the upload thread, then releases the GPU objects and the map's textures.
    ~TextureCache() override;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // Queues a texture for the upload thread under `hash`. The bytes are copied (none when null),
    // so the caller may overwrite them at once. With `decodeTMEM` the 4096 TMEM bytes given are
    // decoded into a width x height RGBA texture as `loadTile` describes. More than 4096 bytes,
    // or a negative count, is refused (false) with a line on standard error.
    bool queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t bytesCount,
                            int32_t width, int32_t height, uint32_t tlut, const LoadTile& loadTile, bool decodeTMEM);
    // Returns once the upload queue is empty, which is only after the batch's textures are in
    // the map.
    void waitForGPUUploads();

    // Looks a hash up and marks its slot used in `submissionFrame`; false with index 0 when absent.
    bool useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex);
    // As above with what the framebuffer renderer needs for a GPU tile. The scale becomes (1, 1)
    // and both flags false first; for an absent hash the dimensions and `replaced` are untouched.
    bool useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex, interop::float2& textureScale,
                    interop::float3& textureDimensions, bool& replaced, bool& hasMipmaps, bool& shiftedByHalf);
    // The TMEM texture of a slot; the index must come from a lookup.
    Texture* getTexture(uint32_t index);
    // True when a loaded texture pack resolves the hash. Packs are loaded by the replacement side
    // of the cache; with none loaded, no hash is replaced.
    bool hasReplacement(uint64_t hash);

    // Held while work that references cached textures is recorded; evicted textures are
    // destroyed when the count falls from 1 to 0.
    void incrementLock();
    void decrementLock();
    bool evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes);

    // Reinterpretations read palettes from the TMEM texture of a hash.
    brevin::RenderTexture* getPaletteTexture(uint64_t tlutHash, uint64_t submissionFrame) override;

    // Replacement images. Each records its copies on `list` (begun by the caller, who ends,
    // executes and waits for it) from a new upload buffer that replaces whatever `uploadBuffer`
    // held and must live until the copies ran; the texture is left in the copy-destination layout.
    // With a pool, the buffer comes from it while holding `lock`. Callable from any thread, each
    // with its own list and buffer slot.
    //
    // A PNG or DDS file as a texture owned by the caller; null for any other file, an image that
    // cannot be decoded or is larger than the device allows, or a DDS file this cache refuses.
    static Texture* loadTextureFromBytes(brevin::RenderDevice* device, brevin::RenderCommandList* list,
                                         const std::vector<uint8_t>& bytes,
                                         std::unique_ptr<brevin::RenderBuffer>& uploadBuffer,
                                         brevin::RenderPool* pool = nullptr, std::mutex* lock = nullptr);
    // 8-bit RGBA rows of `rowPitch` bytes, placed at a pitch rounded up to 256 bytes. False when
    // the pixels are fewer than the rows need or a GPU object cannot be made.
    static bool setRGBA32(Texture* texture, brevin::RenderDevice* device, brevin::RenderCommandList* list,
                          const uint8_t* pixels, size_t byteCount, uint32_t width, uint32_t height, uint32_t rowPitch,
                          std::unique_ptr<brevin::RenderBuffer>& uploadBuffer, brevin::RenderPool* pool = nullptr,
                          std::mutex* lock = nullptr);
    // A DDS file's mip chain, rows at 256-byte pitches and mips at 512-byte offsets; block
    // formats get sizes rounded up to whole blocks. Refused (false): headers the reader rejects,
    // cube maps, volumes, formats without a texture format, the typeless BC5, BC6H and BC7,
    // images larger than the device allows, more mips than the size has, and data that runs
    // past the end of the file.
    static bool setDDS(Texture* texture, brevin::RenderDevice* device, brevin::RenderCommandList* list,
                       const uint8_t* data, size_t size, std::unique_ptr<brevin::RenderBuffer>& uploadBuffer,
                       brevin::RenderPool* pool = nullptr, std::mutex* lock = nullptr);
    // Reads a pack's low-mip cache file into resident textures keyed by path (a later record of
    // one path replaces an earlier one; a path already in `lowMipTextures` keeps its texture),
    // adding their bytes to `memory`. The whole file is refused (false, nothing added or
    // recorded) for a record with a wrong magic, a version above 3, a format without a texture
    // format, or that runs past the end of the file.
    static bool setLowMipCache(brevin::RenderDevice* device, brevin::RenderCommandList* list, const uint8_t* data,
                               size_t size, std::unique_ptr<brevin::RenderBuffer>& uploadBuffer,
                               std::unordered_map<std::string, LowMipCacheTexture>& lowMipTextures, uint64_t& memory);

    static constexpr uint32_t ReplacementMipmapCacheHeaderMagic = 0x434D4F4C; // "LOMC"
    static constexpr uint32_t ReplacementMipmapCacheHeaderVersion = 3;

    // Process-wide counters that number the textures' debug names.
    static std::atomic<uint64_t> TMEMGlobalCounter;
    static std::atomic<uint64_t> TextureGlobalCounter;

    // Guards `textureMap` and the lock count. Taken before the queue mutex, never after it.
    std::mutex textureMapMutex;
    TextureMap textureMap;

private:
    struct Upload {
        uint64_t hash = 0;
        uint64_t creationFrame = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t tlut = 0;
        LoadTile loadTile;
        std::vector<uint8_t> bytes;
        bool decodeTMEM = false;
    };

    void uploadThreadLoop();
    void uploadBatch(const std::vector<Upload>& batch);

    const ShaderLibrary* shaderLibrary;
    std::vector<Upload> uploadQueue;
    std::vector<std::unique_ptr<brevin::RenderBuffer>> uploadBuffers;
    std::vector<std::unique_ptr<brevin::RenderDescriptorSet>> descriptorSets;
    // Guards the upload queue; `uploadQueueChanged` wakes the upload thread, `uploadsFinished`
    // the waiters of waitForGPUUploads.
    std::mutex uploadQueueMutex;
    std::condition_variable uploadQueueChanged;
    std::condition_variable uploadsFinished;
    std::thread uploadThread;
    std::atomic<bool> uploadThreadRunning{false};
    uint32_t streamThreadCount;
    RenderWorker* directWorker;
    RenderWorker* copyWorker;
    std::unique_ptr<brevin::RenderCommandSemaphore> copySemaphore;
    std::unique_ptr<brevin::RenderPool> uploadPool;
    // Guards the upload buffers.
    std::mutex uploadBufferMutex;
    int32_t lockCounter = 0;
};

} // namespace Zentro
