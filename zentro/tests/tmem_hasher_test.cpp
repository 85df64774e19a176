// TMEM hashes: texture packs on disk key on them, so a table of loads is frozen as golden values
// for every version, and each value is also checked against a reference written here from the
// documented byte ranges (gathered into one buffer and hashed in one call).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <bitset>
#include <cstring>
#include <vector>

#include <xxhash.h>

#include "zentro/textures/tmem_hasher.h"

namespace {

using Zentro::LoadTile;
using Zentro::TMEMHasher;

// Fills the bytes from a fixed seed by a linear congruential step, keeping the state's top byte
// each time, so every test sees the same TMEM.
std::vector<uint8_t> patternTMEM() {
    std::vector<uint8_t> tmem(4096);
    uint32_t x = 0x12345678;
    for (uint8_t& b : tmem) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return tmem;
}

// The documented concatenation, built the slow way.
uint64_t referenceHash(const uint8_t* tmem, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut,
                       uint32_t version) {
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    // 32-bit texels use both 2,048-byte halves, so they, and from version 3 any load with a tlut,
    // wrap at 2,048; other loads wrap at 4,096.
    const uint32_t S = (rgba32 || (tlut != 0 && version >= 3)) ? 2048 : 4096;
    // B is the bytes per row: 2 per texel for each RGBA32 half, else (width << siz) / 2, so 32
    // texels take 64 bytes at siz 2 and 16 at siz 0; width 0 still takes one.
    uint32_t B = rgba32 ? width * 2u : ((uint32_t(width) << tile.siz) >> 1);
    if (B == 0) B = 1;
    // R is the row stride (line counts 8-byte words) and A the start reduced into the wrap size.
    const uint32_t R = tile.line * 8u;
    const uint32_t A = (tile.tmem * 8u) & (S - 1);
    const bool collect = tlut != 0 && version >= 5;
    std::vector<uint8_t> out;
    std::bitset<256> used;
    // take reads at the address ORed with the half (0 or 2048); from version 5 with a tlut, 4-bit
    // texels record both nibbles as palette indices and larger ones the whole byte.
    auto take = [&](uint32_t address, uint32_t count, uint32_t half) {
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t b = tmem[(address + i) | half];
            out.push_back(b);
            if (collect && tile.siz == 0) {
                used.set(b & 15);
                used.set(b >> 4);
            } else if (collect) {
                used.set(b);
            }
        }
    };
    // A span past S continues from 0 but stops before a, so no byte is taken twice. On odd rows
    // the last partial word follows the exchanged 32-bit halves: n = 6 takes bytes 0–1 and then
    // 4–7, and n ≤ 4 takes n bytes from offset 4.
    auto range = [&](uint32_t a, uint64_t n, uint32_t h, bool odd) {
        if (a + n > S) {
            take(a, S - a, h);
            n = std::min<uint64_t>(n - (S - a), a);
            a = 0;
        }
        if (!odd) {
            take(a, uint32_t(n), h);
            return;
        }
        if (n > 7) {
            take(a, uint32_t(n & ~7ull), h);
            a += uint32_t(n & ~7ull);
            n &= 7;
        }
        if (n > 4) {
            take(a, uint32_t(n - 4), h);
            take(a + 4, 4, h);
        } else if (n != 0) {
            take(a + 4, uint32_t(n), h);
        }
    };
    if (version <= 1 || R <= B) {
        if (height > 0) {
            range(A, B + (height - 1u) * R, 0, false);
            if (rgba32) range(A, B + (height - 1u) * R, 2048, false);
        }
    } else {
        for (uint32_t h = 0; h < (rgba32 ? 2u : 1u); h++) {
            // Otherwise each row is its own span, its start wrapped into S; odd rows use the
            // exchanged pattern from version 4, and 32-bit loads repeat every row in the high
            // half.
            for (uint32_t r = 0; r < height; r++) range((A + r * R) & (S - 1), B, h * 2048, (r & 1) && version >= 4);
        }
    }
    auto raw = [&](uint32_t address, uint32_t count) { out.insert(out.end(), tmem + address, tmem + address + count); };
    // A 4-bit palette is 16 entries of 8 bytes at 2048 + palette × 128; version 5 keeps only the
    // used entries unless all 16 are used, when the whole 128 bytes go in.
    if (tlut != 0 && tile.siz == 0) {
        const uint32_t base = 2048 + tile.palette * 128u;
        bool all = true;
        for (uint32_t i = 0; i < 16; i++) all = all && used[i];
        if (version < 5 || all) {
            raw(base, 128);
        } else {
            for (uint32_t i = 0; i < 16; i++) if (used[i]) raw(base + i * 8, 8);
        }
    } else if (tlut != 0) {
        // 8-bit indices cover 256 entries in four groups of 64, each taken whole (512 bytes)
        // before version 5 or when fully used, else entry by entry.
        for (uint32_t g = 0; g < 4; g++) {
            bool all = true;
            for (uint32_t i = 0; i < 64; i++) all = all && used[g * 64 + i];
            if (version < 5 || all) {
                raw(2048 + g * 512, 512);
            } else {
                for (uint32_t i = 0; i < 64; i++) if (used[g * 64 + i]) raw(2048 + (g * 64 + i) * 8, 8);
            }
        }
    }
    // Width, height, tlut and line go in little-endian, then siz and fmt; the TMEM start is not
    // among them.
    const uint8_t trailer[12] = {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
                                 uint8_t(tlut), uint8_t(tlut >> 8), uint8_t(tlut >> 16), uint8_t(tlut >> 24),
                                 uint8_t(tile.line), uint8_t(tile.line >> 8), tile.siz, tile.fmt};
    out.insert(out.end(), trailer, trailer + 12);
    return XXH3_64bits(out.data(), out.size());
}

