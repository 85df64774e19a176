// The texture cache: turns TMEM loads into GPU textures on its own upload thread ("Zentro
// Texture") and keeps them in numbered slots that draw calls reference by index. Each upload
// gives a raw one-dimensional copy of TMEM (one byte per texel, which the raster shaders sample
// directly) and, for loads that describe a whole texture, an RGBA texture decoded from it by the
// texture-decode compute pass. Slots not used for a while are evicted; their textures are
// destroyed only once no frame that may use them is being recorded (the lock count).
#pragma once

#include <condition_variable>
#include <deque>
#include <cstdint>
#include <atomic>
#include <list>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <brevin/brevin.h>

#include "zentro/base/draw_call.h"
#include "zentro/base/interop.h"
#include "zentro/framebuffers/framebuffer_manager.h"
#include "zentro/textures/replacement_decode_gate.h"
#include "zentro/textures/replacement_limits.h"
#include "zentro/textures/replacement_map.h"
#include "zentro/textures/texture.h"

namespace Zentro {

class ShaderLibrary;
struct RenderWorker;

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
    // Points the hash's slot at a replacement (nothing for an absent hash). The same
    // replacement again only sets the shift bit. With `referenced` the slot holds one reference
    // on it in the replacement map, released when replaced again or evicted.
    void replace(uint64_t hash, Texture* texture, bool shiftedByHalf, bool referenced);
    // Drops every slot's replacement, without releasing references: the packs are going away.
    void clearReplacements();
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
    ReplacementMap replacementMap;
    // Only the developer shortcut flips it, without a lock.
    bool replacementsEnabled = true;
};

// What a replacement image's load shares with its caller.
struct ReplacementLoad {
    // When set, the decode waits at this gate until the bytes it will hold fit beside the
    // other decodes' (the stream threads share one); `hold` then keeps them until the caller
    // releases it (or drops the record), which it does once the copies ran and the upload
    // buffer is freed.
    ReplacementDecodeGate* gate = nullptr;
    ReplacementDecodeGate::Hold hold;
    // Set when a bound on the image's size left it out: why, in words for the log after the
    // file's name. Empty for an image that loaded and for files refused as unreadable.
    std::string refusal;
};

class TextureCache : public PaletteTextureSource {
public:
    // The largest upload: all of TMEM.
    static constexpr uint32_t kTMEMBytes = 4096;

