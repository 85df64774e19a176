// The section table and the function map behind get_function.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mivora/overlays.h"

namespace {

// Death tests re-run the test program instead of forking a process that may hold other
// threads' locks.
const bool kThreadsafeDeathTests = [] {
    // Runs during static initialization through the const initializer, so the style is set before
    // any death test starts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return true;
}();

using namespace mivora::overlays;

// Distinct native functions, told apart by address.
template <int N>
void fn(uint8_t*, mivora_context*) {}
// Every fn<N> is a separate template instantiation with its own address, so the pointers compare
// unequal and identify which entry a lookup returned.
mivora_func_t* const kA = fn<1>;
mivora_func_t* const kB = fn<2>;
mivora_func_t* const kC = fn<3>;
mivora_func_t* const kD = fn<4>;
mivora_func_t* const kE = fn<5>;
mivora_func_t* const kReplacement = fn<6>;

// Two sections registered out of ROM order, as a generated table may list them.
FuncEntry second_funcs[] = {{kC, 0x0, 0x20}, {kD, 0x100, 0x40}, {kE, 0x8000, 0x10}};
// Entries are {function, offset within the section, size}. kA at 0xA64 in a section placed at
// 0x80000400 lands at 0x80000E64.
FuncEntry first_funcs[] = {{kA, 0xA64, 0x30}, {kB, 0x0, 0x10}};
// The entry fields are ROM start, default RAM address, size, functions, function count, no
// relocations, and the slot in section_addresses. The tests show those slots are 3 and 4. The
// sections are contiguous: 0x1000 + 0x19BB0 = 0x1ABB0 in ROM, and 0x80000400 + 0x19BB0 =
// 0x80019FB0 in RAM.
SectionTableEntry sections[] = {
    {0x1ABB0, 0x80019FB0, 0x958B0, second_funcs, 3, nullptr, 0, 4},
    {0x1000, 0x80000400, 0x19BB0, first_funcs, 2, nullptr, 0, 3},
};
// Indexed by overlay id and giving a section's position after sorting by ROM. Overlay 1 maps to
// position 0, the section at ROM 0x1000.
const int32_t overlay_table[] = {1, 0};

// Every test calls this first: init_overlays is the game-start reset, clearing loaded functions
// left by the previous test.
void register_and_init() {
    register_overlays({sections, 2, 37}, {overlay_table, 2});
    init_overlays();
}

// The load and lookup calls take console addresses as signed 32-bit values, so addresses at or
// above 0x80000000 are converted bit for bit.
int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }

// After init, sections are ordered by ROM, and each used slot holds its section's default RAM
// address. Slot 0, used by no section, stays 0.
TEST(Overlays, GameStartMapsEveryFunctionOfBothSections) {
    register_and_init();
    // Sorted by ROM address.
    EXPECT_EQ(get_section_ram_addr(0), 0x80000400u);
    EXPECT_EQ(get_section_ram_addr(1), 0x80019FB0u);
    EXPECT_EQ(get_vrom_to_section_map().at(0x1000), 0);
    EXPECT_EQ(get_vrom_to_section_map().at(0x1ABB0), 1);
    EXPECT_EQ(section_addresses[3], s32(0x80000400));
    EXPECT_EQ(section_addresses[4], s32(0x80019FB0));
    EXPECT_EQ(section_addresses[0], 0);

    // The range spans ROM 0x1000 to 0x101000 and covers both sections, since the second ends at
    // 0x1ABB0 + 0x958B0 = 0xB0460. With the range at its default RAM address, kD sits at
    // 0x80019FB0 + 0x100 = 0x8001A0B0.
    load_overlays(0x1000, s32(0x80000400), 0x100000);
    EXPECT_EQ(get_function(s32(0x80000E64)), kA);
    EXPECT_EQ(get_function(s32(0x80000400)), kB);
    EXPECT_EQ(get_function(s32(0x80019FB0)), kC);
    EXPECT_EQ(get_function(s32(0x8001A0B0)), kD);
    EXPECT_EQ(get_function(s32(0x80021FB0)), kE);
}

