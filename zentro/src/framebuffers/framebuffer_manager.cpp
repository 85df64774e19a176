/*
 * Tracks the framebuffers drawn into emulated RAM, keyed by start address, and the TMEM spans
 * loaded from them. RAM coverage is hashed with XXH3 so CPU writes can be found, stored as
 * snapshots, or uploaded through pooled FramebufferChange objects, with a framebuffer discarded
 * instead once enough of it changed. TMEM regions are kept newest first; discards trim, split or
 * drop them, and checkRegionsTMEM decides from them whether a texture load can use a tile copy and
 * whether it must be reinterpreted. Tile copies are recycled by usedTimestamp, which
 * clearUsedTileCopies advances.
 */
#include "zentro/framebuffers/framebuffer_manager.h"

#include <algorithm>
#include <cstring>

#include <xxhash.h>

namespace Zentro {

namespace {

// Rounds up to a multiple of 32: 33 gives 64, 64 stays 64 and 0 stays 0.
uint32_t roundUp32(uint32_t v) { return (v + 31) & ~31u; }

} // namespace

Framebuffer* FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    Framebuffer& fb = framebuffers[address];
    fb.widthChanged = width != fb.width;
    fb.sizChanged = siz != fb.siz;
    uint32_t h;
    // With width and siz unchanged the height only grows, so a framebuffer drawn at 240 and then
    // requested at 120 keeps 240; any change restarts from the requested height and forgets the
    // loaded rows.
    if (!fb.widthChanged && !fb.sizChanged) {
        h = std::max(height, fb.drawnHeight);
        fb.drawnHeight = h;
    } else {
        h = height;
        fb.drawnHeight = height;
        fb.loadedHeight = 0;
    }
    fb.addressStart = address;
    fb.siz = siz;
    fb.width = width;
    fb.height = h;
    fb.addressEnd = address + fb.imageRowBytes(width) * h;
    return &fb;
}

Framebuffer* FramebufferManager::find(uint32_t address) {
    auto it = framebuffers.find(address);
    return it != framebuffers.end() ? &it->second : nullptr;
}

Framebuffer* FramebufferManager::findMostRecentContaining(uint32_t start, uint32_t end) {
    Framebuffer* best = nullptr;
    for (auto& [address, fb] : framebuffers) {
        if (fb.overlaps(start, end) && (best == nullptr || fb.lastWriteTimestamp >= best->lastWriteTimestamp)) {
            best = &fb;
        }
    }
    return best;
}

// The writing framebuffer itself is skipped; passing null marks every overlapping framebuffer.
void FramebufferManager::changeRAM(const Framebuffer* framebuffer, uint32_t start, uint32_t end) {
    for (auto& [address, fb] : framebuffers) {
        if (&fb != framebuffer && fb.overlaps(start, end)) {
            fb.overwritten = true;
        }
    }
}

uint64_t FramebufferManager::hashRAM(const Framebuffer& fb, const uint8_t* ram) const {
    // Mended: the hashed range never passes the end of the RAM image.
    const uint32_t bytes = clipToRDRAM(fb.addressStart, fb.maxWrittenBytes);
    return XXH3_64bits(bytes > 0 ? ram + fb.addressStart : ram, bytes);
}

void FramebufferManager::storeRAM(FramebufferStorage& storage, const uint8_t* ram, uint32_t pairIndex) {
    for (auto& [address, fb] : framebuffers) {
        const uint32_t bytes = clipToRDRAM(fb.addressStart, fb.maxWrittenBytes);
        storage.store(pairIndex, fb.addressStart, bytes > 0 ? ram + fb.addressStart : ram, bytes);
    }
}

void FramebufferManager::checkRAM(const uint8_t* ram, std::vector<Framebuffer*>& changed, bool updateHashes) {
    // changed is refilled on each call; with updateHashes false the stored hashes stay, so the
    // same framebuffers are reported again next time.
    changed.clear();
    for (auto& [address, fb] : framebuffers) {
        const uint64_t hash = hashRAM(fb, ram);
        if (hash != fb.ramHash) {
            changed.push_back(&fb);
            if (updateHashes) {
                fb.ramHash = hash;
            }
        }
    }
}

