// Entry and return hooks of live-translated functions.
#include <gtest/gtest.h>

#include "live_harness.h"
#include "mips_encode.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace mips_encode;
using namespace n64mivora_test;

std::vector<std::pair<size_t, uint64_t>> hook_calls;  // slot, v0 at the time
void record_hook(uint8_t*, mivora_context* ctx, size_t slot) { hook_calls.push_back({slot, ctx->r2}); }

TEST(LiveHooks, EntryHookRunsFirstAndReturnHookBeforeEachReturn) {
    quorix_test::ConsoleRam ram;
    N64Mivora::live_mivorailer_init();
    auto inputs = default_inputs();
    inputs.run_hook = &record_hook;
    inputs.entry_func_hooks = {{0, 7}};
    inputs.return_func_hooks = {{0, 9}};
    // beq a0, zero -> second return; two returns setting v0 to 1 or 2.
    auto mod = translate_context(
        code_context({{addiu(v0, zero, 5), beq(a0, zero, 3), nop(), jr(ra), addiu(v0, zero, 1), jr(ra),
                       addiu(v0, zero, 2)}}),
        inputs);
    ASSERT_TRUE(mod->translated);
    hook_calls.clear();
    quorix_test::Call first(ram);
    first.a(0, 1).run(mod->output.functions[0]);
    quorix_test::Call second(ram);
    second.a(0, 0).run(mod->output.functions[0]);
    // The return hook sees the value set in the return's delay slot.
    const std::vector<std::pair<size_t, uint64_t>> expected = {{7, 0}, {9, 1}, {7, 0}, {9, 2}};
    EXPECT_EQ(hook_calls, expected);
}

}  // namespace
