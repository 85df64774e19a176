// The game data tables read from a synthetic cartridge's data header, the level-table lookups,
// object creation by class id and the level block loader, through the real cartridge DMA, the
// real memory pools and real load slots; constructors and copy slots are test recorders.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "mivora/rom.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/vehicles.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_streams.h"
#include "game_test_support.h"
#include "world_services_fakes.h"
#include "tessaline/ultra.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// Cartridge address that the header's offsets are added to: the address table offset 0x2000 is
// expected at 0xB00B2460, and a texture slot of 0x1000 at 0xB00B1460.
constexpr uint32_t kDataBase = 0xB00B0460;
// Formats like the recorders' "%X", in upper case with no prefix or padding, so expected strings
// match recorded ones; 16 bytes hold the eight digits of any 32-bit value plus the terminator.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}
// Fixed console-RAM addresses used as scratch: a world object, a word holding a read cursor, and a
// hand-built source object for the copy test.
constexpr uint32_t kWorld = 0x80300000, kCursor = 0x80301000, kSource = 0x80302000;
// Addresses where the fixture builds the two test class descriptors; the registry maps a class id
// to one of these through a word at kTable + 4 * id.
constexpr uint32_t kClassA = 0x80310000, kClassB = 0x80310100;
constexpr int32_t kClassIdA = 40, kClassIdB = 41;

// Shared log that SetUp clears; the constructor and copy recorders append to it so tests can check
// both the order of the slot calls and their arguments.
std::vector<std::string> events;
// Records the second and third arguments in decimal: creation with 0x11 and 0x22 logs "construct
// 17 34", and chunk loading logs the world and the caller's third argument.
void constructor(uint8_t*, mivora_context* ctx) {
    events.push_back("construct " + std::to_string(static_cast<uint32_t>(ctx->r5)) + " " +
                     std::to_string(static_cast<uint32_t>(ctx->r6)));
}
// r4 is the new object and r5 the source. The recorder logs the source's id and copies its word at
// +0x40, so a test can see that the copy slot ran after the constructor and was given the right
// source.
void copier(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t copy = static_cast<uint32_t>(ctx->r4), source = static_cast<uint32_t>(ctx->r5);
    events.push_back("copy from " + std::to_string(mivora::read_u32(rdram, source + GameObject::kId)));
    mivora::write_u32(rdram, copy + 0x40, mivora::read_u32(rdram, source + 0x40));
}

// Shared setup: game data planted, the DMA queue created, two classes registered and one property
// descriptor, so the real loaders can run against a cartridge image that each test supplies.
class LevelData : public ::testing::Test {
protected:
    // Clearing events first keeps the log per test; tests that call SetUp again inside a loop rely
    // on this too.
    void SetUp() override {
        events.clear();
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        // Cartridge reads go through the real DMA path, and that path needs its message queue in
        // place before any loader runs. The queue has room for one message.
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        ram.set_word(kLevelRequestWord, 0xFFFFFFFF);
        // The recorders sit at distinct addresses 16 bytes apart so that a class slot word can
        // hold each one's address.
        const uint32_t construct = quorix_test::place_function(0x80700000, constructor);
        const uint32_t copy = quorix_test::place_function(0x80700010, copier);
        // Class A loads a record of a word at +0x44 and a property chunk (a real load slot that
        // pops the creator's scratch state); class B is a larger class with a copy slot.
        quorix_test::ClassBuilder(ram, kClassA).id(kClassIdA).instance_size(0x60)
            .slot(ObjectClass::kConstruct, construct).slot(ObjectClass::kLoad, func_80087554, 0x80087554);
        // Class B has no load slot, so it is only used for creation by id and for copying. Its
        // 0x80-byte instance is larger than class A's 0x60.
        quorix_test::ClassBuilder(ram, kClassB).id(kClassIdB).instance_size(0x80)
            .slot(ObjectClass::kConstruct, construct).slot(ObjectClass::kCopy, copy);
        // Registering both ids is what lets creation and chunk loading turn a class id into a
        // descriptor.
        ram.set_word(class_registry::kTable + 4 * kClassIdA, kClassA);
        ram.set_word(class_registry::kTable + 4 * kClassIdB, kClassB);
        // Property 1 is described as writing to +0x44; object_a puts its value in that property,
        // so the word at +0x44 shows that the load slot read the chunk.
        quorix_test::place_property_descriptor(ram, 1, 2, 0x44);
    }
    // Replaces the whole cartridge image. The cartridge read cache is not reset along with it,
    // which is why repeated loads inside one test use fresh ROM offsets.
    void load(const quorix_test::CartridgeImage& image) { mivora::set_rom_contents(std::vector<uint8_t>(image.bytes())); }
    // Saved heap depth. Tests compare it before and after a loader to check that every scratch
    // state pushed was popped again.
    uint32_t depth() { return ram.word(HeapState::kSavedDepth); }
    // An object chunk of class A whose record sets +0x44 through its property chunk.
    static std::vector<uint8_t> object_a(uint32_t id, uint32_t value) {
        // Class A chunk: the id goes in the chunk header and the value in property 1, which lands
        // at object +0x44 once the object is loaded.
        return quorix_test::level_object_chunk(kClassIdA, id, quorix_test::PropertyChunk().word(1, value).bytes());
    }
    // One console RAM image serves every call made in a test.
    ConsoleRam ram;
};

// ---- Game data header ----

TEST_F(LevelData, AHeaderOfAnotherVersionLeavesTheTablesEmpty) {
    // A header version the reader rejects. The other fields are filled in so that empty tables can
    // only come from the version check.
    quorix_test::GameDataHeaderWriter header;
    header.version = 288;
    header.texture_slots = {0x80336699};
    header.levels = {{1, 0x100}};
    quorix_test::CartridgeImage image;
    image.put_bytes(quorix_test::kGameDataHeaderRomOffset, header.bytes());
    load(image);
    // Each word is set to 0x55 first, so reading 0 afterwards proves the reader cleared it rather
    // than leaving it alone.
    const uint32_t words[] = {texture_words::kAddressCount, game_tables::kLevelTable, game_tables::kLevelCount,
                              texture_words::kLevelTable, texture_words::kLevelTableCount, texture_words::kAddressTableRom};
    for (uint32_t w : words) {
        ram.set_word(w, 0x55);
    }
    // A rejected header must not push heap state or move the second pool's top.
    const uint32_t before = depth(), top = ram.word(HeapState::kSecondTop);
    Call(ram).run(func_800856AC);
    for (uint32_t w : words) {
        EXPECT_EQ(ram.word(w), 0u) << std::hex << w;
    }
    // The message count is cleared too, although the message table was never filled.
    EXPECT_EQ(ram.word(game_tables::kMessageCount), 0u);
    EXPECT_EQ(depth(), before);
    EXPECT_EQ(ram.word(HeapState::kSecondTop), top);
}

