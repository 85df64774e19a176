// The sprite microcodes: object texture loads, unscaled backgrounds drawn as strips and scaled
// backgrounds streamed through TMEM in bands, each background named by a sprite command.
#include <gtest/gtest.h>

#include "display_list_fixture.h"

namespace {

using namespace Zentro;
using zentro_test::Console;
namespace dl = quorix_test::dl;

// Defaults describe a 320 x 240 frame and image in quarter units, 16-bit texels (imageSiz 2) and
// scale values of 1024. placeBackground writes the fields in this order: eight halves, the image
// pointer at 16, imageLoad at 20, format and size bytes at 22 and 23, four halves at 24, and
// imageYorig at 32.
struct Background {
    uint16_t imageX = 0, imageW = 320 << 2;
    int16_t frameX = 0;
    uint16_t frameW = 320 << 2;
    uint16_t imageY = 0, imageH = 240 << 2;
    int16_t frameY = 0;
    uint16_t frameH = 240 << 2;
    uint32_t imagePtr = 0x300000;
    uint16_t imageLoad = 0;
    uint8_t imageFmt = 0, imageSiz = 2;
    uint16_t imagePal = 0, imageFlip = 0;
    uint16_t scaleW = 1024, scaleH = 1024; // tmemH for the unscaled record
    int32_t imageYorig = 0;
};

// Each test builds a fresh fixture, so the counters it reads start empty. The colour image is 320
// wide at 0x100000, and the scissor of 1280 x 960 quarter pixels clips to the same 320 x 240 area
// as the default frame.
struct Sprites : Console {
    explicit Sprites(const char* record = "S2DEX2_FIFO_2_05") {
        identify(record);
        // Off unless a test turns it on, as the scaled-band test does to show that bands still
        // stream.
        enhancement.s2dexFramebufferFastPath = false;
        state.rdp->setColorImage(0, 2, 320, 0x100000);
        state.rdp->setScissor(0, 0, 0, 1280, 960);
    }
    // Whole words are copied as host-order words, while the two lone bytes go to address ^ 3, the
    // slot a byte takes inside a host-order 32-bit word.
    void placeBackground(uint32_t address, const Background& bg) {
        placeHalves(address, {int16_t(bg.imageX), int16_t(bg.imageW), bg.frameX, int16_t(bg.frameW), int16_t(bg.imageY),
                              int16_t(bg.imageH), bg.frameY, int16_t(bg.frameH)});
        std::memcpy(ram.data() + address + 16, &bg.imagePtr, 4);
        placeHalves(address + 20, {int16_t(bg.imageLoad)});
        ram[(address + 22) ^ 3U] = bg.imageFmt;
        ram[(address + 23) ^ 3U] = bg.imageSiz;
        placeHalves(address + 24, {int16_t(bg.imagePal), int16_t(bg.imageFlip), int16_t(bg.scaleW), int16_t(bg.scaleH)});
        std::memcpy(ram.data() + address + 32, &bg.imageYorig, 4);
    }
    // Sums gameCallCount over every projection of every framebuffer pair, which is the number of
    // rectangles the command drew.
    uint32_t rectangles() {
        uint32_t count = 0;
        for (uint32_t p = 0; p < work().fbPairCount; ++p) {
            for (uint32_t j = 0; j < work().fbPairs[p].projectionCount; ++j) {
                count += work().fbPairs[p].projections[j].gameCallCount;
            }
        }
        return count;
    }
    // The record always goes to 0x8000 and the list to 0x10000, so each draw overwrites the last
    // one. The list is just the given opcode pointing at the record, then the end command; the
    // state is flushed before a test reads what was recorded.
    void draw(uint8_t opcode, const Background& bg) {
        placeBackground(0x8000, bg);
        writer(0x10000).put({dl::op(opcode, 0, 0x8000), dl::f3dex2::endDl()});
        run(0x10000);
        state.flush();
    }
};

// Worked numbers: 240 rows in 16-row strips give 15. With 250 rows the 10 rows left over are
// dropped, so it is still 15. Format 2 halves the strip height, giving 30, and a strip height of 0
// gives none. Each strip is one rectangle and one load.
TEST(BackgroundCopy, DrawsWholeStripsOnly) {
    const struct {
        uint8_t fmt;
        uint16_t tmemH, imageH;
        uint32_t strips;
    } cases[] = {
        {0, 16 << 2, 240 << 2, 15},
        {0, 16 << 2, 250 << 2, 15}, // a remainder shorter than a strip is not drawn
        {2, 16 << 2, 240 << 2, 30}, // colour-indexed: half-height strips
        {0, 0, 240 << 2, 0},        // no strip height: nothing
    };
    for (const auto& c : cases) {
        Sprites f;
        Background bg;
        bg.imageFmt = c.fmt;
        bg.scaleH = c.tmemH;
        bg.imageH = c.imageH;
        f.draw(0x0A, bg);
        EXPECT_EQ(f.rectangles(), c.strips) << c.tmemH << " " << c.imageH;
        EXPECT_EQ(f.data().loadOperations.size(), c.strips);
    }
}

// Every band is one rectangle and one load, and all 40 are counted under a single sprite command
// with a nonzero id.
TEST(ScaledBackground, StreamsBandsUnderOneSpriteCommand) {
    Sprites f;
    f.enhancement.s2dexFramebufferFastPath = true; // no framebuffer holds the image: bands anyway
    f.draw(0x09, Background{});
    // 320 16-bit texels a line: 81 TMEM words, 6 lines a band, 40 bands for 240 rows.
    EXPECT_EQ(f.rectangles(), 40U);
    EXPECT_EQ(f.data().loadOperations.size(), 40U);
    ASSERT_EQ(f.work().spriteCommands.size(), 1U);
    EXPECT_EQ(f.work().spriteCommands[0].callCount, 40U);
    EXPECT_NE(f.work().spriteCommands[0].id, 0U);
    // The tile's line holds the per-line TMEM word count from the comment above, 81.
    EXPECT_EQ(f.state.rdp->tiles[0].line, 81);
    EXPECT_EQ(f.state.rdp->tiles[0].masks, 15);
}

// Each of these cases must record neither a rectangle nor a sprite command.
TEST(ScaledBackground, DegenerateFramesDrawNothing) {
    const struct {
        const char* name;
        Background bg;
    } cases[] = {
        {"frame outside the scissor", [] {
             Background bg;
             // 2000 pixels to the right lies wholly outside the 320-pixel scissor.
             bg.frameX = 2000 << 2;
             return bg;
         }()},
        {"no line fits TMEM", [] {
             Background bg;
             bg.imageFmt = 2;
             bg.imageSiz = 0;
             bg.imageW = 20000;
             bg.frameW = 4000;
             bg.scaleW = 0xFFFF;
             return bg;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sprites f;
        f.draw(0x09, c.bg);
        EXPECT_EQ(f.rectangles(), 0U);
        EXPECT_TRUE(f.work().spriteCommands.empty());
    }
    // Scales of 0 are taken as 1: a tiny band step, but the background still draws.
    Sprites f;
    Background bg;
    bg.scaleW = 0;
    bg.scaleH = 0;
    // A 16 x 16 frame keeps the band count small despite the tiny step.
    bg.frameW = 16 << 2;
    bg.frameH = 16 << 2;
    f.draw(0x09, bg);
    EXPECT_GT(f.rectangles(), 0U);
}

// The same object-load command is issued twice in one list. The second finds the stored status
// unchanged and loads nothing, so one load results; after the family reset a rerun loads again,
// giving two.
TEST(ObjectLoads, LoadOnlyWhenTheStatusDiffers) {
    Sprites f;
    // uObjTxtr: type 0x33 (block), image, tmem 0, tsize 15, tline 0x800, sid 4, flag 1, mask 1.
    const uint32_t type = 0x00FF1033, image = 0x300000, flag = 1, mask = 1;
    std::memcpy(f.ram.data() + 0x9000, &type, 4);
    std::memcpy(f.ram.data() + 0x9004, &image, 4);
    f.placeHalves(0x9008, {0, 15, 0x800, 4});
    std::memcpy(f.ram.data() + 0x9010, &flag, 4);
    std::memcpy(f.ram.data() + 0x9014, &mask, 4);
    f.writer(0x10000).put({dl::op(0x05, 23, 0x9000), dl::op(0x05, 23, 0x9000), dl::f3dex2::endDl()});
    f.run(0x10000);
    EXPECT_EQ(f.data().loadOperations.size(), 1U);
    EXPECT_EQ(f.data().loadOperations[0].type, LoadOperation::Type::Block);
    EXPECT_EQ(f.state.rsp->objectTextureStatus[1], 1U);
    // The family's reset forgets what was loaded.
    f.interpreter.hleGBI->resetFunction(&f.state);
    f.run(0x10000);
    EXPECT_EQ(f.data().loadOperations.size(), 2U);
}

} // namespace
