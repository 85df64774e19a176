// The function-table generator on synthetic sources and section layouts: sizes in complete and
// incomplete sections, the generated declarations and protection list, and every refusal.
#include "function_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ft = quorix::tools::function_table;

namespace {

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// A layout of two small sections back to back: the first at 0x80000400 (ROM 0x1000) of
// `first_size` bytes holding `first_count` functions, the second right after it.
ft::Layout two_sections(uint32_t first_size, uint32_t first_count, uint32_t second_size = 0x100, uint32_t second_count = 4) {
    ft::Layout layout;
    layout.sections = {ft::Section{0x1000, 0x80000400, first_size, 3, first_count},
                       ft::Section{0x1000 + first_size, 0x80000400 + first_size, second_size, 4, second_count}};
    layout.total_sections = 8;
    layout.entry_name = "test_entry";
    return layout;
}

std::vector<std::string> run(const std::vector<std::pair<std::string, std::string>>& files, const ft::Layout& layout, ft::Output& out) {
    ft::Scan scan;
    for (const auto& [path, text] : files) ft::scan_source(path, text, scan);
    return ft::generate(scan, layout, out);
}

std::string registration(uint32_t address, const std::string& name) { return "GAME_FUNCTION(" + hex(address) + ", " + name + ") {\n}\n"; }

std::string row(const std::string& name, uint32_t offset, uint32_t size) {
    return "{" + name + ", " + hex(offset) + ", " + hex(size) + "}";
}

struct SectionSizes {
    uint32_t first_size;
    uint32_t spacing; // distance between the registered functions
};

class CompleteSection : public ::testing::TestWithParam<SectionSizes> {};

// Every function of a complete section is registered: each size is the gap to the next one,
// the last runs to the section's end, an SDK replacement has none, and the section's row carries
// its ROM and RAM start, size, count and slot.
TEST_P(CompleteSection, SizesAreTheGapsToTheNextFunction) {
    const SectionSizes p = GetParam();
    const uint32_t base = 0x80000400;
    const uint32_t count = p.first_size / p.spacing;
    std::string text = registration(base, "test_entry");
    for (uint32_t i = 1; i + 1 < count; i++) text += registration(base + i * p.spacing, "fn_" + std::to_string(i));
    text += "SDK_REPLACEMENT(" + hex(base + (count - 1) * p.spacing) + ", osTest_mivora);\n";
    ft::Output out;
    ASSERT_EQ(run({{"game/a.cpp", text}}, two_sections(p.first_size, count), out), std::vector<std::string>{});

    EXPECT_NE(out.lookup.find(row("test_entry", 0, p.spacing)), std::string::npos) << out.lookup;
    for (uint32_t i = 1; i + 1 < count; i++) {
        EXPECT_NE(out.lookup.find(row("fn_" + std::to_string(i), i * p.spacing, p.spacing)), std::string::npos) << i;
    }
    EXPECT_NE(out.lookup.find(row("osTest_mivora", (count - 1) * p.spacing, 0)), std::string::npos);
    EXPECT_NE(out.lookup.find("{0x1000, 0x80000400, " + hex(p.first_size) + ", section_0_funcs, " + std::to_string(count) + ", nullptr, 0, 3}"),
              std::string::npos)
        << out.lookup;
    EXPECT_NE(out.lookup.find("{" + hex(0x1000 + p.first_size) + ", " + hex(base + p.first_size) + ", 0x100, nullptr, 0, nullptr, 0, 4}"),
              std::string::npos);
    EXPECT_NE(out.lookup.find("{sections, 2, 8}"), std::string::npos);
    EXPECT_NE(out.lookup.find("uint64_t get_entrypoint_address() { return 0xFFFFFFFF80000400ull; }"), std::string::npos);
    EXPECT_NE(out.lookup.find("const char* get_rom_name() { return \"XBQA.z64\"; }"), std::string::npos);
}

// The last game function of a complete section runs to the section's end, whatever its size.
TEST_P(CompleteSection, LastFunctionRunsToTheSectionEnd) {
    const SectionSizes p = GetParam();
    const uint32_t base = 0x80000400;
    const std::string text = registration(base, "test_entry") + registration(base + p.spacing, "fn_last");
    ft::Output out;
    ASSERT_EQ(run({{"game/a.cpp", text}}, two_sections(p.first_size, 2), out), std::vector<std::string>{});
    EXPECT_NE(out.lookup.find(row("fn_last", p.spacing, p.first_size - p.spacing)), std::string::npos) << out.lookup;
}

INSTANTIATE_TEST_SUITE_P(Sizes, CompleteSection,
                         ::testing::Values(SectionSizes{0x40, 0x10}, SectionSizes{0x200, 0x20}, SectionSizes{0x19BB0, 0x6D0}),
                         [](const ::testing::TestParamInfo<SectionSizes>& info) { return "Size" + hex(info.param.first_size); });

// While functions of a section are missing, a gap may hold them: the row gives the room up to
// the next registered function, in which the mod loader finds the function's end.
TEST(FunctionTable, IncompleteSectionGivesTheRoomToTheNextFunction) {
    const std::string text = registration(0x80000400, "test_entry") + registration(0x80000420, "fn_b") +
                             "SDK_REPLACEMENT(0x80000480, osTest_mivora);\n";
    ft::Output out;
    ASSERT_EQ(run({{"game/a.cpp", text}}, two_sections(0x100, 5), out), std::vector<std::string>{});
    EXPECT_NE(out.lookup.find(row("test_entry", 0, 0x20)), std::string::npos) << out.lookup;
    EXPECT_NE(out.lookup.find(row("fn_b", 0x20, 0x60)), std::string::npos);
    EXPECT_NE(out.lookup.find(row("osTest_mivora", 0x80, 0)), std::string::npos);
}

// Registrations spread over files land in their sections in address order.
TEST(FunctionTable, RowsAreSortedByAddressAcrossFiles) {
    ft::Output out;
    ASSERT_EQ(run({{"game/b.cpp", registration(0x80000480, "fn_late") + registration(0x80000520, "fn_second")},
                   {"game/a.cpp", registration(0x80000400, "test_entry")}},
                  two_sections(0x100, 3), out),
              std::vector<std::string>{});
    const size_t entry = out.lookup.find(row("test_entry", 0, 0x80));
    const size_t late = out.lookup.find(row("fn_late", 0x80, 0x80));
    const size_t second = out.lookup.find(row("fn_second", 0x20, 0xE0));
    ASSERT_NE(entry, std::string::npos);
    ASSERT_NE(late, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(entry, late);
    EXPECT_LT(late, second); // the second section's table follows the first's
    EXPECT_NE(out.lookup.find("section_1_funcs, 1, nullptr, 0, 4}"), std::string::npos);
}

// The declarations header names every function, placed or not; the protection list holds the
// protected functions' addresses in address order.
TEST(FunctionTable, DeclarationsAndProtectionList) {
    const std::string text = registration(0x80000400, "test_entry") + registration(0x80000440, "fn_hooked") +
                             registration(0x80000420, "fn_drawn") + "SDK_REPLACEMENT(0x80000460, osTest_mivora);\n" +
                             "GAME_FUNCTION_UNPLACED(helper) {\n}\n" + "MOD_PROTECTED(fn_hooked);\nMOD_PROTECTED(fn_drawn);\n";
    ft::Output out;
    ASSERT_EQ(run({{"game/a.cpp", text}}, two_sections(0x100, 8), out), std::vector<std::string>{});
    for (const char* name : {"test_entry", "fn_hooked", "fn_drawn", "osTest_mivora", "helper"}) {
        EXPECT_NE(out.declarations.find(std::string("extern \"C\" void ") + name + "(uint8_t* rdram, mivora_context* ctx);"),
                  std::string::npos)
            << name;
    }
    EXPECT_NE(out.declarations.find("helper(uint8_t* rdram, mivora_context* ctx); // no address in this build"), std::string::npos);
    EXPECT_NE(out.declarations.find("fn_hooked(uint8_t* rdram, mivora_context* ctx); // GAME_FUNCTION 0x80000440"), std::string::npos);
    // Placed functions' addresses are named for data that refers to them; an unplaced function
    // has neither an address nor a table row.
    EXPECT_NE(out.declarations.find("namespace quorix::game::function_address {"), std::string::npos);
    EXPECT_NE(out.declarations.find("inline constexpr uint32_t fn_hooked = 0x80000440u;"), std::string::npos);
    EXPECT_NE(out.declarations.find("inline constexpr uint32_t osTest_mivora = 0x80000460u;"), std::string::npos);
    EXPECT_EQ(out.declarations.find("uint32_t helper ="), std::string::npos);
    EXPECT_EQ(out.lookup.find("{helper,"), std::string::npos);
    EXPECT_NE(out.protection.find("std::array<uint32_t, 2> kModProtectedFunctions = {\n"
                                  "    0x80000420, // fn_drawn\n"
                                  "    0x80000440, // fn_hooked\n"
                                  "};"),
              std::string::npos)
        << out.protection;
}

TEST(FunctionTable, NamesWithTheirAddressAreAccepted) {
    const std::string text = registration(0x80000400, "test_entry") + registration(0x80000420, "func_80000420") +
                             registration(0x80000440, "boot_00001040");
    ft::Output out;
    EXPECT_EQ(run({{"game/a.cpp", text}}, two_sections(0x100, 8), out), std::vector<std::string>{});
}

struct Refusal {
    const char* what;
    std::string text;    // added to a registered entry at 0x80000400
    std::string message; // expected in the one error reported
};

// Each faulty line is refused with one message that names its file and line.
TEST(FunctionTable, RefusesFaultyRegistrations) {
    const std::vector<Refusal> cases = {
        {"indented", "  GAME_FUNCTION(0x80000420, fn_b) {\n", "game/a.cpp:2: a registration line must start at the beginning of its line"},
        {"unreadable address", "GAME_FUNCTION(80000420, fn_b) {\n", "game/a.cpp:2: unreadable registration"},
        {"unreadable name", "GAME_FUNCTION(0x80000420, 9fn) {\n", "game/a.cpp:2: unreadable registration"},
        {"name twice", registration(0x80000420, "fn_b") + registration(0x80000430, "fn_b"), "game/a.cpp:4: fn_b is registered twice (first at game/a.cpp:2)"},
        {"address twice", registration(0x80000420, "fn_b") + registration(0x80000420, "fn_c"),
         "game/a.cpp:4: address 0x80000420 is registered twice (fn_b and fn_c)"},
        {"func_ at another address", registration(0x80000420, "func_80000424"),
         "game/a.cpp:2: func_80000424 is registered at 0x80000420 but its name says 0x80000424"},
        {"ROM offset suffix at another address", registration(0x80000420, "boot_00001000"),
         "game/a.cpp:2: boot_00001000 is registered at 0x80000420 but its name says 0x80000400 (ROM offset + 0x7FFFF400)"},
        {"ROM offset suffix read as an address", registration(0x80000500, "boot_80000500"),
         "game/a.cpp:2: boot_80000500 is registered at 0x80000500 but its name says 0xFFFFF900"},
        {"unplaced func_", "GAME_FUNCTION_UNPLACED(func_80000420) {\n",
         "game/a.cpp:2: func_80000420 names its address; register it with GAME_FUNCTION(0x80000420, func_80000420)"},
        {"outside every section", registration(0x80002000, "fn_far"), "game/a.cpp:2: fn_far at 0x80002000 lies in none of the game's code sections"},
        {"misaligned", registration(0x80000422, "fn_odd"), "game/a.cpp:2: fn_odd at 0x80000422 is not word aligned"},
        {"protected, unplaced", "GAME_FUNCTION_UNPLACED(fn_frame) {\n}\nMOD_PROTECTED(fn_frame);\n",
         "game/a.cpp:4: protected function fn_frame has no address in the function table"},
        {"protected, not defined", "MOD_PROTECTED(fn_missing);\n", "game/a.cpp:2: protected function fn_missing has no address in the function table"},
        {"protected SDK replacement", "SDK_REPLACEMENT(0x80000420, osTest_mivora);\nMOD_PROTECTED(osTest_mivora);\n",
         "game/a.cpp:3: osTest_mivora is an SDK replacement; only game functions can be protected"},
        {"protected twice", registration(0x80000420, "fn_b") + "MOD_PROTECTED(fn_b);\nMOD_PROTECTED(fn_b);\n",
         "game/a.cpp:5: fn_b is protected twice (first at game/a.cpp:4)"},
        {"more than the section holds", registration(0x80000420, "fn_b") + registration(0x80000440, "fn_c") + registration(0x80000460, "fn_d"),
         "section at 0x80000400 has 4 registered functions but holds only 3"},
    };
    for (const Refusal& c : cases) {
        ft::Output out;
        const std::vector<std::string> errors = run({{"game/a.cpp", "GAME_FUNCTION(0x80000400, test_entry) {\n" + c.text}}, two_sections(0x100, 3), out);
        ASSERT_EQ(errors.size(), 1u) << c.what << (errors.empty() ? "" : ": " + errors[0] + (errors.size() > 1 ? " / " + errors[1] : ""));
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << c.what << ": " << errors[0];
    }
}

// A placed function that calls a front-end hook must be protected; comments, declarations and
// other files' hook calls do not count, and an unplaced function cannot be (no mod reaches it).
TEST(FunctionTable, FunctionsCallingFrontEndHooksMustBeProtected) {
    const std::string hooked = "DECLARE_GAME_FUNCTION(quorix_graphics_frustum_begin);\n" + registration(0x80000400, "test_entry") +
                               "GAME_FUNCTION(0x80000420, fn_frustum) {\n    // quorix_presentation_frame_begin(rdram, ctx) runs later\n"
                               "    quorix_graphics_frustum_begin(rdram, ctx);\n}\n" +
                               "GAME_FUNCTION(0x80000440, fn_draw) { quorix_presentation_enter_call (ctx, 0x80000440); }\n" +
                               "GAME_FUNCTION_UNPLACED(fn_frame) {\n    quorix_presentation_frame_begin(rdram, ctx);\n}\n";
    const std::string other = "    quorix_widescreen_frustum_begin(rdram, ctx);\n" + registration(0x80000460, "fn_plain");
    ft::Output out;
    const std::vector<std::string> errors = run({{"game/a.cpp", hooked}, {"game/b.cpp", other}}, two_sections(0x100, 8), out);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "game/a.cpp:4: fn_frustum calls the front end's hook quorix_graphics_frustum_begin; mark it "
                         "MOD_PROTECTED(fn_frustum) so mods can neither replace nor hook it");
    EXPECT_EQ(errors[1], "game/a.cpp:8: fn_draw calls the front end's hook quorix_presentation_enter_call; mark it "
                         "MOD_PROTECTED(fn_draw) so mods can neither replace nor hook it");
    EXPECT_EQ(run({{"game/a.cpp", hooked + "MOD_PROTECTED(fn_frustum);\nMOD_PROTECTED(fn_draw);\n"}, {"game/b.cpp", other}},
                  two_sections(0x100, 8), out),
              std::vector<std::string>{});
}

// Comments and definitions that merely mention the keywords are not registrations.
TEST(FunctionTable, IgnoresMentionsOutsideRegistrationLines) {
    const std::string text = "// GAME_FUNCTION(0x80000420, fn_b) is how one registers\n"
                             "#define GAME_FUNCTION(address, name) void name()\n"
                             "DECLARE_GAME_FUNCTION(fn_elsewhere);\n" +
                             registration(0x80000400, "test_entry");
    ft::Output out;
    ASSERT_EQ(run({{"game/a.cpp", text}}, two_sections(0x100, 3), out), std::vector<std::string>{});
    EXPECT_EQ(out.lookup.find("fn_b"), std::string::npos);
    EXPECT_EQ(out.declarations.find("fn_elsewhere"), std::string::npos);
}

// All findings come in one run, and a missing entry is one of them.
TEST(FunctionTable, ReportsEveryErrorAtOnce) {
    const std::string text = registration(0x80000420, "func_80000424") + "  GAME_FUNCTION(0x80000440, fn_c)\n" + "MOD_PROTECTED(fn_gone);\n";
    ft::Output out;
    const std::vector<std::string> errors = run({{"game/a.cpp", text}}, two_sections(0x100, 3), out);
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_NE(errors[0].find("must start at the beginning"), std::string::npos);
    EXPECT_NE(errors[1].find("func_80000424 is registered at 0x80000420"), std::string::npos);
    EXPECT_NE(errors[2].find("the game's entry test_entry is not registered"), std::string::npos);
    EXPECT_NE(errors[3].find("fn_gone has no address"), std::string::npos);
}

// The game's own layout: two sections tiling the code from 0x80000400 to the end of its code.
TEST(FunctionTable, GameLayoutTilesTheCode) {
    const ft::Layout layout = ft::game_layout();
    ASSERT_EQ(layout.sections.size(), 2u);
    EXPECT_EQ(layout.sections[0].ram, 0x80000400u);
    EXPECT_EQ(layout.sections[0].rom + 0x7FFFF400u, layout.sections[0].ram);
    EXPECT_EQ(layout.sections[0].ram + layout.sections[0].size, layout.sections[1].ram);
    EXPECT_EQ(layout.sections[1].rom + 0x7FFFF400u, layout.sections[1].ram);
    EXPECT_EQ(layout.sections[1].ram + layout.sections[1].size, 0x800AF860u);
    EXPECT_EQ(layout.sections[0].function_count + layout.sections[1].function_count, 1939u);
    EXPECT_EQ(layout.entry_name, "mivora_entrypoint");
}

} // namespace