TEST_F(LevelData, TheHeaderFillsTextureMessageAndLevelTables) {
    quorix_test::GameDataHeaderWriter header;
    // Header offsets are relative to kDataBase: 0x2000 resolves to kDataBase + 0x2000.
    header.address_table_count = 5;
    header.address_table_offset = 0x2000;
    header.texture_slots = {0x80336699, 0x00001000};
    header.messages = {{7, 1, 0x3000}, {9, 20, 0x3100}, {11, 16, 0x3200}};
    header.levels = {{4, 0x100}, {12, 0x200}, {4, 0x300}};
    quorix_test::CartridgeImage image;
    image.put_bytes(quorix_test::kGameDataHeaderRomOffset, header.bytes());
    load(image);
    // The main pool's base is captured before the read because the permanent table blocks are
    // expected to start exactly there.
    const uint32_t main_base = ram.word(HeapState::kMainBase), before = depth();
    Call(ram).run(func_800856AC);
    EXPECT_EQ(depth(), before);

    EXPECT_EQ(ram.word(texture_words::kLevelTableCount), 2u);
    EXPECT_EQ(ram.word(texture_words::kAddressCount), 5u);
    EXPECT_EQ(ram.word(texture_words::kAddressTableRom), kDataBase + 0x2000);
    const uint32_t textures = ram.word(texture_words::kLevelTable);
    EXPECT_EQ(textures, main_base);  // permanent blocks at the main pool's base
    // The first slot, 0x80336699, is kept with its top byte cleared. The second, 0x1000, is an
    // offset and becomes kDataBase + 0x1000 = 0xB00B1460 in entry 1, 16 bytes on, with no display
    // list.
    EXPECT_EQ(ram.word(textures + TextureTableEntry::kMaterial), 0x00336699u);  // plain colour
    EXPECT_EQ(ram.word(textures + 16 + TextureTableEntry::kMaterial), 0xB00B1460u);
    EXPECT_EQ(ram.word(textures + 16 + TextureTableEntry::kDisplayList), 0u);

    // Message entries are 8 bytes apart in a 16-aligned table. Sizes are raised to a multiple of
    // 16 (1 becomes 16, 20 becomes 32, 16 stays 16), and addresses are kDataBase plus the offset.
    EXPECT_EQ(ram.word(game_tables::kMessageCount), 3u);
    const uint32_t messages = ram.word(game_tables::kMessageTable);
    EXPECT_EQ(messages % 16, 0u);
    struct Expect { uint16_t value, size; uint32_t address; };
    const Expect expected[] = {{7, 16, kDataBase + 0x3000}, {9, 32, kDataBase + 0x3100}, {11, 16, kDataBase + 0x3200}};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(ram.half(messages + 8 * i + MessageTableEntry::kValue), expected[i].value);
        EXPECT_EQ(ram.half(messages + 8 * i + MessageTableEntry::kByteSize), expected[i].size) << i;
        EXPECT_EQ(ram.word(messages + 8 * i + MessageTableEntry::kAddress), expected[i].address);
    }
    // Every raised size is below 34: the buffers are 34 bytes.
    EXPECT_EQ(ram.word(game_tables::kMessagePool + NodePool::kNodeSize), 34u);

    // Duplicate level ids are all kept in the count: id 4 appears twice and the count is 3.
    EXPECT_EQ(ram.word(game_tables::kLevelCount), 3u);
    struct Lookup { uint32_t id; int32_t index; uint32_t block; };
    // func_80087FA0 returns the index and func_80087F58 the block address. Id 4 resolves to entry
    // 0, the first match, not entry 2. Id 5 is absent and gives -1 and 0.
    const Lookup lookups[] = {{4, 0, kDataBase + 0x100}, {12, 1, kDataBase + 0x200}, {5, -1, 0}};
    for (const Lookup& l : lookups) {
        EXPECT_EQ(Call(ram).args({l.id}).run(func_80087FA0).v0(), l.index) << l.id;
        EXPECT_EQ(Call(ram).args({l.id}).run(func_80087F58).v0u(), l.block) << l.id;
    }
}

TEST_F(LevelData, TheLargestRaisedMessageSizesTheBufferPool) {
    quorix_test::GameDataHeaderWriter header;
    // Sizes 40 and 49 are raised to 48 and 64. The largest, 64, exceeds the 34-byte minimum seen
    // in the previous test and becomes the node size.
    header.messages = {{1, 40, 0x10}, {2, 49, 0x20}};
    quorix_test::CartridgeImage image;
    image.put_bytes(quorix_test::kGameDataHeaderRomOffset, header.bytes());
    load(image);
    Call(ram).run(func_800856AC);
    EXPECT_EQ(ram.word(game_tables::kMessagePool + NodePool::kNodeSize), 64u);
    // Four nodes linked from the free head.
    uint32_t node = ram.word(game_tables::kMessagePool + NodePool::kFreeHead);
    int nodes = 0;
    // Each free node's first word links to the next one. The cap of 10 stops a looping list from
    // hanging the test.
    for (; node != 0 && nodes < 10; node = ram.word(node)) {
        nodes++;
    }
    EXPECT_EQ(nodes, 4);
}

// ---- Object creation ----

TEST_F(LevelData, CreationByClassIdConstructsAZeroedObjectAndLeavesIdAndSerial) {
    // func_800872F8 takes the class id and passes its next two arguments through to the
    // constructor. The new object has the class word set while id and instance stay zero.
    const uint32_t object = Call(ram).args({kClassIdB, 0x11, 0x22}).run(func_800872F8).v0u();
    EXPECT_EQ(ram.word(object + GameObject::kClass), kClassB);
    EXPECT_EQ(ram.word(object + GameObject::kId), 0u);
    EXPECT_EQ(ram.word(object + GameObject::kInstance), 0u);
    EXPECT_EQ(events, (std::vector<std::string>{"construct 17 34"}));
    // A copy takes the source's class through the registry and fills from it by the copy slot.
    ram.set_word(kSource + GameObject::kClass, kClassB);
    ram.set_word(kSource + GameObject::kId, 99);
    ram.set_word(kSource + 0x40, 0xCAFE);
    events.clear();
    // func_80087374 finds the class from the source's class word, constructs the copy with
    // arguments 1 and 2, and then runs the copy slot.
    const uint32_t copy = Call(ram).args({kSource, 1, 2}).run(func_80087374).v0u();
    EXPECT_NE(copy, object);
    EXPECT_EQ(ram.word(copy + GameObject::kClass), kClassB);
    EXPECT_EQ(ram.word(copy + 0x40), 0xCAFEu);
    EXPECT_EQ(events, (std::vector<std::string>{"construct 1 2", "copy from 99"}));
}

TEST_F(LevelData, ChunkObjectsTakeConsecutiveSerialsAndReadFromAnAlignedCursor) {
    quorix_test::CartridgeImage image;
    // The two chunks are placed back to back, so the second read must begin exactly where the
    // first chunk ended.
    const auto first = object_a(501, 0xAAAA), second = object_a(502, 0xBBBB);
    image.put_bytes(0x40000, first);
    image.put_bytes(0x40000 + first.size(), second);
    load(image);
    // Serials are taken from the world's next-instance word, starting at 7 here.
    ram.set_word(kWorld + GameWorld::kNextInstance, 7);
    // 0xB0040000 - 3 rounds up to 0xB0040000, the start of the first chunk; after the read the
    // cursor sits just past that chunk.
    ram.set_word(kCursor, 0xB0040000 - 3);  // read from the next multiple of 4
    const uint32_t before = depth();
    // Arguments are the cursor word's address, the world and a value passed on to the constructor.
    // The loader returns the object and advances the cursor in place.
    const uint32_t a = Call(ram).args({kCursor, kWorld, 0x80305000}).run(func_80087418).v0u();
    EXPECT_EQ(depth(), before);
    EXPECT_EQ(ram.word(kCursor), 0xB0040000 + first.size());
    const uint32_t b = Call(ram).args({kCursor, kWorld, 0}).run(func_80087418).v0u();
    EXPECT_EQ(depth(), before);
    // Serials 7 and 8 are consumed in order, leaving 9 as the next.
    EXPECT_EQ(ram.word(a + GameObject::kInstance), 7u);
    EXPECT_EQ(ram.word(b + GameObject::kInstance), 8u);
    EXPECT_EQ(ram.word(kWorld + GameWorld::kNextInstance), 9u);
    EXPECT_EQ(ram.word(a + GameObject::kId), 501u);
    EXPECT_EQ(ram.word(b + GameObject::kId), 502u);
    EXPECT_EQ(ram.word(a + 0x44), 0xAAAAu);
    EXPECT_EQ(ram.word(b + 0x44), 0xBBBBu);
    // Each constructor call received the world and that call's third argument, which is 0 on the
    // second read.
    EXPECT_EQ(events, (std::vector<std::string>{"construct " + std::to_string(kWorld) + " " + std::to_string(0x80305000),
                                                "construct " + std::to_string(kWorld) + " 0"}));
}

