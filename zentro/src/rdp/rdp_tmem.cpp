// TMEM loads: the load commands with their overlap checks and recorded operations, and the
// operations that copy RAM into TMEM with the console's layout (odd rows with their 32-bit
// halves exchanged, 32-bit RGBA texels split over both halves).
#include <xxhash.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

#include "zentro/framebuffers/framebuffer.h"
#include "zentro/rdp/rdp.h"
#include "zentro/state/state.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {

namespace {

// fmt 0 with siz 3 is the only case that splits texels over both TMEM halves.
bool isRGBA32(const LoadTile& t) { return t.fmt == 0 && t.siz == 3; }

// Bytes per image row: width 320 with siz 2 gives (320 << 2) >> 1 = 640, and with siz 0 it gives
// 160.
uint32_t imageStride(const LoadTexture& image) { return (uint32_t(image.width) << image.siz) >> 1; }

uint32_t tileStart(const LoadTile& t, const LoadTexture& image) {
    // Tile coordinates carry two fractional bits, dropped by >> 2. On that 640-byte row, ult 8 and
    // uls 16 start 2 rows and 4 texels in, at address + 1280 + 8.
    return image.address + uint32_t(t.ult >> 2) * imageStride(image) + (((uint32_t(t.uls) >> 2) << image.siz) >> 1);
}

// Rows are inclusive: ult 0 and lrt 12 give rows 0 to 3, which is 4 rows.
uint32_t tileRows(const LoadTile& t) { return uint32_t(t.lrt >> 2) - uint32_t(t.ult >> 2) + 1; }

uint32_t tileWords(const LoadTile& t) {
    // Gives 64-bit words per row, rounding a partial last word up. siz 2 packs 4 texels a word, so
    // texels 0 to 31 (lrs 124) give (31 >> 2) + 1 = 8. Clamping siz to 3 keeps the shift at least
    // 1.
    return ((uint32_t(t.lrs >> 2) - uint32_t(t.uls >> 2)) >> (4 - std::min<uint8_t>(t.siz, 3))) + 1;
}

uint32_t rowWidth(const LoadTile& t) { return uint32_t(t.line) << (4 + (isRGBA32(t) ? 1 : 0) - std::min<uint8_t>(t.siz, 3)); }

// One RAM byte at console offset a (bytes lie at a XOR 3 of the host words); zero past the image.
uint8_t ramByte(const State* state, uint32_t a) {
    return a < state->rdramSize ? state->RDRAM[a ^ 3U] : uint8_t(0);
}

// Copies `words` 64-bit words of host-order RAM into TMEM in console byte order; with
// `exchange` the two 32-bit halves of every word trade places (odd rows).
void copyRow(const uint8_t* from, uint8_t* to, uint32_t words, bool exchange) {
    // w is shared, so the scalar loop picks up any word the SSE loop left over, or all of them in
    // builds without SSE2.
    uint32_t w = 0;
#if defined(__SSE2__)
    // Two words per iteration. Both paths must produce the same bytes.
    for (; w + 2 <= words; w += 2) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8 * w));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); // bytes within halfwords
        if (exchange) {
            v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B); // halfwords across the word
        } else {
            v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1); // halfwords within each half
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8 * w), v);
    }
#endif
    for (; w < words; ++w) {
        uint64_t value;
        std::memcpy(&value, from + 8 * w, 8);
        // bswap64 alone both reverses the bytes and exchanges the halves. The 32-bit rotate undoes
        // the exchange on even rows.
        value = __builtin_bswap64(value);
        if (!exchange) {
            value = (value << 32) | (value >> 32);
        }
        std::memcpy(to + 8 * w, &value, 8);
    }
}

