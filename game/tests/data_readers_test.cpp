// The game's data readers: LZ decompression against the toolkit's encoder and hand-made streams,
// the value readers, chunks read from a synthetic cartridge through the real cartridge DMA and
// from console RAM, and the object properties with their descriptor table.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "mivora/rom.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_streams.h"
#include "tessaline/ultra.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::LzScheme;

// Three separate console-RAM areas, 0x10000 bytes apart: the scheme's parameters, the compressed
// stream, and the output block the decoder writes.
constexpr uint32_t kParams = 0x80300000, kSource = 0x80310000, kOutput = 0x80320000;
// The cursor word that the reader routines take by address and move on. The object whose fields
// the readers and property handlers fill.
constexpr uint32_t kCursor = 0x80300100, kObject = 0x80330000;

// Each run places the scheme and the stream, covers the output and 16 bytes past it with 0xEE, and
// returns that whole span. A byte written past the output then shows up as something other than
// 0xEE.
class Decompress : public ::testing::Test {
protected:
    // `source_length` defaults to a sentinel that means "the stream's own size". Passing 0 places
    // a stream but hands the decoder no input.
    std::vector<uint8_t> run(const LzScheme& scheme, const std::vector<uint8_t>& stream, uint32_t output_length,
                             uint32_t source_length = 0xFFFFFFFF) {
        scheme.place(ram, kParams);
        ram.set_bytes(kSource, stream);
        std::vector<uint8_t> guard(output_length + 16, 0xEE);
        ram.set_bytes(kOutput, guard);
        // The arguments go in the decoder's order: parameters, input length, input address, output
        // length, output address.
        Call(ram).args({kParams, source_length == 0xFFFFFFFF ? static_cast<uint32_t>(stream.size()) : source_length, kSource,
                        output_length, kOutput}).run(decompress);
        return ram.bytes(kOutput, output_length + 16);
    }
    // Adds the 0xEE tail that `run` returns, so an expected block compares against the full
    // guarded span.
    static std::vector<uint8_t> with_guard(std::vector<uint8_t> bytes, size_t guard = 16) {
        bytes.insert(bytes.end(), guard, 0xEE);
        return bytes;
    }
    ConsoleRam ram;
};