void FramebufferManager::hashTracking(const uint8_t* ram) {
    for (auto& [address, fb] : framebuffers) {
        if (fb.drawnHeight != 0 && fb.maxWrittenBytes != 0) {
            fb.ramHash = hashRAM(fb, ram);
        }
    }
}

void FramebufferManager::resetTracking() {
    for (auto& [address, fb] : framebuffers) {
        fb.drawnHeight = 0;
        std::fill(std::begin(fb.ditherPatterns), std::end(fb.ditherPatterns), 0u);
    }
}

void FramebufferManager::uploadRAM(RenderWorker* worker, Framebuffer* const* list, size_t count,
                                   FramebufferChangePool& pool, const uint8_t* ram, bool canDiscard,
                                   std::vector<FramebufferOperation>& operations, std::vector<uint32_t>& discards,
                                   const ShaderLibrary* library) {
    // operations is cleared here but discards is only appended to, so the caller owns clearing it.
    operations.clear();
    for (size_t i = 0; i < count; i++) {
        Framebuffer& fb = *list[i];
        const auto type = fb.lastWriteFmt == 5 ? FramebufferChange::Type::Depth : FramebufferChange::Type::Color;
        FramebufferChange* change = pool.use(worker, type, fb.width, fb.height, library->usesHDR);
        if (change == nullptr) {
            continue;
        }
        const uint32_t n = fb.copyRAMToNativeAndChanges(worker, change, ram + fb.addressStart, 0, fb.height,
                                                        fb.lastWriteFmt, false, library);
        // The count is scaled by (1 << siz) / 2, so 100 with siz 2 adds 200 and with siz 0 adds
        // 50.
        fb.modifiedBytes += (n << fb.siz) >> 1;
        // With maxWrittenBytes 153600 the threshold is 38400; reaching it queues the address for
        // discard instead of a WriteChanges operation.
        if (canDiscard && fb.modifiedBytes >= fb.maxWrittenBytes / 4) {
            discards.push_back(fb.addressStart);
        } else {
            FramebufferOperation operation;
            operation.type = FramebufferOperation::Type::WriteChanges;
            operation.writeChanges = {fb.addressStart, change->id};
            operations.push_back(operation);
        }
    }
}

namespace {
// The manager whose turn this thread holds, so that turns nest.
thread_local const FramebufferManager* tTurnHeld = nullptr;
} // namespace

// The previous holder is kept in outer and restored by the destructor, so turns on different
// managers unwind in order; a nested turn on the manager this thread already holds returns before
// counting anything.
FramebufferManager::Turn::Turn(FramebufferManager& m) : outer(tTurnHeld) {
    if (tTurnHeld == &m) {
        return;
    }
    manager = &m;
    tTurnHeld = &m;
    // A count that was already non-zero means another turn is under way, which is only recorded in
    // overlaps; nothing waits.
    if (m.turnsUnderWay.fetch_add(1, std::memory_order_acq_rel) != 0) {
        m.overlaps.fetch_add(1, std::memory_order_relaxed);
    }
}

FramebufferManager::Turn::~Turn() {
    if (manager == nullptr) {
        return;
    }
    manager->turnsUnderWay.fetch_sub(1, std::memory_order_acq_rel);
    tTurnHeld = outer;
}

void FramebufferManager::performDiscards(const std::vector<uint32_t>& addresses) {
    // An empty list returns before a turn is taken, so it never adds to the overlap count.
    if (addresses.empty()) {
        return;
    }
    const Turn turn(*this);
    for (uint32_t address : addresses) {
        framebuffers.erase(address);
    }
}