// Copies one 64-bit word of RAM at console offset s into TMEM at byte a (8-aligned) with row
// parity x. A word-aligned source inside the image goes as two byte-swapped words.
void copyWord(const State* state, uint8_t* tmem, uint32_t a, uint32_t s, uint32_t x) {
    // The halves land at a ^ x and (a + 4) ^ x, so x = 4 exchanges them. Masking with 0xFFF wraps
    // the address within TMEM's 4096 bytes.
    if ((s & 3U) == 0 && uint64_t(s) + 8 <= state->rdramSize) {
        uint32_t words[2];
        std::memcpy(words, state->RDRAM + s, 8);
        words[0] = __builtin_bswap32(words[0]);
        words[1] = __builtin_bswap32(words[1]);
        std::memcpy(tmem + ((a ^ x) & 0xFFFU), &words[0], 4);
        std::memcpy(tmem + (((a + 4) ^ x) & 0xFFFU), &words[1], 4);
        return;
    }
    // Unaligned sources, and words that run past the end of the image, go byte by byte, reading
    // zero beyond it.
    for (uint32_t i = 0; i < 8; ++i) {
        tmem[((a + i) ^ x) & 0xFFFU] = ramByte(state, s + i);
    }
}


// Developer mode: a warning about load operation `number` (the count already recorded).
void warnLoad(State* state, CommandWarning warning) {
    // Without a workload the warning is dropped. The kind is overwritten with LoadOperation
    // whatever the caller set.
    if (Workload* work = state->workload()) {
        warning.kind = CommandWarning::Kind::LoadOperation;
        warning.indices[0] = static_cast<uint32_t>(work->drawData.loadOperations.size());
        work->commandWarnings.push_back(std::move(warning));
    }
}

// Records a load in the frame's workload, for the render side to perform in order with the draws.
void recordLoad(State* state, LoadOperation::Type type, const LoadTile& t, const LoadTexture& image, uint8_t tileIndex,
                const std::array<uint16_t, 4>& coordinates) {
    // Without a workload the load is not recorded. tileIndex is masked to 0 to 7, as the commands
    // do.
    Workload* work = state->workload();
    if (work == nullptr) return;
    LoadOperation op;
    op.type = type;
    op.tile = t;
    op.texture = image;
    op.tileIndex = tileIndex & 7U;
    for (size_t i = 0; i < coordinates.size(); i++) op.coordinates[i] = coordinates[i];
    work->drawData.loadOperations.push_back(op);
}

uint32_t loadNumber(State* state) {
    Workload* work = state->workload();
    return work != nullptr ? static_cast<uint32_t>(work->drawData.loadOperations.size()) : 0U;
}

// Rows a tile or block load would overwrite when it wraps around TMEM are never seen: start at
// the first row that survives (`rowBytes`: the bytes one row takes in TMEM).
void skipOverwrittenRows(uint32_t pitch, uint32_t rowBytes, uint32_t sizeMask, uint32_t stride, uint32_t& rows,
                         uint32_t& a, uint32_t& source, uint32_t& parity) {
    // A zero pitch would divide by zero below, and a pitch shorter than one row means rows overlap
    // each other, so neither case skips.
    if (pitch == 0 || pitch < rowBytes) {
        return;
    }
    // keep counts the rows that fit in TMEM: pitch 2048 with sizeMask 0xFFF gives (2048 + 4095) /
    // 2048 = 2. A 5-row load then skips 3 rows: a moves on 3 pitches with wrap, source moves 3
    // strides, and parity starts at 4 because 3 is odd.
    const uint32_t keep = (pitch + sizeMask) / pitch;
    if (rows > keep) {
        const uint32_t skip = rows - keep;
        a = (a + pitch * skip) & sizeMask;
        source += stride * skip;
        parity = (skip & 1U) != 0 ? 4U : 0U;
        rows = keep;
    }
}

} // namespace