// ---- Level blocks ----

class LevelBlock : public LevelData {
protected:
    // A block at ROM 0x50000 + at with the header's carried values and two class-A objects (each
    // case its own place: the cartridge read cache outlives a fixture reset).
    void place_block(std::vector<uint32_t> values, uint32_t mode = 3, uint32_t at = 0) {
        // A cartridge address is 0xB0000000 plus the ROM offset, so ROM 0x50000 + at is read at
        // 0xB0050000 + at.
        block_ = 0xB0050000 + at;
        quorix_test::CartridgeImage image;
        // A header for two objects with the given mode and carried values, followed by class A
        // objects 10 and 11 holding property values 1 and 2.
        auto bytes = quorix_test::level_block_header(2, mode, values);
        for (const auto& o : {object_a(10, 1), object_a(11, 2)}) {
            bytes.insert(bytes.end(), o.begin(), o.end());
        }
        image.put_bytes(0x50000 + at, bytes);
        load(image);
    }
    // func_800882B8 takes the world, the block's cartridge address and a flag saying whether to
    // take the header's carry-over.
    void run(uint32_t read_header) {
        Call(ram).args({kWorld, block_, read_header}).run(func_800882B8);
    }
    uint32_t block_ = 0;
    // Sentinels in all three carry-over fields show which ones the loader overwrote.
    void plant_carry_over() {
        ram.set_word(kWorld + GameWorld::kCarryOverMode, 0x71);
        ram.set_word(kWorld + GameWorld::kCarryOverCount, 0x72);
        ram.set_word(kWorld + GameWorld::kCarryOverValues, 0x73);
    }
};

TEST_F(LevelBlock, ObjectsLoadInStreamOrderAndTheInstancerListIsRestored) {
    place_block({});
    // A sentinel in the instancer list: the loader changes the list while it runs and must put the
    // old value back.
    ram.set_word(level_words::kInstancerList, 0x80399990);
    // Objects come from the main pool in order, so the first is expected at the pool's current
    // position before the load and the second 0x60 later (class A's instance size).
    const uint32_t before = depth(), main_before = ram.word(HeapState::kMainCurrent);
    run(0);
    EXPECT_EQ(depth(), before);
    EXPECT_EQ(ram.word(level_words::kInstancerList), 0x80399990u);
    // The world word starts at zero in fresh RAM, so the two objects get instances 0 and 1 and the
    // next is 2.
    EXPECT_EQ(ram.word(kWorld + GameWorld::kNextInstance), 2u);
    // Both objects came from the main pool in order, the first at its old position.
    const uint32_t first = main_before, second = first + 0x60;
    EXPECT_EQ(ram.word(first + GameObject::kId), 10u);
    EXPECT_EQ(ram.word(first + 0x44), 1u);
    EXPECT_EQ(ram.word(second + GameObject::kId), 11u);
    EXPECT_EQ(ram.word(second + GameObject::kInstance), 1u);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(LevelBlock, TheHeaderCarryOverIsTakenOnlyWhenAsked) {
    struct Case {
        const char* what;
        uint32_t read_header;
        std::vector<uint32_t> values;
        uint32_t mode, count;
        bool new_values;
    };
    // Not read: every sentinel stays. Read with no values: mode 3 and count 0 are taken, but the
    // values word keeps its sentinel. Read with two values: the count is 2 and the values word
    // points to a new array holding 5 and 6.
    const Case cases[] = {
        {"not read", 0, {5, 6}, 0x71, 0x72, false},
        {"read, no values", 1, {}, 3, 0, false},
        {"read, two values", 1, {5, 6}, 3, 2, true},
    };
    // Each case resets RAM through SetUp and moves its block: ROM 0x51000, 0x52000, 0x53000.
    uint32_t at = 0;
    for (const Case& c : cases) {
        SetUp();
        place_block(c.values, 3, at += 0x1000);
        plant_carry_over();
        run(c.read_header);
        EXPECT_EQ(ram.word(kWorld + GameWorld::kCarryOverMode), c.mode) << c.what;
        EXPECT_EQ(ram.word(kWorld + GameWorld::kCarryOverCount), c.count) << c.what;
        const uint32_t values = ram.word(kWorld + GameWorld::kCarryOverValues);
        if (c.new_values) {
            EXPECT_EQ(ram.word(values), 5u) << c.what;
            EXPECT_EQ(ram.word(values + 4), 6u) << c.what;
        } else {
            EXPECT_EQ(values, 0x73u) << c.what;
        }
    }
}

// ---- Level start and level set-up ----

std::vector<std::string> calls;
// Registers are 64-bit; the game's addresses and words are their low 32 bits.
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
// Formats up to four 32-bit values into one log entry. snprintf cuts anything past 95 characters.
void note(const char* format, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    calls.emplace_back(text);
}
std::vector<std::string> world_messages;
// Logs the object's id together with the slot's second argument. The level-start test expects 4
// when an object joins the world and 5 when it leaves.
void message_slot(uint8_t* rdram, mivora_context* ctx) {
    world_messages.push_back(std::to_string(mivora::read_u32(rdram, r(ctx->r4) + GameObject::kId)) + " " +
                             std::to_string(r(ctx->r5)));
}
// Logs each set-up call by object id, so tests can check which objects were set up and in what
// order.
void set_up_slot(uint8_t* rdram, mivora_context* ctx) {
    note("set-up %d", mivora::read_u32(rdram, r(ctx->r4) + GameObject::kId));
}

} // namespace

// RECORD defines a replacement for the named game function that logs the formatted arguments;
// RECORD0 logs fixed text.
#define RECORD(name, format, ...) \
    QUORIX_TEST_FAKE void name(uint8_t* rdram, mivora_context* ctx) { (void)rdram; note(format, __VA_ARGS__); }
#define RECORD0(name, text) \
    QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) { calls.emplace_back(text); }

RECORD0(adjust_texture_table, "adjust textures")
RECORD0(reset_texture_table, "reset textures")
RECORD(func_80074A80, "rumble %X", r(ctx->r4))
RECORD0(func_800750A4, "hud level start")
RECORD(func_80099C40, "update pass %X %d %X %X", r(ctx->r4), r(ctx->r5), r(ctx->r6), r(ctx->r7))
RECORD(func_800922C4, "sky material %X %d", r(ctx->r4), r(ctx->r5))
RECORD(func_80052374, "level objects %X", r(ctx->r4))
// A world step records its time and, as the real step does, makes it the world's time.
QUORIX_TEST_FAKE void func_80099F18(uint8_t* rdram, mivora_context* ctx) {
    // r5 carries the float's bits, so the step is logged as hex of those bits. Writing the time
    // back means each later step builds on the previous one, as the 500-step test requires.
    note("step %X", r(ctx->r5));
    mivora::write_u32(rdram, r(ctx->r4) + GameWorld::kLastStepTime, r(ctx->r5));
}

