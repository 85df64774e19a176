// Vertex tint by ranges on a 12-vertex model in console RAM: the plain tint without a colour
// set, the weighted blend of each progress interval, the two-step path through the step table,
// the byte store without clamp and with the unsigned bias rule, the completion message and the
// refused range and tint numbers. The tint tables and ROM constants are planted as game data;
// the object's message slot is a recorder.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/console_float.h"
#include "quorix_game/object.h"
#include "quorix_game/paint.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/paint.h"

namespace {

using namespace quorix::game;
namespace D = tint_data;
namespace P = quorix_test::paint;

struct Done {
    uint32_t object;
    int32_t tint;
};
std::vector<Done> done;
void record_message(uint8_t* rdram, mivora_context* ctx) {
    if (static_cast<uint32_t>(ctx->r5) == D::kMessageRangeDone) {
        const uint32_t arg = static_cast<uint32_t>(ctx->r6);
        done.push_back({read_u32(rdram, arg), read_s32(rdram, arg + 4)});
    }
}

// The tint colour table of this fixture: tint 1 red, 2 green, 3 blue, 4 grey; 6 and 7 have three
// different channels.
constexpr std::array<std::array<uint8_t, 3>, 8> kTintColours{{{0, 0, 0}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {100, 100, 100},
                                                              {250, 250, 250}, {10, 20, 30}, {40, 50, 60}}};

constexpr uint32_t kClass = 0x80700000, kFunctions = 0x80700800, kObject = 0x80701000, kArena = 0x80710000;
constexpr int kVertices = 12;

// The game data of this fixture: X = 0.5, D = 127, fixed fraction 1 above 0.9, K = 1.
struct Constants {
    double limit = 1.0;
    float above = 1.0f, bias = 2147483648.0f, split = 0.5f, divisor = 127.0f, wr = 0.25f, wg = 0.5f, wb = 0.25f,
          scale = 1.0f / 128.0f, plain = 0.5f, fixed_above = 0.9f, fixed = 1.0f, k = 1.0f, done_at = 1.0f;
};

class VertexTintTest : public ::testing::Test {
protected:
    void SetUp() override {
        done.clear();
        quorix_test::ClassBuilder(ram, kClass).id(50).slot(ObjectClass::kMessage, record_message, kFunctions);
        for (uint32_t k = 0; k < 0x100; k += 4) ram.set_word(kObject + k, 0);
        ram.set_word(kObject + GameObject::kClass, kClass);
        plant(Constants{});
        // Step table: 1 -> 3 passes through 2.
        std::array<std::array<uint8_t, 8>, 8> steps{};
        for (uint8_t t = 0; t < 8; t++)
            for (uint8_t h = 0; h < 8; h++) steps[t][h] = h;   // by default the step is the current tint
        steps[3][1] = 2;
        steps[3][0] = 3;
        P::write_tint_tables(ram, D::kColourTable, kTintColours, D::kStepTable, steps);
    }
    void plant(const Constants& c) {
        mivora::write_f64(ram, D::kProgressLimit, c.limit);
        ram.set_f32(D::kProgressAbove, c.above);
        ram.set_f32(D::kUnsignedBias, c.bias);
        ram.set_f32(D::kSplit, c.split);
        ram.set_f32(D::kWeightDivisor, c.divisor);
        ram.set_f32(D::kLumaRed, c.wr);
        ram.set_f32(D::kLumaGreen, c.wg);
        ram.set_f32(D::kLumaBlue, c.wb);
        ram.set_f32(D::kLumaScale, c.scale);
        ram.set_f32(D::kPlainBrightness, c.plain);
        ram.set_f32(D::kFixedAbove, c.fixed_above);
        ram.set_f32(D::kFixedFraction, c.fixed);
        ram.set_f32(D::kComplementBase, c.k);
        ram.set_f32(D::kDoneAt, c.done_at);
    }
    std::vector<P::Vertex> model(int16_t base = 0) {
        std::vector<P::Vertex> v(kVertices);
        for (int i = 0; i < kVertices; i++) v[i] = {base, {7, 8, 9}};
        return v;
    }
    void tint(int32_t range, int32_t wanted, float progress) {
        mivora_context ctx{};
        ctx.r29 = 0x801FFF00;
        ctx.r4 = kObject;
        ctx.r5 = sign_extend(static_cast<uint32_t>(range));
        ctx.r6 = sign_extend(static_cast<uint32_t>(wanted));
        ctx.r7 = sign_extend(f32_bits(progress));
        func_80068E40(ram, &ctx);
    }
    std::array<uint8_t, 3> rgb(const P::TintedModel& m, int v) const {
        const uint32_t at = m.vertices + TintVertex::kSize * static_cast<uint32_t>(v);
        return {ram.byte(at + TintVertex::kRed), ram.byte(at + TintVertex::kGreen), ram.byte(at + TintVertex::kBlue)};
    }
    quorix_test::ConsoleRam ram;
    P::Arena arena{kArena};
};

// Base colour 0 of the weighted sets: (128, 64, 32), brightness (32 + 32 + 8) / 128.
constexpr std::array<uint8_t, 3> kBase{128, 64, 32};
float base_light() { return (128.0f * 0.25f + 64.0f * 0.5f + 32.0f * 0.25f) * (1.0f / 128.0f); }

// The blend as the game defines it, for one channel of tint tables {from, to} at fraction n.
uint8_t blend(float source, bool source_tinted, float target, bool target_tinted, float n, float light) {
    float s = 1.0f - n, t = n;
    if (source_tinted) s = s * light;
    if (target_tinted) t = n * light;
    return static_cast<uint8_t>(trunc_to_u32(source * s + target * t));
}

TEST_F(VertexTintTest, WithoutColourSetEveryVertexTakesThePlainTintAndCompletesOnce) {
    const P::TintedModel m = P::write_tinted_model(ram, arena, kObject, model(), nullptr);
    for (float progress : {0.0f, 0.3f, 0.99f}) {
        tint(-1, 1, progress);
        for (int v = 0; v < kVertices; v++) EXPECT_EQ(rgb(m, v), (std::array<uint8_t, 3>{100, 0, 0})) << progress;
        EXPECT_TRUE(done.empty());
    }
    tint(-1, 4, 1.0f);
    for (int v = 0; v < kVertices; v++) EXPECT_EQ(rgb(m, v), (std::array<uint8_t, 3>{50, 50, 50}));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].object, kObject);
    EXPECT_EQ(done[0].tint, 4);
}