TEST_F(Decompress, HandMadeStreamsDecodeItemByItem) {
    // The traces below read these as bias 3, shift 4, mask 0x0F. A reference word gives distance
    // word >> 4 and count 3 - 1 + (word & 0x0F).
    const LzScheme scheme{3, 4, 0x000F};
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        uint32_t output_length;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        // 0x0025: distance 2, length field 5: 2 + 5 = 7 bytes repeating the last two.
        {"overlapping reference", {0x20, 'a', 'b', 0x00, 0x25}, 9, {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a'}},
        {"eight literals", {0x00, 1, 2, 3, 4, 5, 6, 7, 8}, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"literals end with the input", {0x00, 0x61, 0x62, 0x63}, 3, {0x61, 0x62, 0x63}},
        {"a second group", {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 9}, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // Output full after two bytes: the remaining input is consumed as flag bytes, unwritten.
        {"full output", {0x00, 'x', 'y', 'z', 'w', 0xFF, 0xFF}, 2, {'x', 'y'}},
    };
    // Each flag byte is read from bit 7 down: a clear bit is one literal byte, a set bit a
    // two-byte big-endian reference. For example, 0x20 gives literal, literal, then a reference.
    for (const Case& c : cases) {
        EXPECT_EQ(run(scheme, c.stream, c.output_length), with_guard(c.expected)) << c.what;
    }
}

TEST_F(Decompress, AZeroCountReferenceConsumesTwoBytesAndWritesNothing) {
    // Bias 1 makes a length field of 0 a count of 1 - 1 + 0 = 0. In 0x0010, the distance is 0x10
    // >> 4 = 1 and the field is 0, so the reference writes nothing, and 'b' is the next literal.
    const LzScheme scheme{1, 4, 0x000F};
    EXPECT_EQ(run(scheme, {0x40, 'a', 0x00, 0x10, 'b'}, 2), with_guard({'a', 'b'}));
    EXPECT_EQ(run(scheme, {0x00}, 4, 0), with_guard({0xEE, 0xEE, 0xEE, 0xEE}));  // no input: nothing
}

TEST_F(Decompress, AReferenceRunningPastTheOutputStopsAtItsEnd) {
    // 0x2F gives distance 2 and count 3 - 1 + 15 = 17. Only four bytes fit after "ab", so the copy
    // stops there and the guard stays 0xEE.
    const LzScheme scheme{3, 4, 0x000F};
    // 'a', 'b', then a 17-byte reference into an output of 6 bytes.
    EXPECT_EQ(run(scheme, {0x20, 'a', 'b', 0x00, 0x2F}, 6), with_guard({'a', 'b', 'a', 'b', 'a', 'b'}));
}

TEST_F(Decompress, EncodedBlocksRoundTripUnderSeveralSchemes) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 3000; i++) {
        // Runs of repeated values give the encoder matches to find. Every seventh byte breaks a
        // run, so literals and references mix.
        data.push_back(static_cast<uint8_t>(i % 7 == 0 ? i * 31 : (i / 5) % 11));
    }
    // Three different shifts and masks. The failure message names each scheme by its shift.
    for (const LzScheme& scheme : {LzScheme{3, 4, 0x0F}, LzScheme{2, 3, 0x07}, LzScheme{3, 6, 0x3F}}) {
        const auto stream = quorix_test::lz_encode(data, scheme);
        // A stream shorter than its data proves the encoder emitted references, not only literals.
        EXPECT_LT(stream.size(), data.size()) << scheme.shift;
        EXPECT_EQ(run(scheme, stream, static_cast<uint32_t>(data.size())), with_guard(data)) << scheme.shift;
    }
}

// The block is written to console memory in whole words where it can: an output at any byte
// offset and of any length gets exactly its bytes, the bytes around it untouched.
TEST_F(Decompress, BlocksLandAtEveryByteOffsetWithoutTouchingTheirNeighbours) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 3001; i++) {
        data.push_back(static_cast<uint8_t>(i % 5 == 0 ? i * 37 : (i / 3) % 13));
    }
    const LzScheme scheme{3, 4, 0x0F};
    scheme.place(ram, kParams);
    // Lengths just around 16 and an offset of 0 to 3 put partial words at both ends of the block.
    for (const uint32_t length : {1u, 3u, 15u, 16u, 17u, 19u, 64u, 3001u}) {
        const std::vector<uint8_t> block(data.begin(), data.begin() + length);
        const auto stream = quorix_test::lz_encode(block, scheme);
        ram.set_bytes(kSource, stream);
        // The stream is encoded once per length and reused for all four offsets.
        for (uint32_t offset = 0; offset < 4; offset++) {
            SCOPED_TRACE("length " + std::to_string(length) + " at offset " + std::to_string(offset));
            // The guard is laid again for each offset, starting 8 bytes before the output and
            // running 16 bytes past its longest reach. This wipes the previous offset's block,
            // which would otherwise match by chance.
            ram.set_bytes(kOutput - 8, std::vector<uint8_t>(length + 24, 0xEE));
            Call(ram).args({kParams, static_cast<uint32_t>(stream.size()), kSource, length, kOutput + offset}).run(decompress);
            std::vector<uint8_t> expected(length + 24, 0xEE);
            // The expected image is the guard with the block at 8 + offset.
            std::copy(block.begin(), block.end(), expected.begin() + 8 + offset);
            EXPECT_EQ(ram.bytes(kOutput - 8, length + 24), expected);
        }
    }
}

// ---- Value readers and chunks ----

