// Textures, materials and material display lists on console RAM with a synthetic cartridge read
// through the real cartridge DMA: texture blocks plain and LZ-compressed, the texture address
// table, the level texture table's teardown, texture-row loads, the two list forms word by word,
// combiner choice, mip chains, and the per-frame rebuild with its animation.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "mivora/rom.h"
#include "quorix_game/console_float.h"
#include "quorix_game/data.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/display_list.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_graphics.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_streams.h"
#include "tessaline/ultra.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::CartridgeImage;
using quorix_test::ConsoleRam;
using quorix_test::GfxCommand;
using quorix_test::MaterialHeader;
using quorix_test::TextureHeader;

constexpr uint32_t kTextureAreaRom = 0xB0460;      // ROM offset of the texture area
constexpr uint32_t kMaterialsRom = 0xC0000;        // material records
constexpr uint32_t kAddressTable = 0x80420000;     // the texture address table in RAM
constexpr uint32_t kLevelTable = 0x80421000;       // level texture table slots
// These four addresses make one display-list head and its buffer. `reset_head` fills the head with
// four words: byte size, start, write cursor and end. `list()` reads from `kBuffer` up to the
// cursor word at `kHead + 8`.
constexpr uint32_t kHead = 0x80422000, kBuffer = 0x80422100, kBufferBytes = 0x1000;
// Stored as entry 1 of the segment table. A list built at the segment address 0x01000000 + 24 is
// therefore read back in RAM at `kSegment1 + 24`.
constexpr uint32_t kSegment1 = 0x80440000;

// Moves a ROM offset into the cartridge address range. For example, `cart(0xC0000)` is 0xB00C0000,
// the address of the first material record.
uint32_t cart(uint32_t rom_offset) { return 0xB0000000u + rom_offset; }

// Each test first plants blocks into `image`, then publishes them with `load()`, then runs game
// functions against `ram`. That RAM was prepared in `SetUp` and by the helpers below.
class Materials : public ::testing::Test {
protected:
    // Runs `func_80061300` before anything else is planted. Every later `set_word` and `set_f32`
    // in this method therefore overrides whatever that call left at those addresses.
    void SetUp() override {
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        ram.set_word(kLevelRequestWord, 0xFFFFFFFF);
        // Entry 0 of the handler table copies and entry 1 decompresses. `texture()` writes method
        // 1 into a block's header exactly when it LZ-encodes the pixels, so the flag picks the
        // matching handler.
        ram.set_word(texture_words::kHandlerTable, quorix_test::place_function(0x80410000, texture_handler_copy));
        ram.set_word(texture_words::kHandlerTable + 4, quorix_test::place_function(0x80410008, texture_handler_decompress));
        // The same `scheme` object feeds `lz_encode` in `texture()`. Placing it at
        // `LzParams::kTable` makes the decompressor use the parameters the encoder used.
        scheme.place(ram, LzParams::kTable);
        // Combiner descriptors with bytes that differ per descriptor and per input.
        for (uint32_t i = 0; i < 21; i++) {
            for (uint32_t j = 0; j < 8; j++) {
                // Each of the 21 descriptors has 8 bytes, each byte (3i + 5j) masked to 5 bits.
                // Descriptor 2, byte 1 is 6 + 5 = 11. No two descriptors look alike, so
                // `combine()` can tell which ones the game picked.
                ram.set_byte(material_data::kCombiners + 8 * i + j, static_cast<uint8_t>((i * 3 + j * 5) & 0x1F));
            }
        }
        for (uint32_t i = 0; i < 6; i++) {
            // Six pairs of floats, 8 bytes apart. The first float of the first pair, 1/256, is the
            // scale the plain-colour test reproduces when it multiplies a slot colour by a light
            // colour.
            ram.set_f32(material_data::kColourScales + 8 * i, 1.0f / 256.0f);
            ram.set_f32(material_data::kColourScales + 8 * i + 4, 2147483648.0f);
        }
        // The tile scale is the material's `scale_s` × 1/1024 × 4. With `scale_s` 1024 that gives
        // 4, which is the `a` of the single-texture test.
        ram.set_f32(material_data::kTileScale1, 1.0f / 1024.0f);
        ram.set_f32(material_data::kTileScale2, 4.0f);
        ram.set_f32(material_data::kScrollModulusS, 1.0f);
        ram.set_f32(material_data::kScrollModulusT, 1.0f);
        ram.set_f32(material_data::kTextureScale, 1.0f / 1024.0f);
        ram.set_f32(material_data::kFrameScale, 1.0f);
        for (int i = 0; i < 4; i++) {
            // Scroll speed scale 0.5 and modulus 1. A scroll speed of 1 at game time 4.7 gives 1 ×
            // 0.5 × 4.7 = 2.35, which wraps to 0.35.
            ram.set_f32(material_data::kScrollScale[i], 0.5f);
            ram.set_f32(material_data::kScrollModulus[i], 1.0f);
        }
        // Light colours. Textured lists emit them unchanged. A plain-colour slot multiplies its
        // own colour by them per channel.
        ram.set_word(material_data::kLight1Colour, 0x80C0FF00);
        ram.set_word(material_data::kLight2Colour, 0x40404000);
        ram.set_word(texture_words::kAddressTable, kAddressTable);
        ram.set_word(texture_words::kLevelTable, kLevelTable);
        // Segment entry 1 is the word 4 bytes into the segment table.
        ram.set_word(graphics::kSegmentTable + 4, kSegment1);
        reset_head();
    }
    // Rewinds the cursor to `kBuffer`, so each build's commands start at the same place. `list()`
    // then sees only the latest build.
    void reset_head() { ram.set_words(kHead, {kBufferBytes, kBuffer, kBuffer, kBuffer + kBufferBytes}); }
    // Decodes the commands written since the last `reset_head`, from `kBuffer` up to the current
    // cursor.
    std::vector<GfxCommand> list() const { return quorix_test::read_display_list(ram, kBuffer, ram.word(kHead + 8)); }
    // Hands a copy of the image's bytes to the cartridge. Anything put into `image` afterwards is
    // not seen, so every test plants all its blocks first.
    void load() { mivora::set_rom_contents(std::vector<uint8_t>(image.bytes())); }

