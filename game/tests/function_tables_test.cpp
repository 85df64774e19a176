// The start-up check of the function-pointer tables in the game's data, on console-RAM fixtures:
// the start-up list, the button sequences' callbacks, the HUD elements' class slots, the object
// class registry with its classes' slots and parents, the property descriptors' handlers, the
// effect types, the track-instance descriptor, the camera presets, the song command table, the
// texture handlers and the audio scheduler hooks; every missing address named once in one message, and the fatal end when any
// is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mivora/overlays.h"
#include "quorix/generated.h"
#include "quorix_game/function_tables.h"
#include "quorix_test/console_ram.h"

namespace {

using quorix::game::MissingFunction;
using quorix_test::ConsoleRam;

constexpr uint32_t kStartupList = 0x8009F070;
constexpr uint32_t kFirstSequence = 0x800A6158, kSequenceSize = 0x20, kCallback = 0x0C;
constexpr uint32_t kUpdatedElements = 0x800ABEA8;
constexpr uint32_t kNamedElements[] = {0x800ABB30, 0x800ABBF0, 0x800ABC40, 0x800ABC90, 0x800ABD00, 0x800ABD50,
                                       0x800ABDA8, 0x800ABE00, 0x800ABE58, 0x800ABAE0, 0x800ABA90};
constexpr uint32_t kSlots[] = {0x08, 0x10, 0x14, 0x18, 0x20};
// Two classes in the game's data; every element uses the first but the panel.
constexpr uint32_t kHudClass = 0x800A0000, kPanelClass = 0x800A0100;
// An element only the per-frame list names, with a class of its own.
constexpr uint32_t kListedElement = 0x800A0200, kListedClass = 0x800A0300;

// The object class registry and two classes of it, the second derived from a parent class the
// registry does not name.
constexpr uint32_t kRegistry = 0x800AC7F0;
constexpr uint32_t kClassA = 0x800A0400, kClassB = 0x800A0500, kClassBase = 0x800A0600;
constexpr uint32_t kClassIdA = 3, kClassIdB = 136;
constexpr uint32_t kEffectTypes = 0x800A51A4, kEffectSize = 20;
constexpr uint32_t kTrackDescriptor = 0x800A5144;
constexpr uint32_t kPresetRows = 0x8009FE34, kPresetSize = 20, kTimelineCamera = 0x8009F374;
constexpr uint32_t kTimelinePreset = 0x800A0700;
constexpr uint32_t kSongCommands = 0x800187D0;
constexpr uint32_t kTextureHandlers = 0x800AF4F0;
constexpr uint32_t kSchedulerHooksWord = 0x8001988C, kSchedulerHooks = 0x800A0800;
// Property descriptors (12 bytes): descriptor 5 calls its handler (an odd kind), descriptor 6
// stores its value (an even kind) and holds no handler the game calls.
constexpr uint32_t kProperties = 0x800ACA24, kPropertySize = 12;
constexpr uint32_t kHandlerProperty = kProperties + 5 * kPropertySize, kStoreProperty = kProperties + 6 * kPropertySize;

std::set<uint32_t> g_present;
bool present(uint32_t address) { return g_present.contains(address); }

// Plants `count` words from `table` (stride `stride`) at functions + 4 i, all present.
void plant_run(ConsoleRam& ram, uint32_t table, uint32_t count, uint32_t stride, uint32_t functions) {
    for (uint32_t i = 0; i < count; i++) {
        ram.set_word(table + stride * i, functions + 4 * i);
        g_present.insert(functions + 4 * i);
    }
}

// Start-up functions at 0x80010000 + 0x10 i, callbacks at 0x80020000 + 0x10 i, class slots at
// 0x80030000 / 0x80031000 / 0x80032000 + slot; all present in g_present.
void plant_tables(ConsoleRam& ram) {
    g_present.clear();
    for (uint32_t i = 0; i < 9; i++) {
        ram.set_word(kStartupList + 4 * i, 0x80010000 + 0x10 * i);
        g_present.insert(0x80010000 + 0x10 * i);
    }
    for (uint32_t i = 0; i < 17; i++) {
        ram.set_word(kFirstSequence + kSequenceSize * i + kCallback, 0x80020000 + 0x10 * i);
        g_present.insert(0x80020000 + 0x10 * i);
    }
    for (uint32_t element : kNamedElements) ram.set_word(element, element == 0x800ABC90 ? kPanelClass : kHudClass);
    ram.set_word(kListedElement, kListedClass);
    for (uint32_t i = 0; i < 11; i++) ram.set_word(kUpdatedElements + 4 * i, i == 10 ? kListedElement : kNamedElements[i]);
    const std::pair<uint32_t, uint32_t> classes[] = {{kHudClass, 0x80030000}, {kPanelClass, 0x80031000}, {kListedClass, 0x80032000}};
    for (const auto& [klass, functions] : classes) {
        for (uint32_t slot : kSlots) {
            ram.set_word(klass + slot, functions + slot);
            g_present.insert(functions + slot);
        }
    }
    // Object classes: every slot of A, a few of B, one of B's parent.
    ram.set_word(kRegistry + 4 * kClassIdA, kClassA);
    ram.set_word(kRegistry + 4 * kClassIdB, kClassB);
    ram.set_words(kClassB, {kClassBase, kClassIdB});
    plant_run(ram, kClassA + 0x10, 40, 4, 0x80040000);
    for (uint32_t slot : {0x10u, 0x54u, 0xACu}) {
        ram.set_word(kClassB + slot, 0x80041000 + slot);
        g_present.insert(0x80041000 + slot);
    }
    ram.set_word(kClassBase + 0x34, 0x80042034);
    g_present.insert(0x80042034);
    // Effect types: the update and draw of every descriptor.
    plant_run(ram, kEffectTypes + 8, 19, kEffectSize, 0x80050000);
    plant_run(ram, kEffectTypes + 12, 19, kEffectSize, 0x80050100);
    plant_run(ram, kTrackDescriptor, 2, 4, 0x80051000);
    // Camera presets: the tick of every row; the timeline camera's row of its own.
    plant_run(ram, kPresetRows + 0x10, 8, kPresetSize, 0x80052000);
    ram.set_word(kTimelineCamera, kTimelinePreset);
    plant_run(ram, kTimelinePreset, 5, 4, 0x80052100);
    // Song commands 0x80 to 0xAC; the others have no routine.
    plant_run(ram, kSongCommands, 45, 4, 0x80053000);
    plant_run(ram, kTextureHandlers, 2, 4, 0x80054000);
    ram.set_word(kSchedulerHooksWord, kSchedulerHooks);
    plant_run(ram, kSchedulerHooks, 3, 4, 0x80055000);
    ram.set_words(kHandlerProperty, {3, 0, 0x80056000});
    g_present.insert(0x80056000);
    ram.set_words(kStoreProperty, {2, 0x120, 0x80099999});
}

TEST(FunctionTables, NothingIsMissingWhenEveryEntryHasAFunction) {
    ConsoleRam ram;
    plant_tables(ram);
    EXPECT_TRUE(quorix::game::find_missing_functions(ram, present).empty());
}

// Every kind of table entry can be missing; each address is named once, at the first place
// that holds it; a zero class slot is a slot the class lacks, a zero start-up entry is missing.
TEST(FunctionTables, NamesEveryMissingAddressOnceAtItsFirstPlace) {
    ConsoleRam ram;
    plant_tables(ram);
    g_present.erase(0x80010020);                         // start-up function 3
    ram.set_word(kStartupList + 4 * 8, 0);               // start-up function 9 is zero
    g_present.erase(0x80020040);                         // callback of sequence 5
    ram.set_word(kFirstSequence + kSequenceSize * 6 + kCallback, 0x80010020); // sequence 7: the same missing one
    g_present.erase(0x80031014);                         // the panel class's slot +0x14
    ram.set_word(kHudClass + 0x18, 0);                   // a slot the common class does not have
    g_present.erase(0x80032020);                         // the listed element's class slot +0x20
    const std::vector<MissingFunction> missing = quorix::game::find_missing_functions(ram, present);
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {0x80010020, "start-up function 3 at 0x8009F078"},
        {0x00000000, "start-up function 9 at 0x8009F090"},
        {0x80020040, "callback of the button sequence at 0x800A61D8"},
        {0x80031014, "slot +0x14 of the class at 0x800A0100 of the HUD element at 0x800ABC90"},
        {0x80032020, "slot +0x20 of the class at 0x800A0300 of the HUD element at 0x800A0200"},
    };
    ASSERT_EQ(missing.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(missing[i].address, expected[i].first) << i;
        EXPECT_EQ(missing[i].place, expected[i].second) << i;
    }
    EXPECT_EQ(quorix::game::describe_missing_functions({missing[0], missing[1], missing[2]}),
              "The game's data calls 3 functions this build does not have:\n"
              "func_80010020 at 0x80010020 (start-up function 3 at 0x8009F078)\n"
              "no function at 0x00000000 (start-up function 9 at 0x8009F090)\n"
              "func_80020040 at 0x80020040 (callback of the button sequence at 0x800A61D8)");
}

