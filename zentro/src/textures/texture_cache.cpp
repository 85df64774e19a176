// The texture cache: the slot map with its eviction, and the upload thread that copies TMEM to
// the GPU on the copy worker and decodes it on the direct worker, one batch per pass.
#include "zentro/textures/texture_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <brevin/builders.h>

#include "signalstack/signal_stack.h"
#include "zentro/base/render_worker.h"
#include "zentro/base/thread.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {

namespace {

using brevin::RenderFormat;
using brevin::RenderTextureLayout;
namespace Stage = brevin::RenderBarrierStage;

// Push constants of the texture-decode pass, as the shader block lays them out.
struct TextureDecodeCB {
    uint32_t resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t address;
    uint32_t stride;
    uint32_t tlut;
    uint32_t palette;
};
static_assert(sizeof(TextureDecodeCB) == 32);

// A decoded texture larger than this is not made: the console samples at most 1024 texels per
// side, so a larger size can only come from a malformed tile.
constexpr int32_t kMaxDecodedDimension = 4096;

// Slots never live longer than this many frames without use, nor shorter than the minimum.
constexpr uint64_t kMaxLifetime = 128;
constexpr uint64_t kMinLifetime = 8;

} // namespace

std::atomic<uint64_t> TextureCache::TMEMGlobalCounter{0};
std::atomic<uint64_t> TextureCache::TextureGlobalCounter{0};

// TextureMap.

TextureMap::~TextureMap() {
    for (Texture* texture : textures) {
        delete texture;
    }
}

// Places a texture in a slot and makes it the most recently used entry. Freed slots are reused
// before the parallel arrays grow. Once kMaxSlots slots exist and none is free, the least recently
// used slot is taken by force. The hash always maps to the returned slot afterwards, even if
// another slot held it before.
void TextureMap::add(uint64_t hash, uint64_t creationFrame, Texture* texture) {
    // Forced eviction needs a listed slot: with an empty access list the arrays simply grow past
    // kMaxSlots.
    if (freeSpaces.empty() && textures.size() >= kMaxSlots && !accessList.empty()) {
        // Growing would pass the texture set's bound: the least recently used slot goes first.
        const uint32_t slot = accessList.back().first;
        accessList.pop_back();
        listed[slot] = false;
        evictedTextures.emplace_back(textures[slot]);
        textures[slot] = nullptr;
        // The mapping is erased only if it still points at this slot, since a later add of the
        // same hash may have moved it elsewhere.
        const auto mapping = hashMap.find(hashes[slot]);
        if (mapping != hashMap.end() && mapping->second == slot) {
            hashMap.erase(mapping);
        }
        // The frame-based evict reports these hashes on its next call, so callers learn of forced
        // evictions too.
        forcedEvictions.push_back(hashes[slot]);
        hashes[slot] = 0;
        // A replacement is released only if this slot took a reference on it when the replacement
        // was set.
        if (textureReplacementReferenced[slot] && replacementTextures[slot] != nullptr) {
            replacementMap.decrementReference(replacementTextures[slot]);
        }
        replacementTextures[slot] = nullptr;
        textureReplacementReferenced[slot] = false;
        freeSpaces.push_back(slot);
    }
    uint32_t index;
    if (!freeSpaces.empty()) {
        index = freeSpaces.back();
        freeSpaces.pop_back();
    } else {
        // A new slot appends one entry to every parallel array, so they all keep the length of
        // textures and share one index.
        index = uint32_t(textures.size());
        textures.push_back(nullptr);
        cachedTextureDimensions.push_back({});
        replacementTextures.push_back(nullptr);
        cachedReplacementDimensions.push_back({});
        textureReplacementShiftedByHalf.push_back(false);
        textureReplacementReferenced.push_back(false);
        textureScales.push_back(IdentityScale);
        hashes.push_back(0);
        versions.push_back(0);
        creationFrames.push_back(0);
        accessIterators.emplace_back();
        listed.push_back(false);
    }
    // A hash already present is pointed at the new slot; the old slot stays listed until it ages
    // out.
    hashMap[hash] = index;
    textures[index] = texture;
    cachedTextureDimensions[index] = {float(texture->width), float(texture->height), 1.0f};
    replacementTextures[index] = nullptr;
    textureReplacementShiftedByHalf[index] = false;
    textureReplacementReferenced[index] = false;
    textureScales[index] = IdentityScale;
    hashes[index] = hash;
    creationFrames[index] = creationFrame;
    // The per-slot version and the global version both change, so anything tracking either sees
    // the slot's content as new.
    versions[index]++;
    globalVersion++;
    // Unlinks the slot's old access-list node first, so each slot appears at most once in the
    // list.
    if (listed[index]) {
        accessList.erase(accessIterators[index]);
    }
    accessList.emplace_front(index, creationFrame);
    accessIterators[index] = accessList.begin();
    listed[index] = true;
}