    // A texture block at `offset` in the texture area named by address-table entry `index`.
    void texture(uint32_t index, uint32_t offset, const TextureHeader& h, const std::vector<uint8_t>& pixels,
                 const std::vector<uint8_t>& palette = {}, bool compress = false) {
        const auto stored = compress ? quorix_test::lz_encode(pixels, scheme) : pixels;
        image.put_bytes(kTextureAreaRom + offset, quorix_test::texture_block(h, compress ? 1 : 0, 0, stored, palette));
        ram.set_word(kAddressTable + 4 * index, cart(kTextureAreaRom + offset));
    }
    // Writes a material record whose texture list names address-table indices. It returns the
    // record's cartridge address, which tests store as word 0 of a level-table slot.
    uint32_t material(uint32_t offset, const MaterialHeader& h, std::initializer_list<uint16_t> textures) {
        image.put_bytes(kMaterialsRom + offset, quorix_test::material_record(h, textures));
        return cart(kMaterialsRom + offset);
    }
    // Each slot is four words: a reference (ROM address, loaded record or plain colour), command
    // count, list address and animation state. The teardown and build tests read and write them in
    // that order.
    uint32_t slot(uint32_t index) const { return kLevelTable + 16 * index; }
    // Builds one slot's material list into the fixture buffer through `func_800926B8` and returns
    // how many 8-byte commands it wrote.
    uint32_t build(uint32_t instance) {
        reset_head();
        Call(ram).args({kHead, instance}).run(func_800926B8);
        return static_cast<uint32_t>(list().size());
    }
    // Bytes step by 7 and gain one more every 32 bytes, so copies and decompressed output are easy
    // to compare. With seed 3, byte 1 is 10 and byte 32 is 3 + 224 + 1 = 228.
    static std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 5));
        return v;
    }
    // Rebuilds the expected 0xFC combine command from two descriptors. The first descriptor's
    // bytes fill the high fields of each word and the second's the low fields. Each byte is masked
    // to its field width: 4, 5 or 3 bits.
    GfxCommand combine(uint32_t first, uint32_t second) const {
        const auto d = [&](uint32_t address, uint32_t k) { return static_cast<uint32_t>(ram.byte(address + k)); };
        return {0xFC000000 | (d(first, 0) & 0xF) << 20 | (d(first, 2) & 0x1F) << 15 | (d(first, 4) & 7) << 12 |
                    (d(first, 6) & 7) << 9 | (d(second, 0) & 0xF) << 5 | (d(second, 2) & 0x1F),
                (d(first, 1) & 0xF) << 28 | (d(second, 1) & 0xF) << 24 | (d(second, 4) & 7) << 21 |
                    (d(second, 6) & 7) << 18 | (d(first, 3) & 7) << 15 | (d(first, 5) & 7) << 12 |
                    (d(first, 7) & 7) << 9 | (d(second, 3) & 7) << 6 | (d(second, 5) & 7) << 3 | (d(second, 7) & 7)};
    }

    ConsoleRam ram;
    CartridgeImage image;
    // The LZ parameters shared by the encoder in `texture()` and the table written in `SetUp`.
    quorix_test::LzScheme scheme{3, 4, 0x0F};
};

// ---- Textures ----