// A section is placed at the range's RAM address plus its ROM distance from the range start. For
// the second section that is 0x80100000 + 0x19BB0, so kD is at that plus 0x100.
TEST(Overlays, SectionsLoadAtTheirDistanceFromTheRomRange) {
    register_and_init();
    load_overlays(0x1000, s32(0x80100000), 0x100000);
    EXPECT_EQ(get_function(s32(0x80100000)), kB);
    EXPECT_EQ(get_function(s32(0x80100000 + 0x1ABB0 - 0x1000 + 0x100)), kD);
    EXPECT_EQ(section_addresses[3], s32(0x80100000));
}

// This range ends at ROM 0x5ABB0, inside the second section, which ends at 0xB0460. That section
// is skipped entirely rather than partly mapped.
TEST(Overlays, ARangeCoveringHalfASectionLoadsNoneOfIt) {
    register_and_init();
    // The first section wholly, only half of the second.
    load_overlays(0x1000, s32(0x80000400), 0x19BB0 + 0x40000);
    EXPECT_EQ(get_function(s32(0x80000E64)), kA);
    EXPECT_EQ(section_addresses[4], s32(0x80019FB0)); // its default, not loaded
    EXPECT_DEATH(get_function(s32(0x80019FB0)), "Failed to find function at 0x80019FB0");
}

// The second load of the same section puts kA back over the replacement, so a reload undoes
// add_loaded_function.
TEST(Overlays, LoadingASectionTwiceOverwritesItsFunctions) {
    register_and_init();
    load_overlays(0x1000, s32(0x80000400), 0x19BB0);
    add_loaded_function(s32(0x80000E64), kReplacement);
    load_overlays(0x1000, s32(0x80000400), 0x19BB0);
    EXPECT_EQ(get_function(s32(0x80000E64)), kA);
    // Both loads are recorded: unloading the range removes the functions once and for all.
    unload_overlays(s32(0x80000400), 0x19BB0);
    EXPECT_DEATH(get_function(s32(0x80000E64)), "Failed to find function");
}

// The second call shows an address outside every section can also be given a function.
TEST(Overlays, AddLoadedFunctionReplacesAGameFunction) {
    register_and_init();
    load_overlays(0x1000, s32(0x80000400), 0x100000);
    add_loaded_function(s32(0x80000E64), kReplacement);
    EXPECT_EQ(get_function(s32(0x80000E64)), kReplacement);
    add_loaded_function(s32(0x81000000), kA);
    EXPECT_EQ(get_function(s32(0x81000000)), kA);
}

// The first unload covers 0x80000000 to 0x80000400, ending where the first section begins. It
// leaves the section loaded and prints nothing to stderr. Unloading the exact section range then
// removes only its functions and leaves the second section's.
TEST(Overlays, UnloadingARangeThatEndsWhereASectionBeginsLeavesIt) {
    register_and_init();
    load_overlays(0x1000, s32(0x80000400), 0x100000);
    ::testing::internal::CaptureStderr();
    unload_overlays(s32(0x80000000), 0x400);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(get_function(s32(0x80000400)), kB);

    unload_overlays(s32(0x80000400), 0x19BB0);
    EXPECT_EQ(section_addresses[3], s32(0x80000400));
    EXPECT_EQ(get_function(s32(0x80019FB0)), kC);
    EXPECT_DEATH(get_function(s32(0x80000400)), "Failed to find function at 0x80000400");
}

// A range that starts and ends inside a loaded section exits with status 1. The message gives the
// section's ROM, size and load address, then the requested range.
TEST(OverlaysDeathTest, UnloadingPartOfASectionEndsTheProgram) {
    register_and_init();
    load_overlays(0x1000, s32(0x80000400), 0x100000);
    EXPECT_EXIT(unload_overlays(s32(0x80000500), 0x100), ::testing::ExitedWithCode(1),
                "Cannot partially unload section\n  rom: 0x00001000 size: 0x00019BB0 loaded_addr: 0x80000400\n"
                "  unloaded_ram: 0x80000500 unloaded_size : 0x00000100\n");
}