// On a miss, index is set to 0, so callers must check the return value before using it.
bool TextureMap::find(uint64_t hash, uint32_t& index) const {
    const auto it = hashMap.find(hash);
    if (it == hashMap.end()) {
        index = 0;
        return false;
    }
    index = it->second;
    return true;
}

// Moves the slot to the front of the access list and records the frame. The back of the list is
// therefore always the least recently used slot.
void TextureMap::use(uint32_t index, uint64_t submissionFrame) {
    if (listed[index]) {
        accessList.erase(accessIterators[index]);
    }
    accessList.emplace_front(index, submissionFrame);
    accessIterators[index] = accessList.begin();
    listed[index] = true;
}

// Appends to evicted the hashes of slots that were forced out since the last call, then those that
// have gone unused too long. Returns true only if this call added any hash. Dropped textures go to
// evictedTextures and are not destroyed here.
bool TextureMap::evict(uint64_t submissionFrame, std::vector<uint64_t>& evicted) {
    const size_t evictedBefore = evicted.size();
    evicted.insert(evicted.end(), forcedEvictions.begin(), forcedEvictions.end());
    forcedEvictions.clear();
    auto it = accessList.end();
    // Walks from the back, the oldest use, toward the front.
    while (it != accessList.begin()) {
        --it;
        const uint32_t slot = it->first;
        const uint64_t lastUse = it->second;
        // How long a slot may stay unused grows with how long it was in use. Created at frame 100
        // and last used at 110: lifetime 10, threshold 10, evicted from frame 120 on. Last used at
        // 102: lifetime 2, raised to 8, evicted from frame 110. The lifetime is capped at 128.
        const uint64_t lifetime = std::min(lastUse - creationFrames[slot], kMaxLifetime);
        const uint64_t threshold = std::max(lifetime, kMinLifetime);
        if (submissionFrame - lastUse >= threshold) {
            evictedTextures.emplace_back(textures[slot]);
            textures[slot] = nullptr;
            textureScales[slot] = IdentityScale;
            const uint64_t hash = hashes[slot];
            hashes[slot] = 0;
            creationFrames[slot] = 0;
            freeSpaces.push_back(slot);
            listed[slot] = false;
            // Only the slot's own mapping goes: a hash added again elsewhere keeps its slot.
            const auto mapping = hashMap.find(hash);
            if (mapping != hashMap.end() && mapping->second == slot) {
                hashMap.erase(mapping);
            }
            evicted.push_back(hash);
            // erase returns the node after the removed one, so the next --it lands on the slot
            // that was in front of it.
            it = accessList.erase(it);
            if (textureReplacementReferenced[slot] && replacementTextures[slot] != nullptr) {
                replacementMap.decrementReference(replacementTextures[slot]);
            }
            replacementTextures[slot] = nullptr;
            textureReplacementShiftedByHalf[slot] = false;
            textureReplacementReferenced[slot] = false;
        } else if (lastUse == submissionFrame) {
            // Every slot nearer the front was used in this very frame, so none of them can have
            // expired.
            break;
        }
    }
    return evicted.size() > evictedBefore;
}