namespace {

// A world-object class and the root class it derives from.
constexpr uint32_t kClassW = 0x80310200, kClassRoot = 0x80310300;
constexpr int32_t kClassIdW = 42;

class LevelStart : public LevelData {
protected:
    void SetUp() override {
        // The base setup runs first so that the registry and property descriptors exist before
        // class W is added.
        LevelData::SetUp();
        calls.clear();
        // A world object class: the game's own initialise-and-attach as constructor, the property
        // load slot, a recording set-up slot, room for the sky's slot word.
        // Every object class derives from class id 0; the world's tree-order walks rely on it.
        quorix_test::ClassBuilder(ram, kClassRoot).id(ObjectClass::kAnyObjectId);
        // Class W has a 0x240-byte instance and pairs the real constructor and load slot with
        // recording set-up and message slots.
        quorix_test::ClassBuilder(ram, kClassW).parent(kClassRoot).id(kClassIdW).instance_size(0x240)
            .slot(ObjectClass::kConstruct, func_80050868, 0x80050868)
            .slot(ObjectClass::kLoad, func_80087554, 0x80087554)
            .slot(ObjectClass::kSetUp, set_up_slot, 0x80700020)
            .slot(ObjectClass::kMessage, message_slot, 0x80700030);
        world_messages.clear();
        ram.set_word(class_registry::kTable + 4 * kClassIdW, kClassW);
        // Property 2 writes to the sky texture slot word, which is how object 161's chunk names a
        // sky slot.
        quorix_test::place_property_descriptor(ram, 2, 2, level_start::kSkyTextureSlot);
        // Fixed slot i matches id 1000 + i and animation slot i matches id 2000 + i, so object
        // 1002 belongs in fixed slot 2 and object 2001 in animation slot 1.
        for (uint32_t i = 0; i < level_start::kFixedSlotCount; i++) {
            ram.set_word(level_start::kFixedSlotIds + 4 * i, 1000 + i);
        }
        for (uint32_t i = 0; i < level_start::kAnimationSlotCount; i++) {
            ram.set_word(level_start::kAnimationSlotIds + 4 * i, 2000 + i);
        }
    }
    // A class W chunk with property 2 set to the sky slot; 0 unless given.
    static std::vector<uint8_t> world_object(uint32_t id, uint32_t sky_slot = 0) {
        return quorix_test::level_object_chunk(kClassIdW, id, quorix_test::PropertyChunk().word(2, sky_slot).bytes());
    }
    // A cartridge whose header lists the common block (level 0) at 0x1000 and level 5 at 0x3000.
    void place_levels(const std::vector<uint32_t>& common_ids, uint32_t rom_at, int32_t sky_slot = -1) {
        quorix_test::GameDataHeaderWriter header;
        header.texture_slots = {0x80112233, 0x80445566};
        header.levels = {{0, rom_at}, {5, rom_at + 0x2000}};
        quorix_test::CartridgeImage image;
        image.put_bytes(quorix_test::kGameDataHeaderRomOffset, header.bytes());
        auto block = quorix_test::level_block_header(static_cast<uint32_t>(common_ids.size()));
        for (uint32_t id : common_ids) {
            const auto o = world_object(id);
            block.insert(block.end(), o.begin(), o.end());
        }
        // Blocks sit at kGameDataRomOffset plus the header offset, which the loader reads at
        // kDataBase plus that offset.
        image.put_bytes(quorix_test::kGameDataRomOffset + rom_at, block);
        auto level = quorix_test::level_block_header(sky_slot >= 0 ? 2 : 1);
        for (const auto& o : {world_object(50), world_object(161, static_cast<uint32_t>(sky_slot))}) {
            level.insert(level.end(), o.begin(), o.end());
            if (sky_slot < 0) {
                break;
            }
        }
        image.put_bytes(quorix_test::kGameDataRomOffset + rom_at + 0x2000, level);
        load(image);
        // The tables are read at boot, before any world: their permanent blocks sit at the main
        // pool's base.
        Call(ram).run(func_800856AC);
        // func_8008AC50 returns a new world. The tests give it objects only through the calls that
        // follow.
        world = Call(ram).run(func_8008AC50).v0u();
    }
    // func_8008BE8C searches the world for an object with the given id and returns 0 if none is
    // found.
    uint32_t find(uint32_t id) { return Call(ram).args({world, id}).run(func_8008BE8C).v0u(); }
    uint32_t world = 0;
};

TEST_F(LevelStart, TheCommonBlockFillsTheTemplateSlotsAndTakesOutObject83) {
    place_levels({77, 83, 1002, 2001}, 0x1000);
    // Sentinels: instance numbering at 40 and segment 1's base at 0x1234. Both must be overwritten
    // by the level start.
    ram.set_word(world + GameWorld::kNextInstance, 40);
    ram.set_word(graphics::kSegment1Base, 0x1234);
    Call(ram).args({world}).run(func_80087FEC);
    EXPECT_EQ(static_cast<int32_t>(ram.word(world + GameWorld::kSkyIndex)), -1);
    EXPECT_EQ(ram.word(world + GameWorld::kLightRecord), 0x01000000u);
    EXPECT_EQ(ram.word(graphics::kSegment1Base), 0u);
    EXPECT_EQ(ram.word(graphics::kSegment1BytesUsed), 24u);
    // Numbering restarts at 0 for the four loaded objects, which leaves 4; object 77, loaded
    // first, has instance 0.
    EXPECT_EQ(ram.word(world + GameWorld::kNextInstance), 4u);  // numbering restarted
    const uint32_t kept = find(77);
    ASSERT_NE(kept, 0u);
    EXPECT_EQ(ram.word(kept + GameObject::kInstance), 0u);
    EXPECT_EQ(find(83), 0u);
    EXPECT_EQ(find(1002), 0u);  // held as templates, out of the world
    EXPECT_EQ(find(2001), 0u);
    // Fixed slot 2 holds the template with id 1000 + 2. Fixed slot 0 stays empty because no object
    // 1000 was loaded.
    const uint32_t fixed = ram.word(world + GameWorld::kFixedObjects + 4 * 2);
    ASSERT_NE(fixed, 0u);
    EXPECT_EQ(ram.word(fixed + GameObject::kId), 1002u);
    EXPECT_EQ(ram.word(world + GameWorld::kFixedObjects), 0u);
    EXPECT_EQ(ram.word(ram.word(world + GameWorld::kAnimationObjects + 4) + GameObject::kId), 2001u);
    // Only object 77 is left in the world's object list.
    EXPECT_EQ(ram.word(world + GameWorld::kObjects + ListRecord::kCount), 1u);
    // The templates' removal from the world calls their +0x24 slot first.
    EXPECT_EQ(calls, (std::vector<std::string>{"adjust textures", "set-up 1002", "set-up 2001", "rumble 800AB9C8"}));
    // Each object joined the world from its constructor (before the loader gave it its id); 83
    // and the two templates left it.
    EXPECT_EQ(world_messages, (std::vector<std::string>{"0 4", "0 4", "0 4", "0 4", "83 5", "1002 5", "2001 5"}));
}

TEST_F(LevelStart, ACommonBlockWithoutObject83StillStartsTheLevel) {
    // A fresh ROM offset keeps cached reads from the previous test out of this one.
    place_levels({77, 1000}, 0x5000);
    Call(ram).args({world}).run(func_80087FEC);
    EXPECT_NE(find(77), 0u);
    // Object 1000 fills fixed slot 0.
    EXPECT_EQ(ram.word(ram.word(world + GameWorld::kFixedObjects) + GameObject::kId), 1000u);
    EXPECT_EQ(calls.back(), "rumble 800AB9C8");
}

TEST_F(LevelStart, SetUpRunsEverySetUpSlotAndPicksTheSkyInsideTheTable) {
    struct Case {
        const char* what;
        int32_t sky_slot;  // -1: no sky object
        int32_t expected_index;
        bool builds_material;
    };
    // The header has two texture slots. Slot 1 is inside the table, so the sky index is 1 and a
    // material is built; slot 2 is past the end and gives -1, as does having no object 161.
    const Case cases[] = {
        {"no object 161", -1, -1, false},
        {"slot 1 of 2", 1, 1, true},
        {"slot 2 of 2 is past the table", 2, -1, false},
    };
    // Blocks land at 0xC000, 0x10000 and 0x14000, one fresh place per case.
    uint32_t at = 0x8000;
    for (const Case& c : cases) {
        SetUp();
        place_levels({77}, at += 0x4000, c.sky_slot);
        Call(ram).args({world}).run(func_80087FEC);
        // The level's block is found through the level table, then loaded with its header
        // carry-over.
        const uint32_t level = Call(ram).args({5}).run(func_80087F58).v0u();
        Call(ram).args({world, level, 1}).run(func_800882B8);
        // The log is cleared so that only calls made by func_80088150 are compared.
        calls.clear();
        Call(ram).args({world}).run(func_80088150);
        EXPECT_EQ(static_cast<int32_t>(ram.word(world + GameWorld::kSkyIndex)), c.expected_index) << c.what;
        // Both update passes get the world, 0, the root-bodies array and 0.
        const uint32_t bodies = ram.word(world + GameWorld::kRootBodies + ListRecord::kArray);
        const std::string pass = "update pass " + hex(world) + " 0 " + hex(bodies) + " 0";
        // Expected order: the HUD start, a pass, set-up by each object in tree order (common
        // object 77, then the level's), the sky material, a second pass, the level objects, then
        // the texture reset.
        std::vector<std::string> expected{"hud level start", pass, "set-up 77", "set-up 50"};
        if (c.sky_slot >= 0) {
            expected.push_back("set-up 161");
        }
        if (c.builds_material) {
            // Texture entries are 16 bytes, so slot 1's entry is the table address plus 16.
            expected.push_back("sky material " + hex(ram.word(texture_words::kLevelTable) + 16) + " 0");
        }
        expected.insert(expected.end(), {pass, "level objects " + hex(world), "reset textures"});
        EXPECT_EQ(calls, expected) << c.what;
        // Buffer B must be allocated, and A must lie at least 24 bytes beyond it.
        const uint32_t a = ram.word(world + GameWorld::kLevelBufferA), b = ram.word(world + GameWorld::kLevelBufferB);
        EXPECT_NE(b, 0u) << c.what;
        EXPECT_GE(a, b + 24) << c.what;
    }
}

TEST_F(LevelStart, PreSimulationSteps500TimesThenSetsTheClock) {
    world = Call(ram).run(func_8008AC50).v0u();
    // 500 steps of 0.25 from 2.0: the first step is 2.25 and the last 2.0 + 500 × 0.25 = 127.0,
    // which then becomes the frame clock's game time.
    ram.set_f32(level_start::kPreSimulationStep, 0.25f);
    ram.set_f32(world + GameWorld::kLastStepTime, 2.0f);
    Call(ram).args({world}).run(func_8008BCE8);
    ASSERT_EQ(calls.size(), 500u);
    EXPECT_EQ(calls.front(), "step " + hex(std::bit_cast<uint32_t>(2.25f)));
    EXPECT_EQ(calls.back(), "step " + hex(std::bit_cast<uint32_t>(127.0f)));
    EXPECT_EQ(ram.f32(FrameClock::kAddress + FrameClock::kGameTime), 127.0f);
}

// ---- Block instancers ----

std::vector<std::string> placements;
// A copy slot that carries over only the id, so that copies can be told apart by the object they
// came from.
void copy_with_id(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t copy = r(ctx->r4), source = r(ctx->r5);
    mivora::write_u32(rdram, copy + GameObject::kId, mivora::read_u32(rdram, source + GameObject::kId));
}

} // namespace

