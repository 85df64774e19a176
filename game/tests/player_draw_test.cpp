// The player's draw slot with the model and line draws recorded: the order of its draws, the
// frame-interpolation tags before its four model draws with the player in s3 (which the
// matching reads at the lower body's site), and the tongue's chain links.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "player_fixture.h"

namespace {
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
// For each model draw: the object and the word at s3 + 0x268, where the frame-interpolation
// matching looks for the drawn lower body after the tag 0x800589EC.
std::vector<std::pair<uint32_t, uint32_t>> s3_words;
}

// The draws of subsystems the draw slot calls, recorded with what identifies them.
QUORIX_TEST_FAKE void func_800261D0(uint8_t*, mivora_context* ctx) { player_fakes::calls.push_back("model " + player_fakes::hex(ctx->r4)); }
QUORIX_TEST_FAKE void func_8001ECEC(uint8_t* rdram, mivora_context* ctx) {
    player_fakes::calls.push_back("draw " + player_fakes::hex(ctx->r4) + " s3 " + player_fakes::hex(ctx->r19));
    s3_words.emplace_back(r(ctx->r4), mivora::read_u32(rdram, r(ctx->r19) + quorix::game::Player::kLowerBody));
}
QUORIX_TEST_FAKE void func_8001F128(uint8_t* rdram, mivora_context* ctx) {
    player_fakes::calls.push_back("line " + player_fakes::hex(ctx->r4) + " " + player_fakes::flt(player_fakes::stack(rdram, ctx, 0x14)));
}
QUORIX_TEST_FAKE void func_8007C67C(uint8_t*, mivora_context* ctx) { player_fakes::calls.push_back("shadow " + player_fakes::hex(r(ctx->r6))); }

namespace {

using namespace player_test;
namespace S = PlayerState;
namespace D = player_data::draw;
using player_fakes::calls;

class PlayerDraw : public ::testing::Test, public PlayerFixture {
protected:
    PlayerDraw() {
        vec(CameraRecord::kAddress + CameraRecord::kForward, {1.0f, 0.0f, 0.0f});
        vec(CameraRecord::kAddress + CameraRecord::kLeft, {0.0f, 1.0f, 0.0f});
        identity(lagged + GameObject::kWorldRotation);
    }
    void draw() {
        calls.clear();
        s3_words.clear();
        Call c(ram);
        c.ctx.r19 = sign_extend(0x80111111);
        c.args({player, CameraRecord::kAddress}).run(func_8005863C);
        s3_after = r(c.ctx.r19);
    }
    uint32_t s3_after = 0;
};

TEST_F(PlayerDraw, TheFourModelDrawsAreTaggedWithThePlayerInS3) {
    ram.set_word(player + P::kHurtModel, 0x80123400);
    ram.set_word(player + P::kPendingHealth, 1);
    draw();
    const std::string p = player_fakes::hex(player);
    const std::vector<std::string> expected = {
        "model " + p,
        "line " + player_fakes::hex(line) + " 0.1",
        "beam draw",
        "tag 8001ECEC 80058878 s3 " + p,
        "draw " + player_fakes::hex(lagged) + " s3 " + p,
        "tag 8001ECEC 800589EC s3 " + p,
        "draw " + player_fakes::hex(lower) + " s3 " + p,
        "blend " + player_fakes::hex(lean) + " 2 0",
        "tag 8001ECEC 80058B54 s3 " + p,
        "draw " + player_fakes::hex(lean) + " s3 " + p,
        "tag 8001ECEC 80058E28 s3 " + p,
        "draw 80123400 s3 " + p,
        "shadow " + player_fakes::hex(lower),
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(s3_after, 0x80111111u) << "s3 is given back";
    // The second tagged draw (site 0x800589EC) draws the very object at s3 + 0x268; the others
    // draw other objects.
    ASSERT_EQ(s3_words.size(), 4u);
    for (size_t i = 0; i < s3_words.size(); i++) {
        EXPECT_EQ(s3_words[i].first == s3_words[i].second, i == 1) << "draw " << i;
    }
    EXPECT_EQ(s3_words[1].first, lower);
}

// A mode record with mode 3 hides the lagged part, the lower body and the shadow; 2 and 4 all but
// the lower body.
TEST_F(PlayerDraw, ThePlayerModeHidesParts) {
    for (const int32_t mode : {2, 3, 4}) {
        ram.set_word(player + P::kModeRecord, kModeRecords);
        ram.set_word(kModeRecords, static_cast<uint32_t>(mode));
        draw();
        EXPECT_TRUE(player_fakes::with("draw " + player_fakes::hex(lagged)).empty()) << mode;
        EXPECT_EQ(player_fakes::with("draw " + player_fakes::hex(lower)).size(), mode == 3 ? 0u : 1u) << mode;
        EXPECT_TRUE(player_fakes::with("shadow").empty()) << mode;
    }
}

// In state 9 the tongue is a chain of n + 1 links from the mouth through the recorded points to
// the tip; in state 8 one straight line.
TEST_F(PlayerDraw, TheTongueIsDrawnStraightOrAsAChain) {
    struct Case {
        int32_t state, points;
        size_t links, straight;
    };
    const Case cases[] = {{S::kTongueFired, 0, 1, 0}, {S::kTongueFired, 3, 4, 0}, {S::kTongueFired, -1, 0, 0}, {S::kTongue, 3, 0, 1}};
    for (const Case& c : cases) {
        ram.set_word(player + P::kState, static_cast<uint32_t>(c.state));
        ram.set_word(player + P::kChainCount, static_cast<uint32_t>(c.points));
        draw();
        EXPECT_EQ(player_fakes::with("line " + player_fakes::hex(chain)).size(), c.links) << c.state << " " << c.points;
        EXPECT_EQ(player_fakes::with("line " + player_fakes::hex(tongue_line)).size(), c.straight) << c.state << " " << c.points;
        calls.clear();
        Call(ram).args({player, CameraRecord::kAddress}).run(func_80058504);
        const std::string width = c.state == S::kTongue ? "0.1" : "0.08";
        EXPECT_EQ(player_fakes::with("line").size(), c.links + c.straight);
        for (const auto& l : player_fakes::with("line")) EXPECT_EQ(l.substr(l.rfind(' ') + 1), width);
    }
}

} // namespace