TEST_F(Materials, TexturesLoadPlainAndCompressedWithTheirPalettes) {
    // Header fields in order: width, height, size code, format, bytes per row, pixel bytes,
    // palette bytes. This texture has no palette; the indexed one has a 32-byte palette.
    const TextureHeader plain{8, 4, 2, 0, 16, 64, 0};
    const TextureHeader indexed{16, 2, 0, 2, 8, 16, 32};
    const auto pixels = pattern(64, 3);
    std::vector<uint8_t> repetitive(16, 0x5A);
    // A run of equal bytes broken by one different byte. The LZ path has to handle both a
    // back-reference and literals.
    repetitive[3] = 1;
    const auto palette = pattern(32, 90);
    texture(0, 0x100, plain, pixels);
    texture(1, 0x400, indexed, repetitive, palette, true);
    // Bytes after the plain block's pixels must not be read as pixels.
    image.put_bytes(kTextureAreaRom + 0x100 + 0x18 + 64, std::vector<uint8_t>(16, 0xEE));
    load();

    // `load_texture` takes the address of an address-table entry, reads the block it names and
    // returns a new texture record in RAM.
    const uint32_t a = Call(ram).args({kAddressTable}).run(load_texture).v0u();
    EXPECT_EQ(ram.half(a + TextureRecord::kWidth), 8);
    EXPECT_EQ(ram.word(a + TextureRecord::kPixelBytes), 64u);
    EXPECT_EQ(ram.bytes(ram.word(a + TextureRecord::kPixels), 64), pixels);
    EXPECT_EQ(ram.word(a + TextureRecord::kPalette), 0u);  // no palette, none read
    const uint32_t b = Call(ram).args({kAddressTable + 4}).run(load_texture).v0u();
    EXPECT_EQ(ram.bytes(ram.word(b + TextureRecord::kPixels), 16), repetitive);
    EXPECT_EQ(ram.bytes(ram.word(b + TextureRecord::kPalette), 32), palette);
    // Loading reads through the entry without rewriting it, so the same entry can be loaded again.
    EXPECT_EQ(ram.word(kAddressTable + 4), cart(kTextureAreaRom + 0x400));  // entry unchanged
    // The same entry loaded twice gives two records and two pixel buffers.
    const uint32_t again = Call(ram).args({kAddressTable}).run(load_texture).v0u();
    EXPECT_NE(again, a);
    EXPECT_NE(ram.word(again + TextureRecord::kPixels), ram.word(a + TextureRecord::kPixels));
}

TEST_F(Materials, TheAddressTableBecomesCartridgeAddressesAndTeardownRestoresSlots) {
    // Three raw table entries. The third is large enough that adding the texture area base
    // overflows 32 bits.
    image.put_u32(0x90000, 0).put_u32(0x90004, 0x40).put_u32(0x90008, 0x4FF4FBA0);
    load();
    ram.set_word(texture_words::kAddressCount, 3);
    ram.set_word(texture_words::kAddressTableRom, cart(0x90000));
    const uint32_t top = ram.word(HeapState::kSecondTop);
    // `adjust_texture_table` allocates the table 16 bytes below `kSecondTop`, room for three
    // 4-byte entries. Each entry becomes its ROM word plus `kTextureArea`.
    Call(ram).run(adjust_texture_table);
    const uint32_t table = ram.word(texture_words::kAddressTable);
    EXPECT_EQ(table, top - 16);
    EXPECT_EQ(ram.word(table), texture_words::kTextureArea);
    EXPECT_EQ(ram.word(table + 4), texture_words::kTextureArea + 0x40);
    EXPECT_EQ(ram.word(table + 8), 0x4FF4FBA0u + texture_words::kTextureArea);  // wraps
    // `reset_texture_table` clears the table pointer.
    Call(ram).run(reset_texture_table);
    EXPECT_EQ(ram.word(texture_words::kAddressTable), 0u);

    // Teardown: a loaded slot gets its ROM reference back, a colour slot keeps its colour.
    const uint32_t record = 0x80430000;
    // The RAM record keeps the ROM address it was loaded from. Teardown copies it back into the
    // slot.
    ram.set_word(record + MaterialRecord::kReference, cart(kMaterialsRom));
    // Slot 0 is loaded: a RAM record, 21 commands, a list address and a state address.
    ram.set_words(slot(0), {record, 21, 0x80431000, 0x80432000});
    // Slot 1 holds a colour rather than an address. Teardown must leave it alone but still clear
    // its list pointer.
    ram.set_words(slot(1), {0x00336699, 9, 0x80433000, 0});
    ram.set_word(texture_words::kLevelTableCount, 2);
    // Slot 0 is the head of the rebuild list. Teardown empties the list.
    ram.set_word(texture_words::kRebuildListHead, slot(0));
    // Two words in the HUD image table, which teardown zeroes along with the texture slots.
    ram.set_word(HudImage::kTable + 0x10C, 7);
    ram.set_word(HudImage::kTable + texture_words::kHudImageTableBytes, 9);
    Call(ram).run(func_800942E0);
    EXPECT_EQ(ram.word(slot(0)), cart(kMaterialsRom));
    EXPECT_EQ(ram.word(slot(0) + 8), 0u);
    EXPECT_EQ(ram.word(slot(0) + 12), 0u);
    // The command count survives teardown. Only the list and state pointers are cleared.
    EXPECT_EQ(ram.word(slot(0) + 4), 21u);
    EXPECT_EQ(ram.word(slot(1)), 0x00336699u);
    EXPECT_EQ(ram.word(slot(1) + 8), 0u);
    EXPECT_EQ(ram.word(texture_words::kRebuildListHead), 0u);
    EXPECT_EQ(ram.word(HudImage::kTable + 0x10C), 0u);
    EXPECT_EQ(ram.word(HudImage::kTable + texture_words::kHudImageTableBytes), 0u);
}

// ---- Material records ----