class Readers : public ::testing::Test {
protected:
    // The same set-up order as the game start used in the other tests: the routine, the planted
    // data, then the DMA message queue with one slot.
    void SetUp() override {
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        ram.set_word(kLevelRequestWord, 0xFFFFFFFF);
    }
    // The image's bytes become the cartridge's ROM contents.
    void load_cartridge(const quorix_test::CartridgeImage& image) { mivora::set_rom_contents(std::vector<uint8_t>(image.bytes())); }
    ConsoleRam ram;
};

// The values start at an odd address, so every read here goes byte by byte.
TEST_F(Readers, UnalignedReadersTakeBytesAndAlignedOnesAlignFirst) {
    ram.set_bytes(0x80300201, std::vector<uint8_t>{0xFF, 0xFE, 0x3F, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFE});
    ram.set_word(kCursor, 0x80300201);
    // 0xFFFE comes back as 65534 in v0, not sign-extended.
    EXPECT_EQ(Call(ram).args({kCursor}).run(read_s16_unaligned_).v0u(), 65534u);
    EXPECT_EQ(Call(ram).args({kCursor}).run(read_f32_unaligned).f0(), 1.0f);
    EXPECT_EQ(Call(ram).args({kCursor}).run(read_s32_unaligned).v0(), -2);
    // 0x80300201 + 2 + 4 + 4 = 0x8030020B: each reader moved the cursor by its own size.
    EXPECT_EQ(ram.word(kCursor), 0x8030020Bu);
    ram.set_words(0x80300210, {0x3F800000, 0x40000000, 0x40400000});
    // 0x8030020D aligns up to 0x80300210. Three floats (12 bytes) then leave the cursor at
    // 0x8030021C.
    ram.set_word(kCursor, 0x8030020D);
    Call(ram).args({kCursor, kObject}).run(read_vec3f);
    EXPECT_EQ(ram.f32(kObject + 8), 3.0f);
    EXPECT_EQ(ram.word(kCursor), 0x8030021Cu);
    // A counted array of vectors in scratch or in the main pool.
    ram.set_words(0x80300220, {2, 0x3F800000, 0, 0, 0, 0x3F800000, 0});
    // The last argument picks the pool. With 1, the 24 bytes of two vectors come from the second
    // heap's top, downward. With 0, they come at the main pool's current address.
    for (uint32_t scratch : {1u, 0u}) {
        ram.set_word(kCursor, 0x8030021D);
        const uint32_t top = ram.word(HeapState::kSecondTop), current = ram.word(HeapState::kMainCurrent);
        Call(ram).args({kCursor, kObject, kObject + 4, 0, scratch}).run(func_80085D94);
        EXPECT_EQ(ram.word(kObject), 2u);
        const uint32_t array = ram.word(kObject + 4);
        EXPECT_EQ(array, scratch != 0 ? top - 24 : current);
        EXPECT_EQ(ram.f32(array + 16), 1.0f);
        // 0x8030021D aligns to 0x80300220. The count word plus two 12-byte vectors is 28 bytes,
        // reaching 0x8030023C.
        EXPECT_EQ(ram.word(kCursor), 0x8030023Cu);
    }
}

