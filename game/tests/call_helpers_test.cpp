// The call helpers game code calls other game functions with: word arguments in a0..a3,
// sign-extended; five or more through call_with_stack, placed at the callee's sp + 16 onward as
// the console's calling convention has them, with sp restored afterwards; class slots with the
// object in a0. (More than four register arguments do not compile: see compile_fail/.)
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quorix_test/console_ram.h"
#include "mivora/overlays.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/game_function.h"

namespace {

using quorix_test::ConsoleRam;

constexpr uint32_t kStackTop = 0x807F0000;

// What the callee saw: its argument registers, its sp and the words from its sp + 16.
struct Seen {
    uint64_t a[4] = {};
    uint32_t sp = 0;
    std::vector<uint32_t> stack;
};
Seen g_seen;

extern "C" void record_arguments(uint8_t* rdram, mivora_context* ctx) {
    g_seen.a[0] = ctx->r4;
    g_seen.a[1] = ctx->r5;
    g_seen.a[2] = ctx->r6;
    g_seen.a[3] = ctx->r7;
    g_seen.sp = static_cast<uint32_t>(ctx->r29);
    g_seen.stack.clear();
    for (uint32_t i = 0; i < 4; i++) {
        g_seen.stack.push_back(mivora::read_u32(rdram, g_seen.sp + 16 + 4 * i));
    }
    ctx->r2 = quorix::game::sign_extend(0xC0DE);
}

mivora_context context_at(uint32_t sp) {
    mivora_context ctx{};
    ctx.r29 = quorix::game::sign_extend(sp);
    return ctx;
}

TEST(CallHelpers, RegisterArgumentsAreSignExtendedIntoA0ToA3) {
    ConsoleRam ram;
    mivora_context ctx = context_at(kStackTop);
    const uint32_t result = quorix::game::call(ram, &ctx, record_arguments, {0x80001234u, 7u, 0xFFFFFFFFu, 0x7FFFFFFFu});
    EXPECT_EQ(result, 0xC0DEu);
    EXPECT_EQ(g_seen.a[0], 0xFFFFFFFF80001234ull);
    EXPECT_EQ(g_seen.a[1], 7ull);
    EXPECT_EQ(g_seen.a[2], 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(g_seen.a[3], 0x7FFFFFFFull);
    EXPECT_EQ(g_seen.sp, kStackTop); // no frame for register-only calls
}

// Five to eight words: the first four in registers, the rest at the callee's sp + 16, + 20, ...;
// the frame is the 16-byte home area plus the stack words, rounded up to 8.
TEST(CallHelpers, FurtherArgumentsGoOnTheStackAsTheConventionPutsThem) {
    ConsoleRam ram;
    struct Case {
        uint32_t frame;
        std::vector<uint32_t> on_stack;
    };
    mivora_context ctx = context_at(kStackTop);
    const auto check = [&](const Case& c) {
        EXPECT_EQ(g_seen.a[0], 1u);
        EXPECT_EQ(g_seen.a[3], 4u);
        EXPECT_EQ(g_seen.sp, kStackTop - c.frame);
        for (size_t i = 0; i < c.on_stack.size(); i++) EXPECT_EQ(g_seen.stack[i], c.on_stack[i]) << "stack word " << i;
        EXPECT_EQ(static_cast<uint32_t>(ctx.r29), kStackTop) << "sp is back after the call";
    };
    EXPECT_EQ(quorix::game::call_with_stack(ram, &ctx, record_arguments, {1u, 2u, 3u, 4u, 0x55u}), 0xC0DEu);
    check({24, {0x55}});
    quorix::game::call_with_stack(ram, &ctx, record_arguments, {1u, 2u, 3u, 4u, 0x55u, 0x66u});
    check({24, {0x55, 0x66}});
    quorix::game::call_with_stack(ram, &ctx, record_arguments, {1u, 2u, 3u, 4u, 0x55u, 0x66u, 0x77u});
    check({32, {0x55, 0x66, 0x77}});
    quorix::game::call_with_stack(ram, &ctx, record_arguments, {1u, 2u, 3u, 4u, 0x55u, 0x66u, 0x77u, 0x88u});
    check({32, {0x55, 0x66, 0x77, 0x88}});
}

// The caller's own words above its sp are left alone: the new frame lies below it.
TEST(CallHelpers, StackArgumentsDoNotTouchTheCallersFrame) {
    ConsoleRam ram;
    ram.set_word(kStackTop, 0xAAAAAAAA);
    ram.set_word(kStackTop + 16, 0xBBBBBBBB);
    mivora_context ctx = context_at(kStackTop);
    quorix::game::call_with_stack(ram, &ctx, record_arguments, {1u, 2u, 3u, 4u, 5u});
    EXPECT_EQ(ram.word(kStackTop), 0xAAAAAAAAu);
    EXPECT_EQ(ram.word(kStackTop + 16), 0xBBBBBBBBu);
}

// A class slot gets the object in a0 and the rest from a1; the slot's function is found through
// the function map by the address in the class.
TEST(CallHelpers, ClassSlotPassesTheObjectFirst) {
    ConsoleRam ram;
    constexpr uint32_t kObject = 0x80200000, kClass = 0x80200100, kSlot = 0x14, kFunction = 0x80250000;
    ram.set_word(kObject, kClass);
    ram.set_word(kClass + kSlot, kFunction);
    mivora::overlays::add_loaded_function(static_cast<int32_t>(kFunction), record_arguments);
    mivora_context ctx = context_at(kStackTop);
    EXPECT_EQ(quorix::game::call_class_slot(ram, &ctx, kObject, kSlot, {9u, 0x80000000u, 11u}), 0xC0DEu);
    EXPECT_EQ(g_seen.a[0], 0xFFFFFFFF80200000ull);
    EXPECT_EQ(g_seen.a[1], 9u);
    EXPECT_EQ(g_seen.a[2], 0xFFFFFFFF80000000ull);
    EXPECT_EQ(g_seen.a[3], 11u);
}

// An object at address 0, or one whose class word is 0, ends the run naming the calling function
// and the object's address through the fatal path, instead of reading the console's unmapped low
// addresses.
void CallsTheClassOf(uint32_t object) {
    ConsoleRam ram;
    mivora_context ctx = context_at(kStackTop);
    quorix::game::call_class_slot(ram, &ctx, object, 0x14);
}

TEST(CallHelpersDeathTest, AClassSlotOfNoObjectOrOfClassZeroEndsTheRunNamingTheCaller) {
    const struct {
        uint32_t object;
        const char* message;
    } cases[] = {
        {0, "The game stopped: the class of an object at address 0, on its thread \"[^\"]*\" in CallsTheClassOf at 0x00000000\\."},
        {0x80200000, "The game stopped: an object of class 0, on its thread \"[^\"]*\" in CallsTheClassOf at 0x80200000\\."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        EXPECT_EXIT(CallsTheClassOf(c.object), ::testing::ExitedWithCode(1), c.message);
    }
}

} // namespace