// Through the fatal path: the address, the thread that called it, and whether the call went
// through a function word holding 0; then the exit line.
TEST(OverlaysDeathTest, AMissingFunctionEndsTheProgramNamingTheAddressAndTheThread) {
    // The thread name is matched by any quoted text. A zero address gets its own wording about a
    // function word that holds 0, and both messages end with the exit line.
    register_and_init();
    const struct {
        int32_t address;
        const char* message;
    } cases[] = {
        {s32(0x80000000), "^Failed to find function at 0x80000000: the game's code on its thread \"[^\"]+\" called an address, "
                          "where this build has no function\\. [^\n]*\nExiting with exit status '1'\\."},
        {0, "^Failed to find function at 0x00000000: the game's code on its thread \"[^\"]+\" called through a function word "
            "that holds 0, where this build has no function\\. [^\n]*\nExiting with exit status '1'\\."},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(get_function(c.address), ::testing::ExitedWithCode(1), c.message);
    }
}

// Loading the same overlay at a new address moves it, and the old addresses stop resolving.
// Unloading restores slot 3 to the section's default 0x80000400.
TEST(Overlays, OverlaysByIdMoveAndUnloadASection) {
    register_and_init();
    // Overlay 1 is the first section (position 0).
    load_overlay_by_id(1, 0x80200000);
    EXPECT_EQ(get_function(s32(0x80200A64)), kA);
    EXPECT_EQ(section_addresses[3], s32(0x80200000));
    load_overlay_by_id(1, 0x80300000);
    EXPECT_EQ(get_function(s32(0x80300A64)), kA);
    EXPECT_DEATH(get_function(s32(0x80200A64)), "Failed to find function");
    unload_overlay_by_id(1);
    EXPECT_EQ(section_addresses[3], s32(0x80000400));
    EXPECT_DEATH(get_function(s32(0x80300A64)), "Failed to find function");
    // Unloading what is not loaded does nothing.
    unload_overlay_by_id(1);
}

// The index is the sorted position, and the offset must be a function's exact start. 0x8004 lies
// inside kE's 0x10 bytes and gives null, as do position 2, past the two sections, and an offset
// past every function.
TEST(Overlays, SectionQueriesForTheModLoader) {
    register_and_init();
    EXPECT_EQ(get_func_by_section_index_function_offset(0, 0xA64), kA);
    EXPECT_EQ(get_func_by_section_index_function_offset(1, 0x8000), kE);
    EXPECT_EQ(get_func_by_section_index_function_offset(1, 0x8004), nullptr);
    EXPECT_EQ(get_func_by_section_index_function_offset(2, 0x0), nullptr);
    EXPECT_EQ(get_func_by_section_index_function_offset(0, 0x19BB0), nullptr); // offset beyond the section

    FuncEntry entry{};
    EXPECT_TRUE(get_func_entry_by_section_index_function_offset(1, 0x100, entry));
    EXPECT_EQ(entry.func, kD);
    EXPECT_EQ(entry.rom_size, 0x40u);
    EXPECT_FALSE(get_func_entry_by_section_index_function_offset(1, 0x104, entry));
    EXPECT_FALSE(get_func_entry_by_section_index_function_offset(7, 0x0, entry));

    // The ROM-based lookup needs the section's own ROM start: 0x2000 starts no section, so the
    // same VRAM finds nothing.
    EXPECT_EQ(get_func_by_section_rom_function_vram(0x1ABB0, 0x8001A0B0), kD);
    EXPECT_EQ(get_func_by_section_rom_function_vram(0x2000, 0x8001A0B0), nullptr);
    EXPECT_TRUE(get_section_relocs(0).empty());
    EXPECT_TRUE(get_section_relocs(9).empty());
    EXPECT_EQ(get_code_sections().size(), 2u);
}

// Index 0xFFFE does not name a section. Its offset is read as a VRAM key into the manual symbol
// map, and is_manual_patch_symbol accepts 0x8F000000 through 0x8FFFFFFF.
TEST(Overlays, ManualPatchSymbolsAreReachedThroughThePseudoSection) {
    register_and_init();
    manual_patch_symbols_by_vram()[0x8F000010] = kReplacement;
    EXPECT_EQ(get_func_by_section_index_function_offset(0xFFFE, 0x8F000010), kReplacement);
    EXPECT_EQ(get_func_by_section_index_function_offset(0xFFFE, 0x8F000020), nullptr);
    EXPECT_EQ(get_func_by_section_index_function_offset(0xFFFE, 0x80000010), nullptr);
    EXPECT_FALSE(is_manual_patch_symbol(0x8EFFFFFF));
    EXPECT_TRUE(is_manual_patch_symbol(0x8F000000));
    EXPECT_TRUE(is_manual_patch_symbol(0x8FFFFFFF));
}