void FramebufferManager::insertRegionsTMEM(uint32_t fbAddress, uint32_t tmemStart, uint32_t tmemSize,
                                           uint32_t tmemMask, bool highHalf, bool syncRequired,
                                           std::vector<RegionTMEM*>* iterators) {
    if (iterators != nullptr) {
        iterators->clear();
    }
    if (tmemSize == 0) {
        return;
    }
    // The start wraps with tmemMask and new regions go to the front, so the newest is checked
    // first: start 600 with mask 511 and size 64 gives 88 to 152, and a high half adds 344 to 408.
    const uint32_t s = tmemStart & tmemMask;
    RegionTMEM region;
    region.start = s;
    region.end = s + tmemSize;
    region.tile.address = fbAddress;
    region.syncRequired = syncRequired;
    regionsTMEM.push_front(region);
    RegionTMEM* low = &regionsTMEM.front();
    RegionTMEM* high = nullptr;
    if (highHalf) {
        region.start += 256;
        region.end += 256;
        regionsTMEM.push_front(region);
        high = &regionsTMEM.front();
    }
    if (iterators != nullptr) {
        iterators->push_back(low);
        if (high != nullptr) {
            iterators->push_back(high);
        }
    }
}

void FramebufferManager::discardRegionsTMEM(uint32_t tmemStart, uint32_t tmemSize, uint32_t tmemMask) {
    uint32_t s = tmemStart & tmemMask;
    uint32_t e = s + tmemSize;
    // A span past the end of TMEM is split: mask 511, start 480 and size 64 first discard 480 to
    // 512, then 0 to 32; the wrapped part is capped at s so it never reaches back over the first
    // piece.
    while (e > tmemMask + 1) {
        discardRegionsTMEM(s, tmemMask + 1 - s, tmemMask);
        const uint32_t size = std::min(s, e - (tmemMask + 1));
        s = 0;
        e = size;
    }
    for (auto it = regionsTMEM.begin(); it != regionsTMEM.end();) {
        RegionTMEM& region = *it;
        if (!(region.start < e && s < region.end)) {
            ++it;
            continue;
        }
        if (s <= region.start && region.end <= e) {
            it = regionsTMEM.erase(it);
            continue;
        }
        // Partly covered regions, and any tail split from them, lose their tile but keep their
        // sync flag.
        region.tile = FramebufferTile();
        if (region.start < s && region.end <= e) {
            region.end = s;
        } else if (s < region.start && e < region.end) {
            region.start = e;
        } else {
            // Covering the middle splits the region: 0 to 128 minus 32 to 64 leaves 0 to 32 here
            // and a tail from 64 to 128 appended at the back; a span starting exactly at the
            // region's start leaves an empty head, which is erased.
            RegionTMEM tail = region;
            tail.start = e;
            regionsTMEM.push_back(tail);
            region.end = s;
            if (region.start == s) {
                it = regionsTMEM.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void FramebufferManager::synchronizeRegionsTMEM() {
    for (RegionTMEM& region : regionsTMEM) {
        region.syncRequired = false;
    }
}

FramebufferManager::CheckRegionsResult FramebufferManager::checkRegionsTMEM(uint32_t tmemStart, uint32_t tmemEnd,
                                                                            uint32_t lineWidth, uint8_t siz,
                                                                            uint8_t fmt, uint32_t, bool usesTLUT,
                                                                            uint32_t palette) const {
    CheckRegionsResult result;
    const bool rgba32 = fmt == 0 && siz == 3;
    auto overlaps = [](const RegionTMEM& region, uint32_t start, uint32_t end) {
        return region.start < end && start < region.end;
    };
    // Regions are scanned newest first; any overlapping region that still needs a sync sets the
    // flag, even one that cannot supply the data.
    for (const RegionTMEM& region : regionsTMEM) {
        if (!result.syncRequired && region.syncRequired && overlaps(region, tmemStart, tmemEnd)) {
            result.syncRequired = true;
        }
        // The first region with a tile that fully contains the load decides the result; an
        // incompatible one returns at once with no tile copy.
        if (!region.tile.valid() || !(region.start <= tmemStart && tmemEnd <= region.end)) {
            continue;
        }
        const FramebufferTile& t = region.tile;
        uint32_t w = t.right - t.left;
        bool r = false;
        bool direct = false;
        if (t.siz == 2 && siz == 2 && ((t.fmt == 0 && fmt == 5) || (t.fmt == 5 && fmt == 0))) {
            // A 16-bit depth buffer read as RGBA16, or the reverse: the same bits.
            if (lineWidth != t.lineWidth) {
                return result;
            }
            direct = true;
        } else if (t.siz == 1) {
            // Tiles of siz 1 are always reinterpreted; others only when the load's format differs.
            r = true;
        } else {
            r = fmt != t.fmt;
        }
        if (!direct) {
            if (lineWidth == t.lineWidth) {
                if (siz != t.siz) {
                    return result;
                }
            } else if (t.siz > siz && lineWidth > t.lineWidth) {
                const uint32_t k = t.siz - siz;
                if (lineWidth != (t.lineWidth << k)) {
                    return result;
                }
                w <<= k;
                r = true;
            } else if (t.siz < siz && lineWidth < t.lineWidth) {
                const uint32_t k = siz - t.siz;
                if (t.lineWidth != (lineWidth << k)) {
                    return result;
                }
                w >>= k;
                r = true;
            } else {
                return result;
            }
            // An RGBA32 load also needs the high-half twin 256 above with the same tile copy id,
            // which insertRegionsTMEM adds when asked for one.
            if (rgba32) {
                const bool highHalf = std::any_of(regionsTMEM.begin(), regionsTMEM.end(), [&](const RegionTMEM& other) {
                    return other.tileCopyId == region.tileCopyId && other.start == region.start + 256 &&
                           other.end == region.end + 256;
                });
                if (!highHalf) {
                    return result;
                }
            }
        }
        result.tileCopyId = region.tileCopyId;
        result.width = w;
        result.height = t.bottom - t.top;
        result.lineWidth = lineWidth;
        result.siz = t.siz;
        result.fmt = t.fmt;
        result.reinterpret = r;
        return result;
    }
    // With no match and no sync yet found, the palette area is checked too: 256 above the load for
    // RGBA32, the 16 entries at (palette + 16) * 16 for 4-bit loads, so palette 3 checks 304 to
    // 320, and 256 to 512 otherwise.
    if (usesTLUT && !result.syncRequired) {
        uint32_t start, end;
        if (rgba32) {
            start = tmemStart + 256;
            end = tmemEnd + 256;
        } else if (siz == 0) {
            start = (palette + 16) * 16;
            end = start + 16;
        } else {
            start = 256;
            end = 512;
        }
        for (const RegionTMEM& region : regionsTMEM) {
            if (region.syncRequired && overlaps(region, start, end)) {
                result.syncRequired = true;
                break;
            }
        }
    }
    return result;
}

bool FramebufferManager::makeFramebufferTile(const Framebuffer* fb, uint32_t start, uint32_t end, uint32_t lineWidth,
                                             uint32_t rows, FramebufferTile& tile) const {
    // r is bytes per image row and p below is bytes per texel: 0 for siz 0, then 1, 2 and 4 for
    // siz 1 to 3.
    const uint32_t r = fb->imageRowBytes(fb->width);
    if (r == 0) {
        return false;
    }
    // A start before the framebuffer is moved forward by whole rows, so 100 bytes before it with r
    // = 640 lands 540 bytes into row 0.
    while (start < fb->addressStart) {
        start += r;
    }
    if (start >= fb->addressEnd) {
        return false;
    }
    const uint32_t e = std::min(end, fb->addressEnd);
    if (end <= fb->addressEnd && end <= start) {
        return false;
    }
    const uint32_t b = start - fb->addressStart;
    const uint32_t p = (1u << fb->siz) >> 1;
    // A start between texels is refused, and a 4-bit framebuffer accepts only its first byte.
    if (p == 0 ? b != 0 : b % p != 0) {
        return false;
    }
    const uint32_t row = b / r;
    const uint32_t c = b % r;
    const bool fourBit = fb->siz == 0;
    // With siz 2, r = 640 and b = 1300 the tile starts at row 2, byte 20, so left is 10 and,
    // without a line width, right reaches 320.
    uint32_t left = p == 0 ? 0 : (c / p) * (fourBit ? 2 : 1);
    uint32_t top = row;
    uint32_t right = lineWidth != 0 ? left + lineWidth : left + (p == 0 ? 0 : ((r - c) / p) * (fourBit ? 2 : 1));
    uint32_t bottom;
    // A range shorter than one row gives one row; longer ranges give whole rows, and one starting
    // mid-row is refused when it spans more than one.
    if (rows != 0) {
        bottom = top + rows;
    } else if (end - start < r) {
        bottom = top + 1;
    } else {
        const uint32_t n = (end - start) / r;
        bottom = top + n;
        if (c != 0 && n > 1) {
            return false;
        }
    }
    right = std::min(right, fb->width);
    // bottom is also capped at the row holding the clipped end: an end 1500 bytes in with r = 640
    // allows 3 rows.
    bottom = std::min({bottom, fb->height, (e - fb->addressStart + r - 1) / r});
    if (!(top < bottom && left < right)) {
        return false;
    }
    tile = FramebufferTile();
    tile.address = fb->addressStart;
    tile.siz = fb->siz;
    tile.fmt = fb->lastWriteFmt;
    tile.left = left;
    tile.top = top;
    tile.right = right;
    tile.bottom = bottom;
    tile.lineWidth = lineWidth != 0 ? lineWidth : right - left;
    tile.ditherPattern = fb->bestDitherPattern();
    return true;
}

uint64_t FramebufferManager::findTileCopyId(uint32_t width, uint32_t height) {
    // Copies are matched on texture sizes rounded up to 32, so 100 by 70 matches a 128 by 96
    // texture; a copy already used at this timestamp is never handed out twice.
    const uint32_t w32 = roundUp32(width);
    const uint32_t h32 = roundUp32(height);
    uint64_t largest = 0;
    for (auto& [id, copy] : tileCopies) {
        if (copy.usedTimestamp != usedTimestamp && copy.textureWidth == w32 && copy.textureHeight == h32) {
            copy.width = width;
            copy.height = height;
            copy.usedTimestamp = usedTimestamp;
            return id;
        }
        largest = std::max(largest, id);
    }
    // A new copy takes the largest existing id plus one; its texture sizes are not set here.
    const uint64_t id = largest + 1;
    TileCopy& copy = tileCopies[id];
    copy.id = id;
    copy.width = width;
    copy.height = height;
    copy.usedTimestamp = usedTimestamp;
    return id;
}

FramebufferOperation FramebufferManager::makeTileCopyTMEM(uint64_t id, const FramebufferTile& tile) {
    FramebufferOperation operation;
    operation.type = FramebufferOperation::Type::CopyTile;
    operation.copyTile = {tile.address, id, tile};
    return operation;
}

FramebufferOperation FramebufferManager::makeTileReintepretation(uint64_t srcId, uint8_t srcSiz, uint8_t srcFmt,
                                                                 uint64_t dstId, uint8_t dstSiz, uint8_t dstFmt,
                                                                 bool ulScaleX, hlslpp::uint2 texelShift,
                                                                 hlslpp::uint2 texelMask, uint64_t tlutHash,
                                                                 uint32_t tlutType) {
    FramebufferOperation operation;
    operation.type = FramebufferOperation::Type::ReinterpretTile;
    operation.reinterpretTile = {srcId, srcSiz, srcFmt, dstId, dstSiz, dstFmt, ulScaleX, texelShift, texelMask,
                                 tlutHash, tlutType};
    return operation;
}

// Frees every pooled change, forgets reinterpretation ids and advances the timestamp, so every
// tile copy becomes reusable by findTileCopyId; returns the new timestamp.
uint64_t FramebufferManager::clearUsedTileCopies() {
    changePool.reset();
    tileReinterpretationIds.clear();
    return ++usedTimestamp;
}

void FramebufferManager::destroyAllTileCopies() {
    for (auto& [id, copy] : tileCopies) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    tileCopies.clear();
}

} // namespace Zentro
