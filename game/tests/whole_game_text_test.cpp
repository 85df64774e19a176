// The level's message in the whole game on its synthetic data set: level 7 written with its
// message holds a message trigger box about its start marker, so the level start puts the player
// inside it, its tick requests the level's message, the message box loads it from the cartridge
// through the cartridge request queue, opens on it, and draws it every frame with the data set's
// font. Each frame's display list is walked as the renderer gets it: the message's glyphs are
// texture rectangles, one per letter in the line's order, each drawn from its letter's image
// (8-bit intensity) in the text's colour, at the positions the text code computes from the box
// the message's centre and size place.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix/generated.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/messages.h"
#include "quorix_game/save.h"
#include "quorix_game/text.h"
#include "quorix_test/own_process.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_boot.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_text.h"
#include "whole_game_hooks.h"

namespace {

namespace qg = quorix::game;
namespace qt = quorix_test;
using namespace std::chrono_literals;

constexpr uint32_t kFiller = qg::function_address::func_8008FC14;

// A texture rectangle of a list and the state it was drawn in: the image the last image command
// named (a console address), the primitive colour, tile 0's format and texel size, and its
// texture start and steps.
struct Rect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t image = 0, prim = 0, format = 0, size = 0, start = 0, steps = 0;
};

// Walks a list from its start through its calls and branches (segment bases as the list sets
// them) and gathers its texture rectangles.
std::vector<Rect> texture_rectangles(const uint8_t* rdram, uint32_t start) {
    constexpr uint32_t kRamMask = 0x7FFFFF;
    constexpr int kMostCommands = 200000;
    constexpr size_t kDeepestCall = 18;
    uint32_t segments[16] = {};
    const auto offset = [&](uint32_t address) { return (segments[address >> 24 & 0xF] + (address & 0xFFFFFF)) & kRamMask; };
    std::vector<Rect> rects;
    std::vector<uint32_t> returns;
    Rect state;
    uint32_t at = start & kRamMask;
    for (int n = 0; n < kMostCommands; n++) {
        const uint32_t w0 = mivora::read_u32(rdram, 0x80000000u | at), w1 = mivora::read_u32(rdram, 0x80000000u | (at + 4));
        at = (at + 8) & kRamMask;
        switch (w0 >> 24) {
        case 0xFD: state.image = 0x80000000u | offset(w1); break;
        case 0xFA: state.prim = w1; break;
        case 0xF5:
            if ((w1 >> 24 & 7) == 0) {
                state.format = w0 >> 21 & 7;
                state.size = w0 >> 19 & 3;
            }
            break;
        case 0xE4: {
            Rect r = state;
            r.x1 = static_cast<int32_t>(w0 >> 14 & 0x3FF);
            r.y1 = static_cast<int32_t>(w0 >> 2 & 0x3FF);
            r.x0 = static_cast<int32_t>(w1 >> 14 & 0x3FF);
            r.y0 = static_cast<int32_t>(w1 >> 2 & 0x3FF);
            rects.push_back(r);
            break;
        }
        case 0xE1:
            if (!rects.empty()) rects.back().start = w1;
            break;
        case 0xF1:
            if (!rects.empty()) rects.back().steps = w1;
            break;
        case 0xDB:
            if ((w0 >> 16 & 0xFF) == 0x06) segments[(w0 & 0xFFFF) / 4 & 0xF] = w1 & kRamMask;
            break;
        case 0xDE:
            if ((w0 >> 16 & 0xFF) == 0) {
                if (returns.size() >= kDeepestCall) return rects;
                returns.push_back(at);
            }
            at = offset(w1);
            break;
        case 0xDF:
            if (returns.empty()) return rects;
            at = returns.back();
            returns.pop_back();
            break;
        default: break;
        }
    }
    return rects;
}

bool in_font(uint32_t image) {
    return image >= qt::glyph_image('A') && image < qt::glyph_image('Z') + qt::kGlyphWidth * qt::kGlyphHeight;
}

// What a list of the level shows of the message: the message box's current text, step, state
// and place, and the texture rectangles drawn from the font's images, in the list's order.
struct Frame {
    int lists = 0;
    int32_t current = -1, step = -1, state = -1, x = 0, y = 0;
    std::vector<Rect> glyphs;
};

std::string describe(const Frame& f) {
    char text[200];
    std::snprintf(text, sizeof text, "list %d: text %d step %d state %d box at (%d, %d), %zu glyphs:", f.lists, f.current, f.step,
                  f.state, f.x, f.y, f.glyphs.size());
    std::string out = text;
    for (const Rect& r : f.glyphs) {
        std::snprintf(text, sizeof text, " [%d,%d)-[%d,%d) image 0x%08X prim 0x%08X;", r.x0, r.y0, r.x1, r.y1, r.image, r.prim);
        out += text;
    }
    return out;
}

std::mutex frames_mutex;
std::vector<Frame> frames;  // one per list drawn in level 7