TEST_F(Materials, MasksComeFromTheFirstTexturesSize) {
    struct Case { uint16_t size; uint8_t mask; };
    // The expected mask is the smallest n with 2^n ≥ size. Size 32 gives 5 and size 33 gives 6.
    // Heights are size + 1, so the T masks are 1, 2, 2, 6 and 6.
    const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {32, 5}, {33, 6}};
    uint32_t offset = 0;
    for (const Case& c : cases) {
        // Each case gets its own texture and address-table entry: case k uses index k and block
        // offset 0x100 + 0x100k.
        texture(offset / 0x100, 0x100 + offset, {c.size, static_cast<uint16_t>(c.size + 1), 2, 0, 8, 8, 0}, pattern(8, 1));
        // Only the first material has flag 0x0002. With it the texel offset is 0; the other cases
        // expect 2.
        material(offset, {.flags = static_cast<uint16_t>(offset == 0 ? 2 : 0)}, {static_cast<uint16_t>(offset / 0x100)});
        offset += 0x100;
    }
    load();
    offset = 0;
    for (const Case& c : cases) {
        // Slot 0 is reused for every case. `load_textured_material` replaces the slot's ROM
        // reference with the record's RAM address.
        ram.set_word(slot(0), cart(kMaterialsRom + offset));
        const uint32_t m = Call(ram).args({slot(0)}).run(load_textured_material).v0u();
        EXPECT_EQ(ram.word(slot(0)), m);
        EXPECT_EQ(ram.word(m + MaterialRecord::kReference), cart(kMaterialsRom + offset));
        EXPECT_EQ(ram.byte(m + MaterialRecord::kMaskS), c.mask) << c.size;
        EXPECT_EQ(ram.byte(m + MaterialRecord::kMaskT), (c.size == 1 ? 1 : c.size == 2 ? 2 : c.size == 3 ? 2 : 6)) << c.size;
        EXPECT_EQ(ram.half(m + MaterialRecord::kTexelOffset), offset == 0 ? 0 : 2);
        offset += 0x100;
    }
}

TEST_F(Materials, RowLoadsFitTextureMemory) {
    struct Case {
        const char* what;
        uint8_t format, size_code;
        uint16_t row_bytes, height;
        uint32_t tmem, first_row;
        uint32_t loadblock_field;
    };
    const Case cases[] = {
        // 0x800 / 80 = 25 rows, made even: 24; (80 x 24) / 2 - 1.
        {"indexed 80 bytes per row", 2, 1, 80, 64, 0, 0, 959},
        {"16-bit, all rows fit", 0, 2, 64, 16, 0, 0, 64 * 16 / 2 - 1},
        {"16-bit from row 10 of 16", 0, 2, 64, 16, 0, 10, 64 * 6 / 2 - 1},
        {"budget past the block limit", 0, 2, 512, 64, 0, 0, 0x7FF},
        {"tmem word 256: half the budget", 0, 2, 256, 64, 256, 0, 256 * 8 / 2 - 1},
    };
    uint32_t index = 0;
    for (const Case& c : cases) {
        texture(index, 0x100 * (index + 1), {32, c.height, c.size_code, c.format, c.row_bytes, 16, 0}, pattern(16, 5));
        material(0x100 * index, {}, {static_cast<uint16_t>(index)});
        index++;
    }
    load();
    index = 0;
    for (const Case& c : cases) {
        ram.set_word(slot(0), cart(kMaterialsRom + 0x100 * index));
        const uint32_t m = Call(ram).args({slot(0)}).run(load_textured_material).v0u();
        reset_head();
        // The fifth argument is the TMEM word to load at, and the last argument is the first row
        // to load.
        Call(ram).args({kHead, m, 0, 0, c.tmem, 0, c.first_row}).run(func_800923E8);
        const auto got = list();
        const uint32_t tex = ram.word(ram.word(m + MaterialRecord::kTextures));
        const uint32_t pixels = ram.word(tex + TextureRecord::kPixels);
        // The image address skips `row_bytes × first_row` bytes and the load tile carries the TMEM
        // word. The 0xE3 word is 0x8000 only for format 2.
        const std::vector<GfxCommand> expected{
            {0xE3001001, c.format == 2 ? 0x8000u : 0u},
            {0xFD100000, pixels + c.row_bytes * c.first_row},
            {0xF5100000 | c.tmem, 0x07000000},
            {0xE6000000, 0},
            {0xF3000000, 0x07000000 | c.loadblock_field << 12},
            {0xE7000000, 0}};
        // Format 2 textures put six palette commands before the row load. The comparison skips
        // them.
        const size_t palette = c.format == 2 ? 6 : 0;
        ASSERT_EQ(got.size(), expected.size() + palette) << c.what;
        EXPECT_EQ(quorix_test::display_list_diff(expected, std::vector<GfxCommand>(got.begin() + static_cast<long>(palette), got.end())), "")
            << c.what;
        index++;
    }
}

