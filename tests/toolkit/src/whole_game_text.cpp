// The whole game's synthetic data set, its text (whole_game_text.h): the font, the text
// renderer's block and constants, the message box's constants, the messages and the level's.
#include "quorix_test/whole_game_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "mivora/rdram.h"
#include "quorix_game/messages.h"
#include "quorix_game/text.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/whole_game_level.h"

namespace quorix_test {
namespace {
namespace qg = quorix::game;

// The text output's initial scale, and the text renderer's constants: the plain unit, the
// texture step's numerator (1.0 in the 5.10 form) and its rounding, the roundings of a line's
// first row and of every edge, the filled box's edge inset and the scale a block draws unscaled at.
constexpr uint32_t kTextInitialScale = 0x8001B420, kRendererConstants = 0x8001D700;
// The message box's constants: the revealed count a message starts with, microseconds per second,
// the delays (f64) before the box takes input and before it may be dismissed, the display time's
// unit, the revealed count of a new page and the reveal factor while A is held.
constexpr uint32_t kActivationReveal = 0x8001D164, kMicrosPerSecond = 0x8001D168, kInputDelay = 0x8001D170,
                   kDismissDelay = 0x8001D178, kDisplayTimeUnit = 0x8001D180, kPageReveal = 0x8001D184,
                   kHeldRevealFactor = 0x8001D188;
// How far the player may leave a trigger box before its text closes.
constexpr uint32_t kTriggerMargin = 0x8001D160;
constexpr float kTriggerMarginUnits = 1.0f;

void put_f64(WholeGameImage& image, uint32_t at, double value, std::string_view what) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    image.game_u32(at, static_cast<uint32_t>(bits >> 32), what);
    image.game_u32(at + 4, static_cast<uint32_t>(bits), what);
}

// The font's descriptor, index, glyph records and images.
void font(WholeGameImage& image) {
    constexpr const char* kWhat = "the font";
    image.game_u32(qg::FontDescriptor::kAddress + qg::FontDescriptor::kCountWord, kFontCount, kWhat);
    image.game_u32(qg::FontDescriptor::kAddress + qg::FontDescriptor::kIndexTable, kFontIndex, kWhat);
    image.game_u32(qg::FontDescriptor::kAddress + qg::FontDescriptor::kGlyphTable, kFontGlyphs, kWhat);
    image.game_u32(kFontCount, static_cast<uint32_t>(kFontCodes), kWhat);
    // Glyph 0 is the space (its record is also what a missing code and the end record copy).
    const auto glyph_of = [](int32_t code) -> int32_t {
        if (code == ' ') return 0;
        if (code >= 'A' && code <= 'Z') return 1 + (code - 'A');
        return -1;
    };
    for (int32_t code = 0; code < kFontCodes; code++) {
        image.game_u32(kFontIndex + 4 * static_cast<uint32_t>(code), static_cast<uint32_t>(glyph_of(code)), kWhat);
    }
    for (int32_t glyph = 0; glyph <= 26; glyph++) {
        BigEndianRecord r;
        const uint32_t picture = glyph == 0 ? 0 : glyph_image(static_cast<char>('A' + glyph - 1));
        // Advance, image width, S and T offsets, image (none for the space), height (the line's),
        // colour index 0 (the block's colour).
        r.u16(kGlyphWidth).u16(kGlyphWidth).u16(0).u16(0).u32(picture).u16(0).u16(0);
        image.game_bytes(kFontGlyphs + qg::GlyphRecord::kSize * static_cast<uint32_t>(glyph), r.bytes(), kWhat);
    }
    std::vector<uint8_t> texels(static_cast<size_t>(kGlyphWidth * kGlyphHeight), 0);
    for (int32_t y = kGlyphInkTop; y <= kGlyphInkBottom; y++) {
        for (int32_t x = kGlyphInkLeft; x <= kGlyphInkRight; x++) texels[static_cast<size_t>(y * kGlyphWidth + x)] = 0xFF;
    }
    for (char letter = 'A'; letter <= 'Z'; letter++) image.game_bytes(glyph_image(letter), texels, "the font's images");
}

// The text renderer's block as the game's data holds it, its words kept across blocks and its
// constants, and the text output's initial scale.
void text_renderer(WholeGameImage& image) {
    namespace B = qg::TextBlock;
    BigEndianRecord block(B::kOffsetT + 2);
    block.put_u16(B::kLineUnits, static_cast<uint16_t>(B::kLineHeight));
    block.put_u16(B::kImageHeight, static_cast<uint16_t>(kGlyphHeight));
    block.put_u8(B::kFormat, kGlyphFormatIntensity);
    block.put_u8(B::kTexelSize, kGlyphTexelSize8);
    image.game_bytes(B::kAddress, block.bytes(), "the text renderer's block");
    // No glyph colour index set yet: glyphs of index 0 take the block's colour.
    image.game_u32(qg::text_render::kColourIndex, 0, "the text renderer's words");
    image.game_f32(kTextInitialScale, 1.0f, "the text output's initial scale");
    const float constants[7] = {1.0f, 1024.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f};
    for (uint32_t i = 0; i < 7; i++) image.game_f32(kRendererConstants + 4 * i, constants[i], "the text renderer's constants");
}

void message_box_constants(WholeGameImage& image) {
    constexpr const char* kWhat = "the message box's constants";
    image.game_f32(kActivationReveal, 0.0f, kWhat);
    image.game_f32(kMicrosPerSecond, 1000000.0f, kWhat);
    put_f64(image, kInputDelay, 0.5, kWhat);
    put_f64(image, kDismissDelay, 1.0, kWhat);
    image.game_f32(kDisplayTimeUnit, 0.1f, kWhat);
    image.game_f32(kPageReveal, 0.0f, kWhat);
    image.game_f32(kHeldRevealFactor, 4.0f, kWhat);
}

// A message as the game's text loader reads it: the header halfwords, then one string record.
std::vector<uint8_t> message_text(const TextMessage& m) {
    namespace T = qg::MessageText;
    const int32_t width = kGlyphWidth * static_cast<int32_t>(m.line.size());
    BigEndianRecord body;
    body.u16(static_cast<uint16_t>(T::kString));
    for (char c : m.line) body.u8(static_cast<uint8_t>(c));
    body.u8(0);
    if (body.size() % 2) body.u8(0);
    BigEndianRecord t;
    t.u16(T::kValid).u16(static_cast<uint16_t>(m.centre_x)).u16(static_cast<uint16_t>(m.centre_y));
    t.u16(static_cast<uint16_t>(width)).u16(1).u16(0);  // one line, no reveal
    for (uint8_t c : m.box_colour) t.u8(c);
    for (uint8_t c : m.text_colour) t.u8(c);
    // Its display time, itself as its follow-up, the box's own sound, no receiver, no message on
    // dismissal, no choices.
    t.u16(m.display_time).u16(m.id).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0);
    t.u16(static_cast<uint16_t>(body.size()));
    for (uint8_t b : body.bytes()) t.u8(b);
    return t.bytes();
}

} // namespace