// Tests whether [start, end) touches the rows drawn so far into the current pair's colour image,
// or else its depth image. On overlap, the pending draws into that memory are submitted before the
// load.
void RDP::checkImageOverlap(uint32_t start, uint32_t end) {
    Workload* work = state->workload();
    if (work == nullptr) {
        return;
    }
    FramebufferPair& pair = work->fbPairs[work->currentFramebufferPairIndex()];
    if (pair.drawColorRect.isEmpty()) {
        return;
    }
    // Computed like imageStride: width 320 at siz 2 is 640 bytes.
    const uint32_t rowBytes = (uint32_t(pair.colorWidth) << pair.colorSiz) >> 1;
    const uint32_t top = uint32_t(std::max(pair.drawColorRect.top(false), 0));
    const uint32_t bottom = uint32_t(std::max(pair.drawColorRect.bottom(true), 0));
    const uint32_t colourStart = pair.colorAddress + top * rowBytes;
    const uint32_t colourEnd = pair.colorAddress + bottom * rowBytes;
    // Overlap flushes and submits the pair. The raised flag makes the next checkFramebufferPair
    // add a new pair for the same images.
    if (colourEnd > start && colourStart < end) {
        colorImageChanged = true;
        state->flush();
        state->submitFramebufferPair(FramebufferPair::FlushReason::SamplingFromColorImage);
        return;
    }
    if (pair.depthWrite && !pair.drawDepthRect.isEmpty()) {
        // Depth rows take 2 bytes per pixel of the colour width.
        const uint32_t depthRow = uint32_t(pair.colorWidth) * 2;
        const uint32_t depthStart = pair.depthAddress + uint32_t(std::max(pair.drawDepthRect.top(false), 0)) * depthRow;
        const uint32_t depthEnd = pair.depthAddress + uint32_t(std::max(pair.drawDepthRect.bottom(true), 0)) * depthRow;
        if (depthEnd > start && depthStart < end) {
            // Since the colour branch returned, colorImageChanged can only have been raised by an
            // earlier setColorImage. It decides which reason is given.
            const bool colourFlag = colorImageChanged;
            depthImageChanged = true;
            state->flush();
            state->submitFramebufferPair(colourFlag ? FramebufferPair::FlushReason::SamplingFromColorImage
                                                    : FramebufferPair::FlushReason::SamplingFromDepthImage);
        }
    }
}

void RDP::checkFramebufferOverlap(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t start,
                                  uint32_t end, uint32_t rowWidthTexels, uint32_t rowCount, bool rgba32,
                                  bool makeTileCopy) {
    FramebufferManager& manager = state->framebufferManager;
    // Only the most recent framebuffer containing the range is considered, and nothing happens
    // unless GPU framebuffer copies are enabled.
    Framebuffer* framebuffer = manager.findMostRecentContaining(start, end);
    if (framebuffer == nullptr || !state->emulatorConfig().framebufferCopyWithGPU) {
        return;
    }
    // 512 words of 8 bytes cover all 4096 TMEM bytes.
    tmemWords = std::min(tmemWords, 512U);
    const uint32_t fbEnd = framebuffer->addressStart + framebuffer->imageRowBytes(framebuffer->width) * framebuffer->height;
    // overlap compares the range with the framebuffer's full image, a row of its width times its
    // height.
    const bool overlap = start < fbEnd && end > framebuffer->addressStart;
    FramebufferTile tile;
    if (makeTileCopy && manager.makeFramebufferTile(framebuffer, start, end, rowWidthTexels, rowCount, tile)) {
        // pendingRegions collects the regions this insert creates, so each can be stamped with the
        // tile copy below.
        pendingRegions.clear();
        manager.insertRegionsTMEM(framebuffer->addressStart, tmemStart, tmemWords, tmemMask, rgba32, overlap,
                                  &pendingRegions);
        // Cached copy ids are valid only while the manager's used timestamp and the framebuffer's
        // last write match those stored. Otherwise the cache is emptied.
        if (framebuffer->tileCopyIdsUsedTimestamp != manager.getUsedTimestamp() ||
            framebuffer->tileCopyIdsWriteTimestamp != framebuffer->lastWriteTimestamp) {
            framebuffer->tileCopyIds.clear();
            framebuffer->tileCopyIdsUsedTimestamp = manager.getUsedTimestamp();
            framebuffer->tileCopyIdsWriteTimestamp = framebuffer->lastWriteTimestamp;
        }
        const uint64_t hash = tile.hash();
        uint64_t id;
        // Tiles with the same hash reuse one copy id. A new id queues a copy operation and records
        // where the copy comes from.
        auto cached = framebuffer->tileCopyIds.find(hash);
        if (cached != framebuffer->tileCopyIds.end()) {
            id = cached->second;
        } else {
            id = manager.findTileCopyId(tile.right - tile.left, tile.bottom - tile.top);
            state->pendingFramebufferOperations.push_back(FramebufferManager::makeTileCopyTMEM(id, tile));
            // Where the copy comes from, for the debugger's view of the tiles that sample it.
            FramebufferManager::TileCopy& copy = manager.tileCopies[id];
            copy.address = tile.address;
            copy.left = tile.left;
            copy.top = tile.top;
            framebuffer->tileCopyIds[hash] = id;
        }
        for (FramebufferManager::RegionTMEM* region : pendingRegions) {
            region->tile = tile;
            region->tileCopyId = id;
        }
        pendingRegions.clear();
        return;
    }
    // Without a tile copy the regions are still recorded, with no list to stamp.
    manager.insertRegionsTMEM(framebuffer->addressStart, tmemStart, tmemWords, tmemMask, rgba32, overlap, nullptr);
}

