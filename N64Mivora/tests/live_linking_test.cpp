// Linking of live output: imports, game references, shims, calls inside the body, traps.
#include <gtest/gtest.h>

#include <unistd.h>

#include "live_harness.h"
#include "mips_encode.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace mips_encode;
using namespace n64mivora_test;
using quorix_test::Call;

// A process-wide counter that is never reset; only the first test below runs the import in this
// process, since death tests run in child processes.
int import_calls = 0;
// Each call adds one to v0, so v0 counts the calls made.
void counting_import(uint8_t*, mivora_context* ctx) {
    import_calls++;
    ctx->r2 += 1;
}

// f0: three jal to an import (each with a reloc), f1: one jal to a game function.
N64Mivora::Context linking_context() {
    // f0 takes words 0–11 from 0x80100000: it saves ra, zeroes v0 and makes three jal with empty
    // delay slots. f1 starts at 0x80100030 and sets v0 to 40 in its jal's delay slot.
    auto ctx = code_context({{addiu(sp, sp, -8), sw(ra, sp, 0), addiu(v0, zero, 0), jal(0), nop(), jal(0), nop(),
                              jal(0), nop(), lw(ra, sp, 0), jr(ra), addiu(sp, sp, 8)},
                             {addiu(sp, sp, -8), sw(ra, sp, 0), jal(0), addiu(v0, zero, 40), lw(ra, sp, 0), jr(ra),
                              addiu(sp, sp, 8)}});
    ctx.dependencies = {"dep"};
    ctx.dependencies_by_name = {{"dep", 0}};
    // The import "counted" gets import index 0, the key used by import_jumps_by_index and
    // populate_import_symbol_jumps.
    ctx.import_symbols.push_back({{"counted", N64Mivora::SectionImport, 0, true}, 0});
    ctx.reference_sections.push_back({0x1000, 0x80000400, 0x1000, false});
    // Reference section 1 sits at 0x80001400, so the reloc below (section 1, offset 0x40) names
    // the game function at 0x80001440.
    ctx.reference_sections.push_back({0x2000, 0x80001400, 0x1000, true});
    const uint32_t f1 = 0x80100000u + 4 * 12;
    // Type 4 (the MIPS ELF 26-bit jump relocation) on f0's three jal words at offsets 0x0C, 0x14
    // and 0x1C, and on f1's jal at 0x80100038.
    ctx.sections[0].relocs = {{0x8010000C, 0, 0, N64Mivora::SectionImport, 4, true},
                              {0x80100014, 0, 0, N64Mivora::SectionImport, 4, true},
                              {0x8010001C, 0, 0, N64Mivora::SectionImport, 4, true},
                              {f1 + 8, 0x40, 0, 1, 4, true}};
    return ctx;
}

TEST(LiveLinking, AllCallsOfOneImportAreRewrittenTogether) {
    quorix_test::ConsoleRam ram;
    N64Mivora::live_mivorailer_init();
    auto mod = translate_context(linking_context());
    ASSERT_TRUE(mod->translated);
    ASSERT_EQ(mod->output.import_jumps_by_index.at(0).size(), 3u);
    // Filling the slot of import 0 rewrites all three call sites at once.
    mod->output.populate_import_symbol_jumps(0, &counting_import);
    mod->output.populate_import_symbol_jumps(7, &counting_import);  // never called: no change
    Call call(ram);
    call.run(mod->output.functions[0]);
    EXPECT_EQ(import_calls, 3);
    // v0 starts at 0 and each of the three import calls adds 1.
    EXPECT_EQ(call.ctx.r2, 3u);
    EXPECT_EQ(call.sp(), quorix_test::kTestStackTop);
}

void game_function(uint8_t*, mivora_context* ctx) { ctx->r2 *= 2; }

TEST(LiveLinking, GameReferencesAreListedAndRewritable) {
    quorix_test::ConsoleRam ram;
    N64Mivora::live_mivorailer_init();
    auto mod = translate_context(linking_context());
    ASSERT_TRUE(mod->translated);
    // Only f1's call counts as a reference jump; f0's import calls are tracked apart.
    ASSERT_EQ(mod->output.num_reference_symbol_jumps(), 1u);
    const auto details = mod->output.get_reference_symbol_jump_details(0);
    EXPECT_EQ(details.section, 1);
    EXPECT_EQ(details.section_offset, 0x40u);
    // The game function doubles the 40 set in the delay slot.
    mod->output.set_reference_symbol_jump(0, &game_function);
    Call call(ram);
    call.run(mod->output.functions[1]);
    EXPECT_EQ(call.ctx.r2, 80u);  // the delay slot set v0 before the game function ran
}

