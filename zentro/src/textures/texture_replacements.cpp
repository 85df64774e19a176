// The replacement side of the texture cache: texture packs opened and unloaded, their hashes
// looked up for each new TMEM texture, files streamed on "Zentro Stream" threads, loaded
// synchronously or stood in by low-mip substitutes, and the single folder pack's database edited
// and saved.
#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <system_error>

#include "atomicfile/atomic_file.h"
#include "signalstack/signal_stack.h"
#include "zentro/base/elapsed_timer.h"
#include "zentro/base/render_worker.h"
#include "zentro/base/thread.h"
#include "zentro/config/filesystem_zip.h"
#include "zentro/textures/texture_cache.h"
#include "zentro/textures/tmem_hasher.h"

namespace Zentro {

namespace {

using brevin::RenderTextureLayout;

// Highest hash version this code handles. The per-version hash table in addResolvedPaths is sized
// one past it and indexed by version, so larger versions are skipped there and in pack lookups.
// One past it also marks a database whose JSON failed to parse, so it resolves nothing.
constexpr uint32_t kMaxHashVersion = 5;

// An image a size bound left out, named with the reason, so the pack's author can mend it.
void logLeftOut(const std::string& relativePath, const ReplacementLoad& load) {
    // A failed load that gave no reason prints nothing here, so an empty refusal stays silent.
    if (!load.refusal.empty()) {
        std::fprintf(stderr, "Texture pack image \"%s\" left out: %s.\n", relativePath.c_str(), load.refusal.c_str());
    }
}

} // namespace

// Stream threads.

TextureCache::StreamThread::StreamThread(TextureCache* textureCache_) : textureCache(textureCache_) {
    // Each stream thread owns a COPY-type worker on the direct worker's device. Its command list
    // and upload buffer are never shared with the other stream threads, so recording needs no
    // lock.
    worker = std::make_unique<RenderWorker>(textureCache->directWorker->device, "Zentro Stream Worker",
                                            brevin::RenderCommandListType::COPY);
    // Started last, after worker exists, because loop records on worker's command list from its
    // first request.
    thread = std::thread(&StreamThread::loop, this);
}

// The worker and upload buffer are reset only after the join, since loop may still be using them
// until it returns.
TextureCache::StreamThread::~StreamThread() {
    {
        // The flag is cleared under the mutex the wait uses. Otherwise the thread could test the
        // predicate, miss the change, and sleep through the notify.
        std::lock_guard<std::mutex> lock(textureCache->streamDescriptionMutex);
        threadRunning = false;
    }
    textureCache->streamDescriptionCondition.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    uploadBuffer.reset();
    worker.reset();
}

void TextureCache::StreamThread::loop() {
    // Prepares this thread's signal stack before any work runs on it.
    quorix::signal_stack::prepare_this_thread();
    Thread::setCurrentThreadName("Zentro Stream");
    Thread::setCurrentThreadPriority(Thread::Priority::Normal);
    std::vector<uint8_t> bytes;
    while (threadRunning) {
        StreamDescription description;
        {
            std::unique_lock<std::mutex> lock(textureCache->streamDescriptionMutex);
            // The active count drops while a thread waits and rises as soon as it wakes.
            // waitForAllStreamThreads reads it under the same mutex, so a thread between taking a
            // request and finishing it always counts as busy.
            textureCache->streamThreadsActive--;
            textureCache->streamDescriptionCondition.wait(
                lock, [this] { return !textureCache->streamDescriptionStack.empty() || !threadRunning; });
            textureCache->streamThreadsActive++;
            // A wake caused only by shutdown finds the stack empty. The description then keeps an
            // empty path, the check below skips it, and the while condition ends the loop.
            if (!textureCache->streamDescriptionStack.empty()) {
                // Newest first: what the game asked for last shows first.
                description = std::move(textureCache->streamDescriptionStack.back());
                textureCache->streamDescriptionStack.pop_back();
            }
        }
        if (description.relativePath.empty()) {
            continue;
        }
        // Pack loading replaces the file systems only after every stream thread is idle.
        const FileSystem* fileSystem =
            description.directoryIndex < textureCache->textureMap.replacementMap.fileSystems.size()
                ? textureCache->textureMap.replacementMap.fileSystems[description.directoryIndex].get()
                : nullptr;
        // The file read is timed even when it fails or the pack index is out of range. Every taken
        // request therefore adds one sample to the average.
        bool read = false;
        ElapsedTimer timer;
        if (fileSystem != nullptr) {
            read = fileSystem->load(description.relativePath, bytes);
        }
        // elapsedMicroseconds is signed, so it is clamped at zero before the cast. A reading of -3
        // is stored as 0 rather than wrapping to a huge unsigned value.
        textureCache->addStreamLoadTime(uint64_t(std::max<int64_t>(timer.elapsedMicroseconds(), 0)));
        if (!read) {
            continue;
        }
        // The decode waits at the gate the stream threads share and holds its bytes until its
        // copies ran and its upload buffer is gone.
        ReplacementLoad load;
        load.gate = &textureCache->streamDecodeGate;
        // Copy commands for the decoded image are recorded into this thread's own list, which must
        // be ended before execute can submit it.
        worker->commandList->begin();
        Texture* texture = loadTextureFromBytes(worker->device, worker->commandList.get(), bytes, uploadBuffer,
                                                nullptr, nullptr, &load);
        worker->commandList->end();
        // On a refused or failed decode nothing was submitted, so the upload buffer can be dropped
        // at once and the request is abandoned.
        if (texture == nullptr) {
            uploadBuffer.reset();
            logLeftOut(description.relativePath, load);
            continue;
        }
        // The wait must finish before the upload buffer and the decode hold are released, since
        // the GPU copy still reads them until then.
        worker->execute();
        worker->wait();
        uploadBuffer.reset();
        load.hold.release();
        StreamResult result;
        // The result takes ownership of the texture, and the upload thread receives it through
        // streamResults.
        result.texture.reset(texture);
        result.directoryIndex = description.directoryIndex;
        result.relativePath = description.relativePath;
        // fromPreload is carried through so the consumer can tell requests queued at pack load
        // from ones made by a lookup.
        result.fromPreload = description.fromPreload;
        {
            std::lock_guard<std::mutex> lock(textureCache->uploadQueueMutex);
            textureCache->streamResults.push_back(std::move(result));
        }
        // The notify comes after the queue lock is released, so a woken upload thread does not
        // block on it straight away.
        textureCache->uploadQueueChanged.notify_all();
    }
}

// Polls every millisecond instead of waiting on a condition. With clearQueue, requests not yet
// taken are dropped, so only loads already in progress must finish. Swapping with an empty deque
// also frees its storage.
void TextureCache::waitForAllStreamThreads(bool clearQueue) {
    if (clearQueue) {
        std::lock_guard<std::mutex> lock(streamDescriptionMutex);
        std::deque<StreamDescription>().swap(streamDescriptionStack);
    }
    // A request not yet taken counts as work: a thread woken for it may not have run yet.
    while (true) {
        {
            std::lock_guard<std::mutex> lock(streamDescriptionMutex);
            // Returns only when no thread is active and no request remains. Results already pushed
            // to streamResults are left in place.
            if (streamThreadsActive < 1 && streamDescriptionStack.empty()) {
                return;
            }
        }
        Thread::sleepMilliseconds(1);
    }
}

// Lookups and resolution.

void TextureCache::addResolvedPaths(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                    const LoadTile& loadTile, const std::vector<uint8_t>& tmemBytes, bool decodeTMEM,
                                    std::vector<ReplacementResolvedPath>& out, uint64_t onlyHash) {
    const ReplacementMap& replacements = textureMap.replacementMap;
    // With no pack loaded there is nothing to look up.
    if (replacements.resolvedPathMaps.empty()) {
        return;
    }
    // One hash per version, 0 through kMaxHashVersion. A version no pack uses stays 0.
    uint64_t hashes[kMaxHashVersion + 1] = {};
    for (const uint32_t version : replacements.hashVersions) {
        if (version > kMaxHashVersion) {
            continue;
        }
        // Older versions hash the decoded load again; raw TMEM copies are known by their own hash.
        if (decodeTMEM && version <= 4 && tmemBytes.size() >= kTMEMBytes) {
            hashes[version] = TMEMHasher::hash(tmemBytes.data(), loadTile, uint16_t(width), uint16_t(height), tlut,
                                               version);
        } else {
            hashes[version] = hash;
        }
    }
    // Taking the smaller size keeps the index valid in both per-pack vectors.
    const size_t packs = std::min(replacements.resolvedPathMaps.size(), replacements.directoryHashVersions.size());
    // Walks packs from last to first and returns at the first match, so a later pack overrides an
    // earlier one. With three packs, i takes 2, 1, 0.
    for (size_t i = packs; i-- > 0;) {
        const uint32_t version = replacements.directoryHashVersions[i];
        if (version > kMaxHashVersion) {
            continue;
        }
        const uint64_t h = hashes[version];
        // onlyHash is compared with the version-specific hash, not the texture's own hash. A
        // nonzero value therefore restricts the lookup to that one database key. Zero means no
        // filter.
        if (onlyHash != 0 && onlyHash != h) {
            continue;
        }
        // Only one pack's entry is ever added per call, because of the return below.
        const auto found = replacements.resolvedPathMaps[i].find(h);
        if (found != replacements.resolvedPathMaps[i].end()) {
            out.push_back(found->second);
            // The slot is keyed by the texture's own hash; a pack of an older hash version
            // names it by another one.
            out.back().hash = hash;
            return;
        }
    }
}

void TextureCache::resolveReplacements(const std::vector<ReplacementResolvedPath>& resolve,
                                       std::vector<ReplacementMapAddition>& additions,
                                       std::vector<brevin::RenderTextureBarrier>& barriers) {
    ReplacementMap& replacements = textureMap.replacementMap;
    std::vector<uint8_t> bytes;
    bool requested = false;
    for (const ReplacementResolvedPath& r : resolve) {
        // A lookup made before the packs changed names a pack that is gone.
        if (r.directoryIndex >= replacements.fileSystems.size()) {
            continue;
        }
        // A texture already loaded from this pack and path is reused without reading the file
        // again.
        Texture* texture = replacements.getFromRelativePath(r.directoryIndex, r.relativePath);
        bool substitute = false;
        if (texture == nullptr && r.operation == ReplacementOperation::Stream) {
            // The map mutex covers the low-mip map and streamedPaths. The stream-request mutex is
            // taken inside it, so the order is map first, then requests.
            std::lock_guard<std::mutex> mapLock(textureMapMutex);
            const auto lowMip = replacements.lowMipCacheTextures.find(r.relativePath);
            if (lowMip != replacements.lowMipCacheTextures.end() && lowMip->second.texture != nullptr) {
                // shaderReady makes sure a low-mip texture gets its transition barrier only once,
                // however many slots use it.
                if (!lowMip->second.shaderReady) {
                    barriers.push_back({lowMip->second.texture->texture.get(), RenderTextureLayout::SHADER_READ});
                    lowMip->second.shaderReady = true;
                }
                texture = lowMip->second.texture.get();
                substitute = true;
            }
            // insert succeeds only the first time a path is seen in this pack. Repeated lookups of
            // one file therefore queue a single stream request, and paths queued at pack load are
            // already present, so they are not requested again.
            if (replacements.streamedPaths[r.directoryIndex].insert(r.relativePath).second) {
                std::lock_guard<std::mutex> lock(streamDescriptionMutex);
                streamDescriptionStack.push_back({r.directoryIndex, r.relativePath, false});
                requested = true;
            }
            // The lookup is recorded under its path in this pack's pending streams.
            replacements.pendingStreams[r.directoryIndex].emplace(r.relativePath, r);
            if (texture == nullptr) {
                continue; // the game's own texture shows until the file arrives
            }
        } else if (texture == nullptr) {
            // Stall, and what resolved to no operation: read now, the frame waits.
            if (!replacements.fileSystems[r.directoryIndex]->load(r.relativePath, bytes)) {
                continue;
            }
            // The upload buffer goes into temporaryBuffers rather than a local. copyWorker's list
            // is not executed in this function, so the buffer must outlive it.
            temporaryBuffers.emplace_back();
            ReplacementLoad load;
            texture = loadTextureFromBytes(copyWorker->device, copyWorker->commandList.get(), bytes,
                                           temporaryBuffers.back(), nullptr, nullptr, &load);
            if (texture == nullptr) {
                logLeftOut(r.relativePath, load);
                continue;
            }
            Texture* loaded = texture;
            {
                std::lock_guard<std::mutex> mapLock(textureMapMutex);
                // addLoadedTexture may hand back a texture other than the one just loaded. The
                // barrier is added only when the loaded one is what is kept.
                texture = replacements.addLoadedTexture(loaded, r.directoryIndex, r.relativePath, true);
            }
            if (texture == loaded) {
                barriers.push_back({texture->texture.get(), RenderTextureLayout::SHADER_READ});
            }
        }
        // Every full replacement is counted while a slot shows it, whatever its operation: an
        // uncounted evictable texture could be evicted and destroyed under the slot. Counting
        // does nothing for preloaded textures, which stay anyway.
        additions.push_back({r.hash, texture, r.shift, !substitute});
    }
    // A single notify covers all requests queued in this pass, and it is issued after every lock
    // is released.
    if (requested) {
        streamDescriptionCondition.notify_all();
    }
}

// Re-runs the lookup for every occupied slot into pendingReplacements under the upload-queue lock.
// With clearPending true, older queued lookups are dropped first, so only the fresh ones remain.
void TextureCache::reloadReplacements(bool clearPending, uint64_t onlyHash) {
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        if (clearPending) {
            pendingReplacements.clear();
        }
        // Slots that hold no texture are skipped.
        for (uint32_t slot = 0; slot < textureMap.getMaxIndex(); slot++) {
            const Texture* texture = textureMap.textures[slot];
            if (texture == nullptr) {
                continue;
            }
            // The slot's stored hash and the texture's TMEM data are passed so packs of older hash
            // versions can be matched.
            addResolvedPaths(textureMap.hashes[slot], texture->width, texture->height, texture->tlut,
                             texture->loadTile, texture->bytesTMEM, texture->decodeTMEM, pendingReplacements,
                             onlyHash);
        }
    }
    // Wakes the upload thread to take the new lookups.
    uploadQueueChanged.notify_all();
}