QUORIX_TEST_FAKE void obj_rotate_matrix(uint8_t* rdram, mivora_context* ctx) {
    placements.push_back("rotate " + std::to_string(mivora::read_u32(rdram, r(ctx->r4) + GameObject::kId)));
}
QUORIX_TEST_FAKE void obj_translate(uint8_t* rdram, mivora_context* ctx) {
    // Logs the object's id and the first float at r5 truncated to an integer, which is the
    // instancer's x offset in these tests.
    placements.push_back("translate " + std::to_string(mivora::read_u32(rdram, r(ctx->r4) + GameObject::kId)) + " by " +
                         std::to_string(static_cast<int>(mivora::read_f32(rdram, r(ctx->r5)))));
}

namespace {

constexpr uint32_t kClassI = 0x80310400;
constexpr int32_t kClassIdI = 43;

// Instancers load blocks named by level-table entries into the world and place copies of them.
class Instancers : public LevelStart {
protected:
    void SetUp() override {
        LevelStart::SetUp();
        placements.clear();
        // Class W objects are marked as placed by pose and are given the id-copying slot, so that
        // copies made for instances keep recognisable ids.
        ram.set_word(kClassW + ObjectClass::kFlags, ObjectClass::kFlagPlacedByPose);
        ram.set_word(kClassW + ObjectClass::kCopy, quorix_test::place_function(0x80700040, copy_with_id));
        quorix_test::ClassBuilder(ram, kClassI).parent(kClassRoot).id(kClassIdI).instance_size(0x60)
            .slot(ObjectClass::kConstruct, 0x80050868).slot(ObjectClass::kLoad, func_80088524, 0x80088524)
            .slot(ObjectClass::kMessage, 0x80700030);
        ram.set_word(class_registry::kTable + 4 * kClassIdI, kClassI);
    }
    // level_index picks a level-table entry. A relabel of -1 leaves copies alone; otherwise the
    // copy whose id equals relabel takes the instancer's id and properties.
    struct Spec {
        uint32_t id, level_index;
        float x;
        int32_t instances, relabel;
        uint32_t property = 0;
    };
    static std::vector<uint8_t> instancer(const Spec& s) {
        quorix_test::BigEndianRecord record;
        // The record is the level index, the x offset, five zero floats, the instance count and
        // the relabel id; property 2 follows it.
        record.u32(s.level_index).f32(s.x).f32(0).f32(0).f32(0).f32(0).f32(0).s32(s.instances).s32(s.relabel);
        auto bytes = record.bytes();
        const auto properties = quorix_test::PropertyChunk().word(2, s.property).bytes();
        bytes.insert(bytes.end(), properties.begin(), properties.end());
        return quorix_test::level_object_chunk(kClassIdI, s.id, bytes);
    }
    // Level-table entry 0 is a block of objects 300 and 301; entry 1 a block of object 310;
    // entry 2 the block of the instancers.
    void load_instancers(const std::vector<Spec>& specs, uint32_t rom_at) {
        quorix_test::GameDataHeaderWriter header;
        // The header lists entries 0 to 2 with ids 9, 10 and 5 at rom_at, rom_at + 0x1000 and
        // rom_at + 0x2000.
        header.levels = {{9, rom_at}, {10, rom_at + 0x1000}, {5, rom_at + 0x2000}};
        quorix_test::CartridgeImage image;
        image.put_bytes(quorix_test::kGameDataHeaderRomOffset, header.bytes());
        auto sub = quorix_test::level_block_header(2);
        for (const auto& o : {world_object(300), world_object(301)}) {
            sub.insert(sub.end(), o.begin(), o.end());
        }
        image.put_bytes(quorix_test::kGameDataRomOffset + rom_at, sub);
        auto other = quorix_test::level_block_header(1);
        const auto o = world_object(310);
        other.insert(other.end(), o.begin(), o.end());
        image.put_bytes(quorix_test::kGameDataRomOffset + rom_at + 0x1000, other);
        auto main = quorix_test::level_block_header(static_cast<uint32_t>(specs.size()));
        for (const Spec& spec : specs) {
            const auto i = instancer(spec);
            main.insert(main.end(), i.begin(), i.end());
        }
        image.put_bytes(quorix_test::kGameDataRomOffset + rom_at + 0x2000, main);
        load(image);
        Call(ram).run(func_800856AC);
        world = Call(ram).run(func_8008AC50).v0u();
        const uint32_t before = depth();
        // 0xB00B0460 is kDataBase, so this reads the instancers' own block without taking its
        // carry-over.
        Call(ram).args({world, 0xB00B0460 + rom_at + 0x2000, 0}).run(func_800882B8);
        EXPECT_EQ(depth(), before);
        // The instancer list is expected to be 0 once the block has loaded.
        EXPECT_EQ(ram.word(level_words::kInstancerList), 0u);
    }
    // Ids of the world's root objects, in list order.
    std::vector<std::string> roots() {
        std::vector<std::string> out;
        const uint32_t array = ram.word(world + GameWorld::kRootObjects + ListRecord::kArray);
        for (uint32_t i = 0; i < ram.word(world + GameWorld::kRootObjects + ListRecord::kCount); i++) {
            out.push_back(std::to_string(ram.word(ram.word(array + 4 * i) + GameObject::kId)));
        }
        return out;
    }
    uint32_t root(uint32_t i) {
        return ram.word(ram.word(world + GameWorld::kRootObjects + ListRecord::kArray) + 4 * i);
    }
};

TEST_F(Instancers, AProviderHoldsEveryCopyAndALaterInstancerPlacesTheNext) {
    // 600 provides three instances of entry 0 at x = 10. 601 asks for none of its own, takes the
    // next copy placed at x = 20, and relabels its copy of 301.
    load_instancers({{600, 0, 10, 3, -1}, {601, 0, 20, 0, 301, 77}}, 0x20000);
    // 600 loads the originals 300 and 301; after 601 come its placed copies: 300, and 301 now
    // carrying the id 601.
    EXPECT_EQ(roots(), (std::vector<std::string>{"600", "300", "301", "601", "300", "601"}));
    const uint32_t provider = root(0);
    EXPECT_EQ(ram.word(provider + BlockInstancer::kInstances), 3u);
    EXPECT_EQ(ram.word(provider + BlockInstancer::kPerInstance), 2u);
    // 3 instances × 2 objects each = 6 held. 601 used entries 2 and 3, so placing resumes at 4.
    EXPECT_EQ(ram.word(provider + BlockInstancer::kNextToPlace), 4u);
    // Six objects held: the originals first, then two copies of each.
    const uint32_t array = ram.word(provider + BlockInstancer::kObjects);
    for (uint32_t i = 0; i < 6; i++) {
        // Even entries are copies of 300. Entry 3 is the relabelled copy, now 601; the others are
        // 301.
        EXPECT_EQ(ram.word(ram.word(array + 4 * i) + GameObject::kId), i % 2 == 0 ? 300u : (i == 3 ? 601u : 301u)) << i;
    }
    EXPECT_EQ(ram.word(array + 4 * 2), root(4));
    // The relabelled copy took the second instancer's id and its properties.
    EXPECT_EQ(ram.word(root(5) + level_start::kSkyTextureSlot), 77u);
    EXPECT_EQ(ram.word(root(4) + level_start::kSkyTextureSlot), 0u);
    // The originals are moved by the provider's x of 10, the copies by 601's x of 20, each rotated
    // before it is translated.
    EXPECT_EQ(placements, (std::vector<std::string>{"rotate 300", "translate 300 by 10", "rotate 301", "translate 301 by 10",
                                                    "rotate 300", "translate 300 by 20", "rotate 301", "translate 301 by 20"}));
}

TEST_F(Instancers, WithoutAProviderOrCopiesLeftNothingIsPlaced) {
    // The block of entry 1 has no provider; the provider of entry 0 holds one instance only.
    load_instancers({{600, 1, 5, 0, -1}, {601, 0, 10, 1, -1}, {602, 0, 20, 0, -1}, {603, 0, 30, 0, 300}}, 0x30000);
    // 600 names entry 1 and gets no objects. 601 loads the originals, and its one instance is used
    // up by them, so 602 and 603 find no copies and only 300 and 301 are placed.
    EXPECT_EQ(roots(), (std::vector<std::string>{"600", "601", "300", "301", "602", "603"}));
    // 1 instance × 2 objects: the next-to-place index is already at the end.
    EXPECT_EQ(ram.word(root(1) + BlockInstancer::kNextToPlace), 2u);
    EXPECT_EQ(placements.size(), 4u);
}

} // namespace

