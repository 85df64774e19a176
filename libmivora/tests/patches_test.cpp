// The registries are process-wide: every case runs in its own process (one CTest entry each).
#include <gtest/gtest.h>

#include "mivora/overlays.h"
#include "mivora/patches.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace mivora::overlays;
using quorix_test::ConsoleRam;

void patch_a(uint8_t*, mivora_context*) {}
void patch_b(uint8_t*, mivora_context*) {}
void game_func(uint8_t*, mivora_context*) {}
void other(uint8_t*, mivora_context*) {}
void ext_export(uint8_t*, mivora_context*, size_t) {}

TEST(PatchRegistry, NothingRegisteredMeansNothingThere) {
    // With nothing registered, section address queries return the sentinel 0xFFFFFFFF, pointer
    // lookups return null, and every collection is empty.
    EXPECT_EQ(get_patch_section_ram_addr(0), 0xFFFFFFFFu);
    EXPECT_EQ(get_patch_section_rom_addr(0), 0xFFFFFFFFu);
    EXPECT_EQ(get_patch_function_entry(0, 0), nullptr);
    FuncEntry out{};
    EXPECT_FALSE(get_patch_func_entry_by_section_index_function_offset(0, 0, out));
    EXPECT_TRUE(get_patch_section_relocs(0).empty());
    EXPECT_TRUE(get_patch_binary().empty());
    EXPECT_TRUE(get_patch_vrom_to_section_map().empty());
    EXPECT_TRUE(get_base_patched_funcs().empty());

    ConsoleRam ram;
    ram.set_words(0x80801000, {0x11111111, 0x22222222});
    // With no patch data registered, nothing is copied: the two words written just before survive
    // unchanged.
    read_patch_data(ram, 0x80801000);
    EXPECT_EQ(ram.word(0x80801000), 0x11111111u);
    EXPECT_EQ(ram.word(0x80801004), 0x22222222u);
}

TEST(PatchRegistry, PatchSectionsAnswerTheirQueries) {
    // The lookup by offset 0x20 finds patch_b, which shows that the second number in each entry is
    // the function's offset within its section.
    static FuncEntry funcs[] = {{patch_a, 0x0, 0x20}, {patch_b, 0x20, 0x10}};
    static SectionTableEntry sections[] = {{0x200000, 0x80900000, 0x40, funcs, 2, nullptr, 0, 0},
                                           {0x200000, 0x80A00000, 0x10, nullptr, 0, nullptr, 0, 1}};
    // These are five bytes, not a whole number of words. read_patch_data still copies all of them:
    // the first word reads 0x12345678 and the fifth byte lands at +4.
    const char data[] = {0x12, 0x34, 0x56, 0x78, static_cast<char>(0x9A)};
    register_patches(data, sizeof(data), sections, 2);

    EXPECT_EQ(num_patch_code_sections, 2u);
    EXPECT_EQ(get_patch_section_ram_addr(1), 0x80A00000u);
    EXPECT_EQ(get_patch_section_rom_addr(0), 0x200000u);
    // Index 2 is one past the two registered sections, so the sentinel comes back.
    EXPECT_EQ(get_patch_section_ram_addr(2), 0xFFFFFFFFu);
    // Two sections at one ROM address: the first keeps it.
    EXPECT_EQ(get_patch_vrom_to_section_map().at(0x200000), 0);
    ASSERT_NE(get_patch_function_entry(0, 1), nullptr);
    EXPECT_EQ(get_patch_function_entry(0, 1)->func, patch_b);
    EXPECT_EQ(get_patch_function_entry(0, 2), nullptr);
    FuncEntry out{};
    EXPECT_TRUE(get_patch_func_entry_by_section_index_function_offset(0, 0x20, out));
    EXPECT_EQ(out.func, patch_b);
    // Offset 0x40 matches the start of neither function (0x0 or 0x20), so the lookup fails.
    EXPECT_FALSE(get_patch_func_entry_by_section_index_function_offset(0, 0x40, out));

    ConsoleRam ram;
    read_patch_data(ram, 0x80801000);
    EXPECT_EQ(ram.word(0x80801000), 0x12345678u);
    EXPECT_EQ(ram.byte(0x80801004), 0x9A);

    // Each export address is a section's RAM address plus a function's offset: 0x80900020 is
    // 0x80900000 + 0x20, which resolves to patch_b. The second exp_b is ignored, and the {nullptr,
    // 0} entry ends the list.
    const FunctionExport exports[] = {{"exp_b", 0x80900020}, {"exp_a", 0x80900000}, {"exp_b", 0x80900000}, {nullptr, 0}};
    register_base_exports(exports);
    EXPECT_EQ(get_base_export("exp_a"), patch_a);
    EXPECT_EQ(get_base_export("exp_b"), patch_b);
}