// LOOKUP_FUNC and get_function must give the same answer for addresses in the window, outside it,
// and added after a load.
TEST(Overlays, InlineLookupAndGetFunctionAgreeEverywhere) {
    register_and_init();
    load_overlays(0x1000, s32(0x80000400), 0x100000);
    add_loaded_function(s32(0x9FFFFFFC), kB);  // last slot of the window
    add_loaded_function(s32(0x00001000), kC);  // outside the window: the side map
    add_loaded_function(s32(0xC0000000), kD);
    EXPECT_EQ(LOOKUP_FUNC(0x80000E64), kA);
    EXPECT_EQ(LOOKUP_FUNC(0x9FFFFFFC), kB);
    EXPECT_EQ(LOOKUP_FUNC(0x00001000), kC);
    EXPECT_EQ(get_function(s32(0xC0000000)), kD);
    // An address inside a function, not at its start, is not a function.
    EXPECT_DEATH(LOOKUP_FUNC(0x80000E66), "Failed to find function at 0x80000E66");
    EXPECT_DEATH(LOOKUP_FUNC(0x80000E68), "Failed to find function at 0x80000E68");
    // Game start empties the map again.
    init_overlays();
    // init_overlays clears added functions as well as loaded ones, so both the side-map address
    // and the loaded kA fail afterwards.
    EXPECT_DEATH(get_function(s32(0x00001000)), "Failed to find function at 0x00001000");
    EXPECT_DEATH(LOOKUP_FUNC(0x80000E64), "Failed to find function at 0x80000E64");
}

// Many functions in and out of the map: every probe chain must survive removals and growth.
TEST(Overlays, TheFunctionMapSurvivesManyInsertionsAndRemovals) {
    constexpr size_t kCount = 6000;
    std::vector<FuncEntry> funcs(kCount);
    mivora_func_t* const pool[] = {kA, kB, kC, kD, kE};
    for (size_t i = 0; i < kCount; i++) {
        // Function i sits at offset i * 148 with size 4, and its pointer cycles through the five
        // pool entries, so any address predicts its function.
        funcs[i] = {pool[i % 5], static_cast<uint32_t>(i * 4 * 37), 4};
    }
    std::mt19937 rng(7);
    // Shuffling with a fixed seed inserts the functions in an order unrelated to their addresses
    // while keeping runs repeatable.
    std::shuffle(funcs.begin(), funcs.end(), rng);
    // Two sections of 3000 functions each, side by side in console memory.
    std::vector<FuncEntry> lower, upper;
    for (const FuncEntry& f : funcs) {
        (f.offset < kCount * 4 * 37 / 2 ? lower : upper).push_back(f);
    }
    for (FuncEntry& f : upper) {
        f.offset -= kCount * 4 * 37 / 2;
    }
    const uint32_t half = kCount * 4 * 37 / 2;
    SectionTableEntry big[] = {
        {0x100000, 0x80100000, half, lower.data(), lower.size(), nullptr, 0, 0},
        {0x100000 + half, 0x80100000 + half, half, upper.data(), upper.size(), nullptr, 0, 1},
    };
    // The overlay table is given a length of 0, since this test loads by range only.
    register_overlays({big, 2, 2}, {overlay_table, 0});
    init_overlays();
    load_overlays(0x100000, s32(0x80100000), 2 * half);
    for (size_t i = 0; i < kCount; i++) {
        ASSERT_EQ(get_function(s32(0x80100000 + static_cast<uint32_t>(i * 4 * 37))), pool[i % 5]) << i;
    }
    // Unloading exactly the lower section must leave every upper function reachable after the
    // removals.
    unload_overlays(s32(0x80100000), half);
    for (size_t i = kCount / 2; i < kCount; i++) {
        ASSERT_EQ(get_function(s32(0x80100000 + static_cast<uint32_t>(i * 4 * 37))), pool[i % 5]) << i;
    }
    // 37 * 4 * 5 = 740 is function 5's offset, in the unloaded lower section, so its lookup must
    // fail.
    EXPECT_DEATH(get_function(s32(0x80100000 + 37 * 4 * 5)), "Failed to find function");
}

} // namespace
