// The placement of the functions the game reaches only through its data, on console-RAM
// fixtures: the rules over the start-up list, the class slots and the texture block handler table
// (one table of cases), the gate of the launcher and the game start built on them, the placement
// in the real function lookup at game start, and the texture block handlers bound by the blocks
// loaded through them, in either order, with a contradicting block ending the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mivora/overlays.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "quorix/generated.h"
#include "quorix_game/data.h"
#include "quorix_game/data_reached_functions.h"
#include "quorix_game/engine.h"
#include "quorix_game/function_tables.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/transform.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_graphics.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/own_process.h"
#include "quorix_test/whole_game_routines.h"
#include "tessaline/ultra.h"

namespace {

namespace qg = quorix::game;
using quorix_test::ConsoleRam;

// ---- The rules, with the test's own code and functions ----

// The game's code as these cases place it, and the functions of "this build" in it.
constexpr uint32_t kCodeStart = 0x80010000, kCodeEnd = 0x80090000;
bool in_test_code(uint32_t address) { return address >= kCodeStart && address < kCodeEnd; }
std::set<uint32_t> g_registered;
bool registered(uint32_t address) { return g_registered.contains(address); }

constexpr uint32_t kStartupList = qg::startup::kFunctionList, kRegistry = qg::class_registry::kTable;
constexpr uint32_t kHandlers = qg::texture_words::kHandlerTable;
// Two classes of the registry (ids 3 and 7) and a parent of the second that the registry does
// not name.
constexpr uint32_t kClassA = 0x800A0400, kClassB = 0x800A0500, kClassBase = 0x800A0600;
// The start-up list's known routines; a known setter of class B's own.
constexpr uint32_t kKnownStartup = 0x80020000, kKnownSetter = 0x80021000;
// The routines the fixture names where this build has none.
constexpr uint32_t kSetUp = 0x80030100, kPosition = 0x80030200, kRotation = 0x80030300, kVelocity = 0x80030400,
                   kAngular = 0x80030500, kBuilder = 0x80030600, kHandler0 = 0x80030700, kHandler1 = 0x80030800;
constexpr uint32_t kSetUpIndex = 4;

// Start-up words known but one (index 4); class A names every role's routine, class B its own
// position setter and, through its parent, the model builder again; the handler table two
// routines of its own.
void plant(ConsoleRam& ram) {
    g_registered.clear();
    for (uint32_t i = 0; i < qg::startup::kFunctionCount; i++) {
        const uint32_t known = kKnownStartup + 0x10 * i;
        g_registered.insert(known);
        ram.set_word(kStartupList + 4 * i, i == kSetUpIndex ? kSetUp : known);
    }
    g_registered.insert(kKnownSetter);
    ram.set_word(kRegistry + 4 * 3, kClassA);
    ram.set_word(kRegistry + 4 * 7, kClassB);
    namespace C = qg::ObjectClass;
    ram.set_words(kClassA + C::kSetPosition, {kPosition, kRotation, kVelocity, kAngular, kBuilder});
    ram.set_word(kClassB, kClassBase);
    ram.set_word(kClassB + C::kSetPosition, kKnownSetter);
    ram.set_word(kClassBase + C::kModelLoad, kBuilder);
    ram.set_words(kHandlers, {kHandler0, kHandler1});
}

struct Placed {
    std::string name;
    uint32_t address;
    std::string source;
    bool operator==(const Placed&) const = default;
};

std::vector<Placed> placed(const qg::DataReachedFunctions& found) {
    std::vector<Placed> out;
    for (const qg::DataReachedPlacement& p : found.placements) out.push_back({p.name, p.address, p.source});
    return out;
}

std::string refusal(const std::string& why) {
    return "This ROM's data names the game's routines in a way this build cannot follow: " + why +
           " Choose an unmodified US ROM of Quorix: Vantage on Hull.";
}

const std::vector<Placed> kEveryRole = {
    {"setup_si_mesg_queue", kSetUp, "start-up function 5 at 0x8009F080"},
    {"obj_setter_position", kPosition, "class slot +0x58"},
    {"obj_setter_rotation", kRotation, "class slot +0x5C"},
    {"obj_setter_velocity", kVelocity, "class slot +0x60"},
    {"obj_setter_angular_velocity", kAngular, "class slot +0x64"},
    {"build_model_gfx", kBuilder, "class slot +0x68"},
};

TEST(DataReachedFunctions, EachRuleFindsOneAddressOrRefusesNamingTheRoleAndTheAddresses) {
    struct Case {
        const char* what;
        std::function<void(ConsoleRam&)> change;
        std::vector<Placed> placements;
        std::array<uint32_t, 2> texture_words;
        std::string refusal;  // "" when the placement is made
    };
    const Case cases[] = {
        {"fresh addresses in every role", [](ConsoleRam&) {}, kEveryRole, {kHandler0, kHandler1}, ""},
        {"the texture words the other way round",
         [](ConsoleRam& ram) { ram.set_words(kHandlers, {kHandler1, kHandler0}); },
         kEveryRole,
         {kHandler1, kHandler0},
         ""},
        {"two unknown start-up words",
         [](ConsoleRam& ram) { ram.set_word(kStartupList + 4 * 7, 0x80012340); },
         {},
         {},
         refusal("the start-up list at 0x8009F070 names 2 routines this build does not have (0x80030100 in start-up function 5 "
                 "at 0x8009F080, 0x80012340 in start-up function 8 at 0x8009F08C), where only the controller set-up "
                 "(setup_si_mesg_queue) can be one, so none of them can be told to be it.")},
        {"no unknown start-up word",
         [](ConsoleRam& ram) { ram.set_word(kStartupList + 4 * kSetUpIndex, kKnownStartup); },
         {},
         {},
         refusal("every routine of the start-up list at 0x8009F070 is one this build has, so the controller set-up "
                 "(setup_si_mesg_queue) has no address.")},
        {"two different unknowns in slot +0x68",
         [](ConsoleRam& ram) { ram.set_word(kClassBase + qg::ObjectClass::kModelLoad, 0x80030610); },
         {},
         {},
         refusal("the classes' slot +0x68 names 2 routines this build does not have (0x80030600 in the class at 0x800A0400 "
                 "(class id 3), 0x80030610 in the class at 0x800A0600 (a parent of class id 7)), where only the model "
                 "builder (build_model_gfx) can be one, so none of them can be told to be it.")},
        {"one address claimed for +0x58 and +0x68",
         [](ConsoleRam& ram) {
             ram.set_word(kClassA + qg::ObjectClass::kModelLoad, kPosition);
             ram.set_word(kClassBase + qg::ObjectClass::kModelLoad, kPosition);
         },
         {},
         {},
         refusal("0x80030200 is named both as the position setter (obj_setter_position) (class slot +0x58) and as the model "
                 "builder (build_model_gfx) (class slot +0x68), which are two routines.")},
        {"a start-up word that is a class slot's routine too",
         [](ConsoleRam& ram) { ram.set_word(kStartupList + 4 * kSetUpIndex, kBuilder); },
         {},
         {},
         refusal("0x80030600 is named both as the controller set-up (setup_si_mesg_queue) (start-up function 5 at "
                 "0x8009F080) and as the model builder (build_model_gfx) (class slot +0x68), which are two routines.")},
        {"a class overriding a slot beside one unknown",
         [](ConsoleRam& ram) {
             // Class B keeps its own position setter; no class names a velocity setter this
             // build lacks (each has its own): that slot places nothing.
             ram.set_word(kClassA + qg::ObjectClass::kSetVelocity, kKnownSetter);
         },
         {kEveryRole[0], kEveryRole[1], kEveryRole[2], kEveryRole[4], kEveryRole[5]},
         {kHandler0, kHandler1},
         ""},
        {"an unaligned address",
         [](ConsoleRam& ram) { ram.set_word(kClassA + qg::ObjectClass::kSetRotation, kRotation + 2); },
         {},
         {},
         refusal("the rotation setter (obj_setter_rotation) would be at 0x80030302 (the class at 0x800A0400 (class id 3)), "
                 "which is not word aligned.")},
        {"both texture words the same",
         [](ConsoleRam& ram) { ram.set_words(kHandlers, {kHandler0, kHandler0}); },
         {},
         {},
         refusal("texture block handler 0 at 0x800AF4F0 and texture block handler 1 at 0x800AF4F4 both name 0x80030700, "
                 "but the plain copy and the decompression of texture pixels are two routines.")},
        {"a texture word that is a function of this build",
         [](ConsoleRam& ram) { ram.set_words(kHandlers, {kHandler0, kKnownSetter}); },
         {},
         {},
         refusal("texture block handler 1 at 0x800AF4F4 names 0x80021000, where a routine of this build starts, but only "
                 "the plain copy or the decompression of texture pixels (texture_handler_copy or "
                 "texture_handler_decompress) can be there.")},
        {"a texture word outside the game's code (the start-up check names it)",
         [](ConsoleRam& ram) { ram.set_words(kHandlers, {0x80123450, kHandler1}); },
         kEveryRole,
         {0, kHandler1},
         ""},
        {"a texture word that is the model builder's address",
         [](ConsoleRam& ram) { ram.set_words(kHandlers, {kBuilder, kHandler1}); },
         {},
         {},
         refusal("0x80030600 is named both as the model builder (build_model_gfx) (class slot +0x68) and as a texture block "
                 "handler (texture block handler 0 at 0x800AF4F0), which are two routines.")},
        {"a texture word that is the controller set-up's address",
         [](ConsoleRam& ram) { ram.set_words(kHandlers, {kHandler0, kSetUp}); },
         {},
         {},
         refusal("0x80030100 is named both as the controller set-up (setup_si_mesg_queue) (start-up function 5 at 0x8009F080) "
                 "and as a texture block handler (texture block handler 1 at 0x800AF4F4), which are two routines.")},
        {"one address claimed for +0x58 and +0x5C, claims side by side",
         [](ConsoleRam& ram) { ram.set_word(kClassA + qg::ObjectClass::kSetRotation, kPosition); },
         {},
         {},
         refusal("0x80030200 is named both as the position setter (obj_setter_position) (class slot +0x58) and as the "
                 "rotation setter (obj_setter_rotation) (class slot +0x5C), which are two routines.")},
        {"a texture word with bit 0 set",
         [](ConsoleRam& ram) { ram.set_words(kHandlers, {kHandler0, kHandler1 + 1}); },
         {},
         {},
         refusal("a texture block handler would be at 0x80030801 (texture block handler 1 at 0x800AF4F4), which is not word "
                 "aligned.")},
        {"an address with bit 0 set",
         [](ConsoleRam& ram) { ram.set_word(kClassA + qg::ObjectClass::kSetVelocity, kVelocity + 1); },
         {},
         {},
         refusal("the velocity setter (obj_setter_velocity) would be at 0x80030401 (the class at 0x800A0400 (class id 3)), "
                 "which is not word aligned.")},
        {"a texture word with bit 1 set",
         [](ConsoleRam& ram) { ram.set_words(kHandlers, {kHandler0 + 2, kHandler1}); },
         {},
         {},
         refusal("a texture block handler would be at 0x80030702 (texture block handler 0 at 0x800AF4F0), which is not word "
                 "aligned.")},
        {"two refusals: the first found is reported",
         [](ConsoleRam& ram) {
             ram.set_word(kStartupList + 4 * 7, 0x80012340);
             ram.set_word(kClassA + qg::ObjectClass::kSetRotation, kRotation + 2);
             ram.set_words(kHandlers, {kKnownSetter, kHandler1});
         },
         {},
         {},
         refusal("the start-up list at 0x8009F070 names 2 routines this build does not have (0x80030100 in start-up function 5 "
                 "at 0x8009F080, 0x80012340 in start-up function 8 at 0x8009F08C), where only the controller set-up "
                 "(setup_si_mesg_queue) can be one, so none of them can be told to be it.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleRam ram;
        plant(ram);
        c.change(ram);
        const qg::DataReachedFunctions found = qg::find_data_reached_functions(ram, registered, in_test_code);
        EXPECT_EQ(found.refusal, c.refusal);
        EXPECT_EQ(placed(found), c.placements);
        EXPECT_EQ(found.texture_words, c.texture_words);
        for (const Placed& p : c.placements) EXPECT_TRUE(found.places(p.address)) << p.name;
        EXPECT_FALSE(found.places(0));
        EXPECT_FALSE(found.places(kKnownSetter));
    }
}

// ---- The gate, against the build's own function table ----

constexpr uint32_t kFirstSequence = 0x800A6158, kSequenceSize = 0x20, kSequenceCallback = 0x0C, kSequenceCount = 17;

// A cartridge's data in console RAM whose tables name functions of this build, but for the ones
// the data set names where this build has none (whole_game_routines.h).
void plant_cartridge(ConsoleRam& ram) {
    namespace f = qg::function_address;
    namespace d = quorix_test::data_reached;
    const uint32_t startup[] = {f::func_80061300, f::func_80046B40, d::kControllerSetUp, f::func_80075040, f::func_8007A158,
                                f::func_8007F1D0, f::func_8008FA88, f::func_800856AC, f::func_8008FC14};
    for (uint32_t i = 0; i < qg::startup::kFunctionCount; i++) ram.set_word(kStartupList + 4 * i, startup[i]);
    for (uint32_t i = 0; i < kSequenceCount; i++) {
        ram.set_word(kFirstSequence + kSequenceSize * i + kSequenceCallback, f::func_8008FC14);
    }
    namespace C = qg::ObjectClass;
    ram.set_word(kRegistry + 4 * 3, kClassA);
    ram.set_words(kClassA + C::kSetPosition, {d::kPositionSetter, d::kRotationSetter, d::kVelocitySetter,
                                              d::kAngularVelocitySetter, d::kModelBuilder});
    ram.set_words(kHandlers, {d::kTextureDecompress, d::kTextureCopy});
}

class DataReachedGate : public ::testing::Test {
protected:
    void SetUp() override {
        mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
        plant_cartridge(ram);
    }
    // The function lookup as the game start leaves it before its initialisation hook: the code
    // sections' functions mapped.
    static void start_overlays() {
        mivora::overlays::init_overlays();
        load_overlays(mivora::kGameImageRomOffset, static_cast<int32_t>(qg::kGameImageStart), mivora::kGameImageRomSize);
    }
    ConsoleRam ram;
};

// The synthetic cartridge's addresses are none a build could have guessed: each lies in the game's
// code, word aligned, where no function of this build starts; the gate accepts them all.
TEST_F(DataReachedGate, TheSyntheticSetsAddressesAreFreshAndPass) {
    for (uint32_t address : quorix_test::data_reached::kAll) {
        EXPECT_TRUE(qg::in_game_code(address)) << std::hex << address;
        EXPECT_FALSE(qg::registered_function(address)) << std::hex << address;
        EXPECT_EQ(address & 3u, 0u) << std::hex << address;
    }
    EXPECT_EQ(qg::cartridge_data_problem(ram), "");
}

// The gate's text: a placement that finds no single answer refuses the cartridge, unless an entry
// lies outside the game's code, which says the cartridge is not this game's at all; a function
// the data names in a slot no rule places is missing.
TEST_F(DataReachedGate, TheGateNamesTheForeignEntryFirstThenTheRefusalThenMissingFunctions) {
    struct Case {
        const char* what;
        std::function<void(ConsoleRam&)> change;
        std::string starts;  // "" when the cartridge passes
    };
    const Case cases[] = {
        {"every role placed", [](ConsoleRam&) {}, ""},
        {"two candidates for the model builder",
         [](ConsoleRam& ram) {
             ram.set_word(kRegistry + 4 * 7, kClassB);
             ram.set_word(kClassB + qg::ObjectClass::kModelLoad, quorix_test::data_reached::kModelBuilder + 0x10);
         },
         "This ROM's data names the game's routines in a way this build cannot follow: the classes' slot +0x68 names 2"},
        {"an address outside the game's code beside two candidates",
         [](ConsoleRam& ram) {
             ram.set_word(kRegistry + 4 * 7, kClassB);
             ram.set_word(kClassB + qg::ObjectClass::kModelLoad, quorix_test::data_reached::kModelBuilder + 0x10);
             ram.set_word(kClassB + qg::ObjectClass::kUpdate, 0x00400000);
         },
         "This ROM's contents do not match the game this build is for: slot +0x34 of the class at 0x800A0500 (class id 7) "
         "holds 0x00400000, which is not an address of the game's code."},
        {"a texture word naming a routine of this build",
         [](ConsoleRam& ram) { ram.set_word(kHandlers, qg::function_address::func_8008FC14); },
         "This ROM's data names the game's routines in a way this build cannot follow: texture block handler 0 at "
         "0x800AF4F0 names 0x8008FC14, where a routine of this build starts"},
        {"a slot routine no rule places",
         [](ConsoleRam& ram) { ram.set_word(kClassA + qg::ObjectClass::kUpdate, quorix_test::data_reached::kModelBuilder + 0x20); },
         "The game's data calls 1 function this build does not have:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleRam fresh;
        plant_cartridge(fresh);
        c.change(fresh);
        const std::string problem = qg::cartridge_data_problem(fresh);
        if (c.starts.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_EQ(problem.rfind(c.starts, 0), 0u) << problem;
        }
    }
}

// ---- Game start: the function lookup ----

// The start places every function where the data names it (each logged once), the texture words
// wait for their blocks, and the start-up check then finds every entry; mods find a placed
// function among its code section's functions, as hooks and replacements look for them.
TEST_F(DataReachedGate, TheStartPlacesEveryFunctionInTheLookupAndTheCheckPasses) {
    quorix_test::run_in_own_process([&] {
        namespace d = quorix_test::data_reached;
        start_overlays();
        testing::internal::CaptureStderr();
        qg::place_data_reached_functions(ram);
        const std::string log = testing::internal::GetCapturedStderr();
        const std::pair<uint32_t, mivora_func_t*> expected[] = {
            {d::kControllerSetUp, setup_si_mesg_queue},   {d::kPositionSetter, obj_setter_position},
            {d::kRotationSetter, obj_setter_rotation},     {d::kVelocitySetter, obj_setter_velocity},
            {d::kAngularVelocitySetter, obj_setter_angular_velocity}, {d::kModelBuilder, build_model_gfx}};
        for (const auto& [address, function] : expected) {
            EXPECT_EQ(mivora::overlays::find_function(address), function) << std::hex << address;
            EXPECT_FALSE(qg::registered_function(address)) << "a placement is no registration";
            // The section queries the mod loader uses find it, with its room in the section.
            const auto sections = mivora::overlays::get_code_sections();
            for (uint16_t position = 0; position < sections.size(); position++) {
                const SectionTableEntry& s = sections[position];
                if (address < s.ram_addr || address - s.ram_addr >= s.size) continue;
                FuncEntry entry{};
                ASSERT_TRUE(mivora::overlays::get_func_entry_by_section_index_function_offset(position, address - s.ram_addr, entry));
                EXPECT_EQ(entry.func, function);
                EXPECT_GT(entry.rom_size, 0u);
                EXPECT_EQ(mivora::overlays::get_func_by_section_rom_function_vram(s.rom_addr, address), function);
            }
        }
        EXPECT_NE(log.find("[boot] bound build_model_gfx at 0x8005B210 (class slot +0x68)\n"), std::string::npos) << log;
        EXPECT_NE(log.find("[boot] bound setup_si_mesg_queue at 0x80012A40 (start-up function 3 at 0x8009F078)\n"), std::string::npos)
            << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6) << log;
        EXPECT_EQ(mivora::overlays::find_function(d::kTextureCopy), nullptr) << "a texture word waits for its first block";
        EXPECT_TRUE(qg::awaits_texture_block(d::kTextureCopy));
        EXPECT_TRUE(qg::awaits_texture_block(d::kTextureDecompress));
        qg::check_function_tables(ram);
    });
}

TEST_F(DataReachedGate, AStartWhoseDataFindsNoSingleAnswerEndsNamingTheRoleAndTheAddresses) {
    ram.set_word(kStartupList + 4 * 8, quorix_test::data_reached::kControllerSetUp + 0x40);
    quorix_test::run_in_own_process([&] {
        start_overlays();
        EXPECT_EXIT(qg::place_data_reached_functions(ram), ::testing::ExitedWithCode(1),
                    "the start-up list at 0x8009F070 names 2 routines this build does not have \\(0x80012A40 in start-up "
                    "function 3 at 0x8009F078, 0x80012A80 in start-up function 9 at 0x8009F090\\)");
    });
}

// ---- Texture block handlers bound by their blocks ----

constexpr uint32_t kAddressTable = 0x80420000;
constexpr uint32_t kTexturesRom = 0xC0000;

class TextureWords : public DataReachedGate {
protected:
    // The runtime's DMA and pools as the game start leaves them, the placement made.
    void start() {
        start_overlays();
        quorix_test::Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        osCreateMesgQueue(ram, static_cast<int32_t>(qg::boot::kDmaQueue), static_cast<int32_t>(qg::boot::kDmaQueueBuffer), 1);
        quorix_test::LzScheme{}.place(ram, qg::LzParams::kTable);
        qg::place_data_reached_functions(ram);
    }
    // A block at `offset` stored plain or compressed, through handler word `word`, named by
    // address-table entry `index`.
    void block(uint32_t index, uint32_t offset, uint8_t word, bool compressed, uint8_t seed) {
        quorix_test::TextureHeader h;
        h.width = h.height = 8;
        h.row_bytes = 16;
        h.pixel_bytes = 128;
        // Long runs of a byte: a compressed block comes out far shorter than its pixels.
        std::vector<uint8_t> pixels(128);
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(seed + (i / 64) * 3);
        const std::vector<uint8_t> stored = compressed ? quorix_test::lz_encode(pixels, quorix_test::LzScheme{}) : pixels;
        if (compressed) {
            ASSERT_NE(stored.size(), pixels.size());
        }
        image.put_bytes(kTexturesRom + offset, quorix_test::texture_block(h, word, 0, stored));
        ram.set_word(kAddressTable + 4 * index, 0xB0000000u + kTexturesRom + offset);
        expected[index] = pixels;
    }
    void load_rom() { mivora::set_rom_contents(std::vector<uint8_t>(image.bytes())); }
    // Loads entry `index`; the pixels it loaded.
    std::vector<uint8_t> load(uint32_t index) {
        const uint32_t record = quorix_test::Call(ram).args({kAddressTable + 4 * index}).run(load_texture).v0u();
        return ram.bytes(ram.word(record + qg::TextureRecord::kPixels), ram.word(record + qg::TextureRecord::kPixelBytes));
    }
    quorix_test::CartridgeImage image;
    std::vector<uint8_t> expected[4];
};

// Either order of the two words: each is bound at its first block, by the block, and the pixels of
// plain and compressed blocks come out whole; later blocks through the same words agree.
TEST_F(TextureWords, EachWordIsBoundByItsFirstBlockInEitherOrder) {
    namespace d = quorix_test::data_reached;
    for (const bool copy_first : {true, false}) {
        SCOPED_TRACE(copy_first ? "the plain copy in word 0" : "the decompression in word 0");
        quorix_test::run_in_own_process([&] {
            const uint32_t copy = d::kTextureCopy, decompress = d::kTextureDecompress;
            ram.set_words(kHandlers, copy_first ? std::initializer_list<uint32_t>{copy, decompress}
                                                : std::initializer_list<uint32_t>{decompress, copy});
            const uint8_t plain_word = copy_first ? 0 : 1, packed_word = copy_first ? 1 : 0;
            block(0, 0x000, packed_word, true, 0x10);
            block(1, 0x100, plain_word, false, 0x40);
            block(2, 0x200, packed_word, true, 0x70);
            block(3, 0x300, plain_word, false, 0xA0);
            load_rom();
            start();
            testing::internal::CaptureStderr();
            for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(load(i), expected[i]) << i;
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(mivora::overlays::find_function(copy), texture_handler_copy);
            EXPECT_EQ(mivora::overlays::find_function(decompress), texture_handler_decompress);
            EXPECT_FALSE(qg::awaits_texture_block(copy));
            EXPECT_FALSE(qg::awaits_texture_block(decompress));
            const std::string handler = "texture block handler " + std::to_string(packed_word);
            EXPECT_NE(log.find("[boot] bound texture_handler_decompress at 0x8008E2D0 (" + handler), std::string::npos) << log;
            EXPECT_NE(log.find("by the texture block at cartridge address 0xB00C0000)"), std::string::npos) << log;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << "each binding logged once:\n" << log;
        });
    }
}

// A later block through a bound word that contradicts its binding, or a first block that would
// give both words one routine, ends the run naming the texture and the word; its pixels are never
// loaded by the wrong routine.
TEST_F(TextureWords, AContradictingBlockEndsTheRunNamingTheTextureAndTheWord) {
    namespace d = quorix_test::data_reached;
    ram.set_words(kHandlers, {d::kTextureDecompress, d::kTextureCopy});
    block(0, 0x000, 0, true, 0x10);
    block(1, 0x100, 0, false, 0x40);  // plain, through the word its compressed block bound
    block(2, 0x200, 1, true, 0x70);   // compressed, through the other word
    load_rom();
    quorix_test::run_in_own_process([&] {
        start();
        load(0);
        EXPECT_EXIT(load(1), ::testing::ExitedWithCode(1),
                    "The texture block at cartridge address 0xB00C0100 is stored plain \\(0x80 stored bytes for 0x80 bytes of "
                    "pixels\\) and came through texture block handler 0 at 0x800AF4F0 \\(0x8008E2D0\\), which the texture "
                    "block at 0xB00C0000 showed to be the decompression of texture pixels\\.");
        EXPECT_EXIT(load(2), ::testing::ExitedWithCode(1),
                    "came through texture block handler 1 at 0x800AF4F4 \\(0x8008E150\\), yet texture block handler 0 at "
                    "0x800AF4F0 \\(0x8008E2D0\\) is the decompression of texture pixels already");
    });
}

} // namespace