TEST_F(Materials, PalettesLoadPerSlotForFourBitAndOnlyAtLevelZeroOtherwise) {
    texture(0, 0x100, {16, 16, 0, 2, 8, 128, 32}, pattern(128, 1), pattern(32, 2));
    texture(1, 0x200, {16, 16, 1, 2, 16, 256, 512}, pattern(256, 1), pattern(512, 2));
    material(0, {}, {0, 1});
    load();
    ram.set_word(slot(0), cart(kMaterialsRom));
    const uint32_t m = Call(ram).args({slot(0)}).run(load_textured_material).v0u();
    const uint32_t t0 = ram.word(ram.word(m + MaterialRecord::kTextures));
    const uint32_t t1 = ram.word(ram.word(m + MaterialRecord::kTextures) + 4);
    reset_head();
    // Texture 0 is 4-bit indexed. Its palette is loaded before the pixels, and its tile uses a
    // palette field computed from the TMEM address, giving 0xF5000130.
    Call(ram).args({kHead, m, 0, 0, 0, 3, 0}).run(func_800923E8);
    auto got = list();
    const std::vector<GfxCommand> four_bit{{0xFD100000, ram.word(t0 + TextureRecord::kPalette)}, {0xE8000000, 0},
                                           {0xF5000130, 0x07000000}, {0xE6000000, 0}, {0xF0000000, 0x0703C000},
                                           {0xE7000000, 0}};
    EXPECT_EQ(quorix_test::display_list_diff(four_bit, std::vector<GfxCommand>(got.begin(), got.begin() + 6)), "");
    reset_head();
    Call(ram).args({kHead, m, 1, 0, 0, 3, 0}).run(func_800923E8);  // 8-bit at level 0
    got = list();
    EXPECT_EQ(got[0], (GfxCommand{0xFD100000, ram.word(t1 + TextureRecord::kPalette)}));
    EXPECT_EQ(got[2], (GfxCommand{0xF5000100, 0x07000000}));
    // The 8-bit texture's palette load covers 256 entries, so its 0xF0 field is larger than the
    // 4-bit one's.
    EXPECT_EQ(got[4], (GfxCommand{0xF0000000, 0x073FC000}));
    reset_head();
    Call(ram).args({kHead, m, 0, 1, 0, 3, 0}).run(func_800923E8);  // 8-bit at level 1: no palette
    // Six commands starting with 0xE3: the row load with no palette commands in front.
    EXPECT_EQ(list().size(), 6u);
    EXPECT_EQ(list()[0].w0, 0xE3001001u);
}

// ---- Material display lists ----

TEST_F(Materials, APlainColourSlotIsNineCommandsLitByTheSceneColours) {
    // Word 0 is an RGB colour, not a ROM address, so no texture is loaded. The count, list and
    // state words start at zero.
    ram.set_words(slot(0), {0x00336699, 0, 0, 0});
    EXPECT_EQ(build(slot(0)), 9u);
    uint32_t colours[2] = {0xFF, 0xFF};
    const uint32_t lights[2] = {ram.word(material_data::kLight1Colour), ram.word(material_data::kLight2Colour)};
    for (int c = 0; c < 2; c++) {
        for (int ch = 0; ch < 3; ch++) {
            // Each channel is the slot colour channel × the light channel, scaled by 1/256 and
            // truncated. Alpha is left at 0xFF.
            const uint32_t product = ((0x00336699u >> (16 - 8 * ch)) & 0xFF) * ((lights[c] >> (24 - 8 * ch)) & 0xFF);
            colours[c] |= (static_cast<uint32_t>(static_cast<float>(product) * (1.0f / 256.0f)) & 0xFF) << (24 - 8 * ch);
        }
    }
    const std::vector<GfxCommand> expected{
        {0xE7000000, 0},          {0xFCFFFFFF, 0xFF0E783F}, {0xD9FFFFFF, 0x00200404},
        {0xD7000000, 0},          {0xDB0A0000, colours[0]}, {0xDB0A0004, colours[0]},
        {0xDB0A0018, colours[1]}, {0xDB0A001C, colours[1]}, {0xDF000000, 0}};
    EXPECT_EQ(quorix_test::display_list_diff(expected, list()), "");
    EXPECT_EQ(colours[0], 0x194C98FFu);  // 0x33 x 0x80 / 256, 0x66 x 0xC0 / 256, 0x99 x 0xFF / 256
    // Its RenderMode, and its static list copied once with no animation state.
    EXPECT_EQ(Call(ram).args({0x80423000, 0}).run(func_80093DDC).v0u(), 0x80423000u);
    EXPECT_EQ(ram.word(0x80423000), 0x12010101u);
    // With flag 0, `func_800922C4` fills in slot words 1 to 3: the count, the address of a static
    // copy, and no state.
    const uint32_t address = Call(ram).args({slot(0), 0}).run(func_800922C4).v0u();
    EXPECT_EQ(ram.word(slot(0) + 4), 9u);
    EXPECT_EQ(ram.word(slot(0) + 8), address);
    EXPECT_EQ(ram.word(slot(0) + 12), 0u);
    // 72 bytes is the nine 8-byte commands.
    EXPECT_EQ(quorix_test::display_list_diff(expected, quorix_test::read_display_list(ram, address, address + 72)), "");
}

