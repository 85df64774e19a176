// The start-up check of the function-pointer tables in the game's data, on console-RAM fixtures:
// the start-up list, the button sequences' callbacks and the HUD elements' class slots, every
// missing address named once in one message, and the fatal end when any is missing.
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

std::set<uint32_t> g_present;
bool present(uint32_t address) { return g_present.contains(address); }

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
    EXPECT_EQ(quorix::game::describe_missing_functions({missing[0], missing[2]}),
              "The game's data calls 2 functions this build does not have:\n"
              "0x80010020 (start-up function 3 at 0x8009F078)\n"
              "0x80020040 (callback of the button sequence at 0x800A61D8)");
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
         "The game's data calls 1 function this build does not have:\n0x80010020 (start-up function 3 at 0x8009F078)"},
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
                "0x80019990 \\(start-up function 4 at 0x8009F07C\\)\n"
                "0x80029990 \\(callback of the button sequence at 0x800A6158\\)");
    // An entry outside the game's code: the cartridge is not this game's.
    ram.set_word(kStartupList, 0x00000000);
    EXPECT_EXIT(quorix::game::check_function_tables(ram), ::testing::ExitedWithCode(1),
                "This ROM's contents do not match the game this build is for: start-up function 1 at 0x8009F070 holds "
                "0x00000000, which is not an address of the game's code");
}

} // namespace