// ---- Collision mesh readers ----

namespace {

// The stream base is odd on purpose; stream() writes the data one byte later, at the next even
// address.
constexpr uint32_t kMesh = 0x80340000, kStream = 0x80341001, kOut = 0x80342000;

class MeshReaders : public LevelData {
protected:
    void SetUp() override {
        LevelData::SetUp();
        // Four vertices: a unit right triangle in the z = 2 plane and one above.
        const uint32_t vertices = 0x80343000;
        // Vertices 0 to 2 form a unit right triangle at z = 2, and vertex 3 sits above vertex 0 at
        // z = 5.
        const float v[] = {0, 0, 2, 1, 0, 2, 0, 1, 2, 0, 0, 5};
        for (uint32_t i = 0; i < 12; i++) {
            ram.set_f32(vertices + 4 * i, v[i]);
        }
        ram.set_word(kMesh + CollisionMesh::kVertexCount, 4);
        ram.set_word(kMesh + CollisionMesh::kVertices, vertices);
    }
    // The halves are written big-endian at kStream + 1 while the cursor points at kStream, so the
    // reader must round up to an even address before reading.
    void stream(std::initializer_list<uint16_t> halves) {
        quorix_test::BigEndianRecord record;
        for (uint16_t h : halves) {
            record.u16(h);
        }
        ram.set_bytes(kStream + 1, record.bytes());  // read from the next even position
        ram.set_word(kCursor, kStream);
    }
};

TEST_F(MeshReaders, FacesTakeTheirPlaneAndLinkTheirEdgesInStreamOrder) {
    // Two faces, three edge records: face 0 (0, 1, 2) with none, face 1 (0, 3, 1) with three.
    stream({2, 3, 0, 1, 2, 0, 0, 3, 1, 3, 10, 11, 12, 20, 21, 22, 30, 31, 32});
    Call(ram).args({kCursor, kMesh}).run(func_80085E90);
    EXPECT_EQ(ram.word(kCursor), kStream + 1 + 38);
    const uint32_t faces = ram.word(kMesh + CollisionMesh::kFaces), edges = ram.word(kMesh + CollisionMesh::kEdges);
    EXPECT_EQ(ram.word(kMesh + CollisionMesh::kFaceCount), 2u);
    EXPECT_EQ(ram.word(kMesh + CollisionMesh::kEdgeCount), 3u);
    EXPECT_EQ(ram.f32(faces + CollisionFace::kNormal + 8), 1.0f);  // (1,0,0) x (0,1,0)
    // Offset is the normal dotted with vertex 0: (0, 0, 1)·(0, 0, 2) = 2.
    EXPECT_EQ(ram.f32(faces + CollisionFace::kOffset), 2.0f);
    EXPECT_EQ(ram.word(faces + CollisionFace::kFirstEdge), 0u);
    const uint32_t second = faces + CollisionFace::kSize;
    EXPECT_EQ(ram.f32(second + CollisionFace::kNormal + 4), 1.0f);  // (0,0,3) x (1,0,0) = (0,3,0)
    // (0, 1, 0)·(0, 0, 0) = 0. The cross product (0, 3, 0) is scaled to unit length.
    EXPECT_EQ(ram.f32(second + CollisionFace::kOffset), 0.0f);
    EXPECT_EQ(ram.half(second + CollisionFace::kFirstPoint), 0u);
    EXPECT_EQ(ram.half(second + CollisionFace::kMarks), 0u);
    // Face 1's edges start at the edge array; face 0 has none, so its first-edge word is 0.
    EXPECT_EQ(ram.word(second + CollisionFace::kFirstEdge), edges);
    // Each record's three halves become the first vertex, the second vertex and the other face.
    // The owning face is set to 1, and the edges are chained in stream order with 0 ending the
    // chain.
    for (uint32_t e = 0; e < 3; e++) {
        const uint32_t edge = edges + CollisionEdge::kSize * e;
        EXPECT_EQ(ram.half(edge + CollisionEdge::kFirstVertex), 10u * (e + 1)) << e;
        EXPECT_EQ(ram.half(edge + CollisionEdge::kSecondVertex), 10u * (e + 1) + 1) << e;
        EXPECT_EQ(ram.half(edge + CollisionEdge::kFace), 1u) << e;
        EXPECT_EQ(ram.half(edge + CollisionEdge::kOtherFace), 10u * (e + 1) + 2) << e;
        EXPECT_EQ(ram.word(edge + CollisionEdge::kNext), e < 2 ? edge + CollisionEdge::kSize : 0u) << e;
    }
}

TEST_F(MeshReaders, TreeNodesResolveFacesAndChildren) {
    const uint32_t faces = 0x80344000;
    ram.set_word(kMesh + CollisionMesh::kFaces, faces);
    // 3 and 7 go to the first two outputs, and three node records of face, back and front follow.
    // 0xFFFF as a face becomes kNoFace, and as a child it becomes 0.
    stream({3, 7, 1, 1, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF});
    Call(ram).args({kCursor, kMesh, kOut, kOut + 4, kOut + 8}).run(func_800861A8);
    EXPECT_EQ(ram.word(kOut), 3u);
    EXPECT_EQ(ram.word(kOut + 4), 7u);
    const uint32_t nodes = ram.word(kOut + 8);
    // Node 0's face 1 resolves to the second face entry. Its children 1 and 2 resolve to the node
    // records that follow it.
    EXPECT_EQ(ram.word(nodes + CollisionNode::kPlane), faces + CollisionFace::kSize);
    EXPECT_EQ(ram.word(nodes + CollisionNode::kBack), nodes + CollisionNode::kSize);
    EXPECT_EQ(ram.word(nodes + CollisionNode::kFront), nodes + 2 * CollisionNode::kSize);
    EXPECT_EQ(ram.word(nodes + CollisionNode::kSize + CollisionNode::kPlane), collision_data::kNoFace);
    EXPECT_EQ(ram.word(nodes + CollisionNode::kSize + CollisionNode::kBack), 0u);
    EXPECT_EQ(ram.word(nodes + 2 * CollisionNode::kSize + CollisionNode::kPlane), faces);
    // No nodes: the node word is 0.
    stream({0, 0});
    // A sentinel shows that an empty tree writes 0 rather than leaving the word alone.
    ram.set_word(kOut + 8, 0x55);
    Call(ram).args({kCursor, kMesh, kOut, kOut + 4, kOut + 8}).run(func_800861A8);
    EXPECT_EQ(ram.word(kOut + 8), 0u);
}

} // namespace