    // `directWorker` runs the decode pass, `copyWorker` the TMEM copies (the application passes
    // its "Texture Direct" and "Texture Copy" workers). Starts the upload thread, then
    // `streamThreadCount` "Zentro Stream" threads (at least one) that read and decode streamed
    // and preloaded replacement files.
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamThreadCount,
                 const ShaderLibrary* shaderLibrary);
    // Stops the stream threads and the upload thread, then releases the GPU objects and the
    // map's textures.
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
    // True when a loaded texture pack resolves the hash.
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
    // cannot be decoded, or a DDS file this cache refuses. The size the header declares is
    // checked before any pixel is decoded: a side above kMaxReplacementImageSide or the device's
    // limit, a decode that would hold more than kMaxReplacementDecodeBytes, or PNG data that
    // unpacks to more than its declared size holds leaves the image out with `load->refusal`
    // saying why. With `load->gate` the decode waits for room at the gate first.
    static Texture* loadTextureFromBytes(brevin::RenderDevice* device, brevin::RenderCommandList* list,
                                         const std::vector<uint8_t>& bytes,
                                         std::unique_ptr<brevin::RenderBuffer>& uploadBuffer,
                                         brevin::RenderPool* pool = nullptr, std::mutex* lock = nullptr,
                                         ReplacementLoad* load = nullptr);
    // 8-bit RGBA rows of `rowPitch` bytes, placed at a pitch rounded up to 256 bytes. False when
    // the pixels are fewer than the rows need or a GPU object cannot be made.
    static bool setRGBA32(Texture* texture, brevin::RenderDevice* device, brevin::RenderCommandList* list,
                          const uint8_t* pixels, size_t byteCount, uint32_t width, uint32_t height, uint32_t rowPitch,
                          std::unique_ptr<brevin::RenderBuffer>& uploadBuffer, brevin::RenderPool* pool = nullptr,
                          std::mutex* lock = nullptr);
    // A DDS file's mip chain, rows at 256-byte pitches and mips at 512-byte offsets; block
    // formats get sizes rounded up to whole blocks. Refused (false): headers the reader rejects,
    // cube maps, volumes, formats without a texture format, the typeless BC5, BC6H and BC7,
    // images above the size bounds of loadTextureFromBytes, more mips than the size has, and
    // data that runs past the end of the file.
    static bool setDDS(Texture* texture, brevin::RenderDevice* device, brevin::RenderCommandList* list,
                       const uint8_t* data, size_t size, std::unique_ptr<brevin::RenderBuffer>& uploadBuffer,
                       brevin::RenderPool* pool = nullptr, std::mutex* lock = nullptr);
    // Reads a pack's low-mip cache file into resident textures keyed by path (a later record of
    // one path replaces an earlier one; a path already in `lowMipTextures` keeps its texture),
    // adding their bytes to `memory`. The whole file is refused (false, nothing added or
    // recorded) for a record with a wrong magic, a version above 3, a format without a texture
    // format, or that runs past the end of the file, and for a record with a side above
    // kMaxReplacementImageSide, whose path and size `refusal` (when given) then names. A
    // record's texture is created only once all of its data is found in the file.
    static bool setLowMipCache(brevin::RenderDevice* device, brevin::RenderCommandList* list, const uint8_t* data,
                               size_t size, std::unique_ptr<brevin::RenderBuffer>& uploadBuffer,
                               std::unordered_map<std::string, LowMipCacheTexture>& lowMipTextures, uint64_t& memory,
                               std::string* refusal = nullptr);

    // Texture packs. These run on the caller's thread (the graphics thread).
    //
    // Replaces every loaded pack by the given ones, later packs winning for a hash; reads each
    // pack's database and low-mip cache and preloads its preload files before returning. False,
    // with a line on standard error and no pack loaded, when any pack cannot be opened.
    bool loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories);
    bool loadReplacementDirectory(const ReplacementDirectory& directory);
    // Unloads every pack; its textures are destroyed once no frame can use them.
    void clearReplacementDirectories();
    // The debugger's "replace this texture": makes a file of the single folder pack the
    // replacement of `hash`, in the database too (not written until saved). False without a
    // single folder pack or for a file that cannot be read or decoded.
    bool addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift);
    // Writes the single folder pack's database through a side file flushed to disk, keeping the
    // previous file as "zentro.json.old". False without a single folder pack, or when a step
    // fails (its message, with the system's reason, on standard error).
    bool saveReplacementDatabase();
    // Database edits of the single folder pack, applied at once to the textures in the map.
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation);
    void setReplacementShift(uint64_t hash, ReplacementShift shift);
    void setReplacementDefaultOperation(ReplacementOperation operation);
    void setReplacementDefaultShift(ReplacementShift shift);
    // Keeps only the entries that name a file or matched one.
    void removeUnusedEntriesFromDatabase();
    // Looks the slots' textures up in the packs again (all, or only `onlyHash` when non-zero)
    // and hands the results to the upload thread; with `clearPending` earlier lookups waiting
    // for it are dropped. Called with the map mutex held.
    void reloadReplacements(bool clearPending, uint64_t onlyHash);
    // Appends the replacement of a TMEM texture, from the last pack that has one, hashing the
    // load again at each pack's hash version. With `onlyHash` non-zero, only that hash is looked
    // up. Reads the per-pack tables: the upload thread during a pass, or with the map mutex held.
    void addResolvedPaths(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                          const std::vector<uint8_t>& tmemBytes, bool decodeTMEM,
                          std::vector<ReplacementResolvedPath>& out, uint64_t onlyHash);
    // Returns once no stream thread has work; with `clearQueue` requests not started are dropped.
    void waitForAllStreamThreads(bool clearQueue);
    // Returns once every replacement asked for is in the map: no stream thread has work, and no
    // lookup or finished stream waits for the upload thread or is in its pass. For a caller that
    // reads what the packs replace (a test's picture after a pack load); new work queued by other
    // threads meanwhile may keep it waiting.
    void waitForReplacements();
    void setReplacementPoolMaxSize(uint64_t bytes);
    void getReplacementPoolStats(uint64_t& used, uint64_t& cached, uint64_t& limit);
    void resetStreamPerformanceCounters();
    void addStreamLoadTime(uint64_t microseconds);
    // Microseconds of reading per streamed file; 0 before any.
    uint64_t getAverageStreamLoadTime();
    // The packs as given to the last load, and whether it was one folder.
    std::vector<ReplacementDirectory> getReplacementDirectories();
    bool isSingleReplacementDirectory();

    static constexpr uint32_t ReplacementMipmapCacheHeaderMagic = 0x434D4F4C; // "LOMC"
    static constexpr uint32_t ReplacementMipmapCacheHeaderVersion = 3;

    // Process-wide counters that number the textures' debug names.
    static std::atomic<uint64_t> TMEMGlobalCounter;
    static std::atomic<uint64_t> TextureGlobalCounter;

    // Guards `textureMap` and the lock count. Taken before the queue mutex, never after it.
    std::mutex textureMapMutex;
    TextureMap textureMap;
    // Shared by the stream threads' decodes (kReplacementDecodeBudgetBytes); its budget may be
    // changed at any time.
    ReplacementDecodeGate streamDecodeGate{kReplacementDecodeBudgetBytes};