TEST_F(Readers, ChunksComeFromTheCartridgeThroughDmaAndFromRam) {
    quorix_test::CartridgeImage image;
    const std::vector<uint8_t> payload{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto first = quorix_test::chunk(0x4F424A31, payload);
    const auto second = quorix_test::chunk(0x4F424A32, std::vector<uint8_t>{0xAA, 0xBB});
    image.put_bytes(0x20000, first);
    image.put_bytes(0x20000 + first.size(), second);
    load_cartridge(image);
    ram.set_word(kCursor, 0x1FFFE);  // aligned up to the chunk first
    // The size word counts the header and the unpadded payload; the next read aligns up.
    EXPECT_EQ(Call(ram).args({kCursor}).run(func_80085530).v0u(), 0x20000u + 18);
    EXPECT_EQ(ram.word(kCursor), 0x20012u);
    ram.set_word(kCursor, 0x20000);
    // The payload is copied into a block the reader takes from the second heap. The block's
    // address equals the new second top, so the block was taken from the top downward.
    Call(ram).args({kCursor, kObject}).run(func_80085584);
    const uint32_t block = ram.word(kObject);
    EXPECT_EQ(block, ram.word(HeapState::kSecondTop));
    EXPECT_EQ(ram.bytes(block, payload.size()), payload);
    EXPECT_EQ(ram.word(kCursor), 0x20012u);
    // A tag test: a mismatch leaves the cursor at the aligned header, a match moves past.
    ram.set_word(kCursor, 0x20013);
    // The first argument 1 reads through the cartridge. 0x20013 aligns to 0x20014, where the
    // second chunk begins, because the first chunk of 18 bytes is padded to 20.
    EXPECT_EQ(Call(ram).args({1, kCursor, 0x4F424A31}).run(func_8008561C).v0(), 0);
    EXPECT_EQ(ram.word(kCursor), 0x20014u);
    // A match steps over the 8-byte header and 2 payload bytes: 0x20014 + 10.
    EXPECT_EQ(Call(ram).args({1, kCursor, 0x4F424A32}).run(func_8008561C).v0(), 1);
    EXPECT_EQ(ram.word(kCursor), 0x20014u + 10);
    ram.set_bytes(0x80340000, second);
    ram.set_word(kCursor, 0x80340000);
    // With 0, the same tag test reads the chunk from console RAM. The cursor needs no alignment
    // here.
    EXPECT_EQ(Call(ram).args({0, kCursor, 0x4F424A31}).run(func_8008561C).v0(), 0);
    EXPECT_EQ(ram.word(kCursor), 0x80340000u);
    EXPECT_EQ(Call(ram).args({0, kCursor, 0x4F424A32}).run(func_8008561C).v0(), 1);
    EXPECT_EQ(ram.word(kCursor), 0x8034000Au);
}

// ---- Properties ----

std::vector<std::string> handled;
// Records each value handed to a handler. A value inside the first 8 MB of console RAM is taken as
// the address of a pair of words, and both words are recorded.
void handler(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t value = static_cast<uint32_t>(ctx->r5);
    std::string text = "handler " + std::to_string(static_cast<int32_t>(value));
    if (value >= 0x80000000u && value < 0x80800000u) {  // a value handed over by address
        text = "handler at " + std::to_string(mivora::read_u32(rdram, value)) + "," + std::to_string(mivora::read_u32(rdram, value + 4));
    }
    handled.push_back(text);
}

class Properties : public Readers {
protected:
    void SetUp() override {
        Readers::SetUp();
        handled.clear();
        // One host function serves every handler-kind descriptor. The descriptors with an offset
        // instead store into the object at that offset.
        const uint32_t h = quorix_test::place_function(0x80700000, handler);
        using quorix_test::place_property_descriptor;
        place_property_descriptor(ram, 0, 0, 0x40);
        place_property_descriptor(ram, 1, 2, 0x44);
        place_property_descriptor(ram, 2, 3, 0, h);
        place_property_descriptor(ram, 3, 4, 0x50);
        place_property_descriptor(ram, 4, 5, 0, h);
        place_property_descriptor(ram, 5, 20, 0x60);
        place_property_descriptor(ram, 6, 21, 0, h);
        place_property_descriptor(ram, 7, 24, 0x68);
        place_property_descriptor(ram, 8, 25, 0, h);
        place_property_descriptor(ram, 9, 26, 0x6C);
        place_property_descriptor(ram, 10, 28, 0x70);
        place_property_descriptor(ram, 11, 29, 0, h);
        place_property_descriptor(ram, 12, 27, 0, h);
    }
    // Places the chunk, points the cursor at it, and applies it to the object through the property
    // reader.
    void apply(const quorix_test::PropertyChunk& chunk, uint32_t at = 0x80340000) {
        ram.set_bytes(at, chunk.bytes());
        ram.set_word(kCursor, at);
        Call(ram).args({kCursor, kObject}).run(func_80085C68);
    }
};

TEST_F(Properties, EveryKindReadsItsFormAndStoresOrHandsOver) {
    quorix_test::PropertyChunk chunk;
    chunk.flag(0).word(1, 0xAABBCCDD).word(2, 7).vec3(3, 1, 2, 3).vec3(4, 4, 5, 6).pair(5, 8, 9).pair(6, 10, 11)
        .half(7, 0xFFFE).half(8, 0xFFFE).half(9, 0xFFFE).word(10, 0x12345678).word(11, 13).word(12, 14);
    apply(chunk);
    EXPECT_EQ(ram.byte(kObject + 0x40), 1u);
    EXPECT_EQ(ram.word(kObject + 0x44), 0xAABBCCDDu);
    // The vector property stored at 0x50 puts its third component, 3.0, at 0x58.
    EXPECT_EQ(ram.f32(kObject + 0x58), 3.0f);
    EXPECT_EQ(ram.word(kObject + 0x64), 9u);
    EXPECT_EQ(ram.half(kObject + 0x68), 0xFFFEu);
    // Property 9's half 0xFFFE is stored as a sign-extended word. Property 7 stores the same half
    // as 16 bits at 0x68.
    EXPECT_EQ(ram.word(kObject + 0x6C), 0xFFFFFFFEu);
    EXPECT_EQ(ram.word(kObject + 0x70), 0x12345678u);
    // The vector (4, 5, 6) is handed over by address. The handler prints its first two words as
    // integers: 0x40800000 and 0x40A00000, the bit patterns of 4.0f and 5.0f. Property 8's half
    // reaches its handler sign-extended, as -2.
    EXPECT_EQ(handled, (std::vector<std::string>{"handler 7", "handler at 1082130432,1084227584", "handler at 10,11",
                                                 "handler -2", "handler 13", "handler 14"}));
    // After a well-formed chunk, the cursor rests exactly at its end.
    EXPECT_EQ(ram.word(kCursor), 0x80340000u + static_cast<uint32_t>(chunk.bytes().size()));
}

TEST_F(Properties, IndicesAlignToTwoAndWordsToFourFromAnOddPosition) {
    // A flag entry leaves the position at 4n+2; the next index then sits there and its word
    // starts at 4n+4. A one-byte handler form leaves an odd position that aligns up.
    auto own_form = [](uint8_t* rdram, mivora_context* ctx) {
        // The handler gets the cursor's address in r5. It reads one byte at the position and
        // advances the cursor by one, leaving an odd position.
        const uint32_t cursor = static_cast<uint32_t>(ctx->r5);
        const uint32_t position = mivora::read_u32(rdram, cursor);
        handled.push_back("byte " + std::to_string(mivora::read_u8(rdram, position)));
        mivora::write_u32(rdram, cursor, position + 1);
    };
    quorix_test::place_property_descriptor(ram, 13, 1, 0, quorix_test::place_function(0x80700010, own_form));
    quorix_test::PropertyChunk chunk;
    // Entry 13's one raw byte, 0x2A, is read by the handler. The word entry after it must still
    // land, which proves the reader re-aligns.
    chunk.flag(13).raw(std::vector<uint8_t>{0x2A}).word(1, 0x01020304).flag(0);
    apply(chunk);
    EXPECT_EQ(handled, (std::vector<std::string>{"byte 42"}));
    EXPECT_EQ(ram.word(kObject + 0x44), 0x01020304u);
    EXPECT_EQ(ram.byte(kObject + 0x40), 1u);
}

TEST_F(Properties, TheLoopStopsAtOrPastTheChunkEnd) {
    // A size word that ends inside the last entry: the game ran on through memory; this build
    // stops once the position passes the end.
    quorix_test::PropertyChunk chunk;
    chunk.word(1, 5).word(1, 6);
    auto bytes = chunk.bytes();
    // The low byte of the big-endian size word becomes 14. The chunk then ends 6 bytes into the
    // first word entry, whose index and aligned word run to byte 16.
    bytes[7] = 8 + 6;  // ends inside the first word
    bytes.insert(bytes.end(), {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x63});  // never read
    ram.set_bytes(0x80340000, bytes);
    ram.set_word(kCursor, 0x80340000);
    Call(ram).args({kCursor, kObject}).run(func_80085C68);
    EXPECT_EQ(ram.word(kObject + 0x44), 5u);
    // The reader stops where the first entry ended (+0x10), past the size the header claims. The
    // second word, 6, is never applied.
    EXPECT_EQ(ram.word(kCursor), 0x80340010u);
    // An empty chunk applies nothing.
    apply(quorix_test::PropertyChunk().word(1, 77), 0x80341000);
    EXPECT_EQ(ram.word(kObject + 0x44), 77u);
    // A bare header whose size word, 8, covers only itself: the reader steps over those 8 bytes
    // and applies no entry.
    ram.set_words(0x80342000, {0x50524F50, 8});
    ram.set_word(kCursor, 0x80342000);
    Call(ram).args({kCursor, kObject}).run(func_80085C68);
    EXPECT_EQ(ram.word(kCursor), 0x80342008u);
}

TEST_F(Properties, PositionAndRotationRecordsTurnTheirAxisAngleIntoAMatrix) {
    // A quarter turn about z: x goes to y (rows are the images of the axes).
    const float quarter = quorix_test::game_data::kHalfPi;
    const uint32_t record = 0x80350000;
    quorix_test::BigEndianRecord fields;
    // Position (1, 2, 3), then three axis-angle floats, a 16-bit 0xFFFE and a 16-bit 0, then six
    // more floats.
    fields.f32(1).f32(2).f32(3).f32(0).f32(0).f32(quarter).u16(0xFFFE).u16(0).f32(10).f32(11).f32(12).f32(13).f32(14).f32(15);
    // The record is the chunk's payload: its 8-byte header is dropped before it goes into RAM.
    const auto chunk = quorix_test::object_chunk(0, fields.bytes(), quorix_test::PropertyChunk().word(1, 96));
    ram.set_bytes(record, std::vector<uint8_t>(chunk.begin() + 8, chunk.end()));
    // The load slot pops a saved heap state (as the next test checks), so one is pushed first.
    Call(ram).run(push_second_heap_state);
    Call(ram).args({kObject, 0, record}).run(func_80087D4C);
    EXPECT_EQ(ram.f32(kObject + 0x18), 1.0f);
    EXPECT_EQ(ram.f32(kObject + 0x20), 3.0f);
    EXPECT_NEAR(ram.f32(kObject + 0x24 + 4), 1.0f, 1e-6f);  // row 0 = (0, 1, 0)
    EXPECT_NEAR(ram.f32(kObject + 0x24), 0.0f, 1e-6f);
    // The 16-bit 0xFFFE is read sign-extended into a word: -2.
    EXPECT_EQ(static_cast<int32_t>(ram.word(kObject + 0x48)), -2);
    EXPECT_EQ(ram.f32(kObject + 0x50), 10.0f);
    EXPECT_EQ(ram.f32(kObject + 0x64), 15.0f);
    EXPECT_EQ(ram.word(kObject + 0x44), 96u);
    // The same position and rotation through the reader of its own.
    ram.set_word(kCursor, record);
    // The position goes to the first output and the rotation matrix to the second. The matrix
    // words match those the load slot built.
    Call(ram).args({kCursor, kObject + 0x100, kObject + 0x110}).run(func_80085D04);
    EXPECT_EQ(ram.f32(kObject + 0x108), 3.0f);
    EXPECT_EQ(ram.word(kObject + 0x110 + 4), ram.word(kObject + 0x24 + 4));
    // Six floats, 24 bytes, are read from the record: the position and the axis angle.
    EXPECT_EQ(ram.word(kCursor), record + 24);
}

TEST_F(Properties, LoadSlotsReadTheirFieldsThenPropertiesAndPopTheScratchState) {
    const uint32_t record = 0x80350000;
    quorix_test::BigEndianRecord fields;
    fields.f32(1).f32(2).f32(3);
    const auto object_record = quorix_test::object_chunk(0x4F424A45, fields.bytes(), quorix_test::PropertyChunk().word(1, 99));
    // The load slot gets the record's payload (the chunk read into scratch by its creator).
    ram.set_bytes(record, std::vector<uint8_t>(object_record.begin() + 8, object_record.end()));
    Call(ram).run(push_second_heap_state);
    const int32_t depth = static_cast<int32_t>(ram.word(HeapState::kSavedDepth));
    Call(ram).args({kObject, 0, record}).run(func_80087E88);
    EXPECT_EQ(ram.f32(kObject + 0x18), 1.0f);
    EXPECT_EQ(ram.f32(kObject + 0x20), 3.0f);
    EXPECT_EQ(ram.word(kObject + 0x44), 99u);
    // The load slot popped the state pushed just before it, so the saved depth falls by one.
    EXPECT_EQ(static_cast<int32_t>(ram.word(HeapState::kSavedDepth)), depth - 1);
    // A word, a counted vector array into the main pool, then properties.
    quorix_test::BigEndianRecord counted;
    // A word (0x77), a count (1), and one vector (4, 5, 6).
    counted.u32(0x77).u32(1).f32(4).f32(5).f32(6);
    const auto counted_record = quorix_test::object_chunk(0, counted.bytes(), quorix_test::PropertyChunk().word(1, 98));
    ram.set_bytes(record, std::vector<uint8_t>(counted_record.begin() + 8, counted_record.end()));
    Call(ram).run(push_second_heap_state);
    const uint32_t current = ram.word(HeapState::kMainCurrent);
    Call(ram).args({kObject, 0, record}).run(func_80087BF8);
    EXPECT_EQ(ram.word(kObject + 0x18), 0x77u);
    EXPECT_EQ(ram.word(kObject + 0x1C), 1u);
    // The counted array is taken from the main pool at its current address. Its third float, 6.0,
    // lies at +8.
    EXPECT_EQ(ram.word(kObject + 0x20), current);
    EXPECT_EQ(ram.f32(current + 8), 6.0f);
    EXPECT_EQ(ram.word(kObject + 0x44), 98u);
    // Only properties.
    const auto plain = quorix_test::PropertyChunk().word(1, 97).bytes();
    ram.set_bytes(record, plain);
    Call(ram).run(push_second_heap_state);
    Call(ram).args({kObject, 0, record}).run(func_80087554);
    EXPECT_EQ(ram.word(kObject + 0x44), 97u);
}

} // namespace