void RDP::loadTile(uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadTile& t = tiles[tileIndex & 7U];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    // The coordinates are stored even when lrs < uls ends the load, so the tile keeps them.
    if (lrs < uls) {
        return;
    }
    if (state->developerMode() && texture.siz != t.siz) {
        warnLoad(state, CommandWarning::format("Load Operation #%u: RDP::loadTile called with texture image siz %u and "
                                               "tile descriptor #%u with siz %u. Pixel size mismatch might not work "
                                               "correctly.",
                                               loadNumber(state), texture.siz, tileIndex & 7U, t.siz));
    }
    const bool rgba32 = isRGBA32(t);
    const uint32_t rows = tileRows(t), words = tileWords(t);
    const uint32_t start = tileStart(t, texture);
    // end covers a full stride for each earlier row but only the words of the last row.
    const uint32_t end = start + imageStride(texture) * (rows - 1) + words * 8;
    checkImageOverlap(start, end);
    const uint32_t tmemWords = rgba32 ? (uint32_t(t.line) * 8 * (rows - 1) + words * 4) >> 3
                                      : (words * 8 + uint32_t(t.line) * 8 * (rows - 1)) >> 3;
    // RGBA32 regions wrap within 256 words, others within 512.
    const uint32_t mask = rgba32 ? 255U : 511U;
    // Old regions over the target words are discarded before checkFramebufferOverlap may insert
    // new ones.
    state->framebufferManager.discardRegionsTMEM(t.tmem, tmemWords, mask);
    checkFramebufferOverlap(t.tmem, tmemWords, mask, start, end, rowWidth(t), rows, rgba32, true);
    recordLoad(state, LoadOperation::Type::Tile, t, texture, tileIndex, {uls, ult, lrs, lrt});
    mark(8);
}