// Attaches a replacement texture to a hash's slot and stores its size relative to the TMEM
// texture. Nothing happens for a hash not in the map.
void TextureMap::replace(uint64_t hash, Texture* texture, bool shiftedByHalf, bool referenced) {
    uint32_t slot;
    if (!find(hash, slot)) {
        return;
    }
    // Setting the same texture again only updates the half-texel flag; versions and references
    // stay as they are.
    if (replacementTextures[slot] == texture) {
        textureReplacementShiftedByHalf[slot] = shiftedByHalf;
        return;
    }
    if (replacementTextures[slot] != nullptr && textureReplacementReferenced[slot]) {
        replacementMap.decrementReference(replacementTextures[slot]);
    }
    replacementTextures[slot] = texture;
    textureReplacementShiftedByHalf[slot] = shiftedByHalf;
    textureReplacementReferenced[slot] = referenced;
    const Texture* tmem = textures[slot];
    const float tmemWidth = tmem != nullptr && tmem->width != 0 ? float(tmem->width) : 1.0f;
    const float tmemHeight = tmem != nullptr && tmem->height != 0 ? float(tmem->height) : 1.0f;
    // A 256x128 replacement over a 64x32 TMEM texture gives scale {4, 4}. A missing texture or a
    // zero side counts as 1, so the division never divides by zero.
    textureScales[slot] = {float(texture->width) / tmemWidth, float(texture->height) / tmemHeight};
    cachedReplacementDimensions[slot] = {float(texture->width), float(texture->height), float(texture->mipmaps)};
    versions[slot]++;
    globalVersion++;
    // Takes a reference only when asked; add and evict release it later only if referenced is
    // still set for the slot.
    if (referenced) {
        replacementMap.incrementReference(texture);
    }
}

// Clears every slot's replacement. Only the slots that had one get a new version, but the global
// version always changes.
void TextureMap::clearReplacements() {
    for (size_t slot = 0; slot < replacementTextures.size(); slot++) {
        if (replacementTextures[slot] != nullptr) {
            replacementTextures[slot] = nullptr;
            textureReplacementShiftedByHalf[slot] = false;
            textureReplacementReferenced[slot] = false;
            versions[slot]++;
        }
    }
    globalVersion++;
}

// Runs only when no lock is held, through decrementLock, so textures still in use by recorded work
// are kept alive until then.
void TextureMap::destroyEvicted() { evictedTextures.clear(); }

// TextureCache.

TextureCache::TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamThreadCount,
                           const ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary), streamThreadCount(streamThreadCount), directWorker(directWorker),
      copyWorker(copyWorker) {
    // Copy submissions signal copySemaphore, and direct submissions wait on it. The upload pool is
    // linear upload memory for the per-TMEM staging buffers.
    copySemaphore = directWorker->device->createCommandSemaphore();
    brevin::RenderPoolDesc poolDesc;
    poolDesc.memoryKind = brevin::RenderMemoryKind::UPLOAD;
    poolDesc.linearAlgorithm = true;
    uploadPool = directWorker->device->createPool(poolDesc);
    loaderCommandList = copyWorker->commandQueue->createCommandList();
    loaderCommandFence = copyWorker->device->createCommandFence();
    uploadThreadRunning = true;
    uploadThread = std::thread(&TextureCache::uploadThreadLoop, this);
    // At least one stream thread is started, even when zero are requested.
    const uint32_t threads = std::max(streamThreadCount, 1u);
    streamThreadsActive = int32_t(threads);
    for (uint32_t i = 0; i < threads; i++) {
        streamThreads.push_back(std::make_unique<StreamThread>(this));
    }
}