// Records of a damaged image are passed over instead of read through: an element without a
// class and a listed element that is no console address.
TEST(FunctionTables, ElementsAndClassesOutsideConsoleMemoryAreNotReadThrough) {
    ConsoleRam ram;
    plant_tables(ram);
    ram.set_word(0x800ABB30, 0);                     // the message box has no class
    ram.set_word(kUpdatedElements + 4 * 10, 0x1234); // a listed element outside console memory
    ram.set_word(0x800ABC90, 0x807FFFF0);            // the panel's class would end past 8 MiB
    EXPECT_TRUE(quorix::game::find_missing_functions(ram, present).empty());
}

// The game's code as these tests place it: 0x80010000 up to 0x80040000.
bool in_test_code(uint32_t address) { return address >= 0x80010000 && address < 0x80040000; }

// A cartridge whose data is not the game's gives entries that are no address of the game's code
// at all (0, or outside every code section): the text says the ROM does not match, naming the
// first such entry's table and address; a function missing inside the code keeps its own text.
TEST(FunctionTables, EntriesOutsideTheCodeMeanTheRomIsNotThisGame) {
    struct Case {
        const char* what;
        std::function<void(ConsoleRam&)> change;
        std::string text; // "" when nothing is wrong
    };
    const std::string choose = " Choose an unmodified US ROM of Quorix: Vantage on Hull.";
    const Case cases[] = {
        {"every entry in place", [](ConsoleRam&) {}, ""},
        {"a missing function inside the code",
         [](ConsoleRam&) { g_present.erase(0x80010020); },
         "The game's data calls 1 function this build does not have:\n"
         "func_80010020 at 0x80010020 (start-up function 3 at 0x8009F078)"},
        {"a zero start-up entry", [](ConsoleRam& ram) { ram.set_word(kStartupList, 0); },
         "This ROM's contents do not match the game this build is for: start-up function 1 at 0x8009F070 holds 0x00000000, "
         "which is not an address of the game's code." + choose},
        {"a callback past the code, beside a missing function",
         [](ConsoleRam& ram) {
             g_present.erase(0x80010020);
             ram.set_word(kFirstSequence + kSequenceSize * 2 + kCallback, 0x80123450);
         },
         "This ROM's contents do not match the game this build is for: callback of the button sequence at 0x800A6198 holds "
         "0x80123450, which is not an address of the game's code." + choose},
        {"three entries outside the code",
         [](ConsoleRam& ram) {
             ram.set_word(kStartupList + 4, 0x00400000);
             ram.set_word(kStartupList + 8, 0x80000010);
             ram.set_word(kPanelClass + 0x10, 0xFFFFFFFF);
         },
         "This ROM's contents do not match the game this build is for: start-up function 2 at 0x8009F074 holds 0x00400000, "
         "which is not an address of the game's code (and 2 other entries of its tables)." + choose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleRam ram;
        plant_tables(ram);
        c.change(ram);
        EXPECT_EQ(quorix::game::function_table_problem(ram, present, in_test_code), c.text);
    }
}

// Before the game starts the function map is empty; the check then asks the registered sections
// of the real function table: their ranges are the game's code, their functions its functions.
TEST(FunctionTables, TheRegisteredSectionsAnswerBeforeTheGameStarts) {
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
    size_t functions = 0;
    for (const SectionTableEntry& section : mivora::overlays::get_code_sections()) {
        EXPECT_TRUE(quorix::game::in_game_code(section.ram_addr));
        EXPECT_TRUE(quorix::game::in_game_code(section.ram_addr + section.size - 1));
        for (size_t i = 0; i < section.num_funcs; i++, functions++) {
            EXPECT_TRUE(quorix::game::registered_function(section.ram_addr + section.funcs[i].offset));
        }
    }
    EXPECT_GT(functions, 0u);
    EXPECT_FALSE(quorix::game::in_game_code(0));
    EXPECT_FALSE(quorix::game::registered_function(0));
    EXPECT_FALSE(quorix::game::in_game_code(0x80000000)); // the exception vectors are no game code
}

void any_function(uint8_t*, mivora_context*) {}

// Against the real function map: with every function placed the check returns; with two
// missing it ends the program with one message naming both.
TEST(FunctionTablesDeathTest, TheCheckEndsTheProgramNamingEveryMissingFunction) {
    ConsoleRam ram;
    plant_tables(ram);
    // The game's real sections tell what is its code: the planted addresses lie inside them.
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
    for (uint32_t address : g_present) mivora::overlays::add_loaded_function(static_cast<int32_t>(address), any_function);
    quorix::game::check_function_tables(ram);

    ram.set_word(kStartupList + 4 * 3, 0x80019990);
    ram.set_word(kFirstSequence + kCallback, 0x80029990);
    EXPECT_EXIT(quorix::game::check_function_tables(ram), ::testing::ExitedWithCode(1),
                "The game's data calls 2 functions this build does not have:\n"
                "func_80019990 at 0x80019990 \\(start-up function 4 at 0x8009F07C\\)\n"
                "func_80029990 at 0x80029990 \\(callback of the button sequence at 0x800A6158\\)");
    // An entry outside the game's code: the cartridge is not this game's.
    ram.set_word(kStartupList, 0x00000000);
    EXPECT_EXIT(quorix::game::check_function_tables(ram), ::testing::ExitedWithCode(1),
                "This ROM's contents do not match the game this build is for: start-up function 1 at 0x8009F070 holds "
                "0x00000000, which is not an address of the game's code");
}

// The tables the game reaches its object, effect, timeline, camera and audio code through: one
// entry of each that names no function is reported at its place; a zero entry is one the table
// does not have.
TEST(FunctionTables, EveryTableOfTheDataIsWalked) {
    struct Case {
        const char* table;
        uint32_t at;       // the word planted with a function this build lacks
        std::string place; // as the report names it
    };
    const Case cases[] = {
        {"class slot", kClassA + 0x54, "slot +0x54 of the class at 0x800A0400 (class id 3)"},
        {"last class slot", kClassB + 0xAC, "slot +0xAC of the class at 0x800A0500 (class id 136)"},
        {"unfilled class slot", kClassB + 0x18, "slot +0x18 of the class at 0x800A0500 (class id 136)"},
        {"parent class", kClassBase + 0x34, "slot +0x34 of the class at 0x800A0600 (a parent of class id 136)"},
        {"effect type 0", kEffectTypes + 4, "kill of effect type 0 at 0x800A51A4"},
        {"effect type 19", kEffectTypes + 18 * kEffectSize + 0x10, "contact of effect type 19 at 0x800A530C"},
        {"track instances", kTrackDescriptor + 4, "release routine of the track-instance descriptor at 0x800A5144"},
        {"camera preset", kPresetRows + 5 * kPresetSize + 8, "slot +0x08 of the camera preset row at 0x8009FE98"},
        {"timeline camera", kTimelinePreset + 0x10,
         "slot +0x10 of the preset row of the timeline camera at 0x8009F374, at 0x800A0700"},
        {"song command", kSongCommands + 4 * 0x4B, "routine of song command 0xCB at 0x800188FC"},
        {"texture handler", kTextureHandlers + 4, "texture block handler 1 at 0x800AF4F4"},
        {"scheduler hook", kSchedulerHooks + 8, "audio scheduler hook 3 at 0x800A0808"},
        {"HUD class initialisation", kHudClass + 0x00, "slot +0x00 of the class at 0x800A0000 of the HUD element at 0x800ABB30"},
        {"HUD class level start", kHudClass + 0x04, "slot +0x04 of the class at 0x800A0000 of the HUD element at 0x800ABB30"},
        {"HUD class draw", kPanelClass + 0x0C, "slot +0x0C of the class at 0x800A0100 of the HUD element at 0x800ABC90"},
        {"HUD class reopen notice", kHudClass + 0x1C, "slot +0x1C of the class at 0x800A0000 of the HUD element at 0x800ABB30"},
        {"HUD class anchor test", kListedClass + 0x24, "slot +0x24 of the class at 0x800A0300 of the HUD element at 0x800A0200"},
        {"HUD class value setter", kHudClass + 0x28, "slot +0x28 of the class at 0x800A0000 of the HUD element at 0x800ABB30"},
        {"property descriptor handler", kHandlerProperty + 8, "handler of property descriptor 5 at 0x800ACA60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        ConsoleRam ram;
        plant_tables(ram);
        ram.set_word(c.at, 0x80099990);
        const std::vector<MissingFunction> missing = quorix::game::find_missing_functions(ram, present);
        ASSERT_EQ(missing.size(), 1u);
        EXPECT_EQ(missing[0].address, 0x80099990u);
        EXPECT_EQ(missing[0].place, c.place);
    }
    // A zero entry is a slot the table does not have, except a scheduler hook, called always.
    ConsoleRam ram;
    plant_tables(ram);
    for (uint32_t at : {kClassA + 0x54, kEffectTypes + 8, kSongCommands, kPresetRows + 0x10, kTrackDescriptor}) {
        ram.set_word(at, 0);
    }
    EXPECT_TRUE(quorix::game::find_missing_functions(ram, present).empty());
    // The song command table ends where the SDK's video mode table begins: a video mode there
    // (command bytes 0xCC up) is no routine.
    for (uint32_t i = 0x4C; i < 0x80; i++) ram.set_word(kSongCommands + 4 * i, 0x0000311E + i);
    EXPECT_TRUE(quorix::game::find_missing_functions(ram, present).empty());
    // A descriptor whose kind calls no handler holds none the game calls; one that calls a zero
    // handler is one the table does not use.
    ram.set_word(kStoreProperty + 8, 0x80099998);
    ram.set_word(kHandlerProperty + 8, 0);
    EXPECT_TRUE(quorix::game::find_missing_functions(ram, present).empty());
    ram.set_word(kSchedulerHooks + 4, 0);
    ASSERT_EQ(quorix::game::find_missing_functions(ram, present).size(), 1u);
}

// A class reached through two ids, or as the parent of two classes, is walked once; a parent
// chain that loops, or a class word outside console memory, ends the walk of that class.
TEST(FunctionTables, ClassesAreWalkedOnceAndDamagedChainsEnd) {
    ConsoleRam ram;
    plant_tables(ram);
    ram.set_word(kRegistry + 4 * 7, kClassA);     // a second id for class A
    ram.set_word(kRegistry + 4 * 8, kClassBase);  // and the parent named by an id of its own
    ram.set_word(kClassBase, kClassB);            // a loop: B -> base -> B
    ram.set_word(kRegistry + 4 * 9, 0x807FFFC0);  // a class that would end past 8 MiB
    ram.set_word(kClassA + 0x60, 0x80099990);
    const std::vector<MissingFunction> missing = quorix::game::find_missing_functions(ram, present);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].place, "slot +0x60 of the class at 0x800A0400 (class id 3)");
}

// The start-up check against the real function map, on a planted class whose slot names no
// function: the program ends at once with the one message naming it and its place.
TEST(FunctionTablesDeathTest, APlantedClassWithASlotNamingNoFunctionStopsTheStart) {
    ConsoleRam ram;
    plant_tables(ram);
    // The game's real sections tell what is its code: the planted slot lies inside them.
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
    for (uint32_t address : g_present) mivora::overlays::add_loaded_function(static_cast<int32_t>(address), any_function);
    quorix::game::check_function_tables(ram);

    constexpr uint32_t kPlanted = 0x800A0900, kPlantedId = 42;
    ram.set_word(kRegistry + 4 * kPlantedId, kPlanted);
    ram.set_words(kPlanted, {0, kPlantedId, 0, 0x300, 0x80040010});
    ram.set_word(kPlanted + 0x54, 0x80077770);
    EXPECT_EXIT(quorix::game::check_function_tables(ram), ::testing::ExitedWithCode(1),
                "The game's data calls 1 function this build does not have:\n"
                "func_80077770 at 0x80077770 \\(slot \\+0x54 of the class at 0x800A0900 \\(class id 42\\)\\)");
}

} // namespace