TEST_F(Materials, ASingleTextureListWordByWord) {
    // 32 × 16 texels at 64 bytes per row is 1024 bytes, so one block load covers it all: 64 × 16 /
    // 2 − 1 = 511.
    const TextureHeader h{32, 16, 2, 0, 64, 1024, 0};
    texture(0, 0x100, h, pattern(1024, 9));
    material(0, {.mode = 0x11000101, .flags = 0x0008, .scale_s = 1024, .scale_t = 512, .wrap_s = 1, .wrap_t = 2,
                 .env_colour = 0x11223344},
             {0});
    load();
    ram.set_words(slot(0), {cart(kMaterialsRom), 0, 0, 0});
    // 21 commands. The combiner sits 10 from the end and `G_TEXTURE` sits 12 from the end, which
    // the later tests rely on.
    EXPECT_EQ(build(slot(0)), 21u);
    const uint32_t m = ram.word(slot(0));
    const uint32_t tex = ram.word(ram.word(m + MaterialRecord::kTextures));
    // a = 1024 / 1024 x 4 = 4, b = 2: tile extents 4 x 31 and 2 x 15 from the texel offset 2.
    const std::vector<GfxCommand> expected{
        {0xE7000000, 0},
        {0xE3001001, 0},
        {0xFD100000, ram.word(tex + TextureRecord::kPixels)},
        {0xF5100000, 0x07000000},
        {0xE6000000, 0},
        {0xF3000000, 0x07000000 | 511u << 12},
        {0xE7000000, 0},
        {0xF5000000 | 2u << 19 | 8u << 9, 2u << 18 | 4u << 14 | 1u << 8 | 5u << 4},
        {0xF2000000 | 2u << 12 | 2u, (2u + 124u) << 12 | (2u + 30u)},
        {0xD7000002 | 7u << 11, (32u * 0x400) << 16 | 16u * 0x200 / 2},
        {0xFB000000, 0x11223344},
        combine(material_data::kCombiners + 16, material_data::kCombiners + 16),
        {0xD9FFFFFF, 0x00200004},
        {0xD9FFFFFF, 0x00000400},
        {0xE3001201, 0x00002000},
        {0xE3000F00, 0},
        {0xDB0A0000, 0x80C0FF00},
        {0xDB0A0004, 0x80C0FF00},
        {0xDB0A0018, 0x40404000},
        {0xDB0A001C, 0x40404000},
        {0xDF000000, 0}};
    EXPECT_EQ(quorix_test::display_list_diff(expected, list()), "");
}

TEST_F(Materials, CommandCountsAndCombinerChoicesAsATable) {
    texture(0, 0x100, {32, 16, 2, 0, 64, 1024, 0}, pattern(1024, 9));
    texture(1, 0x600, {16, 16, 0, 2, 8, 128, 32}, pattern(128, 4), pattern(32, 8));
    struct Case {
        const char* what;
        uint32_t mode;
        uint16_t flags;
        uint16_t texture;
        uint32_t commands;
        uint32_t first, second;  // descriptor addresses
    };
    // Descriptors are 8 bytes apart, so `d + 0x48` is descriptor 9.
    const uint32_t d = material_data::kCombiners;
    const Case cases[] = {
        {"one 16-bit texture", 0x11000101, 0x0000, 0, 21, d, d},
        {"one 4-bit indexed texture", 0x11000101, 0x0000, 1, 27, d, d},
        {"selector 0x100 is not in the table", 0x11000101, 0x0100, 0, 21, d, d},
        {"selector 0x004", 0x11000101, 0x0004, 0, 21, d + 8, d + 8},
        {"cycle nibble 2 swaps the equal second cycle", 0x12000101, 0x0004, 0, 21, d + 8, material_data::kCombinerPassThrough},
        {"cycle nibble 2, different cycles kept", 0x12000101, 0x0040, 0, 21, d + 0x68, d + 0x70},
        {"selector 0x388", 0x11000101, 0x0388, 0, 21, d + 0x48, d + 0x60},
    };
    uint32_t i = 0;
    for (const Case& c : cases) {
        material(0x40 * i, {.mode = c.mode, .flags = c.flags}, {c.texture});
        i++;
    }
    load();
    i = 0;
    for (const Case& c : cases) {
        ram.set_words(slot(i), {cart(kMaterialsRom + 0x40 * i), 0, 0, 0});
        EXPECT_EQ(build(slot(i)), c.commands) << c.what;
        const auto got = list();
        // The combine command sits ten commands before the end whatever comes before it, so the
        // 4-bit case reads it from the same place.
        EXPECT_EQ(got[got.size() - 10], combine(c.first, c.second)) << c.what;
        i++;
    }
}