LoadTile makeTile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    LoadTile tile;
    tile.fmt = fmt;
    tile.siz = siz;
    tile.line = line;
    tile.tmem = tmem;
    tile.palette = palette;
    return tile;
}

struct GoldenLoad {
    const char* name;
    LoadTile tile;
    uint16_t width, height;
    uint32_t tlut;
    uint64_t golden[6]; // versions 0 to 5
};

// Rows cover contiguous spans, 4- and 8-bit palettes, both RGBA32 halves, rows with gaps, width 0,
// and a start at word 510 (byte 4080) whose rows wrap past the end.
const GoldenLoad kLoads[] = {
    {"RGBA16 32x32", makeTile(0, 2, 8, 0), 32, 32, 0,
     {0xf8c6de5c74561de9ull, 0xf8c6de5c74561de9ull, 0xf8c6de5c74561de9ull, 0xf8c6de5c74561de9ull, 0xf8c6de5c74561de9ull, 0xf8c6de5c74561de9ull}},
    {"CI4 palette 3", makeTile(2, 0, 1, 0, 3), 4, 3, 0x8000,
     {0xf10aa75244f63afdull, 0xf10aa75244f63afdull, 0x1841e33bbab65140ull, 0x1841e33bbab65140ull, 0x126142eab16e63e5ull, 0x31767c9bd1796fcaull}},
    {"CI8 through IA16", makeTile(2, 1, 4, 32), 32, 16, 0xC000,
     {0x940af053b58a02fdull, 0x940af053b58a02fdull, 0x940af053b58a02fdull, 0x940af053b58a02fdull, 0x940af053b58a02fdull, 0xc354f0005a960026ull}},
    {"RGBA32 8x8 in both halves", makeTile(0, 3, 2, 0), 8, 8, 0,
     {0x8831c39f2a2b4a92ull, 0x8831c39f2a2b4a92ull, 0x8831c39f2a2b4a92ull, 0x8831c39f2a2b4a92ull, 0x8831c39f2a2b4a92ull, 0x8831c39f2a2b4a92ull}},
    {"IA8 rows with gaps", makeTile(3, 1, 2, 100), 12, 5, 0,
     {0x916cb5e5c209e918ull, 0x916cb5e5c209e918ull, 0x61d2f5ae643ef2e8ull, 0x61d2f5ae643ef2e8ull, 0xa85cf43316773b8full, 0xa85cf43316773b8full}},
    {"I8 width 0", makeTile(4, 1, 1, 10), 0, 4, 0,
     {0x3a3577c4abfb772bull, 0x3a3577c4abfb772bull, 0x5cbf4d0274471a0aull, 0x5cbf4d0274471a0aull, 0xe33fcf2f6b59f4ddull, 0xe33fcf2f6b59f4ddull}},
    {"I8 rows wrapping at the end", makeTile(4, 1, 8, 510), 32, 4, 0,
     {0x17d1e290c89033e7ull, 0x17d1e290c89033e7ull, 0x13c58896e267e703ull, 0x13c58896e267e703ull, 0x13c58896e267e703ull, 0x13c58896e267e703ull}},
    {"RGBA32 rows with gaps", makeTile(0, 3, 4, 8), 6, 3, 0,
     {0xb0542424cd2b41cull, 0xb0542424cd2b41cull, 0xc90256bebcb7ec1eull, 0xc90256bebcb7ec1eull, 0xb5b78b25588e91b1ull, 0xb5b78b25588e91b1ull}},
};