// ---- Model-object records ----

namespace {

std::vector<std::string> model_calls;
constexpr uint32_t kStorage = 0x80345000;
// Stores the world and parent arguments in the object, as an attaching constructor would.
void attach_constructor(uint8_t* rdram, mivora_context* ctx) {
    mivora::write_u32(rdram, r(ctx->r4) + GameObject::kWorld, r(ctx->r5));
    mivora::write_u32(rdram, r(ctx->r4) + GameObject::kParent, r(ctx->r6));
}
// Logs the second argument, the first unpacked model byte and the fourth argument. It then writes
// a marker into the first draw entry so that a test can see the entry array survived.
void model_load(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t object = r(ctx->r4);
    model_calls.push_back("model " + std::to_string(r(ctx->r5)) + " " + std::to_string(mivora::read_u8(rdram, r(ctx->r6))) +
                          " " + std::to_string(static_cast<int32_t>(ctx->r7)));
    mivora::write_u32(rdram, object + GameObject::kDrawEntryCount, 1);
    mivora::write_u32(rdram, mivora::read_u32(rdram, object + GameObject::kDrawEntries) + 36, 0xD00D);
}
void placement_hook(uint8_t* rdram, mivora_context* ctx) {
    model_calls.push_back("placed " + std::to_string(mivora::read_u32(rdram, r(ctx->r4) + GameObject::kId)));
}

} // namespace

// The mesh copy records itself and copies the header (the real one also copies the arrays).
QUORIX_TEST_FAKE void func_80046AAC(uint8_t* rdram, mivora_context* ctx) {
    model_calls.push_back("own mesh copy " + hex(r(ctx->r4)));
    for (uint32_t k = 0; k < 24; k += 4) {
        mivora::write_u32(rdram, r(ctx->r4) + k, mivora::read_u32(rdram, r(ctx->r5) + k));
    }
}
// Every model's vertex storage is the same fixed block, so tests can read node data at kStorage.
QUORIX_TEST_FAKE void alloc_vertex_data_storage(uint8_t*, mivora_context* ctx) { ctx->r2 = kStorage; }

namespace {

constexpr uint32_t kClassM = 0x80310500;
constexpr int32_t kClassIdM = 44;

class ModelRecords : public LevelData {
protected:
    void SetUp() override {
        LevelData::SetUp();
        model_calls.clear();
        quorix_test::ClassBuilder(ram, kClassM).id(kClassIdM).instance_size(0x240)
            .slot(ObjectClass::kConstruct, attach_constructor, 0x80700050)
            .slot(ObjectClass::kLoad, func_800875E8, 0x800875E8)
            .slot(ObjectClass::kModelLoad, model_load, 0x80700060)
            .slot(ObjectClass::kPlacementHook, placement_hook, 0x80700070);
        ram.set_word(class_registry::kTable + 4 * kClassIdM, kClassM);
        // The LZ decoder reads its parameters from this table, so it must be in place before any
        // model is unpacked.
        quorix_test::LzScheme{}.place(ram, LzParams::kTable);
        world = Call(ram).run(func_8008AC50).v0u();
    }
    // A record: children, pose, no properties, flag byte, model, no submodel parameters, then
    // the optional bounds and collision chunk.
    static std::vector<uint8_t> record(uint32_t children, bool bounds, bool collision,
                                       const quorix_test::PropertyChunk& properties = quorix_test::PropertyChunk(),
                                       int32_t class_id = kClassIdM) {
        // Child count, then position (1, 2, 3) and zero rotation; the test reads y = 2 back from
        // the object.
        quorix_test::BigEndianRecord r;
        r.u32(children).f32(1).f32(2).f32(3).f32(0).f32(0).f32(0);
        auto bytes = r.bytes();
        const auto props = properties.bytes();
        bytes.insert(bytes.end(), props.begin(), props.end());
        const std::vector<uint8_t> model{9, 8, 7, 6, 5};
        const auto packed = quorix_test::lz_encode(model, quorix_test::LzScheme{});
        quorix_test::BigEndianRecord m;
        // The model header is 0x1AB and 3, then the unpacked and packed sizes. 0x1AB's low byte,
        // 0xAB, ends up in the top byte of the object's flags, and 3 and the size 5 reach the
        // model slot.
        m.u16(0x1AB).u16(3).u32(static_cast<uint32_t>(model.size())).u32(static_cast<uint32_t>(packed.size()));
        auto mb = m.bytes();
        mb.insert(mb.end(), packed.begin(), packed.end());
        bytes.insert(bytes.end(), mb.begin(), mb.end());
        // Pads with zero bytes up to the next multiple of the given alignment.
        auto pad = [&](size_t to) { while (bytes.size() % to != 0) bytes.push_back(0); };
        pad(2);
        bytes.insert(bytes.end(), {0, 0});  // no submodel parameters
        pad(4);
        if (bounds) {
            quorix_test::BigEndianRecord b;
            // The bounds record; the test finds its last float, 4, at +0x120 and its first float,
            // 1, at +0x124.
            b.u32(15).u32(0).f32(1).f32(2).f32(3).f32(4);
            const auto bb = b.bytes();
            bytes.insert(bytes.end(), bb.begin(), bb.end());
        }
        quorix_test::BigEndianRecord c;
        if (collision) {
            // Three vertices, one face, one tree node, its node data and a radius of 7.5.
            c.u16(0).u16(1).u32(3).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0);
            c.u16(1).u16(0).u16(0).u16(1).u16(2).u16(0);      // one face, no edges
            c.u16(1).u16(0).u16(0).u16(0xFFFF).u16(0xFFFF);   // one node
            c.u16(0xBEEF);                                      // node data
            c.f32(7.5f);                                        // already at a multiple of 4
        }
        // The chunk is appended even when it is empty, so every record ends with one.
        const auto chunk = quorix_test::chunk(0x434F4C4C, c.bytes());
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return quorix_test::level_object_chunk(static_cast<uint32_t>(class_id), 0, bytes);
    }
    // All chunks share one ROM run, and the cursor starts at the first. Child records are read
    // from the chunks that follow their parent.
    uint32_t load(const std::vector<std::vector<uint8_t>>& chunks, uint32_t rom) {
        quorix_test::CartridgeImage image;
        std::vector<uint8_t> all;
        for (const auto& c : chunks) {
            all.insert(all.end(), c.begin(), c.end());
        }
        image.put_bytes(rom, all);
        LevelData::load(image);
        ram.set_word(kCursor, 0xB0000000 + rom);
        return Call(ram).args({kCursor, world, 0}).run(func_80087418).v0u();
    }
    uint32_t world = 0;
};