// Teardown order matters. Stream threads stop first. Then the running flag is cleared under the
// queue mutex, so neither waiter misses the change. Only then is the upload thread joined and the
// GPU objects released.
TextureCache::~TextureCache() {
    waitForAllStreamThreads(true);
    streamThreads.clear();
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        uploadThreadRunning = false;
    }
    uploadQueueChanged.notify_all();
    // Wakes waitForGPUUploads and waitForReplacements callers; their predicates return once the
    // thread is no longer running.
    uploadsFinished.notify_all();
    if (uploadThread.joinable()) {
        uploadThread.join();
    }
    streamResults.clear();
    temporaryBuffers.clear();
    descriptorSets.clear();
    uploadBuffers.clear();
    uploadPool.reset();
    copySemaphore.reset();
    loaderCommandFence.reset();
    loaderCommandList.reset();
}

// Queues one TMEM image for the upload thread and returns false only if bytesCount is negative or
// larger than one TMEM. The bytes are copied, so the caller's buffer may be reused at once.
bool TextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes,
                                      int32_t bytesCount, int32_t width, int32_t height, uint32_t tlut,
                                      const LoadTile& loadTile, bool decodeTMEM) {
    // The upload buffers hold one TMEM each; a longer copy would run past them.
    if (bytesCount < 0 || uint32_t(bytesCount) > kTMEMBytes) {
        std::fprintf(stderr, "[zentro] A texture upload of %d bytes was refused; TMEM holds %u.\n", bytesCount,
                     kTMEMBytes);
        return false;
    }
    Upload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.loadTile = loadTile;
    // With a null pointer the upload carries no bytes: it still gets a one-texel TMEM texture but
    // skips the copy.
    if (bytes != nullptr) {
        upload.bytes.assign(bytes, bytes + bytesCount);
    }
    upload.decodeTMEM = decodeTMEM;
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        uploadQueue.push_back(std::move(upload));
    }
    uploadQueueChanged.notify_all();
    return true;
}

// Returns once the queue is empty. Entries leave the queue only after their textures are in the
// map, so every earlier queued hash can then be found.
void TextureCache::waitForGPUUploads() {
    std::unique_lock<std::mutex> lock(uploadQueueMutex);
    uploadsFinished.wait(lock, [this] { return uploadQueue.empty() || !uploadThreadRunning; });
}

// Loops until stream threads and upload passes are idle at the same moment, because each side can
// hand new work to the other.
void TextureCache::waitForReplacements() {
    while (true) {
        waitForAllStreamThreads(false);
        {
            std::unique_lock<std::mutex> lock(uploadQueueMutex);
            uploadsFinished.wait(lock, [this] {
                return (pendingReplacements.empty() && streamResults.empty() && !uploadPassActive) || !uploadThreadRunning;
            });
        }
        // A pass may have asked the stream threads for files, whose results come back to the
        // upload thread: done only when both sides are idle at once.
        std::lock_guard<std::mutex> streams(streamDescriptionMutex);
        std::lock_guard<std::mutex> uploads(uploadQueueMutex);
        // Both mutexes are held here, so no stream request or upload pass can start between these
        // checks.
        if (!uploadThreadRunning || (streamThreadsActive < 1 && streamDescriptionStack.empty() &&
                                     pendingReplacements.empty() && streamResults.empty() && !uploadPassActive)) {
            return;
        }
    }
}

// Marks the texture used in submissionFrame so it is not evicted, and returns its slot.
bool TextureCache::useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!textureMap.find(hash, textureIndex)) {
        return false;
    }
    textureMap.use(textureIndex, submissionFrame);
    return true;
}

