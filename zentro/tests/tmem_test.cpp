// TMEM loads: the recorded operations, the console's TMEM layout written by the replayed
// operations, overlap checks that close the current framebuffer pair, and tile copies.
#include <gtest/gtest.h>

#include <vector>

#include <xxhash.h>

#include "zentro/state/state.h"

namespace {

using namespace Zentro;
using Reason = FramebufferPair::FlushReason;

struct Loads {
    std::vector<uint8_t> ram = std::vector<uint8_t>(State::kRDRAMSize, 0);
    uint32_t miIntr = 0;
    State state{ram.data(), &miIntr, nullptr};
    WorkloadQueue queue;
    EmulatorConfiguration emulator;
    RDP& rdp = *state.rdp;

    Loads() {
        State::External external;
        external.workloadQueue = &queue;
        external.emulatorConfig = &emulator;
        state.setup(external);
        rdp.setColorImage(0, 2, 320, 0x100000);
        rdp.setDepthImage(0x200000);
        rdp.setScissor(0, 0, 0, 1280, 960);
    }
    // Console bytes: byte i of RAM at console offset a.
    void setByte(uint32_t a, uint8_t v) { ram[a ^ 3U] = v; }
    void fillPattern(uint32_t address, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            setByte(address + i, uint8_t(i * 7 + 1));
        }
    }
    uint8_t pattern(uint32_t i) const { return uint8_t(i * 7 + 1); }
    std::vector<LoadOperation>& ops() { return queue.writeWorkload().drawData.loadOperations; }
    Workload& work() { return queue.writeWorkload(); }
};

TEST(TMEMLoads, SixteenBitRowsExchangeHalvesOnOddRows) {
    Loads l;
    // A 4-texel-wide 16-bit image: two rows of one word (8 bytes) each.
    l.fillPattern(0x3000, 16);
    l.rdp.setTextureImage(0, 2, 4, 0x3000);
    l.rdp.setTile(0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0); // line 2: rows 16 bytes apart
    l.rdp.loadTile(0, 0, 0, 3 << 2, 1 << 2);
    ASSERT_EQ(l.ops().size(), 1U);
    l.rdp.loadTileOperation(l.ops()[0].tile, l.ops()[0].texture, false);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(l.rdp.TMEM[i], l.pattern(i)) << i;
        EXPECT_EQ(l.rdp.TMEM[(16 + i) ^ 4U], l.pattern(8 + i)) << i;
    }
}

TEST(TMEMLoads, EveryByteOfWideRowsLandsWithItsParity) {
    // Rows of 5 words (20 16-bit texels): both the paired and the single-word copies are used,
    // from a word-aligned and from an unaligned start.
    for (uint32_t start : {0x3000U, 0x3002U}) {
        Loads l;
        l.fillPattern(0x3000, 4096);
        l.rdp.setTextureImage(0, 2, 40, 0x3000); // 80 bytes a row
        l.rdp.setTile(0, 0, 2, 6, 2, 0, 0, 0, 0, 0, 0, 0); // 48 bytes apart in TMEM, from byte 16
        const uint16_t uls = uint16_t(((start - 0x3000) / 2) << 2);
        l.rdp.loadTile(0, uls, 0, uint16_t(uls + (19 << 2)), 3 << 2);
        l.rdp.loadTileOperation(l.ops()[0].tile, l.ops()[0].texture, false);
        for (uint32_t row = 0; row < 4; ++row) {
            for (uint32_t i = 0; i < 40; ++i) {
                const uint32_t source = (start - 0x3000) + row * 80 + i;
                const uint32_t tmem = (16 + row * 48 + i) ^ ((row & 1U) * 4);
                ASSERT_EQ(l.rdp.TMEM[tmem], l.pattern(source)) << start << " row " << row << " byte " << i;
            }
        }
    }
}