TEST_F(ModelRecords, ARecordBuildsItsModelMeshAndChildrenDepthFirst) {
    const uint32_t before = depth();
    // The first record names two children, which are the next two records.
    const uint32_t object = load({record(2, true, true), record(0, false, false), record(0, false, false)}, 0x60000);
    EXPECT_EQ(depth(), before);
    EXPECT_EQ(ram.f32(object + GameObject::kLocalPosition + 4), 2.0f);
    EXPECT_EQ(ram.word(object + GameObject::kFlags) >> 24, 0xABu);
    EXPECT_EQ(ram.word(ram.word(object + GameObject::kDrawEntries) + 36), 0xD00Du);  // kept in the main pool
    EXPECT_EQ(ram.f32(object + 0x120), 4.0f);
    EXPECT_EQ(ram.f32(object + 0x124), 1.0f);
    EXPECT_EQ(ram.word(object + ObjectRecord::kMesh + CollisionMesh::kVertexCount), 3u);
    EXPECT_EQ(ram.word(object + ObjectRecord::kMesh + CollisionMesh::kFaceCount), 1u);
    EXPECT_EQ(ram.word(object + PhysicsBody::kNodeCount), 1u);
    // The node names face 0 of the working mesh.
    EXPECT_EQ(ram.word(ram.word(object + PhysicsBody::kGeometryNodes)), ram.word(object + PhysicsBody::kFaces));
    // The node data goes into the storage block returned by the allocation fake.
    EXPECT_EQ(ram.half(ram.word(kStorage + ModelStorage::kNodeData)), 0xBEEFu);
    // The one radius in the chunk fills both the sphere and the bounding radius.
    EXPECT_EQ(ram.f32(object + PhysicsBody::kSphereRadius), 7.5f);
    EXPECT_EQ(ram.f32(object + PhysicsBody::kBoundingRadius), 7.5f);
    // The object has its own copy of the mesh, so the shared-mesh flag stays clear.
    EXPECT_EQ(ram.word(object + GameObject::kFlags) & ObjectRecord::kFlagSharedMesh, 0u);
    // Two children under it, numbered after it, each with its own model.
    EXPECT_EQ(ram.word(world + GameWorld::kNextInstance), 3u);
    // The parent copies its mesh after its model is built and before placement. Each child then
    // runs its own model and placement, depth first.
    EXPECT_EQ(model_calls, (std::vector<std::string>{"model 5 9 3", "own mesh copy " + hex(object + PhysicsBody::kVertexCount),
                                                     "placed 0", "model 5 9 3", "placed 0", "model 5 9 3", "placed 0"}));
}

// The rolling creature's load: no home marker (-1 at +0x3A8) until the record's properties name
// one, then the common load of model objects with its arguments unchanged (the model built, the
// record's place taken).
TEST_F(ModelRecords, TheRollingCreaturesLoadMarksNoHomeMarkerBeforeTheCommonLoad) {
    constexpr uint32_t kCreatureClass = 0x80310600;
    constexpr int32_t kCreatureClassId = 45;
    constexpr uint16_t kHomeMarkerProperty = 9;
    quorix_test::ClassBuilder(ram, kCreatureClass).id(kCreatureClassId).instance_size(0x400)
        .slot(ObjectClass::kConstruct, attach_constructor, 0x80700050)
        .slot(ObjectClass::kLoad, func_80037EF0, 0x80037EF0)
        .slot(ObjectClass::kModelLoad, model_load, 0x80700060)
        .slot(ObjectClass::kPlacementHook, placement_hook, 0x80700070);
    ram.set_word(class_registry::kTable + 4 * kCreatureClassId, kCreatureClass);
    // Property 9 is described with kind 2, writing to the home marker word.
    ram.set_words(PropertyDescriptor::kTable + PropertyDescriptor::kSize * kHomeMarkerProperty, {2, RollingCreature::kHomeMarkerId, 0});
    const struct {
        const char* what;
        quorix_test::PropertyChunk properties;
        int32_t marker;
    } cases[] = {
        {"no home marker named", quorix_test::PropertyChunk(), -1},
        {"a home marker named", quorix_test::PropertyChunk().word(kHomeMarkerProperty, 77), 77},
    };
    // The cases read from ROM 0x51000 and 0x52000.
    uint32_t rom = 0x50000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model_calls.clear();
        const uint32_t object = load({record(0, false, false, c.properties, kCreatureClassId)}, rom += 0x1000);
        EXPECT_EQ(static_cast<int32_t>(ram.word(object + RollingCreature::kHomeMarkerId)), c.marker);
        EXPECT_EQ(ram.f32(object + GameObject::kLocalPosition + 4), 2.0f);
        EXPECT_EQ(model_calls, (std::vector<std::string>{"model 5 9 3", "placed 0"}));
    }
}

TEST_F(ModelRecords, WithoutBoundsOrCollisionTheFieldsStayAsTheyWere) {
    ram.set_word(kCursor, 0);
    const uint32_t object = load({record(0, false, false)}, 0x70000);
    // The bounds fields, +0x120 to +0x12C, are read back and expected to be zero.
    for (uint32_t at = 0x120; at <= 0x12C; at += 4) {
        EXPECT_EQ(ram.word(object + at), 0u) << at;
    }
    // Every word from the mesh up to the geometry-node word is expected to stay zero, except the
    // two words at 0x170 and 0x174.
    for (uint32_t at = ObjectRecord::kMesh; at <= PhysicsBody::kGeometryNodes; at += 4) {
        if (at < 0x170 || at > 0x174) {
            EXPECT_EQ(ram.word(object + at), 0u) << std::hex << at;
        }
    }
    EXPECT_EQ(ram.word(object + PhysicsBody::kSphereRadius), 0u);
}

} // namespace