// Database edits of the single folder pack.

void setReplacementTextureOperationOrShift(TextureCache& cache, uint64_t hash, const ReplacementTexture& entry) {
    // Edits apply only to pack 0, which is the only pack when singleDirectory holds.
    ReplacementMap& replacements = cache.textureMap.replacementMap;
    // The database entry is updated first, so the resolve calls below see the new declared values.
    replacements.database.addReplacement(entry);
    if (!replacements.resolvedPathMaps.empty()) {
        const auto found = replacements.resolvedPathMaps[0].find(hash);
        if (found != replacements.resolvedPathMaps[0].end()) {
            ReplacementResolvedPath& resolved = found->second;
            resolved.declaredOperation = entry.operation;
            resolved.declaredShift = entry.shift;
            // The declared values are kept next to the resolved ones, so a later change of default
            // can resolve this entry again.
            resolved.operation = replacements.database.resolveOperation(resolved.relativePath, entry.operation);
            resolved.shift = replacements.database.resolveShift(resolved.relativePath, entry.shift);
        }
    }
    // Only slots whose lookup key equals hash are looked up again. Other pending lookups are kept.
    cache.reloadReplacements(false, hash);
}

void TextureCache::editReplacementEntry(uint64_t hash, const std::function<void(ReplacementTexture&)>& edit) {
    // The upload thread reads the resolved paths during a pass without the map mutex.
    std::lock_guard<std::mutex> pass(replacementPassMutex);
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!textureMap.replacementMap.singleDirectory) {
        return;
    }
    ReplacementTexture entry = textureMap.replacementMap.database.getReplacement(hash);
    // An entry with no zentro hash string is left untouched, so only entries already in the
    // database are edited.
    if (entry.hashes.zentro.empty()) {
        return;
    }
    // The edit is applied to a copy, which setReplacementTextureOperationOrShift then writes back
    // with addReplacement.
    edit(entry);
    setReplacementTextureOperationOrShift(*this, hash, entry);
}