// The plain tint keeps each channel in its own byte: every channel of the wanted tint times the
// brightness, with a tint whose three channels differ. Without a colour set the brightness is the
// fixed one; with a set that has no spread weights it is the base colour's luminance, and the
// progress plays no part.
TEST_F(VertexTintTest, ThePlainTintScalesEachChannelIntoItsOwnByte) {
    struct Case {
        const char* what;
        bool colour_set;
        int32_t wanted;
        float progress, light;
    };
    const Case cases[] = {
        {"no colour set, tint 6", false, 6, 0.4f, 0.5f},
        {"no colour set, tint 7", false, 7, 1.0f, 0.5f},
        {"a set without weights, tint 6", true, 6, 0.2f, base_light()},
        {"a set without weights, tint 7", true, 7, 0.9f, base_light()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        P::ColourSet set;
        set.base_colours = {kBase};
        set.ranges = {{0, 1, 0, kVertices}};
        const P::TintedModel m = P::write_tinted_model(ram, arena, kObject, model(), c.colour_set ? &set : nullptr);
        tint(-1, c.wanted, c.progress);
        std::array<uint8_t, 3> expected{};
        for (int k = 0; k < 3; k++) {
            expected[k] = static_cast<uint8_t>(trunc_to_u32(static_cast<float>(kTintColours[c.wanted][k]) * c.light));
        }
        for (int v = 0; v < kVertices; v++) EXPECT_EQ(rgb(m, v), expected) << "vertex " << v;
    }
}

TEST_F(VertexTintTest, ChannelsWrapWithoutClampAndTakeTheBiasRuleFrom2To31) {
    std::vector<P::Vertex> v = model();
    const P::TintedModel m = P::write_tinted_model(ram, arena, kObject, v, nullptr);
    Constants c;
    c.plain = 1.2f;   // 250 x 1.2 = 300: stores 300 & 0xFF = 44
    plant(c);
    tint(-1, 5, 0.5f);
    EXPECT_EQ(rgb(m, 0), (std::array<uint8_t, 3>{44, 44, 44}));
    // 200 x 2^24 = 0xC8000000: bias rule gives low byte 0; a plain invalid conversion gives 0xFF.
    c.plain = 16777216.0f;
    plant(c);
    tint(-1, 2, 0.5f);
    EXPECT_EQ(rgb(m, 3)[1], 0u);
    EXPECT_EQ(rgb(m, 3)[0], 0u);
}

TEST_F(VertexTintTest, NegativeBaseIndexOrWeightKeepsTheBytes) {
    std::vector<P::Vertex> v = model();
    v[2].base_colour = -1;
    P::ColourSet set;
    set.weights.assign(kVertices, 64);
    set.weights[5] = -3;
    set.base_colours = {kBase};
    set.ranges = {{0, 1, 0, kVertices}};
    const P::TintedModel m = P::write_tinted_model(ram, arena, kObject, v, &set);
    tint(0, 4, 0.7f);
    EXPECT_EQ(rgb(m, 2), (std::array<uint8_t, 3>{7, 8, 9}));
    EXPECT_EQ(rgb(m, 5), (std::array<uint8_t, 3>{7, 8, 9}));
    EXPECT_NE(rgb(m, 0), (std::array<uint8_t, 3>{7, 8, 9}));
}

// Blend fraction in each interval of the progress, on the one-step path from the base colours
// (tint 0) to grey (tint 4) with weight 40.
TEST_F(VertexTintTest, BlendFractionFollowsTheProgressIntervals) {
    struct Case {
        float progress, n;
    };
    const float w = 40.0f;
    const Case cases[] = {
        {0.25f, 2.0f * 0.25f * w / 127.0f},                                  // P below X
        {0.5f, 2.0f * 0.5f * w / 127.0f},                                    // P at X
        {0.7f, (w + 2.0f * (0.7f - 0.5f) * (127.0f - w)) / 127.0f},          // between X and the fixed limit
        {0.95f, 1.0f},                                                       // above it: the fixed fraction
        {-2.0f, 0.0f},                                                       // clamped to 0
        {-0.5f, 0.0f},                                                       // clamped to 0
        {3.0f, 1.0f},                                                        // clamped to the value above the limit
    };
    for (const Case& c : cases) {
        P::ColourSet set;
        set.weights.assign(kVertices, 40);
        set.base_colours = {kBase};
        set.ranges = {{0, 1, 0, kVertices}};
        const P::TintedModel m = P::write_tinted_model(ram, arena, kObject, model(), &set);
        tint(0, 4, c.progress);
        const float light = base_light();
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(rgb(m, 7)[k], blend(kBase[k], false, 100.0f, true, c.n, light)) << c.progress << " channel " << k;
        }
    }
}