namespace {

// The decoder as the game states it, byte by byte over a copy of console memory starting
// `before` bytes ahead of the output (for references that reach before it).
std::vector<uint8_t> reference_decode(std::vector<uint8_t> memory, uint32_t before, std::vector<uint8_t> stream,
                                      const LzScheme& scheme, uint32_t output_length) {
    // `length` is the true stream size, so the end checks never count the 0x5A pad byte.
    const size_t length = stream.size();
    stream.push_back(0x5A);  // the console byte after the stream, which a final reference reads
    // Output positions index `memory`, starting at `before`. A reference reaching back before the
    // output then reads the same bytes the console holds there.
    size_t in = 0, out = before;
    const size_t end = before + output_length;
    for (;;) {
        // The flag byte is taken before the end check. A flag byte that is the last input byte
        // therefore ends decoding without writing anything.
        const uint8_t flags = stream[in++];
        if (in >= length) {
            return memory;
        }
        // Bits run from 7 down. A full output leaves the group early, but later bytes are still
        // read as flag bytes until the input ends.
        for (int bit = 7; bit >= 0; bit--) {
            if (out >= end) {
                break;
            }
            if ((flags & (1u << bit)) == 0) {
                memory[out++] = stream[in++];
            } else {
                // A big-endian reference word. When the reference is the last item, its second
                // byte can be the 0x5A pad byte.
                const uint32_t word = static_cast<uint32_t>(stream[in]) << 8 | stream[in + 1];
                in += 2;
                // With the largest shift-2 distance, 0xFFFF >> 2 = 0x3FFF, `from` stays inside the
                // `before` bytes of 0x4000.
                size_t from = out - (word >> scheme.shift);
                // For example, bias 1 and field 0 give a count of 0, so nothing is written. The
                // 16-bit mask would turn a bias of 0 with field 0 into 0xFFFF.
                uint32_t count = (static_cast<uint32_t>(scheme.bias) - 1 + (word & scheme.mask)) & 0xFFFF;
                // Copying forward, one byte at a time, lets an overlapping reference repeat bytes
                // it has just written. The copy stops at the output's end.
                for (; count != 0 && out < end; count--) {
                    memory[out++] = memory[from++];
                }
            }
            // The input running out after any item but the group's last ends decoding. After the
            // last item, the check below does the same.
            if (bit != 0 && in >= length) {
                return memory;
            }
        }
        if (in >= length) {
            return memory;
        }
    }
}

TEST_F(Decompress, RandomStreamsMatchTheByteByByteDecoderIncludingStrayReferences) {
    // A fixed seed makes a failing round reproduce.
    std::mt19937 rng(6105);
    const uint32_t before = 0x4000;  // the farthest a reference reaches back (shift 2)
    // The shifts run from 2 to 11. A shift of 2 sets the reach before the output. Random streams
    // also hold references to uninitialised-looking memory.
    for (const LzScheme& scheme : {LzScheme{3, 4, 0x0F}, LzScheme{1, 8, 0xFF}, LzScheme{2, 2, 0x03}, LzScheme{3, 11, 0x7FF}}) {
        for (int round = 0; round < 40; round++) {
            std::vector<uint8_t> stream(1 + rng() % 300);
            for (auto& b : stream) {
                b = static_cast<uint8_t>(rng());
            }
            const uint32_t output_length = 1 + rng() % 2000;
            std::vector<uint8_t> memory(before + output_length + 64);
            for (auto& b : memory) {
                b = static_cast<uint8_t>(rng());
            }
            // Random bytes before, under and after the output. The decoder and the reference start
            // from the same image.
            ram.set_bytes(kOutput - before, memory);
            scheme.place(ram, kParams);
            ram.set_bytes(kSource, stream);
            // The console byte right after the stream is set to the same pad value the reference
            // decoder appends.
            ram.set_byte(kSource + static_cast<uint32_t>(stream.size()), 0x5A);
            Call(ram).args({kParams, static_cast<uint32_t>(stream.size()), kSource, output_length, kOutput}).run(decompress);
            const auto expected = reference_decode(memory, before, stream, scheme, output_length);
            const auto got = ram.bytes(kOutput - before, memory.size());
            // The first differing byte is reported relative to the output start. A negative value
            // means a write before the output.
            size_t first = 0;
            while (first < got.size() && got[first] == expected[first]) {
                first++;
            }
            ASSERT_EQ(got, expected) << scheme.shift << " round " << round << " first difference at output + "
                                     << static_cast<int64_t>(first) - before;
        }
    }
}

} // namespace