void TextureCache::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    // Capturing by reference is enough because the edit runs before this call returns.
    editReplacementEntry(hash, [&](ReplacementTexture& entry) { entry.operation = operation; });
}

void TextureCache::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    editReplacementEntry(hash, [&](ReplacementTexture& entry) { entry.shift = shift; });
}

void TextureCache::setReplacementDefaultOperation(ReplacementOperation operation) {
    // The upload thread reads the resolved paths during a pass without the map mutex.
    std::lock_guard<std::mutex> pass(replacementPassMutex);
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    // Changing defaults needs the single folder pack, and at least one table to resolve against.
    if (!replacements.singleDirectory || replacements.resolvedPathMaps.empty()) {
        return;
    }
    replacements.database.configuration.defaultOperation = operation;
    // Every entry in pack 0 is resolved again against the new default, then every slot is looked
    // up again.
    replacements.database.resolveOperations(replacements.resolvedPathMaps[0]);
    reloadReplacements(false, 0);
}

void TextureCache::setReplacementDefaultShift(ReplacementShift shift) {
    // The upload thread reads the resolved paths during a pass without the map mutex.
    std::lock_guard<std::mutex> pass(replacementPassMutex);
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    if (!replacements.singleDirectory || replacements.resolvedPathMaps.empty()) {
        return;
    }
    replacements.database.configuration.defaultShift = shift;
    replacements.database.resolveShifts(replacements.resolvedPathMaps[0]);
    reloadReplacements(false, 0);
}

