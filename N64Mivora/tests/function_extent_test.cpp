// Function extents from hand-written MIPS code in a small image: where a function ends when only
// its start and the room up to the next known function are given.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "mips_encode.h"
#include "n64mivora/function_extent.h"

namespace {

using namespace mips_encode;

constexpr uint32_t kBase = 0x80100000u;

struct Case {
    const char* what;
    std::vector<uint32_t> code;  // the room: the function, then whatever follows it
    std::vector<uint32_t> data;  // words after the room (jump tables)
    uint32_t limit;              // 0: the whole room
    std::optional<uint32_t> size;
};

TEST(FunctionExtent, EndsAfterTheLastReturnNoBranchPasses) {
    const std::vector<Case> cases = {
        {"leaf", {addiu(v0, a0, 1), jr(ra), nop(), jr(ra), nop()}, {}, 0, 12},
        {"early return skipped by a forward branch",
         {beq(a0, zero, 3), nop(), jr(ra), nop(), addiu(v0, zero, 5), jr(ra), nop(), addiu(v0, zero, 9), jr(ra), nop()}, {}, 0, 28},
        {"loop closing with a backward branch", {addiu(a0, a0, -1), bne(a0, zero, -2), nop(), jr(ra), nop(), jr(ra), nop()}, {}, 0, 20},
        {"tail call", {addiu(a0, a0, 1), j(0x80200000u), nop(), jr(ra), nop()}, {}, 0, 12},
        {"unconditional branch over unreached words", {beq(zero, zero, 2), nop(), 0xFFFFFFFFu, jr(ra), nop(), jr(ra), nop()}, {}, 0, 20},
        {"jump table whose cases follow the dispatch",
         {lui(t0, 0x8010), addu(t0, t0, a1), lw(t0, t0, 0x30), jr(t0), nop(), jr(ra), nop(), addiu(v0, zero, 1), jr(ra), nop(),
          jr(ra), nop()},
         {kBase + 20, kBase + 28}, 0, 40},
        {"room ends before the delay slot", {addiu(v0, a0, 1), jr(ra), nop()}, {}, 8, std::nullopt},
        {"no return within the room", {addiu(v0, a0, 1), addiu(v0, v0, 1), addiu(v0, v0, 1)}, {}, 0, std::nullopt},
        {"a branch leaving a room too small for the function",
         {beq(a0, zero, 3), nop(), jr(ra), nop(), addiu(v0, zero, 5), jr(ra), nop()}, {}, 16, std::nullopt},
        {"room shorter than two words", {jr(ra), nop()}, {}, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        const N64Mivora::Context context = code_context({c.code}, kBase, c.data);
        const uint32_t limit = c.limit != 0 ? c.limit : 4 * static_cast<uint32_t>(c.code.size());
        testing::internal::CaptureStdout();
        const std::optional<uint32_t> size = N64Mivora::function_extent(context, 0, kBase, 0, limit);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(size, c.size) << c.what;
    }
}

// A function that does not start at the image's first byte is read from its own position.
TEST(FunctionExtent, ReadsTheFunctionAtItsOwnPosition) {
    const N64Mivora::Context context =
        code_context({{jr(ra), nop(), addiu(v0, a0, 1), addiu(v0, v0, 1), jr(ra), nop(), jr(ra), nop()}}, kBase);
    EXPECT_EQ(N64Mivora::function_extent(context, 0, kBase + 8, 8, 24), 16u);
    EXPECT_EQ(N64Mivora::function_extent(context, 0, kBase, 0, 8), 8u);
    EXPECT_EQ(N64Mivora::function_extent(context, 0, kBase + 8, 0x100, 24), std::nullopt) << "past the image";
    EXPECT_EQ(N64Mivora::function_extent(context, 1, kBase, 0, 8), std::nullopt) << "no such section";
}

}  // namespace