TEST(TMEMLoads, ThirtyTwoBitTexelsSplitOverBothHalves) {
    Loads l;
    l.fillPattern(0x3000, 8);
    l.rdp.setTextureImage(0, 3, 2, 0x3000);
    l.rdp.setTile(0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    l.rdp.loadTile(0, 0, 0, 1 << 2, 0);
    l.rdp.loadTileOperation(l.ops()[0].tile, l.ops()[0].texture, false);
    EXPECT_EQ(l.rdp.TMEM[0], l.pattern(0)); // red
    EXPECT_EQ(l.rdp.TMEM[1], l.pattern(1)); // green
    EXPECT_EQ(l.rdp.TMEM[0x800], l.pattern(2)); // blue
    EXPECT_EQ(l.rdp.TMEM[0x801], l.pattern(3)); // alpha
    EXPECT_EQ(l.rdp.TMEM[2], l.pattern(4));
    EXPECT_EQ(l.rdp.TMEM[0x802], l.pattern(6));
}

TEST(TMEMLoads, RowsOverwrittenByTheWrapAreSkippedWithTheirParity) {
    const struct {
        uint32_t rows, firstKept;
        uint8_t parity;
    } cases[] = {{40, 8, 0}, {41, 9, 4}};
    for (const auto& c : cases) {
        Loads l;
        // 16-bit image 64 texels wide (128 bytes a row); each row's first byte is its number.
        for (uint32_t r = 0; r < c.rows; ++r) {
            l.setByte(0x4000 + r * 128, uint8_t(r + 1));
        }
        l.rdp.setTextureImage(0, 2, 64, 0x4000);
        l.rdp.setTile(0, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0); // pitch 128 bytes: 32 rows fit
        l.rdp.loadTile(0, 0, 0, 63 << 2, uint16_t((c.rows - 1) << 2));
        l.rdp.loadTileOperation(l.ops()[0].tile, l.ops()[0].texture, false);
        const uint32_t firstAddress = (c.firstKept * 128) & 0xFFFU;
        EXPECT_EQ(l.rdp.TMEM[firstAddress ^ c.parity], uint8_t(c.firstKept + 1)) << c.rows;
        // The last row wraps into the rows skipped: row 39 (or 40) lies 31 rows after the first kept.
        const uint32_t lastAddress = (firstAddress + 31 * 128) & 0xFFFU;
        EXPECT_EQ(l.rdp.TMEM[lastAddress ^ (c.parity ^ 4U)], uint8_t(c.rows)) << c.rows;
    }
}

TEST(TMEMLoads, BlockLoadsRecordOnlyInRangeAndToggleParityByDxt) {
    Loads l;
    l.rdp.setTextureImage(0, 2, 64, 0x3000);
    l.rdp.setTile(0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    l.state.drawStatus.clearChanges();
    l.rdp.loadBlock(0, 0, 0, 2048, 0);
    EXPECT_TRUE(l.ops().empty());
    EXPECT_FALSE(l.state.drawStatus.isChanged());
    l.rdp.loadBlock(0, 0, 0, 2047, 0);
    EXPECT_EQ(l.ops().size(), 1U);
    EXPECT_TRUE(l.state.drawStatus.isChanged(DrawAttribute::Texture));

    // dxt 1024: a new row (with the other parity) every second word.
    Loads b;
    b.fillPattern(0x3000, 32);
    b.rdp.setTextureImage(0, 2, 64, 0x3000);
    b.rdp.setTile(0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    b.rdp.loadBlock(0, 0, 0, 15, 1024); // 16 texels, 4 words
    b.rdp.loadBlockOperation(b.ops()[0].tile, b.ops()[0].texture, false);
    EXPECT_EQ(b.rdp.TMEM[0], b.pattern(0));
    EXPECT_EQ(b.rdp.TMEM[8], b.pattern(8));
    // After two words the counter passes 2048: a moves a line (16 bytes) on and the parity flips.
    EXPECT_EQ(b.rdp.TMEM[(32) ^ 4U], b.pattern(16));
}

TEST(TMEMLoads, BlockLoadWithDxt1024WritesEveryByteOfEachWordWithItsRowParity) {
    Loads l;
    l.fillPattern(0x3000, 32);
    l.rdp.setTextureImage(0, 2, 64, 0x3000);
    l.rdp.setTile(0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0); // line 2: 16 bytes
    l.rdp.loadBlock(0, 0, 0, 15, 1024);                // 16 texels, 4 words
    ASSERT_EQ(l.ops().size(), 1U);
    l.rdp.loadBlockOperation(l.ops()[0].tile, l.ops()[0].texture, false);
    // Words 0 and 1 form the first row at bytes 0-15. The counter passes 2048 after word 1, so
    // the address skips the tile's line (16 bytes) and words 2 and 3 form an odd row at 32-47,
    // whose 32-bit halves are exchanged: byte 16 of RAM lands on 36, byte 20 on 32.
    const struct {
        uint32_t tmem, source;
    } words[] = {{0, 0}, {8, 8}, {32, 20}, {36, 16}, {40, 28}, {44, 24}};
    for (const auto& w : words) {
        for (uint32_t b = 0; b < 4; ++b) {
            EXPECT_EQ(l.rdp.TMEM[w.tmem + b], l.pattern(w.source + b)) << "TMEM byte " << w.tmem + b;
        }
    }
    for (uint32_t a = 16; a < 32; ++a) {
        EXPECT_EQ(l.rdp.TMEM[a], 0) << "the skipped line stays empty at byte " << a;
    }
    EXPECT_EQ(l.rdp.TMEM[48], 0);
}

TEST(TMEMLoads, OneColumnTileLoadRecordsItsOperationAndLoadsTheFirstWord) {
    Loads l;
    l.fillPattern(0x3000, 64);
    l.rdp.setTextureImage(0, 2, 16, 0x3000);
    l.rdp.setTile(0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    l.rdp.loadTile(0, 0, 0, 0, 0); // lrs equal to uls: one texel of one row
    ASSERT_EQ(l.ops().size(), 1U);
    EXPECT_EQ(l.ops()[0].type, LoadOperation::Type::Tile);
    EXPECT_EQ(l.ops()[0].tile.lrs, 0);
    l.rdp.loadTileOperation(l.ops()[0].tile, l.ops()[0].texture, false);
    for (uint32_t b = 0; b < 8; ++b) {
        EXPECT_EQ(l.rdp.TMEM[b], l.pattern(b)) << b;
    }
    EXPECT_EQ(l.rdp.TMEM[8], 0);
}

TEST(TMEMLoads, ReplacementHashTakesSizeFormatAndBothExtrasLittleEndian) {
    Loads l;
    l.fillPattern(0x3000, 256);
    l.rdp.setTextureImage(0, 2, 8, 0x3000); // 16 bytes a row
    l.rdp.setTile(7, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    // Four rows of eight 16-bit texels: 64 bytes from 0x3000.
    uint64_t hash = 0;
    ASSERT_TRUE(l.rdp.loadTileReplacementHash(7, 0, 0, 7 << 2, 3 << 2, 2, 0, 0x1234, 0xABCD, hash));
    std::vector<uint8_t> bytes(l.ram.begin() + 0x3000, l.ram.begin() + 0x3000 + 64);
    bytes.insert(bytes.end(), {2, 0, 0x34, 0x12, 0xCD, 0xAB});
    EXPECT_EQ(hash, XXH3_64bits(bytes.data(), bytes.size()));
    // Each of the four trailing values takes part.
    uint64_t other = 0;
    ASSERT_TRUE(l.rdp.loadTileReplacementHash(7, 0, 0, 7 << 2, 3 << 2, 2, 0, 0x3412, 0xABCD, other));
    EXPECT_NE(other, hash);
    ASSERT_TRUE(l.rdp.loadTileReplacementHash(7, 0, 0, 7 << 2, 3 << 2, 2, 0, 0x1234, 0xCDAB, other));
    EXPECT_NE(other, hash);
    // Without a texture cache nothing is replaced, but the hash is still given.
    uint64_t checked = 0;
    EXPECT_FALSE(l.rdp.loadTileReplacementCheck(7, 0, 0, 7 << 2, 3 << 2, 2, 0, 0x1234, 0xABCD, checked));
    EXPECT_EQ(checked, hash);
}

TEST(TMEMLoads, TileLoadsBackwardsRecordNothing) {
    Loads l;
    l.rdp.setTile(0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    l.state.drawStatus.clearChanges();
    l.rdp.loadTile(0, 8, 0, 4, 0);
    EXPECT_TRUE(l.ops().empty());
    EXPECT_FALSE(l.state.drawStatus.isChanged());
    EXPECT_EQ(l.rdp.tiles[0].uls, 8);
    EXPECT_EQ(l.rdp.tiles[0].lrs, 4);
}

TEST(TMEMLoads, PaletteEntriesAreRepeatedFourTimes) {
    Loads l;
    l.fillPattern(0x5000, 32);
    l.rdp.setTextureImage(0, 2, 16, 0x5000);
    l.rdp.setTile(7, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
    l.rdp.loadTLUT(7, 0, 0, 15 << 2, 0);
    l.rdp.loadTLUTOperation(l.ops()[0].tile, l.ops()[0].texture, false);
    uint32_t written = 0;
    for (uint32_t i = 0; i < 4096; ++i) {
        written += l.rdp.TMEM[i] != 0 ? 1U : 0U;
    }
    EXPECT_EQ(written, 128U);
    for (uint32_t e = 0; e < 16; ++e) {
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(l.rdp.TMEM[2048 + e * 8 + 2 * k], l.pattern(2 * e));
            EXPECT_EQ(l.rdp.TMEM[2048 + e * 8 + 2 * k + 1], l.pattern(2 * e + 1));
        }
    }
}

TEST(TMEMLoads, LoadsOverDrawnRowsSubmitThePair) {
    const struct {
        const char* name;
        uint32_t imageAddress;
        Reason reason;
    } cases[] = {
        {"colour rows", 0x100000, Reason::SamplingFromColorImage},
        {"depth rows", 0x200000, Reason::SamplingFromDepthImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loads l;
        l.rdp.setOtherMode(0, 0x30); // depth compare and update
        l.rdp.fillRect(0, 0, 40, 40);  // draws rows 0-9 of colour and depth
        l.state.flush();
        l.work().fbPairs[0].depthWrite = true; // as a depth-writing triangle would have set
        l.rdp.setTextureImage(0, 2, 320, c.imageAddress);
        l.rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        l.rdp.loadTile(0, 0, 0, 15 << 2, 3 << 2);
        EXPECT_EQ(l.work().fbPairs[0].submissionReason, c.reason);
        EXPECT_EQ(l.work().fbPairSubmitted, 1U);
        EXPECT_EQ(l.ops().size(), 1U); // recorded after the submission
    }
    // A load below the drawn rows leaves the pair open.
    Loads l;
    l.rdp.fillRect(0, 0, 40, 40);
    l.rdp.setTextureImage(0, 2, 320, 0x100000 + 640 * 20);
    l.rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    l.rdp.loadTile(0, 0, 0, 15 << 2, 3 << 2);
    EXPECT_EQ(l.work().fbPairSubmitted, 0U);
}

TEST(TMEMLoads, LoadsFromAFramebufferBecomeSharedTileCopies) {
    const struct {
        bool copyWithGPU;
        size_t operations;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto& c : cases) {
        Loads l;
        l.emulator.framebufferCopyWithGPU = c.copyWithGPU;
        // Draw into the colour image, close the pair, then load a rectangle of it twice.
        l.rdp.fillRect(0, 0, 1280, 960);
        l.state.flush();
        l.state.submitFramebufferPair(Reason::ColorImageChanged);
        l.rdp.setColorImage(0, 2, 320, 0x180000);
        l.rdp.setTextureImage(0, 2, 320, 0x100000);
        l.rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        l.rdp.loadTile(0, 0, 0, 31 << 2, 15 << 2);
        l.rdp.loadTile(0, 0, 0, 31 << 2, 15 << 2);
        EXPECT_EQ(l.state.pendingFramebufferOperations.size(), c.operations) << c.copyWithGPU;
        EXPECT_EQ(l.ops().size(), 2U);
    }
}

} // namespace

namespace {

TEST(TMEMLoads, DeveloperModeWarnsAboutSizeMismatches) {
    Loads l;
    UserConfiguration user;
    State::External external = l.state.ext;
    external.userConfig = &user;
    l.state.setup(external);
    l.rdp.setTextureImage(0, 1, 16, 0x5000); // 8-bit image
    l.rdp.setTile(7, 0, 1, 0, 256, 0, 0, 0, 0, 0, 0, 0); // 8-bit descriptor
    l.rdp.loadTLUT(7, 0, 0, 15 << 2, 0);
    EXPECT_TRUE(l.work().commandWarnings.empty()); // only in developer mode
    user.developerMode = true;
    l.rdp.loadTLUT(7, 0, 0, 15 << 2, 0);
    ASSERT_EQ(l.work().commandWarnings.size(), 2U);
    EXPECT_EQ(l.work().commandWarnings[0].text,
              "Load Operation #1: RDP::loadTLUT called with incorrect texture image siz 1. Loading TLUTs that don't "
              "use 16-bit formats might not work correctly.");
    EXPECT_EQ(l.work().commandWarnings[1].text,
              "Load Operation #1: RDP::loadTLUT called with incorrect tile descriptor #7 with siz 1. Loading TLUTs "
              "that don't use 4-bit formats as their tile size might not work correctly.");
    EXPECT_EQ(l.work().commandWarnings[1].indices[0], 1U);
    l.rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    l.rdp.loadTile(0, 0, 0, 4, 4);
    ASSERT_EQ(l.work().commandWarnings.size(), 3U);
    EXPECT_EQ(l.work().commandWarnings[2].text,
              "Load Operation #2: RDP::loadTile called with texture image siz 1 and tile descriptor #0 with siz 2. "
              "Pixel size mismatch might not work correctly.");
    EXPECT_EQ(CommandWarning::format("plain").text, "plain");
}

} // namespace