void TextureCache::removeUnusedEntriesFromDatabase() {
    // The upload thread reads the resolved paths during a pass without the map mutex.
    std::lock_guard<std::mutex> pass(replacementPassMutex);
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    if (!replacements.singleDirectory || replacements.resolvedPathMaps.empty()) {
        return;
    }
    const auto& resolved = replacements.resolvedPathMaps[0];
    std::vector<ReplacementTexture> kept;
    // An entry is kept if it names a path, or if its hash resolves to a file in pack 0. Example:
    // an entry with an empty path whose hash has no resolved file is dropped.
    for (const ReplacementTexture& texture : replacements.database.textures) {
        const auto found = resolved.find(ReplacementDatabase::stringToHash(texture.hashes.zentro));
        if (!texture.path.empty() || (found != resolved.end() && !found->second.relativePath.empty())) {
            kept.push_back(texture);
        }
    }
    replacements.database.textures = std::move(kept);
    // The hash index is rebuilt because the entry vector was replaced. Slots are not looked up
    // again here.
    replacements.database.buildHashMaps();
}

// Pool and statistics.

void TextureCache::setReplacementPoolMaxSize(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    // Only the limit is stored. Nothing in this function evicts textures to meet it.
    textureMap.replacementMap.maxBytes = bytes;
}