// From tint 1 to tint 3 the step table names 2: the first half of the fraction goes 1 -> 2,
// the second 2 -> 3. With the current tint or the wanted one equal to the step, one step.
TEST_F(VertexTintTest, TwoStepPathThroughTheStepTable) {
    struct Case {
        int32_t shown, wanted;
        float progress;
        int32_t from, to;
        float n;
    };
    const float w = 127.0f;   // N = 2P below X
    const Case cases[] = {
        {1, 3, 0.2f, 1, 2, 2.0f * (2.0f * 0.2f * w / 127.0f)},                  // first leg, N doubled
        {1, 3, 0.45f, 2, 3, 2.0f * (2.0f * 0.45f * w / 127.0f - 0.5f)},         // second leg
        {2, 2, 0.2f, 2, 2, 2.0f * 0.2f * w / 127.0f},                          // h equals the step
        {0, 3, 0.2f, 0, 3, 2.0f * 0.2f * w / 127.0f},                          // the step is the wanted tint
    };
    for (const Case& c : cases) {
        P::ColourSet set;
        set.weights.assign(kVertices, 127);
        set.base_colours = {kBase};
        set.ranges = {{c.shown, 1, 0, kVertices}};
        const P::TintedModel m = P::write_tinted_model(ram, arena, kObject, model(), &set);
        tint(0, c.wanted, c.progress);
        const float light = base_light();
        const std::array<std::array<float, 3>, 4> table{{{0, 0, 0}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}}};
        for (int k = 0; k < 3; k++) {
            const float source = c.from == 0 ? kBase[k] : table[c.from][k];
            const float target = c.to == 0 ? kBase[k] : table[c.to][k];
            EXPECT_EQ(rgb(m, 0)[k], blend(source, c.from != 0, target, c.to != 0, c.n, light))
                << c.shown << "->" << c.wanted << " at " << c.progress << " channel " << k;
        }
    }
}