void RDP::loadBlock(uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    LoadTile& t = tiles[tileIndex & 7U];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    // The block's dxt is stored in lrt, where loadBlockOperation reads it back.
    t.lrt = dxt;
    // The load proceeds only when uls ≤ lrs ≤ 2047; otherwise only the tile's coordinates change.
    if (!(lrs <= 2047 && uls <= lrs)) {
        return;
    }
    if (state->developerMode() && texture.siz != t.siz) {
        warnLoad(state, CommandWarning::format("Load Operation #%u: RDP::loadBlock called with texture image siz %u and "
                                               "tile descriptor #%u with siz %u. Pixel size mismatch might not work "
                                               "correctly.",
                                               loadNumber(state), texture.siz, tileIndex & 7U, t.siz));
    }
    const bool rgba32 = isRGBA32(t);
    // Block coordinates are whole texels, not shifted. siz 2 with uls 0 and lrs 2047 gives (2047
    // >> 2) + 1 = 512 words.
    const uint32_t words = ((uint32_t(lrs) - uls) >> (4 - std::min<uint8_t>(t.siz, 3))) + 1;
    // Here ult counts whole image rows.
    const uint32_t start = texture.address + ((uint32_t(uls) << texture.siz) >> 1) + imageStride(texture) * ult;
    const uint32_t end = start + words * 8;
    checkImageOverlap(start, end);
    // A block fills one contiguous run of words.
    const uint32_t tmemWords = rgba32 ? (words * 4) >> 3 : words;
    const uint32_t mask = rgba32 ? 255U : 511U;
    state->framebufferManager.discardRegionsTMEM(t.tmem, tmemWords, mask);
    checkFramebufferOverlap(t.tmem, tmemWords, mask, start, end, 0, 0, rgba32, true);
    recordLoad(state, LoadOperation::Type::Block, t, texture, tileIndex, {uls, ult, lrs, dxt});
    mark(8);
}

void RDP::loadTLUT(uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadTile& t = tiles[tileIndex & 7U];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    // Developer mode only: TLUT loads expect a 16-bit image and a siz 0 tile.
    if (state->developerMode()) {
        if (texture.siz != 2) {
            warnLoad(state, CommandWarning::format("Load Operation #%u: RDP::loadTLUT called with incorrect texture image "
                                                   "siz %u. Loading TLUTs that don't use 16-bit formats might not work "
                                                   "correctly.",
                                                   loadNumber(state), texture.siz));
        }
        if (t.siz != 0) {
            warnLoad(state, CommandWarning::format("Load Operation #%u: RDP::loadTLUT called with incorrect tile "
                                                   "descriptor #%u with siz %u. Loading TLUTs that don't use 4-bit "
                                                   "formats as their tile size might not work correctly.",
                                                   loadNumber(state), tileIndex & 7U, t.siz));
        }
    }
    const bool rgba32 = isRGBA32(t);
    // count is the number of entries along the row, inclusive: uls 0 and lrs 60 give 16.
    const uint32_t count = uint32_t(lrs >> 2) - uint32_t(uls >> 2) + 1;
    const uint32_t rows = tileRows(t);
    const uint32_t start = tileStart(t, texture);
    const uint32_t end = start + imageStride(texture) * (rows - 1) + count * 8;
    checkImageOverlap(start, end);
    const uint32_t tmemWords = ((rgba32 ? count : count * 2) + uint32_t(t.line) * 32 * (rows - 1)) >> 3;
    const uint32_t mask = rgba32 ? 255U : 511U;
    state->framebufferManager.discardRegionsTMEM(t.tmem, tmemWords, mask);
    // No tile copy is made for palettes.
    checkFramebufferOverlap(t.tmem, tmemWords, mask, start, end, 0, 0, rgba32, false);
    recordLoad(state, LoadOperation::Type::TLUT, t, texture, tileIndex, {uls, ult, lrs, lrt});
    mark(8);
}