// All three values are read under one lock, so they come from the same moment.
void TextureCache::getReplacementPoolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    used = textureMap.replacementMap.usedBytes;
    cached = textureMap.replacementMap.cachedBytes;
    limit = textureMap.replacementMap.maxBytes;
}

void TextureCache::resetStreamPerformanceCounters() {
    std::lock_guard<std::mutex> lock(streamPerformanceMutex);
    streamLoadTimeTotal = 0;
    streamLoadCount = 0;
}

void TextureCache::addStreamLoadTime(uint64_t microseconds) {
    std::lock_guard<std::mutex> lock(streamPerformanceMutex);
    streamLoadTimeTotal += microseconds;
    streamLoadCount++;
}

uint64_t TextureCache::getAverageStreamLoadTime() {
    std::lock_guard<std::mutex> lock(streamPerformanceMutex);
    // Example: 1500 microseconds over 4 loads gives 375. A total of zero returns 0 whatever the
    // count.
    if (streamLoadTimeTotal == 0 || streamLoadCount == 0) {
        return 0;
    }
    // Integer division, so the result is rounded down.
    return streamLoadTimeTotal / streamLoadCount;
}

std::vector<ReplacementDirectory> TextureCache::getReplacementDirectories() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    // The list is returned by copy, so the caller holds no lock while using it.
    return textureMap.replacementMap.directories;
}

bool TextureCache::isSingleReplacementDirectory() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.replacementMap.singleDirectory;
}

// Packs.