// A call whose slot the loader never set ends through the game-code error path, naming the
// calling function, its console address and the call's target, for a game function and for an
// import alike.
TEST(LiveLinkingDeathTest, UnlinkedCallReportsInsteadOfJumpingAnywhere) {
    // The threadsafe style re-runs the test binary for each child, so globals set earlier in this
    // process do not leak into it.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const struct {
        const char* name;
        size_t function;
        const char* message;
    } cases[] = {
        {"a game function", 1,
         "^The game stopped: translated mod code called a function that was never linked \\(the game function at "
         "0x80001440\\), on its thread \"[^\"]*\" in f1 at 0x80100030\\. The ROM file may be damaged or incomplete, or a "
         "mod may be at fault\\.\n"},
        {"an import", 0,
         "^The game stopped: translated mod code called a function that was never linked \\(the import \"counted\"\\), on "
         "its thread \"[^\"]*\" in f0 at 0x80100000\\. "},
    };
    // No slot is ever filled, so each call lands on the loader's unlinked-call target, which must
    // exit with code 1 and name the target: 0x80001440 for f1's game call, "counted" for f0's
    // import.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                quorix_test::ConsoleRam ram;
                N64Mivora::live_mivorailer_init();
                auto mod = translate_context(linking_context());
                Call call(ram);
                call.run(mod->output.functions[c.function]);
            },
            testing::ExitedWithCode(1), c.message);
    }
}

// Code that calls through a slot cannot be translated without a target for the unlinked call:
// there would be nowhere sound for such a call to go.
TEST(LiveLinking, CallsThroughSlotsNeedAnUnlinkedTarget) {
    N64Mivora::live_mivorailer_init();
    N64Mivora::LiveGeneratorInputs inputs = default_inputs();
    // With no unlinked-call target the three import calls and the game call have nowhere to go, so
    // translation must fail.
    inputs.unlinked_call = nullptr;
    auto mod = translate_context(linking_context(), inputs);
    EXPECT_FALSE(mod->translated);
}

uint64_t shim_value = 0;
void shim_target(uint8_t* rdram, mivora_context* ctx, uint64_t value) {
    shim_value = value;
    // v0 becomes 1 only when a non-null RAM pointer reached the target, showing the shim forwards
    // it.
    ctx->r2 = reinterpret_cast<uintptr_t>(rdram) != 0;
}

TEST(LiveLinking, ShimPassesItsFixedValue) {
    // The shim wraps a three-argument target as an ordinary translated function whose third
    // argument is fixed here.
    N64Mivora::ShimFunction shim(&shim_target, 0xFEEDFACECAFEBEEFull);
    ASSERT_NE(shim.get_func(), nullptr);
    quorix_test::ConsoleRam ram;
    Call call(ram);
    call.run(shim.get_func());
    EXPECT_EQ(shim_value, 0xFEEDFACECAFEBEEFull);
    EXPECT_EQ(call.ctx.r2, 1u);
}

TEST(LiveLinking, CallToAFunctionNeverTranslatedFailsFinish) {
    N64Mivora::live_mivorailer_init();
    // f0 is two words, so f1 starts at 0x80100008; the generator is sized for two functions but
    // only f0 is translated.
    const uint32_t f1 = 0x80100000u + 4 * 2;
    auto ctx = code_context({{j(f1), nop()}, {jr(ra), nop()}});
    N64Mivora::LiveGenerator generator(2, default_inputs());
    std::ostringstream text;
    // Translating f0 succeeds; the unresolved jump to f1 only shows when the generator finishes.
    ASSERT_TRUE(N64Mivora::mivoraile_function_live(generator, ctx, 0, text, {}, true));
    EXPECT_FALSE(generator.finish().good);
}

TEST(LiveLinking, BodyWithoutComputedJumpsHasNoTrapTexts) {
    N64Mivora::live_mivorailer_init();
    auto mod = translate_context(code_context({{addiu(v0, zero, 1), jr(ra), nop()}}));
    ASSERT_TRUE(mod->translated);
    // A straight-line body needs no jump tables and no trap message strings, yet still emits code.
    EXPECT_TRUE(mod->output.string_literals.empty());
    EXPECT_TRUE(mod->output.jump_tables.empty());
    EXPECT_GT(mod->output.code_size, 0u);
}

}  // namespace