TEST_F(Materials, AMipChainLoadsLevelsIntoConsecutiveWordsTilesAndPalettes) {
    // 4-bit sides of 32, 16 and 8 texels with half-byte rows. For example, 32 × 16 = 512 bytes.
    const uint32_t sizes[3] = {512, 128, 32};
    for (uint32_t k = 0; k < 3; k++) {
        const uint16_t side = static_cast<uint16_t>(32 >> k);
        texture(k, 0x100 + 0x400 * k, {side, side, 0, 2, static_cast<uint16_t>(side / 2), sizes[k], 32},
                pattern(sizes[k], static_cast<uint8_t>(k)), pattern(32, 7));
    }
    material(0, {.flags = 0x0040, .scale_s = 1024, .scale_t = 1024}, {0, 1, 2});
    load();
    ram.set_words(slot(0), {cart(kMaterialsRom), 0, 0, 0});
    build(slot(0));
    const auto got = list();
    std::vector<GfxCommand> tiles, tlut_tiles, loads;
    for (const GfxCommand& c : got) {
        // Tile settings whose second word's top byte is not 7 are the render tiles.
        if ((c.w0 >> 24) == 0xF5 && (c.w1 >> 24) != 7) tiles.push_back(c);
        // Settings with tile 7 and bit 20 clear are the palette tiles; those with bit 20 set are
        // the pixel loads.
        if ((c.w0 >> 24) == 0xF5 && c.w1 == 0x07000000 && (c.w0 & 0x00100000) == 0) tlut_tiles.push_back(c);
        if ((c.w0 >> 24) == 0xF5 && c.w1 == 0x07000000 && (c.w0 & 0x00100000) != 0) loads.push_back(c);
    }
    ASSERT_EQ(tiles.size(), 3u);
    ASSERT_EQ(tlut_tiles.size(), 3u);
    ASSERT_EQ(loads.size(), 3u);
    // Each level starts in TMEM right after the previous one, counted in 8-byte words. Level 2 is
    // at (512 + 128) / 8 = 80.
    const uint32_t words[3] = {0, 512 / 8, (512 + 128) / 8};
    for (uint32_t k = 0; k < 3; k++) {
        EXPECT_EQ(loads[k].w0 & 0x1FF, words[k]) << k;
        EXPECT_EQ(tiles[k].w0 & 0x1FF, words[k]) << k;
        EXPECT_EQ(tiles[k].w1 >> 24 & 7, k) << "tile";
        EXPECT_EQ(tiles[k].w1 >> 20 & 0xF, k) << "palette";
        EXPECT_EQ(tiles[k].w1 & 0xF, k) << "shift";
        EXPECT_EQ(tlut_tiles[k].w0, 0xF5000100 | k << 4);
    }
    // LOD on; G_TEXTURE's level field is (last level - 1).
    EXPECT_EQ(got[got.size() - 6], (GfxCommand{0xE3000F00, 0x00010000}));
    const GfxCommand texture_command = got[got.size() - 12];
    // Three levels put 1 in the level field at bit 11.
    EXPECT_EQ(texture_command.w0, 0xD7000002u | 1u << 11);
}

TEST_F(Materials, AnimatedMaterialsGetSegmentOneAndRebuildWithTheClock) {
    texture(0, 0x100, {32, 16, 2, 0, 64, 1024, 0}, pattern(1024, 1));
    texture(1, 0x600, {32, 16, 2, 0, 64, 1024, 0}, pattern(1024, 2));
    texture(2, 0xB00, {32, 16, 2, 0, 64, 1024, 0}, pattern(1024, 3));
    // Material 0 advances its frame by speed 1 across three textures. Material 0x40 is static.
    // Material 0x80 scrolls.
    material(0, {.scale_s = 1024, .scale_t = 1024, .frame_speed = 1}, {0, 1, 2});
    material(0x40, {.scale_s = 1024, .scale_t = 1024}, {0});
    material(0x80, {.scale_s = 1024, .scale_t = 1024, .scroll_s0 = 1}, {0});
    load();
    // Segment 1 already has 24 bytes in use, so the first animated list starts at segment offset
    // 24.
    ram.set_word(graphics::kSegment1BytesUsed, 24);
    ram.set_words(slot(0), {cart(kMaterialsRom), 0, 0, 0});
    ram.set_words(slot(1), {cart(kMaterialsRom + 0x40), 0, 0, 0});
    ram.set_words(slot(2), {cart(kMaterialsRom + 0x40), 0, 0, 0});
    ram.set_words(slot(3), {cart(kMaterialsRom + 0x80), 0, 0, 0});

    // Animated lists are placed in segment 1 and returned as segment addresses. Each one uses 21 ×
    // 8 = 168 bytes.
    EXPECT_EQ(Call(ram).args({slot(0), 0}).run(func_800922C4).v0u(), 0x01000000u + 24);
    const uint32_t state = ram.word(slot(0) + 12);
    EXPECT_EQ(ram.word(state + MaterialScrollState::kAutomatic), 1u);
    EXPECT_EQ(ram.word(graphics::kSegment1BytesUsed), 24u + 21 * 8);
    // A static material with flag 0 is copied; with flag 1 its owner animates it.
    const uint32_t copied = Call(ram).args({slot(1), 0}).run(func_800922C4).v0u();
    EXPECT_EQ(copied >> 24, 0x80u);
    EXPECT_EQ(ram.word(slot(1) + 12), 0u);
    EXPECT_EQ(Call(ram).args({slot(2), 1}).run(func_800922C4).v0u(), 0x01000000u + 24 + 21 * 8);
    const uint32_t owner_state = ram.word(slot(2) + 12);
    EXPECT_EQ(ram.word(owner_state + MaterialScrollState::kAutomatic), 0u);
    Call(ram).args({slot(3), 0}).run(func_800922C4);
    // The scrolling slot, the last one registered, heads the rebuild list.
    EXPECT_EQ(ram.word(texture_words::kRebuildListHead), slot(3));

    // Frame 4.7 over 3 textures is 1; the rebuild draws last frame's values first.
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 4.7f);
    // Sets the owner's state by hand: frame 0 and scroll 0.25. The rebuild draws these values and
    // does not advance them.
    ram.set_word(owner_state + MaterialScrollState::kFrame, 0);
    ram.set_f32(owner_state + MaterialScrollState::kScrollS0, 0.25f);
    Call(ram).run(func_80092050);
    // floor(4.7) × speed 1 = 4, and 4 mod 3 = 1.
    EXPECT_EQ(ram.word(state + MaterialScrollState::kFrame), 1u);
    const uint32_t area0 = kSegment1 + 24;
    const auto first = quorix_test::read_display_list(ram, area0, area0 + 21 * 8);
    const uint32_t m = ram.word(slot(0));
    // The first rebuild still draws texture 0, the frame the state held before this call advanced
    // it.
    EXPECT_EQ(first[2].w1, ram.word(ram.word(ram.word(m + MaterialRecord::kTextures)) + TextureRecord::kPixels));
    EXPECT_EQ(first.back(), (GfxCommand{0xDF000000, 0}));
    Call(ram).run(func_80092050);
    const auto second = quorix_test::read_display_list(ram, area0, area0 + 21 * 8);
    EXPECT_EQ(second[2].w1, ram.word(ram.word(ram.word(m + MaterialRecord::kTextures) + 4) + TextureRecord::kPixels));
    // The owner's values are drawn and never advanced: scroll 0.25 of a 128-unit span.
    EXPECT_EQ(ram.word(owner_state + MaterialScrollState::kFrame), 0u);
    const uint32_t area2 = kSegment1 + 24 + 21 * 8;
    const auto owned = quorix_test::read_display_list(ram, area2, area2 + 21 * 8);
    // A scroll of 0.25 over the 128-unit span adds 32 to the tile origin of 2.
    EXPECT_EQ(owned[8].w0, 0xF2000000u | (2u + 32u) << 12 | 2u);
    // The scroll: (1 x 0.5) x 4.7 = 2.35 wraps to 0.35.
    const uint32_t scroll_state = ram.word(slot(3) + 12);
    EXPECT_FLOAT_EQ(ram.f32(scroll_state + MaterialScrollState::kScrollS0), 2.35f - 2.0f);
}