// With checkOnly, this repeats loadTile's overlap and region work for a recorded operation without
// touching TMEM. Otherwise it copies the tile's rows.
void RDP::loadTileOperation(const LoadTile& t, const LoadTexture& image, bool checkOnly) {
    const bool rgba32 = isRGBA32(t);
    uint32_t rows = tileRows(t);
    const uint32_t words = tileWords(t);
    const uint32_t start = tileStart(t, image);
    const uint32_t stride = imageStride(image);
    if (checkOnly) {
        const uint32_t end = start + stride * (rows - 1) + words * 8;
        checkImageOverlap(start, end);
        const uint32_t tmemWords = rgba32 ? (uint32_t(t.line) * 8 * (rows - 1) + words * 4) >> 3
                                          : (words * 8 + uint32_t(t.line) * 8 * (rows - 1)) >> 3;
        const uint32_t mask = rgba32 ? 255U : 511U;
        state->framebufferManager.discardRegionsTMEM(t.tmem, tmemWords, mask);
        checkFramebufferOverlap(t.tmem, tmemWords, mask, start, end, rowWidth(t), rows, rgba32, true);
        return;
    }
    // RGBA32 addresses wrap within each 2048-byte half, others within all 4096 bytes.
    const uint32_t sizeMask = rgba32 ? 0x7FFU : 0xFFFU;
    const uint32_t pitch = uint32_t(t.line) * 8;
    // tmem counts 64-bit words, so tmem 256 starts at byte 2048.
    uint32_t a = (uint32_t(t.tmem) * 8) & sizeMask;
    uint32_t source = start;
    uint32_t parity = 0;
    skipOverwrittenRows(pitch, words * (rgba32 ? 4U : 8U), sizeMask, stride, rows, a, source, parity);
    for (uint32_t row = 0; row < rows; ++row) {
        const uint32_t rowStart = a;
        const uint32_t rowSource = source;
        // The fast path needs a non-RGBA32 tile, a 4-aligned source, the whole row inside the
        // image, and no wrap past the end of TMEM.
        if (!rgba32 && (source & 3U) == 0 && uint64_t(source) + uint64_t(words) * 8 <= state->rdramSize &&
            a + words * 8 <= kTMEMSize) {
            // The common row: aligned, inside the image, not wrapping in TMEM. A 64-bit swap puts
            // the console bytes in order with the halves exchanged (odd rows); even rows turn the
            // halves back.
            const uint8_t* from = state->RDRAM + source;
            uint8_t* to = TMEM + a;
            copyRow(from, to, words, parity != 0);
            // Each row starts at rowStart + pitch, not where the copy ended, so a line longer than
            // the row leaves unused words between rows.
            a = (rowStart + pitch) & sizeMask;
            source = rowSource + stride;
            // Parity alternates between 0 and 4, exchanging halves on every odd row.
            parity ^= 4U;
            continue;
        }
        for (uint32_t w = 0; w < words; ++w) {
            if (rgba32) {
                // Each 8-byte source word holds two 32-bit texels. Bytes 0, 1, 4 and 5 go to the
                // low half and bytes 2, 3, 6 and 7 to the high half at + 0x800, so each half takes
                // 4 bytes per word.
                static constexpr uint32_t kLow[4] = {0, 1, 4, 5};
                static constexpr uint32_t kHigh[4] = {2, 3, 6, 7};
                for (uint32_t i = 0; i < 4; ++i) {
                    TMEM[((a + i) ^ parity) & 0x7FFU] = ramByte(state, source + kLow[i]);
                    TMEM[(((a + i) ^ parity) & 0x7FFU) | 0x800U] = ramByte(state, source + kHigh[i]);
                }
                a = (a + 4) & 0x7FFU;
            } else {
                copyWord(state, TMEM, a, source, parity);
                a = (a + 8) & 0xFFFU;
            }
            source += 8;
        }
        a = (rowStart + pitch) & sizeMask;
        source = rowSource + stride;
        parity ^= 4U;
    }
}