std::vector<uint8_t> message_sign_record() {
    BigEndianRecord r;
    for (float v : kMessageSignPoint) r.f32(v);
    for (int i = 0; i < 3; i++) r.f32(0.0f);
    r.u16(kLevelMessageId).u16(0);
    for (float v : kMessageSignLow) r.f32(v);
    for (float v : kMessageSignHigh) r.f32(v);
    const std::vector<uint8_t> properties = PropertyChunk().bytes();
    for (uint8_t b : properties) r.u8(b);
    return r.bytes();
}

WholeGameImage& write_text(WholeGameImage& image) {
    font(image);
    text_renderer(image);
    message_box_constants(image);
    return image;
}

WholeGameImage& write_message(WholeGameImage& image, const TextMessage& message, std::string_view what) {
    const std::vector<uint8_t> text = message_text(message);
    const uint32_t rom = free_rom(image, kLevelBlocksRom, text.size());
    image.rom_bytes(rom, text, what);
    GameDataHeaderWriter header = written_game_data_header(image);
    // The table stays sorted by value: the game's lookup halves it.
    const auto before = std::find_if(header.messages.begin(), header.messages.end(),
                                     [&](const GameDataHeaderWriter::Message& m) { return m.value > message.id; });
    header.messages.insert(before, {message.id, static_cast<uint16_t>(text.size()), rom - static_cast<uint32_t>(kGameDataRomOffset)});
    return rewrite_game_data_header(image, header);
}

WholeGameImage& write_level_text(WholeGameImage& image) {
    write_text(image);
    image.game_f32(kTriggerMargin, kTriggerMarginUnits, "the trigger boxes' margin");
    TextMessage message;
    message.id = kLevelMessageId;
    message.line = kLevelMessageLine;
    message.centre_x = kLevelMessageCentreX;
    message.centre_y = kLevelMessageCentreY;
    message.box_colour = kLevelMessageBoxColour;
    message.text_colour = kLevelMessageTextColour;
    message.display_time = 0;
    return write_message(image, message, "the level's message");
}

} // namespace quorix_test