bool TextureCache::loadReplacementDirectory(const ReplacementDirectory& directory) {
    // Same as loading a list with one entry, so a single folder makes singleDirectory true.
    return loadReplacementDirectories({directory});
}

bool TextureCache::loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) {
    // No upload pass runs while the per-pack tables are replaced.
    std::lock_guard<std::mutex> pass(replacementPassMutex);
    // Called before taking the map mutex because it takes that mutex itself, and std::mutex does
    // not allow a second lock from the same thread.
    clearReplacementDirectoriesLocked();

    std::lock_guard<std::mutex> mapLock(textureMapMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    replacements.directories = directories;

    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    std::vector<std::unordered_map<uint64_t, ReplacementResolvedPath>> resolvedPathMaps;
    std::vector<uint32_t> directoryHashVersions;
    std::vector<std::unordered_set<std::string>> streamedPaths;
    bool singleDirectory = false;
    for (const ReplacementDirectory& directory : directories) {
        std::error_code error;
        // The error_code overload does not throw. A path that does not exist is neither file nor
        // folder, so it fails in the last branch.
        const std::filesystem::file_status status = std::filesystem::status(directory.path, error);
        std::unique_ptr<FileSystem> fileSystem;
        // A regular file is opened as a zip pack. Only a folder can make singleDirectory true.
        if (std::filesystem::is_regular_file(status)) {
            fileSystem = FileSystemZip::create(directory.path, directory.zipBasePath);
            if (fileSystem == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a pack for replacements.\n");
                return false;
            }
        } else if (std::filesystem::is_directory(status)) {
            fileSystem = FileSystemDirectory::create(directory.path);
            if (fileSystem == nullptr) {
                std::fprintf(stderr, "Failed to load file system as a directory for replacements.\n");
                return false;
            }
            // True only when the list has exactly one entry and that entry is a folder.
            singleDirectory = directories.size() == 1;
        } else {
            std::fprintf(stderr, "Failed to identify what type of filesystem the path is.\n");
            return false;
        }
        fileSystems.push_back(std::move(fileSystem));
        resolvedPathMaps.emplace_back();
        // Every per-pack vector gets one slot per pack so the index i lines up across all of them.
        // Version 0 stands until a database is accepted.
        directoryHashVersions.push_back(0);
        streamedPaths.emplace_back();
    }
    replacements.singleDirectory = singleDirectory;

    // All low-mip uploads are recorded into one list and submitted once after the loop.
    loaderCommandList->begin();
    std::vector<uint8_t> databaseBytes;
    std::vector<uint8_t> lowMipBytes;
    std::vector<std::unique_ptr<brevin::RenderBuffer>> lowMipBuffers;
    std::set<uint32_t> hashVersions;
    uint64_t lowMipMemory = 0;
    // Last to first: a later pack's low-mip substitute is kept over an earlier one's.
    for (size_t i = fileSystems.size(); i-- > 0;) {
        const FileSystem& fileSystem = *fileSystems[i];
        ReplacementDatabase database;
        // The database is bounded as the installer bounds a package's JSON.
        if (fileSystem.load(ReplacementDatabaseFilename, databaseBytes, quorix::zip::kMaxPackageJsonBytes)) {
            try {
                const nlohmann::json json = nlohmann::json::parse(databaseBytes.begin(), databaseBytes.end());
                from_json(json, database);
            } catch (const nlohmann::json::exception& e) {
                // The library's message names the field (a number out of its range, for example).
                std::fprintf(stderr, "JSON parsing error: %s\n", e.what());
                // A half-read database replaces nothing.
                database = ReplacementDatabase();
                // Marking the version as too high makes the check below skip this pack. It gets no
                // resolved paths and keeps version 0.
                database.configuration.hashVersion = kMaxHashVersion + 1;
            }
        }
        if (database.configuration.hashVersion <= kMaxHashVersion) {
            // Fills pack i's lookup table and its list of paths to stream.
            database.resolvePaths(fileSystem, uint32_t(i), resolvedPathMaps[i], false, nullptr, &streamedPaths[i]);
            directoryHashVersions[i] = database.configuration.hashVersion;
            hashVersions.insert(database.configuration.hashVersion);
            if (singleDirectory) {
                // Only the single folder pack's database is kept, because it is the only one the
                // editing functions change.
                replacements.database = std::move(database);
            }
        }
        if (fileSystem.load(ReplacementLowMipCacheFilename, lowMipBytes)) {
            lowMipBuffers.emplace_back();
            std::string refusal;
            if (!setLowMipCache(copyWorker->device, loaderCommandList.get(), lowMipBytes.data(), lowMipBytes.size(),
                                lowMipBuffers.back(), replacements.lowMipCacheTextures, lowMipMemory, &refusal)) {
                if (!refusal.empty()) {
                    std::fprintf(stderr, "Low mip cache of \"%s\" left out: %s.\n", directories[i].path.string().c_str(),
                                 refusal.c_str());
                }
                std::fprintf(stderr, "Failed to load low mip cache.\n");
            }
        }
    }
    loaderCommandList->end();
    // The list runs only if some low-mip texture exists. Its completion is awaited before
    // lowMipBuffers is cleared below, since the copies read those buffers.
    if (!replacements.lowMipCacheTextures.empty()) {
        const brevin::RenderCommandList* lists[] = {loaderCommandList.get()};
        if (copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderCommandFence.get())) {
            copyWorker->commandQueue->waitForCommandFence(loaderCommandFence.get());
        }
        // Low-mip memory is counted both as used and as cached.
        replacements.usedBytes += lowMipMemory;
        replacements.cachedBytes += lowMipMemory;
    }
    // The std::set leaves the versions sorted and unique.
    replacements.hashVersions.assign(hashVersions.begin(), hashVersions.end());
    lowMipBuffers.clear();

    // The new tables are moved in only after every pack opened, and stream threads are idle
    // because clearReplacementDirectoriesLocked waited for them.
    replacements.fileSystems = std::move(fileSystems);
    replacements.resolvedPathMaps = std::move(resolvedPathMaps);
    replacements.directoryHashVersions = std::move(directoryHashVersions);
    replacements.streamedPaths = std::move(streamedPaths);
    // One pending-stream table per pack, so indexing by directoryIndex stays valid.
    replacements.pendingStreams.resize(replacements.fileSystems.size());

    bool pushed = false;
    {
        std::lock_guard<std::mutex> lock(streamDescriptionMutex);
        for (uint32_t i = 0; i < replacements.streamedPaths.size(); i++) {
            for (const std::string& path : replacements.streamedPaths[i]) {
                // Every path listed for streaming is queued as a preload, marked by the true flag.
                streamDescriptionStack.push_back({i, path, true});
                pushed = true;
            }
        }
    }
    if (pushed) {
        streamDescriptionCondition.notify_all();
        // Blocks until the preload queue is empty and every stream thread is idle.
        waitForAllStreamThreads(false);
    }
    // Old lookups are dropped and every slot is looked up against the new packs.
    reloadReplacements(true, 0);
    return true;
}