void take(const uint8_t* rdram, uint32_t list) {
    if (mivora::read_s32(rdram, qg::progress::kCurrentLevel) != qt::kSyntheticLevelId) return;
    const uint32_t box = qg::hud::kMessageBox;
    Frame f;
    f.current = mivora::read_s32(rdram, box + qg::MessageBox::kCurrent + qg::MessageSlot::kId);
    f.step = mivora::read_s32(rdram, box + qg::MessageBox::kStep);
    f.state = mivora::read_s32(rdram, box + qg::HudElement::kState);
    f.x = mivora::read_s32(rdram, box + qg::HudElement::kX);
    f.y = mivora::read_s32(rdram, box + qg::HudElement::kY);
    for (const Rect& r : texture_rectangles(rdram, list)) {
        if (in_font(r.image)) f.glyphs.push_back(r);
    }
    std::lock_guard lock(frames_mutex);
    f.lists = static_cast<int>(frames.size()) + 1;
    frames.push_back(std::move(f));
}

Frame latest() {
    std::lock_guard lock(frames_mutex);
    return frames.empty() ? Frame{} : frames.back();
}

// The level start places the player in the trigger box; the box's tick asks for the message, the
// message box loads it and shows it timed; from then on every frame's list draws its line's
// glyphs: one texture rectangle per letter, in order, each from its letter's image in the font
// (8-bit intensity), in the text's colour (a glyph's colour is the block's), a glyph's advance
// apart on one line that starts inside the box's edge by the box's text inset. The box itself
// is centred on the message's centre, sized by the text's width and one line plus the padding.
// Nothing the run reads lies outside the data set's writers.
TEST(WholeGameText, TheLevelsMessageDrawsItsGlyphsInTheBoxTheTextCodePlaces) {
    qt::run_in_own_process([] {
        mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
        qt::WholeGameImage image;
        image.synthetic_game(kFiller);
        qt::write_synthetic_level_with_message(image);
        qt::request_level_at_power_on(image, qt::kSyntheticLevelId);
        qt::WholeGameBoot boot(image, {nullptr, take});
        boot.set_connected(false);
        boot.start();
        const size_t letters = qt::kLevelMessageLine.size();
        // A few lists after the first that draws the whole line, so that the box has settled.
        constexpr int kSettleLists = 10;
        int first_whole = 0;
        boot.wait_until(
            [&](const uint8_t*) {
                const Frame f = latest();
                if (first_whole == 0 && f.glyphs.size() == letters) first_whole = f.lists;
                return first_whole != 0 && f.lists >= first_whole + kSettleLists;
            },
            120s);
        const std::vector<qt::UnwrittenRead> reads = boot.stop();
        const Frame f = latest();
        ASSERT_NE(first_whole, 0) << "no list of the level drew the message's line; " << describe(f);
        EXPECT_TRUE(reads.empty()) << qt::describe_unwritten_reads(reads);

        EXPECT_EQ(f.current, qt::kLevelMessageId) << describe(f);
        EXPECT_EQ(f.step, qg::MessageBox::kStepTimed) << "a message that leaves the controls to the player";
        EXPECT_EQ(f.state, qg::HudElement::kShown);
        // The box about the message's centre: its width the text's plus the padding, its height
        // one line plus the padding.
        const int32_t text_width = qt::kGlyphWidth * static_cast<int32_t>(letters);
        const int32_t box_width = text_width + qg::MessageBox::kBoxPadding;
        const int32_t box_height = qg::MessageBox::kLinePixels + qg::MessageBox::kBoxPadding;
        EXPECT_EQ(f.x, qt::kLevelMessageCentreX - box_width / 2);
        EXPECT_EQ(f.y, qt::kLevelMessageCentreY - box_height / 2);

        ASSERT_EQ(f.glyphs.size(), letters) << describe(f);
        const auto& c = qt::kLevelMessageTextColour;
        const uint32_t text_colour = uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3];
        const int32_t left = f.x + qg::MessageBox::kTextInset, top = f.y + qg::MessageBox::kTextInset;
        for (size_t i = 0; i < letters; i++) {
            const Rect& r = f.glyphs[i];
            const char letter = qt::kLevelMessageLine[i];
            const int32_t x0 = left + qt::kGlyphWidth * static_cast<int32_t>(i);
            EXPECT_EQ(r.image, qt::glyph_image(letter)) << "glyph " << i << " '" << letter << "'";
            EXPECT_EQ(r.x0, x0) << "glyph " << i;
            EXPECT_EQ(r.x1, x0 + qt::kGlyphWidth) << "glyph " << i;
            EXPECT_EQ(r.y0, top) << "glyph " << i;
            EXPECT_EQ(r.y1, top + qg::TextBlock::kLineHeight) << "glyph " << i;
            EXPECT_EQ(r.prim, text_colour) << "glyph " << i;
            EXPECT_EQ(r.format, qt::kGlyphFormatIntensity) << "glyph " << i;
            EXPECT_EQ(r.size, qt::kGlyphTexelSize8) << "glyph " << i;
            // Texels one to one from the image's corner (10.5 and 5.10 fixed point).
            EXPECT_EQ(r.start, 0u) << "glyph " << i;
            EXPECT_EQ(r.steps, (1u << 10) << 16 | 1u << 10) << "glyph " << i;
        }
    });
}

} // namespace