TEST_F(Materials, FramesOfAnEmptyOrBackwardMaterialStayInRange) {
    texture(0, 0x100, {32, 16, 2, 0, 64, 1024, 0}, pattern(1024, 1));
    texture(1, 0x600, {32, 16, 2, 0, 64, 1024, 0}, pattern(1024, 2));
    texture(2, 0xB00, {32, 16, 2, 0, 64, 1024, 0}, pattern(1024, 3));
    // A negative speed counts frames backwards, so the modulo can come out negative.
    material(0, {.frame_speed = -1}, {0, 1, 2});
    load();
    ram.set_words(slot(0), {cart(kMaterialsRom), 0, 0, 0});
    Call(ram).args({slot(0), 0}).run(func_800922C4);
    const uint32_t state = ram.word(slot(0) + 12);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 4.7f);
    // `func_80092094` advances one slot: 4.7 × −1 truncates to −4, −4 % 3 is −1, and adding 3
    // gives 2.
    Call(ram).args({slot(0)}).run(func_80092094);
    EXPECT_EQ(ram.word(state + MaterialScrollState::kFrame), 2u);  // -4 % 3 = -1, from the end: 2
    // A record without textures keeps its frame instead of dividing by zero.
    const uint32_t m = ram.word(slot(0));
    // With zero textures the frame step would divide by zero; the state is expected to stay at 0
    // instead.
    ram.set_byte(m + MaterialRecord::kTextureCount, 0);
    ram.set_word(state + MaterialScrollState::kFrame, 0);
    ram.set_word(slot(0) + 4, 0);  // nothing is built into a zero-size area
    Call(ram).args({slot(0)}).run(func_80092094);
    EXPECT_EQ(ram.word(state + MaterialScrollState::kFrame), 0u);
}

TEST_F(Materials, AListLongerThanItsBufferStopsAtTheBound) {
    texture(0, 0x100, {32, 16, 2, 0, 64, 1024, 0}, pattern(1024, 1));
    material(0, {}, {0});
    load();
    ram.set_words(slot(0), {cart(kMaterialsRom), 0, 0, 0});
    // A 64-byte buffer holds eight commands, fewer than the material needs.
    ram.set_words(kHead, {64, kBuffer, kBuffer, kBuffer + 64});
    // A marker just past the buffer's end, which must survive the build.
    ram.set_word(kBuffer + 64, 0xA5A5A5A5);
    // Starts a display-list frame, within which the full-buffer message is expected exactly once.
    begin_display_list_frame();
    testing::internal::CaptureStderr();
    Call(ram).args({kHead, slot(0)}).run(func_800926B8);
    const std::string log = testing::internal::GetCapturedStderr();
    // The cursor stops exactly at the buffer's end.
    EXPECT_EQ(ram.word(kHead + 8), kBuffer + 64);
    EXPECT_EQ(ram.word(kBuffer + 64), 0xA5A5A5A5u);
    EXPECT_NE(log.find("is full"), std::string::npos);
    EXPECT_EQ(log.find("is full", log.find("is full") + 1), std::string::npos);  // once per frame
}

} // namespace