void TextureCache::clearReplacementDirectories() {
    std::lock_guard<std::mutex> pass(replacementPassMutex);
    // Takes the pass mutex that the Locked variant expects its caller to hold.
    clearReplacementDirectoriesLocked();
}

void TextureCache::clearReplacementDirectoriesLocked() {
    // Stream threads are stopped first because they index fileSystems, which are cleared below.
    waitForAllStreamThreads(true);
    resetStreamPerformanceCounters();
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        // Stream results loaded from the old packs are discarded.
        streamResults.clear();
        // Lookups waiting for the upload thread name packs that are going away.
        pendingReplacements.clear();
    }
    std::lock_guard<std::mutex> mapLock(textureMapMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    replacements.streamedPaths.clear();
    replacements.pendingStreams.clear();
    textureMap.clearReplacements();
    // The evicted-texture list is passed along with the clear.
    replacements.clear(textureMap.evictedTextures);
    replacements.fileSystems.clear();
    replacements.resolvedPathMaps.clear();
    replacements.directoryHashVersions.clear();
}

bool TextureCache::addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift) {
    // Both waits happen before any lock is taken, so stream threads and GPU uploads can finish
    // without blocking on the mutexes held below.
    waitForAllStreamThreads(false);
    waitForGPUUploads();
    // The synchronous load below must not meet a pass using the same tables.
    std::lock_guard<std::mutex> pass(replacementPassMutex);
    std::lock_guard<std::mutex> mapLock(textureMapMutex);
    ReplacementMap& replacements = textureMap.replacementMap;
    // Adding entries needs the single folder pack, whose database is the one being edited.
    if (!replacements.singleDirectory || replacements.fileSystems.empty()) {
        return false;
    }
    // Pack names use '/'; the debugger may hand over a path with the other separator.
    std::string path = relativePath;
    // Example: "tex\\wall.png" becomes "tex/wall.png".
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<uint8_t> bytes;
    if (!replacements.fileSystems[0]->load(path, bytes)) {
        return false;
    }

    // An already loaded texture for this path is reused, and only a new lookup is queued.
    Texture* texture = replacements.getFromRelativePath(0, path);
    const bool isNew = texture == nullptr;
    if (isNew) {
        std::unique_ptr<brevin::RenderBuffer> uploadBuffer;
        ReplacementLoad load;
        loaderCommandList->begin();
        texture = loadTextureFromBytes(copyWorker->device, loaderCommandList.get(), bytes, uploadBuffer, nullptr,
                                       nullptr, &load);
        loaderCommandList->end();
        if (texture == nullptr) {
            logLeftOut(path, load);
            return false;
        }
        const brevin::RenderCommandList* lists[] = {loaderCommandList.get()};
        // The wait matters because uploadBuffer is a local that is destroyed at the end of this
        // block, after the copy has read it.
        if (copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderCommandFence.get())) {
            copyWorker->commandQueue->waitForCommandFence(loaderCommandFence.get());
        }
    }

    ReplacementTexture entry;
    // The database stores the path without its extension, while the resolved path keeps the full
    // file name used to load it.
    entry.path = ReplacementDatabase::removeKnownExtension(path);
    entry.hashes.zentro = ReplacementDatabase::hashToString(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = shift;
    replacements.database.addReplacement(entry);

    ReplacementResolvedPath resolved;
    resolved.directoryIndex = 0;
    resolved.hash = hash;
    resolved.relativePath = path;
    resolved.operation = replacements.database.resolveOperation(entry.path, ReplacementOperation::Auto);
    resolved.declaredOperation = ReplacementOperation::Auto;
    resolved.shift = replacements.database.resolveShift(entry.path, shift);
    resolved.declaredShift = shift;
    // Any earlier resolution for this hash in pack 0 is overwritten.
    replacements.resolvedPathMaps[0][hash] = resolved;

    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        // A newly loaded texture is delivered like a finished stream, with a matching
        // pending-stream entry. A reused texture only needs a new lookup.
        if (isNew) {
            StreamResult result;
            result.texture.reset(texture);
            result.directoryIndex = 0;
            result.relativePath = path;
            streamResults.push_back(std::move(result));
            replacements.pendingStreams[0].emplace(path, resolved);
        } else {
            pendingReplacements.push_back(resolved);
        }
    }
    // Notified after the queue lock is released.
    uploadQueueChanged.notify_all();
    return true;
}

bool TextureCache::saveReplacementDatabase() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    const ReplacementMap& replacements = textureMap.replacementMap;
    // Saving needs the single folder pack, because only its database was kept and edited.
    if (!replacements.singleDirectory || replacements.directories.empty()) {
        return false;
    }
    const std::filesystem::path folder = replacements.directories[0].path;
    const std::filesystem::path target = folder / ReplacementDatabaseFilename;

    std::ostringstream text;
    // The database is serialized to memory first, so a serialization failure leaves the file on
    // disk untouched.
    if (!replacements.saveDatabase(text)) {
        return false;
    }
    // The new database is on disk before it takes the old one's place, which stays as ".old".
    quorix::files::SideFile side(target);
    // The steps run in order and stop at the first failure, whose error message is then printed.
    if (!side.write(text.str()) || !side.finish() ||
        !side.keep_target_as(folder / (std::string(ReplacementDatabaseFilename) + ".old")) || !side.replace_target()) {
        std::fprintf(stderr, "%s\n", side.error().c_str());
        return false;
    }
    return true;
}

} // namespace Zentro