// Each value must match both the reference and the frozen table; a mismatch prints the computed
// value in hex.
TEST(TMEMHasher, GoldenValuesForATableOfLoadsAtEveryVersion) {
    const std::vector<uint8_t> tmem = patternTMEM();
    for (const GoldenLoad& load : kLoads) {
        for (uint32_t version = 0; version <= 5; version++) {
            const uint64_t value = TMEMHasher::hash(tmem.data(), load.tile, load.width, load.height, load.tlut, version);
            EXPECT_EQ(value, referenceHash(tmem.data(), load.tile, load.width, load.height, load.tlut, version))
                << load.name << " v" << version;
            EXPECT_EQ(value, load.golden[version]) << load.name << " v" << version << std::hex << " 0x" << value;
        }
    }
}

TEST(TMEMHasher, VersionsZeroAndOneAgreeForEveryLoad) {
    const std::vector<uint8_t> tmem = patternTMEM();
    for (const GoldenLoad& load : kLoads) {
        EXPECT_EQ(TMEMHasher::hash(tmem.data(), load.tile, load.width, load.height, load.tlut, 0),
                  TMEMHasher::hash(tmem.data(), load.tile, load.width, load.height, load.tlut, 1))
            << load.name;
    }
}

// Which bytes take part: a byte that changes the hash when flipped is hashed.
bool hashes(const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut, uint32_t version, uint32_t address) {
    // A flip of 0x5A always changes the byte, so an unchanged hash marks it as not hashed.
    std::vector<uint8_t> tmem = patternTMEM();
    const uint64_t before = TMEMHasher::hash(tmem.data(), tile, width, height, tlut, version);
    tmem[address] ^= 0x5A;
    return TMEMHasher::hash(tmem.data(), tile, width, height, tlut, version) != before;
}