void RDP::loadBlockOperation(const LoadTile& t, const LoadTexture& image, bool checkOnly) {
    const bool rgba32 = isRGBA32(t);
    // The word count is the same as loadBlock's, recomputed from the stored tile.
    const uint32_t words = ((uint32_t(t.lrs) - t.uls) >> (4 - std::min<uint8_t>(t.siz, 3))) + 1;
    const uint32_t start = image.address + ((uint32_t(t.uls) << image.siz) >> 1) + imageStride(image) * t.ult;
    if (checkOnly) {
        checkImageOverlap(start, start + words * 8);
        const uint32_t tmemWords = rgba32 ? (words * 4) >> 3 : words;
        const uint32_t mask = rgba32 ? 255U : 511U;
        state->framebufferManager.discardRegionsTMEM(t.tmem, tmemWords, mask);
        checkFramebufferOverlap(t.tmem, tmemWords, mask, start, start + words * 8, 0, 0, rgba32, true);
        return;
    }
    const uint32_t sizeMask = rgba32 ? 0x7FFU : 0xFFFU;
    const uint32_t dxt = t.lrt;
    uint32_t a = (uint32_t(t.tmem) * 8) & sizeMask;
    uint32_t parity = 0;
    uint32_t counter = 0;
    uint32_t source = start;
    for (uint32_t w = 0; w < words; ++w) {
        if (rgba32) {
            static constexpr uint32_t kLow[4] = {0, 1, 4, 5};
            static constexpr uint32_t kHigh[4] = {2, 3, 6, 7};
            for (uint32_t i = 0; i < 4; ++i) {
                TMEM[((a + i) ^ parity) & 0x7FFU] = ramByte(state, source + kLow[i]);
                TMEM[(((a + i) ^ parity) & 0x7FFU) | 0x800U] = ramByte(state, source + kHigh[i]);
            }
        } else {
            copyWord(state, TMEM, a, source, parity);
        }
        source += 8;
        // dxt is added once per word, and each full 2048 moves a on by one more line and flips
        // parity. With dxt 512 that happens after every fourth word; with dxt 0, never.
        counter += dxt;
        while (counter >= 2048) {
            counter -= 2048;
            a = (a + uint32_t(t.line) * 8) & sizeMask;
            parity ^= 4U;
        }
        // The normal step still follows a row jump, so a moves by 8 (4 for RGBA32) on every word.
        a = rgba32 ? ((a + 4) & 0x7FFU) : ((a + 8) & 0xFFFU);
    }
}

void RDP::loadTLUTOperation(const LoadTile& t, const LoadTexture& image, bool checkOnly) {
    const bool rgba32 = isRGBA32(t);
    const uint32_t count = uint32_t(t.lrs >> 2) - uint32_t(t.uls >> 2) + 1;
    uint32_t rows = tileRows(t);
    const uint32_t start = tileStart(t, image);
    const uint32_t stride = imageStride(image);
    if (checkOnly) {
        const uint32_t end = start + stride * (rows - 1) + count * 8;
        checkImageOverlap(start, end);
        const uint32_t tmemWords = ((rgba32 ? count : count * 2) + uint32_t(t.line) * 32 * (rows - 1)) >> 3;
        const uint32_t mask = rgba32 ? 255U : 511U;
        state->framebufferManager.discardRegionsTMEM(t.tmem, tmemWords, mask);
        checkFramebufferOverlap(t.tmem, tmemWords, mask, start, end, 0, 0, rgba32, false);
        return;
    }
    const uint32_t sizeMask = rgba32 ? 0x7FFU : 0xFFFU;
    // TLUT rows use a pitch of line * 32 bytes, four times the tile load's.
    const uint32_t pitch = uint32_t(t.line) * 32;
    uint32_t a = (uint32_t(t.tmem) * 8) & sizeMask;
    uint32_t source = start;
    uint32_t parity = 0;
    skipOverwrittenRows(pitch, count * (rgba32 ? 4U : 8U), sizeMask, stride, rows, a, source, parity);
    for (uint32_t row = 0; row < rows; ++row) {
        const uint32_t rowStart = a;
        const uint32_t rowSource = source;
        for (uint32_t e = 0; e < count; ++e) {
            // Each entry is 2 bytes of RAM, written four times across an 8-byte TMEM slot, or
            // twice into each half for RGBA32.
            const uint8_t first = ramByte(state, source), second = ramByte(state, source + 1);
            if (rgba32) {
                for (uint32_t i = 0; i < 4; i += 2) {
                    TMEM[((a + i) ^ parity) & 0x7FFU] = first;
                    TMEM[((a + i + 1) ^ parity) & 0x7FFU] = second;
                    TMEM[(((a + i) ^ parity) & 0x7FFU) | 0x800U] = first;
                    TMEM[(((a + i + 1) ^ parity) & 0x7FFU) | 0x800U] = second;
                }
                a = (a + 4) & 0x7FFU;
            } else {
                for (uint32_t i = 0; i < 8; i += 2) {
                    TMEM[((a + i) ^ parity) & 0xFFFU] = first;
                    TMEM[((a + i + 1) ^ parity) & 0xFFFU] = second;
                }
                a = (a + 8) & 0xFFFU;
            }
            // The source advances 2 bytes per entry, while TMEM advances a whole slot.
            source += 2;
        }
        a = (rowStart + pitch) & sizeMask;
        source = rowSource + stride;
        parity ^= 4U;
    }
}