// Also reports how to sample the slot. With a replacement, its scale, dimensions, mipmaps and
// half-texel flag are returned; otherwise the TMEM dimensions are returned at identity scale.
bool TextureCache::useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex,
                              interop::float2& textureScale, interop::float3& textureDimensions, bool& replaced,
                              bool& hasMipmaps, bool& shiftedByHalf) {
    // These three are reset even on a miss, while textureDimensions and replaced are left
    // untouched.
    textureScale = TextureMap::IdentityScale;
    hasMipmaps = false;
    shiftedByHalf = false;
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!textureMap.find(hash, textureIndex)) {
        return false;
    }
    textureMap.use(textureIndex, submissionFrame);
    const Texture* replacement = textureMap.replacementTextures[textureIndex];
    if (replacement != nullptr) {
        replaced = true;
        textureScale = textureMap.textureScales[textureIndex];
        textureDimensions = textureMap.cachedReplacementDimensions[textureIndex];
        hasMipmaps = replacement->mipmaps > 1;
        shiftedByHalf = textureMap.textureReplacementShiftedByHalf[textureIndex];
    } else {
        replaced = false;
        textureDimensions = textureMap.cachedTextureDimensions[textureIndex];
    }
    return true;
}

// Takes the same mutex as the upload thread, so the slot is not rewritten during the read.
Texture* TextureCache::getTexture(uint32_t index) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.get(index);
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.replacementMap.resolves(hash);
}

void TextureCache::incrementLock() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    lockCounter++;
}

// Evicted textures wait until the last lock is released. A caller must pair each incrementLock
// with one decrementLock.
void TextureCache::decrementLock() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    lockCounter--;
    if (lockCounter == 0) {
        textureMap.destroyEvicted();
    }
}

// Thread-safe wrapper around the map's frame-based eviction.
bool TextureCache::evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.evict(submissionFrame, evictedHashes);
}

// The TLUT is cached like any texture under its own hash; this returns its raw TMEM texture and
// counts it as used this frame.
brevin::RenderTexture* TextureCache::getPaletteTexture(uint64_t tlutHash, uint64_t submissionFrame) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    uint32_t index;
    if (!textureMap.find(tlutHash, index)) {
        return nullptr;
    }
    textureMap.use(index, submissionFrame);
    Texture* texture = textureMap.get(index);
    return texture != nullptr ? texture->tmem.get() : nullptr;
}

// Runs one upload pass per wake-up. Each pass takes the queued uploads, finished stream loads and
// pending replacement paths, then handles them all in uploadBatch.
void TextureCache::uploadThreadLoop() {
    quorix::signal_stack::prepare_this_thread();
    Thread::setCurrentThreadName("Zentro Texture");
    std::vector<Upload> batch;
    std::vector<StreamResult> results;
    std::vector<ReplacementResolvedPath> resolve;
    while (true) {
        {
            std::unique_lock<std::mutex> lock(uploadQueueMutex);
            // Also wakes on stream results or pending replacements, so those are handled even with
            // no uploads queued.
            uploadQueueChanged.wait(lock, [this] {
                return !uploadThreadRunning || !uploadQueue.empty() || !pendingReplacements.empty() ||
                       !streamResults.empty();
            });
            if (!uploadThreadRunning) {
                break;
            }
        }
        // The pass lock comes first, so the lists taken below always match the packs loaded.
        std::lock_guard<std::mutex> pass(replacementPassMutex);
        {
            std::lock_guard<std::mutex> lock(uploadQueueMutex);
            // The queue stays in place until the textures are in the map, so waiters keep waiting.
            batch = uploadQueue;
            // Results and pending replacements are moved out and cleared, so any that arrive
            // during the pass wait for the next one.
            results = std::move(streamResults);
            streamResults.clear();
            resolve = std::move(pendingReplacements);
            pendingReplacements.clear();
            // Set under the queue mutex, so waitForReplacements never sees empty lists without
            // also seeing the active pass.
            uploadPassActive = !batch.empty() || !results.empty() || !resolve.empty();
        }
        // A wake-up whose work was already taken, or a spurious one, does nothing.
        if (batch.empty() && results.empty() && resolve.empty()) {
            continue;
        }
        uploadBatch(batch, results, resolve);
        results.clear();
        resolve.clear();
        {
            std::lock_guard<std::mutex> lock(uploadQueueMutex);
            // Only the copied prefix is erased: uploads queued during the pass stay for the next
            // one.
            uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + ptrdiff_t(batch.size()));
            uploadPassActive = false;
        }
        uploadsFinished.notify_all();
    }
}

