// Live translation of a small cross-compiled mod: loops, calls between functions, an import
// and an event.
#include <gtest/gtest.h>

#include "live_harness.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace n64mivora_test;

// This counter lives at process scope and is never reset, so it counts every call to the import
// made within this process.
int64_t imported_calls = 0;
// Adds a0 and a1, keeps 32 bits and sign-extends the sum into v0, as a 32-bit MIPS addition would.
void imported_add(uint8_t*, mivora_context* ctx) {
    imported_calls++;
    ctx->r2 = quorix_test::sign_extend(static_cast<uint32_t>(ctx->r4 + ctx->r5));
}

TEST(LiveBasic, TranslatedFunctionsComputeAndCallEachOther) {
    quorix_test::ConsoleRam ram;
    N64Mivora::live_mivorailer_init();
    auto mod = load_mod(ram, fixture_dir("basic"));
    ASSERT_TRUE(mod->translated);
    quorix_test::Call call(ram);
    call.args({7}).run(mod->function("square"));
    EXPECT_EQ(call.v0(), 49);
    call.args({10}).run(mod->function("sum_of_squares"));
    EXPECT_EQ(call.v0(), 385);
    call.args({0}).run(mod->function("sum_of_squares"));
    EXPECT_EQ(call.v0(), 0);
}

TEST(LiveBasic, ImportsAndEventsAreLinked) {
    quorix_test::ConsoleRam ram;
    N64Mivora::live_mivorailer_init();
    auto inputs = default_inputs();
    // Shifts the mod's event numbers by 40, which is why the event the mod fires is recorded as
    // 40.
    inputs.base_event_index = 40;
    auto mod = load_mod(ram, fixture_dir("basic"), inputs);
    ASSERT_TRUE(mod->translated);
    // Binds import slot 0 to the host function before the first call reaches it.
    mod->output.populate_import_symbol_jumps(0, &imported_add);
    // Clears the list so only this test's events are compared.
    triggered_events.clear();
    quorix_test::Call call(ram);
    call.args({100}).run(mod->function("call_import"));
    EXPECT_EQ(call.v0(), 101);  // counter became 1
    call.args({100}).run(mod->function("call_import"));
    EXPECT_EQ(call.v0(), 102);
    EXPECT_EQ(imported_calls, 2);
    EXPECT_EQ(triggered_events, (std::vector<uint32_t>{40, 40}));
    // The stack pointer back at the top shows each translated call unwound its frame.
    EXPECT_EQ(call.sp(), quorix_test::kTestStackTop);
}

}  // namespace