TEST(PatchRegistry, GameFunctionsBackedByPatchCodeAreReported) {
    static FuncEntry patch_funcs[] = {{patch_a, 0x0, 0x20}, {patch_b, 0x20, 0x10}};
    static SectionTableEntry patch_sections[] = {{0x200000, 0x80900000, 0x40, patch_funcs, 2, nullptr, 0, 0}};
    register_patches(nullptr, 0, patch_sections, 1);
    // The game's code section lists patch_b, which is also function 1 of patch section 0. That
    // makes it the only reported patched function, found by its pointer. game_func is in no patch
    // section and is not reported.
    static FuncEntry code_funcs[] = {{game_func, 0x0, 0x10}, {patch_b, 0x10, 0}};
    static SectionTableEntry code_sections[] = {{0x1000, 0x80000400, 0x100, code_funcs, 2, nullptr, 0, 0}};
    static const int32_t no_overlays[] = {-1};
    register_overlays({code_sections, 1, 1}, {no_overlays, 1});

    const auto patched = get_base_patched_funcs();
    ASSERT_EQ(patched.size(), 1u);
    EXPECT_EQ(patched.at(patch_b).patch_section_index, 0u);
    EXPECT_EQ(patched.at(patch_b).function_index, 1u);
}

TEST(PatchRegistry, ManualPatchSymbolsAreReachedThroughTheirPseudoSection) {
    // The list ends at {0, nullptr}. A symbol is looked up through section index 0xFFFE, using its
    // address as the offset.
    const ManualPatchSymbol symbols[] = {{0x8F000010, patch_a}, {0x8F000020, patch_b}, {0, nullptr}};
    register_manual_patch_symbols(symbols);
    EXPECT_EQ(get_func_by_section_index_function_offset(0xFFFE, 0x8F000010), patch_a);
    EXPECT_EQ(get_func_by_section_index_function_offset(0xFFFE, 0x8F000030), nullptr);
    EXPECT_FALSE(is_manual_patch_symbol(0x8EFFFFFF));
    // is_manual_patch_symbol is a pure range check covering 0x8F000000 through 0x8FFFFFFF.
    // 0x8F000000 counts even though no symbol was registered there.
    EXPECT_TRUE(is_manual_patch_symbol(0x8F000000));
    EXPECT_TRUE(is_manual_patch_symbol(0x8FFFFFFF));
}

TEST(PatchRegistryDeathTest, ADuplicateManualPatchSymbolIsFatal) {
    const ManualPatchSymbol symbols[] = {{0x8F000010, patch_a}, {0x8F000010, patch_b}, {0, nullptr}};
    // EXPECT_EXIT runs the registration in a child process, which must exit with code 1 and print
    // the message.
    EXPECT_EXIT(register_manual_patch_symbols(symbols), ::testing::ExitedWithCode(1),
                "Duplicate manual patch symbol address \\(syms.ld\\)!");
}

TEST(BaseExports, TheFirstRegistrationOfANameStays) {
    register_base_export("quorix_thing", patch_a);
    register_base_export("quorix_thing", other);
    EXPECT_EQ(get_base_export("quorix_thing"), patch_a);
    EXPECT_EQ(get_base_export("missing"), nullptr);
    // Extended exports are a separate map: the same name may be in both.
    EXPECT_EQ(get_ext_base_export("quorix_thing"), nullptr);
    register_ext_base_export("quorix_thing", ext_export);
    EXPECT_EQ(get_ext_base_export("quorix_thing"), ext_export);
}

TEST(BaseEvents, IndexIsThePositionInTheList) {
    // A name's index is its first position in the list, so the repeated "a" keeps 0 and "c" gets
    // 3. The count is of distinct names: 3, not 4. An unknown name gives size_t(-1).
    const char* const names[] = {"a", "b", "a", "c", nullptr};
    register_base_events(names);
    EXPECT_EQ(get_base_event_index("a"), 0u);
    EXPECT_EQ(get_base_event_index("b"), 1u);
    EXPECT_EQ(get_base_event_index("c"), 3u);
    EXPECT_EQ(get_base_event_index("d"), static_cast<size_t>(-1));
    EXPECT_EQ(num_base_events(), 3u);
}

} // namespace