// Runs on the upload thread. It makes stream results resident, records the TMEM copies on the copy
// worker and the decode dispatches on the direct worker, then waits for both. Only after that are
// the textures and replacements put in the map. Resolving may append to resolve and
// replacementBarriers.
void TextureCache::uploadBatch(const std::vector<Upload>& batch, std::vector<StreamResult>& results,
                               std::vector<ReplacementResolvedPath>& resolve) {
    const size_t count = batch.size();
    // Finished stream loads become resident; the hashes waiting for their files resolve now.
    std::vector<brevin::RenderTextureBarrier> replacementBarriers;
    {
        std::lock_guard<std::mutex> mapLock(textureMapMutex);
        ReplacementMap& replacements = textureMap.replacementMap;
        for (StreamResult& result : results) {
            // Ownership leaves the result here and passes to addLoadedTexture.
            Texture* loaded = result.texture.release();
            const uint64_t size = loaded->memorySize;
            Texture* resident =
                replacements.addLoadedTexture(loaded, result.directoryIndex, result.relativePath, !result.fromPreload);
            if (resident != loaded) {
                continue; // already resident through a synchronous load
            }
            // Only preloaded textures are counted in the byte totals here.
            if (result.fromPreload) {
                replacements.usedBytes += size;
                replacements.cachedBytes += size;
            }
            // Newly resident textures move to shader-read in the direct list's final barrier,
            // together with the decoded textures.
            replacementBarriers.push_back({resident->texture.get(), RenderTextureLayout::SHADER_READ});
        }
        for (const StreamResult& result : results) {
            // Results for an unknown directory index have no waiting hashes to resolve.
            if (result.directoryIndex >= replacements.pendingStreams.size()) {
                continue;
            }
            auto& pending = replacements.pendingStreams[result.directoryIndex];
            const auto range = pending.equal_range(result.relativePath);
            for (auto it = range.first; it != range.second; ++it) {
                resolve.push_back(it->second);
            }
            // Each hash waiting for this file is resolved once, then dropped from the pending set.
            pending.erase(range.first, range.second);
        }
    }

    brevin::RenderDevice* copyDevice = copyWorker->device;
    brevin::RenderDevice* directDevice = directWorker->device;
    std::lock_guard<std::mutex> bufferLock(uploadBufferMutex);
    // Staging buffers and descriptor sets grow to the largest batch so far and are reused by index
    // j across passes; uploadBufferMutex guards them.
    while (uploadBuffers.size() < count) {
        uploadBuffers.push_back(uploadPool->createBuffer(brevin::RenderBufferDesc::UploadBuffer(kTMEMBytes)));
    }
    while (descriptorSets.size() < count) {
        brevin::RenderDescriptorSetBuilder builder;
        builder.begin();
        builder.addTexture(1);
        builder.addReadWriteTexture(2);
        builder.end();
        descriptorSets.push_back(builder.create(directDevice));
    }

    // textures[j], decoded[j] and the buffers and sets with index j all belong to batch[j].
    std::vector<std::unique_ptr<Texture>> textures(count);
    std::vector<bool> decoded(count, false);
    std::vector<brevin::RenderTextureBarrier> barriers;
    brevin::RenderCommandList* copyList = copyWorker->commandList.get();
    copyList->begin();
    for (size_t j = 0; j < count; j++) {
        const Upload& upload = batch[j];
        auto texture = std::make_unique<Texture>();
        texture->creationFrame = upload.creationFrame;
        brevin::RenderTextureDesc desc;
        desc.imageType = brevin::RenderImageType::IMAGE_1D;
        // The TMEM texture is a 1D byte texture, one texel per TMEM byte; an empty upload still
        // gets width 1.
        desc.width = upload.bytes.empty() ? 1 : uint32_t(upload.bytes.size());
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arrayLayers = 1;
        desc.format = RenderFormat::R8_UINT;
        texture->tmem = copyDevice->createTexture(desc);
        if (texture->tmem != nullptr) {
            // The global counters only make names unique across all caches.
            texture->tmem->setName("Texture Cache TMEM #" + std::to_string(TMEMGlobalCounter++));
        }
        texture->bytesTMEM = upload.bytes;
        texture->tlut = upload.tlut;
        texture->loadTile = upload.loadTile;
        texture->width = uint32_t(std::max(upload.width, 0));
        texture->height = uint32_t(std::max(upload.height, 0));
        texture->decodeTMEM = upload.decodeTMEM;
        // Fills this entry's staging buffer on the CPU before the copy list records the copy from
        // it.
        if (!upload.bytes.empty() && uploadBuffers[j] != nullptr) {
            std::memcpy(uploadBuffers[j]->map(), upload.bytes.data(), upload.bytes.size());
            uploadBuffers[j]->unmap();
        }
        if (texture->tmem != nullptr) {
            barriers.push_back({texture->tmem.get(), RenderTextureLayout::COPY_DEST});
        }
        textures[j] = std::move(texture);
    }
    if (!barriers.empty()) {
        // All TMEM textures move to copy-destination in one barrier before any copy is recorded.
        copyList->barriers(Stage::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
    barriers.clear();
    for (size_t j = 0; j < count; j++) {
        const Upload& upload = batch[j];
        Texture* texture = textures[j].get();
        if (texture->tmem == nullptr) {
            continue;
        }
        // A row of size bytes: a 1x1 footprint layout with row pitch equal to the byte count, read
        // as R8_UINT.
        if (!upload.bytes.empty() && uploadBuffers[j] != nullptr) {
            const uint32_t size = uint32_t(upload.bytes.size());
            auto source = brevin::RenderTextureCopyLocation::PlacedFootprint(uploadBuffers[j].get(), size, 1, 1, size);
            source.placedFootprint.format = uint32_t(RenderFormat::R8_UINT);
            copyList->copyTextureRegion(brevin::RenderTextureCopyLocation::Subresource(texture->tmem.get()), source, 0,
                                        0, 0);
        }
        barriers.push_back({texture->tmem.get(), RenderTextureLayout::SHADER_READ});
        // Decoding needs both sides in 1..4096 and a descriptor set. Otherwise the entry keeps
        // only its TMEM texture and never gets a decode dispatch.
        const bool decodable = upload.decodeTMEM && upload.width >= 1 && upload.height >= 1 &&
                               upload.width <= kMaxDecodedDimension && upload.height <= kMaxDecodedDimension &&
                               descriptorSets[j] != nullptr;
        if (!decodable) {
            continue;
        }
        texture->texture = directDevice->createTexture(brevin::RenderTextureDesc::Texture2D(
            uint32_t(upload.width), uint32_t(upload.height), 1, RenderFormat::R8G8B8A8_UNORM,
            brevin::RenderTextureUsage::STORAGE));
        if (texture->texture == nullptr) {
            continue;
        }
        texture->texture->setName("Texture Cache RGBA32 #" + std::to_string(TextureGlobalCounter++));
        texture->format = RenderFormat::R8G8B8A8_UNORM;
        // Set 0 reads the TMEM bytes, and set 1 receives the RGBA8 result through storage writes
        // in the general layout.
        descriptorSets[j]->setTexture(0, texture->tmem.get(), RenderTextureLayout::SHADER_READ);
        descriptorSets[j]->setTexture(1, texture->texture.get(), RenderTextureLayout::GENERAL);
        barriers.push_back({texture->texture.get(), RenderTextureLayout::GENERAL});
        decoded[j] = true;
    }
    // Runs for every upload, decoded or not, so each new hash can pick up a replacement in this
    // same pass.
    for (size_t j = 0; j < count; j++) {
        const Texture* texture = textures[j].get();
        addResolvedPaths(batch[j].hash, texture->width, texture->height, texture->tlut, texture->loadTile,
                         texture->bytesTMEM, texture->decodeTMEM, resolve, 0);
    }
    std::vector<ReplacementMapAddition> additions;
    // Runs while the copy list is still open, before it is ended and submitted.
    resolveReplacements(resolve, additions, replacementBarriers);
    copyList->end();
    brevin::RenderCommandSemaphore* semaphore = copySemaphore.get();
    // The copy list signals copySemaphore when it finishes. The result is kept, so the direct
    // submission waits on the semaphore only if the copy was submitted.
    const bool copySubmitted = copyWorker->commandQueue->executeCommandLists(
        &copyList, 1, nullptr, 0, &semaphore, 1, copyWorker->commandFence.get());

    brevin::RenderCommandList* directList = directWorker->commandList.get();
    directList->begin();
    // These barriers move TMEM textures to shader-read and decode targets to general before the
    // dispatches on the direct queue.
    if (!barriers.empty()) {
        directList->barriers(Stage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
    barriers.clear();
    const ShaderRecord& decode = shaderLibrary->textureDecode;
    for (size_t j = 0; j < count; j++) {
        if (!decoded[j]) {
            continue;
        }
        const Upload& upload = batch[j];
        TextureDecodeCB constants{};
        constants.resolution[0] = uint32_t(upload.width);
        constants.resolution[1] = uint32_t(upload.height);
        constants.fmt = upload.loadTile.fmt;
        constants.siz = upload.loadTile.siz;
        constants.address = uint32_t(upload.loadTile.tmem) * 8;
        constants.stride = uint32_t(upload.loadTile.line) * 8;
        constants.tlut = upload.tlut;
        constants.palette = upload.loadTile.palette;
        directList->setPipeline(decode.pipeline.get());
        directList->setComputePipelineLayout(decode.pipelineLayout.get());
        directList->setComputePushConstants(0, &constants, 0, sizeof(constants));
        directList->setComputeDescriptorSet(descriptorSets[j].get(), 0);
        // Group counts round up per axis: a 100x36 texture dispatches 13x5 groups of 8 texels per
        // side.
        directList->dispatch((uint32_t(upload.width) + 7) / 8, (uint32_t(upload.height) + 7) / 8, 1);
        barriers.push_back({textures[j]->texture.get(), RenderTextureLayout::SHADER_READ});
    }
    // Decoded textures and new replacement textures become shader-readable in one barrier for both
    // compute and graphics.
    barriers.insert(barriers.end(), replacementBarriers.begin(), replacementBarriers.end());
    if (!barriers.empty()) {
        directList->barriers(Stage::COMPUTE | Stage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
    directList->end();
    // Without the copy submission there is nothing to wait for: the semaphore was not signalled.
    directWorker->commandQueue->executeCommandLists(&directList, 1, copySubmitted ? &semaphore : nullptr,
                                                    copySubmitted ? 1 : 0, nullptr, 0,
                                                    directWorker->commandFence.get());
    // The CPU blocks until both queues finish, so the staging buffers and temporary buffers may be
    // reused or freed afterwards.
    directWorker->wait();
    if (copySubmitted) {
        copyWorker->wait();
    }

    temporaryBuffers.clear();

    // Textures enter the map only after the GPU work is done, so a hit never returns a texture
    // whose copy or decode is still running.
    std::lock_guard<std::mutex> mapLock(textureMapMutex);
    for (size_t j = 0; j < count; j++) {
        textureMap.add(batch[j].hash, batch[j].creationFrame, textures[j].release());
    }
    // Replacements are applied after the adds, because replace needs the hash already in the map
    // and scales against the TMEM texture's size.
    for (const ReplacementMapAddition& addition : additions) {
        textureMap.replace(addition.hash, addition.texture, addition.shift == ReplacementShift::Half,
                           addition.referenced);
    }
    // Lets the replacement map drop textures beyond its budget, handing them to evictedTextures so
    // they wait for the lock count like other evictions.
    textureMap.replacementMap.evict(textureMap.evictedTextures);
}

} // namespace Zentro