TEST(TMEMHasher, OnlyTheBytesTheTextureOccupiesTakePart) {
    struct Case {
        const char* name;
        LoadTile tile;
        uint16_t width, height;
        uint32_t tlut, version, address;
        bool hashed;
    };
    const LoadTile rgba32 = makeTile(0, 3, 2, 0);
    // Width 6 gives 6-byte rows on an 8-byte stride: row 1 starts at byte 8 and takes bytes 8–9
    // and 12–15 from version 4, but 8–13 at version 3.
    const LoadTile i8gap = makeTile(4, 1, 1, 0); // 6-byte rows, 8-byte stride
    const LoadTile i8 = makeTile(4, 1, 1, 0);
    // The last two cases start at byte 2040 with 16 texel bytes: at version 3 the 2,048 wrap sends
    // bytes 2040–2047 on to 0–7, while at version 2 the span runs to 2055.
    const Case cases[] = {
        {"RGBA32 low half", rgba32, 8, 8, 0, 5, 5, true},
        {"RGBA32 high half", rgba32, 8, 8, 0, 5, 2048 + 5, true},
        {"RGBA32 past the texture", rgba32, 8, 8, 0, 5, 2048 + 128, false},
        {"width 0 hashes the row's first byte", i8, 0, 2, 0, 3, 8, true},
        {"width 0 hashes only one byte per row", i8, 0, 2, 0, 3, 9, false},
        {"odd row v4 bytes 0-1", i8gap, 6, 2, 0, 4, 8 + 1, true},
        {"odd row v4 skips bytes 2-3", i8gap, 6, 2, 0, 4, 8 + 2, false},
        {"odd row v4 takes bytes 4-7", i8gap, 6, 2, 0, 4, 8 + 7, true},
        {"odd row v3 takes bytes 2-3", i8gap, 6, 2, 0, 3, 8 + 2, true},
        {"odd row v3 stops at byte 5", i8gap, 6, 2, 0, 3, 8 + 6, false},
        {"tlut 0 hashes no table", makeTile(2, 0, 1, 0), 16, 1, 0, 5, 2048, false},
        {"CI4 v4 hashes the whole palette", makeTile(2, 0, 1, 0, 3), 16, 1, 0x8000, 4, 2048 + 3 * 128 + 127, true},
        {"CI4 v3 wraps at 2048", makeTile(2, 0, 1, 255, 0), 32, 1, 0x8000, 3, 0, true},
        {"CI4 v2 does not wrap", makeTile(2, 0, 1, 255, 0), 32, 1, 0x8000, 2, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hashes(c.tile, c.width, c.height, c.tlut, c.version, c.address), c.hashed) << c.name;
    }
}

TEST(TMEMHasher, Version5HashesOnlyThePaletteEntriesTheTexelsUse) {
    const LoadTile ci4 = makeTile(2, 0, 1, 0, 3);
    const LoadTile ci8 = makeTile(2, 1, 1, 0);
    // Byte 0 is the whole texel data of a 2-wide 4-bit row, using entries 1 and 2 of palette 3, so
    // version 5 skips entry 3 while version 4 takes it. As 8-bit texels it is index 0x12, whose 8
    // bytes count, while 0x13 is unused.
    auto flips = [](const LoadTile& tile, uint32_t version, uint32_t address) {
        std::vector<uint8_t> tmem = patternTMEM();
        tmem[0] = 0x12; // 4-bit indices 1 and 2, or 8-bit index 0x12
        const uint64_t before = TMEMHasher::hash(tmem.data(), tile, 2, 1, 0x8000, version);
        tmem[address] ^= 0x5A;
        return TMEMHasher::hash(tmem.data(), tile, 2, 1, 0x8000, version) != before;
    };
    const uint32_t palette3 = 2048 + 3 * 128;
    EXPECT_TRUE(flips(ci4, 5, palette3 + 2 * 8));
    EXPECT_TRUE(flips(ci4, 5, palette3 + 1 * 8 + 7));
    EXPECT_FALSE(flips(ci4, 5, palette3 + 3 * 8));
    EXPECT_TRUE(flips(ci4, 4, palette3 + 3 * 8));
    EXPECT_TRUE(flips(ci8, 5, 2048 + 0x12 * 8 + 1));
    EXPECT_FALSE(flips(ci8, 5, 2048 + 0x13 * 8));
    EXPECT_TRUE(flips(ci8, 4, 2048 + 0x13 * 8));
}