TEST_F(VertexTintTest, RangesCompleteSendFifteenAndRepeat) {
    P::ColourSet set;
    set.weights.assign(kVertices, 10);
    set.base_colours = {kBase};
    set.ranges = {{0, 1, 0, 4}, {0, 1, 4, 8}, {2, 1, 9, 9}};   // the last: first not below end
    const P::TintedModel m = P::write_tinted_model(ram, arena, kObject, model(), &set);
    tint(1, 3, 0.5f);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(rgb(m, 0), (std::array<uint8_t, 3>{7, 8, 9}));   // range 0 untouched
    EXPECT_EQ(ram.word(m.ranges + TintRange::kSize + TintRange::kTint), 0u);
    tint(2, 3, 1.0f);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(ram.word(m.ranges + 2 * TintRange::kSize + TintRange::kTint), 3u);
    done.clear();
    tint(1, 3, 1.0f);
    tint(1, 3, 1.0f);
    const std::array<uint8_t, 3> after = rgb(m, 5);
    EXPECT_EQ(done.size(), 2u);
    EXPECT_EQ(rgb(m, 5), after);
    EXPECT_EQ(rgb(m, 5), (std::array<uint8_t, 3>{0, 0, static_cast<uint8_t>(trunc_to_u32(200.0f * base_light()))}));
    done.clear();
    tint(-1, 6, 1.0f);
    EXPECT_EQ(done.size(), 3u);
}

// A range covers its first vertex up to the one before its end: tinting range 0 = [0, 4) towards
// tint 1 at 0.5 changes vertices 0 to 3 and keeps the bytes of 4 onwards (range 1's).
TEST_F(VertexTintTest, ARangeStopsBeforeItsEndVertex) {
    P::ColourSet set;
    set.weights.assign(kVertices, 127);
    set.base_colours = {kBase};
    set.ranges = {{0, 1, 0, 4}, {0, 1, 4, 8}};
    const P::TintedModel m = P::write_tinted_model(ram, arena, kObject, model(), &set);
    tint(0, 1, 0.5f);
    const float n = 2.0f * 0.5f * 127.0f / 127.0f, light = base_light();
    const std::array<float, 3> red{200, 0, 0};
    std::array<uint8_t, 3> tinted{};
    for (int k = 0; k < 3; k++) tinted[k] = blend(kBase[k], false, red[k], true, n, light);
    for (int v = 0; v < 8; v++) {
        EXPECT_EQ(rgb(m, v), v < 4 ? tinted : (std::array<uint8_t, 3>{7, 8, 9})) << "vertex " << v;
    }
}

TEST_F(VertexTintTest, AllRangesOfAnEmptyArrayDoNothing) {
    P::ColourSet set;
    set.weights.assign(kVertices, 10);
    set.base_colours = {kBase};
    set.ranges = {{0, 1, 0, kVertices}};
    const P::TintedModel m = P::write_tinted_model(ram, arena, kObject, model(), &set);
    ram.set_word(kObject + TintedModel::kRangeCount, 0);
    tint(-1, 3, 1.0f);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(rgb(m, 0), (std::array<uint8_t, 3>{7, 8, 9}));
}

// Mended: a range number past the count, or a tint outside 0..7, reads past the tables.
TEST_F(VertexTintTest, RangePastTheCountOrTintOutsideTheTableChangesNothing) {
    P::ColourSet set;
    set.weights.assign(kVertices, 10);
    set.base_colours = {kBase};
    set.ranges = {{0, 1, 0, kVertices}};
    const P::TintedModel m = P::write_tinted_model(ram, arena, kObject, model(), &set);
    for (auto [range, wanted] : {std::pair{1, 3}, std::pair{0, 8}, std::pair{-1, -1}}) {
        tint(range, wanted, 1.0f);
        EXPECT_TRUE(done.empty()) << range << " " << wanted;
        EXPECT_EQ(rgb(m, 0), (std::array<uint8_t, 3>{7, 8, 9}));
        EXPECT_EQ(ram.word(m.ranges + TintRange::kTint), 0u);
    }
}

} // namespace