private:
    // The head of the per-texture database setters: under both locks, a single folder pack's
    // entry of `hash`, if it has one, is copied, changed by `edit` and handed on to
    // `setReplacementTextureOperationOrShift`.
    void editReplacementEntry(uint64_t hash, const std::function<void(ReplacementTexture&)>& edit);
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

    struct StreamDescription {
        uint32_t directoryIndex = 0;
        std::string relativePath;
        bool fromPreload = false;
    };
    struct StreamResult {
        std::unique_ptr<Texture> texture;
        uint32_t directoryIndex = 0;
        std::string relativePath;
        bool fromPreload = false;
    };
    // Reads and decodes requested replacement files on its own copy queue, newest request first.
    struct StreamThread {
        explicit StreamThread(TextureCache* textureCache);
        // Finishes the load in progress (and one more if any is queued), then joins.
        ~StreamThread();
        void loop();

        std::unique_ptr<RenderWorker> worker;
        TextureCache* textureCache;
        std::thread thread;
        std::atomic<bool> threadRunning{true};
        std::unique_ptr<brevin::RenderBuffer> uploadBuffer;
    };

    void uploadThreadLoop();
    // One pass: the batch's TMEM textures, the handed-over stream results and lookups, and the
    // replacements they resolve to. Runs with `replacementPassMutex` held.
    void uploadBatch(const std::vector<Upload>& batch, std::vector<StreamResult>& results,
                     std::vector<ReplacementResolvedPath>& resolve);
    // Turns lookups into replacement additions: resident textures, stream requests (with the
    // low-mip substitute meanwhile) or synchronous loads on the copy list.
    void resolveReplacements(const std::vector<ReplacementResolvedPath>& resolve,
                             std::vector<ReplacementMapAddition>& additions,
                             std::vector<brevin::RenderTextureBarrier>& barriers);
    void clearReplacementDirectoriesLocked();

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
    // The upload thread is in a pass over work it took from the queues; guarded by the queue
    // mutex, written by the upload thread.
    bool uploadPassActive = false;
    // Handed over to the upload thread, guarded by the queue mutex.
    std::vector<ReplacementResolvedPath> pendingReplacements;
    std::vector<StreamResult> streamResults;
    // Held by the upload thread for a whole pass and by pack loading and unloading while they
    // replace the per-pack tables, so no pass sees them change. Taken before the map mutex.
    std::mutex replacementPassMutex;
    // Guards the stack of requests (newest at the back) and the count of stream threads not
    // waiting.
    std::mutex streamDescriptionMutex;
    std::condition_variable streamDescriptionCondition;
    std::deque<StreamDescription> streamDescriptionStack;
    int32_t streamThreadsActive = 0;
    std::list<std::unique_ptr<StreamThread>> streamThreads;
    std::mutex streamPerformanceMutex;
    uint64_t streamLoadTimeTotal = 0;
    uint64_t streamLoadCount = 0;
    std::vector<std::unique_ptr<brevin::RenderBuffer>> temporaryBuffers; // of the pass in progress
    uint32_t streamThreadCount;
    RenderWorker* directWorker;
    RenderWorker* copyWorker;
    std::unique_ptr<brevin::RenderCommandSemaphore> copySemaphore;
    // Pack loading and addReplacement record on the copy queue from the caller's thread.
    std::unique_ptr<brevin::RenderCommandList> loaderCommandList;
    std::unique_ptr<brevin::RenderCommandFence> loaderCommandFence;
    std::unique_ptr<brevin::RenderPool> uploadPool;
    // Guards the upload buffers.
    std::mutex uploadBufferMutex;
    int32_t lockCounter = 0;
};

// The common tail of the per-texture database setters: stores the edited entry, re-resolves the
// hash's file in the single folder pack and looks the hash up again. Called with the map mutex
// held.
void setReplacementTextureOperationOrShift(TextureCache& cache, uint64_t hash, const ReplacementTexture& entry);

} // namespace Zentro