TEST(TMEMHasher, AFourBitTextureUsingEveryIndexHashesItsWholePaletteAsBefore) {
    std::vector<uint8_t> tmem = patternTMEM();
    // Byte i holds indices 2i and 2i+1, so the one 8-byte row uses all sixteen entries.
    for (uint32_t i = 0; i < 8; i++) tmem[i] = uint8_t((2 * i) << 4 | (2 * i + 1));
    const LoadTile tile = makeTile(2, 0, 1, 0, 5);
    // One row: versions 4 and 5 differ only in the table part, here the same 128 bytes.
    EXPECT_EQ(TMEMHasher::hash(tmem.data(), tile, 16, 1, 0x8000, 5), TMEMHasher::hash(tmem.data(), tile, 16, 1, 0x8000, 4));
    tmem[1] = 0x00; // index 1 no longer used
    // With some entries unused, version 5 hashes only the used 8-byte blocks while version 4 still
    // takes all 128 bytes.
    EXPECT_NE(TMEMHasher::hash(tmem.data(), tile, 16, 1, 0x8000, 5), TMEMHasher::hash(tmem.data(), tile, 16, 1, 0x8000, 4));
}

// TMEM on its own page between two inaccessible ones: a read outside it faults.
class GuardedTMEM {
public:
    // The mapping is reserved inaccessible and only TMEM opened; with 4 KiB pages its 4,096 bytes
    // fill one page between inaccessible ones.
    GuardedTMEM() {
        page = size_t(sysconf(_SC_PAGESIZE));
        base = static_cast<uint8_t*>(mmap(nullptr, page * 2 + 4096 + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        tmem = base + page;
        mprotect(tmem, 4096 <= page ? page : 4096, PROT_READ | PROT_WRITE);
        const std::vector<uint8_t> pattern = patternTMEM();
        std::memcpy(tmem, pattern.data(), 4096);
        // With larger pages only the end is guarded; reads just before the start stay in the
        // opened page.
        if (page > 4096) {
            // Keep the end of TMEM against the guard page.
            std::memmove(tmem + page - 4096, tmem, 4096);
            tmem += page - 4096;
        }
    }
    ~GuardedTMEM() { munmap(base, page * 2 + 4096 + page); }
    uint8_t* tmem;

private:
    uint8_t* base;
    size_t page;
};

TEST(TMEMHasher, PalettesAbove15AndHeight0ReadNothingOutsideTMEM) {
    GuardedTMEM guarded;
    for (uint32_t version = 0; version <= 5; version++) {
        // Palette 16 would put the table at 2048 + 16 × 128 = 4096, on the guard; only the low
        // four bits may count, so 31 and 255 hash like 15.
        for (uint8_t palette : {uint8_t(16), uint8_t(31), uint8_t(255)}) {
            const LoadTile tile = makeTile(2, 0, 1, 0, palette);
            // Taken as its low four bits, as the console's 4-bit field would hold it.
            EXPECT_EQ(TMEMHasher::hash(guarded.tmem, tile, 16, 4, 0x8000, version),
                      TMEMHasher::hash(guarded.tmem, makeTile(2, 0, 1, 0, palette & 15), 16, 4, 0x8000, version));
        }
        // A span of B + (height − 1) × R formed at height 0 from byte 4000 would run past the end
        // and fault.
        for (uint16_t line : {uint16_t(0), uint16_t(1), uint16_t(64), uint16_t(511)}) {
            const LoadTile tile = makeTile(4, 1, line, 500);
            const uint64_t value = TMEMHasher::hash(guarded.tmem, tile, 16, 0, 0, version);
            // No texture bytes at all: only the trailer differs from another empty load.
            EXPECT_EQ(value, TMEMHasher::hash(guarded.tmem, makeTile(4, 1, line, 3), 16, 0, 0, version));
        }
    }
}

} // namespace