bool RDP::loadTileReplacementHash(uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt,
                                  uint8_t siz, uint8_t fmt, uint16_t extra0, uint16_t extra1, uint64_t& hash) const {
    if (lrs < uls) {
        return false;
    }
    // Works on a copy, so hashing leaves the tile's stored coordinates unchanged.
    LoadTile t = tiles[tileIndex & 7U];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    const uint32_t start = tileStart(t, texture);
    // This is the same range loadTile reads.
    const uint32_t end = start + imageStride(texture) * (tileRows(t) - 1) + tileWords(t) * 8;
    // The hash state is created and freed on each call.
    XXH3_state_t* hashState = XXH3_createState();
    XXH3_64bits_reset(hashState);
    // Only bytes inside the task's image are hashed.
    const uint32_t clippedEnd = std::min(end, state->rdramSize);
    // A start at or beyond the clipped end hashes no image bytes, only the tail.
    if (start < clippedEnd) {
        XXH3_64bits_update(hashState, state->RDRAM + start, clippedEnd - start);
    }
    // siz, fmt and the two extra values, low byte first, end the hashed data, so the same bytes
    // with other parameters hash differently.
    const uint8_t tail[6] = {siz, fmt, uint8_t(extra0), uint8_t(extra0 >> 8), uint8_t(extra1), uint8_t(extra1 >> 8)};
    XXH3_64bits_update(hashState, tail, sizeof(tail));
    hash = XXH3_64bits_digest(hashState);
    XXH3_freeState(hashState);
    return true;
}

bool RDP::loadTileReplacementCheck(uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt,
                                   uint8_t siz, uint8_t fmt, uint16_t extra0, uint16_t extra1, uint64_t& hash) const {
    // The hash step returns false only when lrs < uls. A missing texture cache also gives false.
    if (!loadTileReplacementHash(tileIndex, uls, ult, lrs, lrt, siz, fmt, extra0, extra1, hash)) {
        return false;
    }
    TextureCache* cache = state->ext.textureCache;
    return cache != nullptr && cache->hasReplacement(hash);
}

// Not const because checkImageOverlap may submit the framebuffer pair. It reports whether a
// framebuffer tile could be made, using a scratch tile that is then dropped, and inserts no
// regions.
bool RDP::loadTileCopyCheck(uint8_t tileIndex, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (uls > lrs || !state->emulatorConfig().framebufferCopyWithGPU) {
        return false;
    }
    LoadTile t = tiles[tileIndex & 7U];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    const uint32_t rows = tileRows(t), words = tileWords(t);
    const uint32_t start = tileStart(t, texture);
    const uint32_t end = start + imageStride(texture) * (rows - 1) + words * 8;
    checkImageOverlap(start, end);
    const Framebuffer* framebuffer = state->framebufferManager.findMostRecentContaining(start, end);
    if (framebuffer == nullptr) {
        return false;
    }
    FramebufferTile scratch;
    return state->framebufferManager.makeFramebufferTile(framebuffer, start, end, rowWidth(t), rows, scratch);
}

} // namespace Zentro
