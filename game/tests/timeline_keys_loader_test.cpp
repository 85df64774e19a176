// Keyed channels and the timeline definition loader: the pair search and each channel kind's
// interpolation (linear, cubic with tangents, extrapolation, kinds that leave the output, one
// stored key), the home-frame carry, and the loader fed by the toolkit's timeline-stream writer
// (key times, alignment, rotation steps, shape matrices, open paths, every event layout).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quorix_game/animation.h"
#include "quorix_game/functions.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/timeline_stream.h"
#define QUORIX_TEST_LINKS_SCRIPTED_LOCK
#include "world_services_fakes.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::TimelineStream;
using Vec = std::array<float, 3>;

// The fixed addresses keep the track header, its keys and the output buffer apart: keys start
// 0x100 past the track, so the header words written by channel() never overlap a key, and the
// output sits 0x800 past the track.
constexpr uint32_t kTrack = 0x80500000, kKeys = 0x80500100, kOut = 0x80500800, kDefinitionClass = 0x80600000;
// With kUnit 1 and kCubic 3, the cubic weights below reduce to the usual Hermite basis. For
// example, l^3 + 3 s l^2 = (1-s)^2 (1+2s), and the tangent weight is span x s l^2.
constexpr float kUnit = 1.0f, kCubic = 3.0f, kOutgoingThreshold = 0.5f, kIncomingThreshold = 0.5f;
// Key sizes by kind (the planted tables).
constexpr uint32_t kPositionSizes[4] = {16, 16, 40, 36}, kRotationSizes[4] = {28, 28, 40, 36}, kShapeSizes[2] = {40, 40},
                   kValueSizes[3] = {8, 8, 16};

// Call arguments are raw 32-bit words, so a float time is passed as its bit pattern rather than
// converted to an integer.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

class Keys : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // The game code reads its key strides and interpolation constants from these RAM tables rather
    // than from literals. Every test depends on them; channel() and key() look up the stride in
    // the same size table.
    void SetUp() override {
        for (uint32_t k = 0; k < 4; k++) ram.set_word(animation_data::kPositionKeySizes + 4 * k, kPositionSizes[k]);
        for (uint32_t k = 0; k < 4; k++) ram.set_word(animation_data::kRotationKeySizes + 4 * k, kRotationSizes[k]);
        for (uint32_t k = 0; k < 2; k++) ram.set_word(animation_data::kShapeKeySizes + 4 * k, kShapeSizes[k]);
        for (uint32_t k = 0; k < 3; k++) ram.set_word(animation_data::kValueKeySizes + 4 * k, kValueSizes[k]);
        // Every unit and the incoming divisor are 1, so the weight formulas in the tests need no
        // extra scaling factors.
        for (uint32_t a : {animation_data::kPositionUnit, animation_data::kRotationUnit, animation_data::kShapeUnit,
                           animation_data::kValueUnit, animation_data::kIncomingUnit, animation_data::kIncomingDivisor}) {
            ram.set_f32(a, kUnit);
        }
        for (uint32_t a : {animation_data::kPositionCubic, animation_data::kRotationCubic, animation_data::kValueCubic}) {
            ram.set_f32(a, kCubic);
        }
        ram.set_f32(animation_data::kOutgoingThreshold, kOutgoingThreshold);
        ram.set_f32(animation_data::kIncomingThreshold, kIncomingThreshold);
        // The open-path limits are planted as doubles, and the loader compares end-to-end gaps
        // against 0.5. The loader test checks a gap of about 5.2 (open) and a single-key track
        // (not open).
        mivora::write_f64(ram, animation_data::kOpenPositionPath, 0.5);
        mivora::write_f64(ram, animation_data::kOpenRotationPath, 0.5);
    }
    void set_vec(uint32_t at, const Vec& v) {
        for (uint32_t i = 0; i < 3; i++) ram.set_f32(at + 4 * i, v[i]);
    }
    Vec vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    // A channel of the track at kTrack with keys at kKeys: (time, vector) per key.
    void channel(const KeyChannel& c, int32_t kind, const std::vector<std::pair<float, Vec>>& keys) {
        // Kind, count and key pointer go at the per-channel offsets given by the KeyChannel, so
        // one helper serves position and rotation channels.
        ram.set_word(kTrack + c.kind, static_cast<uint32_t>(kind));
        ram.set_word(kTrack + c.count, static_cast<uint32_t>(keys.size()));
        ram.set_word(kTrack + c.keys, kKeys);
        // The stride comes from the planted table for this kind. For example, position kind 2
        // gives 40, so key 1 starts at kKeys + 40. Only the time and vector are written; any other
        // key fields keep whatever earlier test steps left there.
        const uint32_t size = ram.word(c.key_sizes + 4 * static_cast<uint32_t>(kind));
        for (size_t k = 0; k < keys.size(); k++) {
            ram.set_f32(kKeys + size * static_cast<uint32_t>(k), keys[k].first);
            set_vec(kKeys + size * static_cast<uint32_t>(k) + Key::kVector, keys[k].second);
        }
    }
    uint32_t key(const KeyChannel& c, int32_t kind, int k) const {
        // Uses the same stride as channel(), so pointers returned by the pair search can be
        // compared to the exact address of key k.
        return kKeys + ram.word(c.key_sizes + 4 * static_cast<uint32_t>(kind)) * static_cast<uint32_t>(k);
    }
    void fill_out(float v) {
        // Nine floats cover a 3x3 matrix as well as a vector, so tests that expect the output
        // untouched will notice a write to any of them.
        for (uint32_t i = 0; i < 9; i++) ram.set_f32(kOut + 4 * i, v);
    }
};

TEST_F(Keys, PairSearchAndLinearPositionExtrapolate) {
    // Keys sit at times 0, 1, 3 and 4. At t = 6 the last pair (3, 4) gives s = 3, so x = 10 + 3 x
    // (0 - 10) = -20, y = 20 + 3 x (0 - 20) = -40 and z = 0 + 3 x 8 = 24.
    channel(MotionTrack::kPosition, 1, {{0.0f, {0, 0, 0}}, {1.0f, {10, 0, 0}}, {3.0f, {10, 20, 0}}, {4.0f, {0, 0, 8}}});
    struct Case { float t; int earlier; Vec expected; };
    const Case cases[] = {
        {1.0f, 1, {10, 0, 0}},     // an inner key's own time: the pair starting there, s = 0
        {0.5f, 0, {5, 0, 0}},
        {-1.0f, 0, {-10, 0, 0}},   // before the first key: along the first segment, s = -1
        {2.0f, 1, {10, 10, 0}},
        {3.0f, 2, {10, 20, 0}},
        {6.0f, 2, {-20, -40, 24}}, // after the last: s = 3 on the last pair
    };
    for (const Case& c : cases) {
        // func_80021F10 takes the track, the time and two out-slots. It stores the earlier and
        // later key addresses and returns the later one.
        const Call search = Call(ram).args({kTrack, bits(c.t), kOut + 0x40, kOut + 0x44}).run(func_80021F10);
        EXPECT_EQ(ram.word(kOut + 0x40), key(MotionTrack::kPosition, 1, c.earlier)) << c.t;
        EXPECT_EQ(ram.word(kOut + 0x44), key(MotionTrack::kPosition, 1, c.earlier + 1)) << c.t;
        EXPECT_EQ(search.v0u(), key(MotionTrack::kPosition, 1, c.earlier + 1)) << c.t;
        // func_800221F0 evaluates the position channel at the time and writes the vector to kOut.
        Call(ram).args({kTrack, bits(c.t), kOut}).run(func_800221F0);
        EXPECT_EQ(vec(kOut), c.expected) << c.t;
    }
    // Kind 3 is linear too and never reads its five extra words.
    channel(MotionTrack::kPosition, 3, {{0.0f, {0, 0, 0}}, {2.0f, {4, 0, 0}}});
    // The extra words are poisoned. If they fed into the result, the exact comparison would fail.
    // At t = 0.5 over a span of 2, s = 0.25, giving x = 1.
    for (uint32_t w = 0; w < 5; w++) ram.set_word(kKeys + Key::kExtra + 4 * w, 0x7FC00000);
    Call(ram).args({kTrack, bits(0.5f), kOut}).run(func_800221F0);
    EXPECT_EQ(vec(kOut), (Vec{1, 0, 0}));
    // No keys, or an unknown kind: the output stays.
    for (int32_t kind : {0, 1}) {
        channel(MotionTrack::kPosition, kind, kind == 0 ? std::vector<std::pair<float, Vec>>{{0.0f, {1, 1, 1}}, {1.0f, {2, 2, 2}}}
                                                        : std::vector<std::pair<float, Vec>>{});
        fill_out(-3.0f);
        Call(ram).args({kTrack, bits(0.5f), kOut}).run(func_800221F0);
        EXPECT_EQ(vec(kOut), (Vec{-3, -3, -3})) << kind;
    }
}

TEST_F(Keys, CubicPositionWeighsTheTangentsByTheSpan) {
    // Two keys span times 1 to 3. Key 0's incoming and key 1's outgoing tangents are planted as 99
    // so that any use of them would show.
    channel(MotionTrack::kPosition, 2, {{1.0f, {1, 2, 3}}, {3.0f, {5, -1, 0}}});
    const uint32_t k0 = key(MotionTrack::kPosition, 2, 0), k1 = key(MotionTrack::kPosition, 2, 1);
    set_vec(k0 + Key::kOutgoing, {0.5f, 0, 2});
    set_vec(k0 + Key::kIncoming, {99, 99, 99});   // never read
    set_vec(k1 + Key::kIncoming, {-1, 4, 0.25f});
    set_vec(k1 + Key::kOutgoing, {99, 99, 99});
    // t = 1.5 gives s = 0.25 and l = 0.75. Then w0 = 0.84375, w1 = 0.28125, w2 = 0.15625 and w3 =
    // 0.09375; the two end weights sum to 1.
    const float t = 1.5f, span = 2.0f, s = (t - 1.0f) / span, l = kUnit - s;
    const float ksl2 = kCubic * s * l * l, ks2l = kCubic * s * s * l;
    const float w0 = l * l * l + ksl2, w1 = (span * ksl2) / kCubic, w2 = ks2l + s * s * s, w3 = (span * ks2l) / kCubic;
    const Vec p0{1, 2, 3}, out0{0.5f, 0, 2}, p1{5, -1, 0}, in1{-1, 4, 0.25f};
    Vec expected;
    for (int i = 0; i < 3; i++) {
        // EXPECT_EQ on floats is bit-exact, so regrouping these sums could break the test through
        // rounding differences alone.
        expected[i] = (p0[i] * w0 + out0[i] * w1) + (p1[i] * w2 + in1[i] * w3);
    }
    Call(ram).args({kTrack, bits(t), kOut}).run(func_800221F0);
    EXPECT_EQ(vec(kOut), expected);
}

// Rotation about z by `a` as the game's matrices hold it (row vectors).
std::array<float, 9> z_turn(float a) {
    // Row-vector form: the first row is the image of x. Turning (1,0,0) by a quarter turn gives
    // (0,1,0), which the home-frame test relies on.
    return {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1};
}

TEST_F(Keys, RotationKindsTurnThroughStepsAndTangents) {
    // The game's angle-and-axis routine iterates to its planted tolerances: within 1e-4.
    auto expect_z_turn = [&](float angle, const char* what) {
        const auto m = z_turn(angle);
        // The tolerance covers the iteration error of the angle-axis routine. Exact equality is
        // not expected.
        for (uint32_t i = 0; i < 9; i++) EXPECT_NEAR(ram.f32(kOut + 4 * i), m[i], 1e-4f) << what << " " << i;
    };
    // Kind 1: key 0's rotation turned by s x its step.
    channel(MotionTrack::kRotation, 1, {{0.0f, {0, 0, 0.2f}}, {2.0f, {0, 0, 1.0f}}});
    // The step is written only on key 0. At t = 0.5 the span is 2 and s = 0.25, so the angle is
    // 0.2 + 0.25 x 0.8 = 0.4.
    set_vec(kKeys + Key::kStep, {0, 0, 0.8f});
    Call(ram).args({kTrack, bits(0.5f), kOut}).run(func_8002243C);
    expect_z_turn(0.2f + 0.25f * 0.8f, "kind 1");
    // Kind 2 with tangents not above their thresholds: A0 to A1 by the cubic's end weight.
    channel(MotionTrack::kRotation, 2, {{0.0f, {0, 0, 0.2f}}, {2.0f, {0, 0, 1.0f}}});
    const uint32_t k0 = key(MotionTrack::kRotation, 2, 0), k1 = key(MotionTrack::kRotation, 2, 1);
    // Both tangents sit exactly at their thresholds, so the bend is skipped. This shows the
    // comparison is strictly above. Then w = 3 x 0.0625 x 0.75 + 0.015625 = 0.15625, giving an
    // angle of 0.325.
    set_vec(k0 + Key::kOutgoing, {0, 0, kOutgoingThreshold});
    set_vec(k1 + Key::kIncoming, {0, kIncomingThreshold, 0});
    const float s = 0.25f, l = kUnit - s, w = kCubic * s * s * l + s * s * s;
    Call(ram).args({kTrack, bits(0.5f), kOut}).run(func_8002243C);
    expect_z_turn(0.2f + w * 0.8f, "kind 2 without tangents");
    // An outgoing tangent about z above its threshold bends the start: B0 = A0 turned by
    // |tangent| x (K s L^2) / K, and the rest of the way is the cubic's weight of what is left.
    set_vec(k0 + Key::kOutgoing, {0, 0, 0.6f});
    Call(ram).args({kTrack, bits(0.5f), kOut}).run(func_8002243C);
    // bent = 0.2 + 0.6 x 0.421875 = 0.453125. The remaining 0.546875 times w = 0.15625 adds about
    // 0.0854.
    const float bent = 0.2f + 0.6f * (kCubic * s * l * l) / kCubic;
    expect_z_turn(bent + w * (1.0f - bent), "kind 2 with an outgoing tangent");
    // Kind 3 (and 0) leave the output.
    for (int32_t kind : {3, 0}) {
        // Both kinds get the same two keys as the working kinds, so only the kind word differs.
        // Any write would replace the 7 fill.
        channel(MotionTrack::kRotation, kind, {{0.0f, {0, 0, 0.2f}}, {2.0f, {0, 0, 1.0f}}});
        fill_out(7.0f);
        Call(ram).args({kTrack, bits(0.5f), kOut}).run(func_8002243C);
        for (uint32_t i = 0; i < 9; i++) EXPECT_EQ(ram.f32(kOut + 4 * i), 7.0f) << kind;
    }
}

TEST_F(Keys, ShapeBlendsNineFloatsWhateverTheKind) {
    // The shape channel is set up by hand because its keys hold a matrix rather than a vector. The
    // stride is 40, so key 1 starts at kKeys + 40 with time 4.
    ram.set_word(kTrack + MotionTrack::kShapeKind, 1);
    ram.set_word(kTrack + MotionTrack::kShapeCount, 2);
    ram.set_word(kTrack + MotionTrack::kShapeKeys, kKeys);
    ram.set_f32(kKeys, 0.0f);
    ram.set_f32(kKeys + 40, 4.0f);
    for (uint32_t j = 0; j < 9; j++) {
        ram.set_f32(kKeys + Key::kMatrix + 4 * j, static_cast<float>(j));
        ram.set_f32(kKeys + 40 + Key::kMatrix + 4 * j, static_cast<float>(2 * j + 4));
    }
    // t = 1 gives s = 0.25, so each float is 0.75 a + 0.25 b. For example, j = 2 gives 1.5 + 0.25
    // x 8 = 3.5.
    Call(ram).args({kTrack, bits(1.0f), kOut}).run(func_800227FC);
    for (uint32_t j = 0; j < 9; j++) {
        EXPECT_EQ(ram.f32(kOut + 4 * j), 0.75f * static_cast<float>(j) + 0.25f * static_cast<float>(2 * j + 4)) << j;
    }
}

// A channel with exactly one key: the game paired that key with the word after the keys; here
// every channel kind evaluates to its one key, at any time.
TEST_F(Keys, ChannelWithOneKeyEvaluatesToThatKey) {
    // Poison after the key: reading it would show.
    for (uint32_t i = 0; i < 40; i++) ram.set_word(kKeys + 40 + 4 * i, 0x7FC00000);
    // Each channel is rebuilt on every pass because the rotation and shape keys overwrite the
    // position key in place at kKeys.
    for (float t : {-1.0f, 0.0f, 2.5f}) {
        // The kind-2 stride is 40, so the poison begins right where a second key would start.
        channel(MotionTrack::kPosition, 2, {{0.0f, {1, 2, 3}}});
        Call(ram).args({kTrack, bits(t), kOut}).run(func_800221F0);
        EXPECT_EQ(vec(kOut), (Vec{1, 2, 3})) << t;
        const Call search = Call(ram).args({kTrack, bits(t), kOut + 0x40, kOut + 0x44}).run(func_80021F10);
        // With a single key the search returns kKeys and stores kKeys in the earlier slot,
        // whatever the time.
        EXPECT_EQ(search.v0u(), kKeys);
        EXPECT_EQ(ram.word(kOut + 0x40), kKeys);
        channel(MotionTrack::kRotation, 1, {{0.0f, {0, 0, 0.5f}}});
        Call(ram).args({kTrack, bits(t), kOut}).run(func_8002243C);
        const auto m = z_turn(0.5f);
        // A single stored key is applied without the iterative blend, so the tolerance here is
        // tighter than in the blend test.
        for (uint32_t i = 0; i < 9; i++) EXPECT_NEAR(ram.f32(kOut + 4 * i), m[i], 2e-6f) << t;
        // The shape channel uses kind 0 here and kind 1 in the blend test. In both, all nine
        // floats are produced.
        ram.set_word(kTrack + MotionTrack::kShapeKind, 0);
        ram.set_word(kTrack + MotionTrack::kShapeCount, 1);
        ram.set_word(kTrack + MotionTrack::kShapeKeys, kKeys);
        for (uint32_t j = 0; j < 9; j++) ram.set_f32(kKeys + Key::kMatrix + 4 * j, static_cast<float>(j) + 0.5f);
        Call(ram).args({kTrack, bits(t), kOut}).run(func_800227FC);
        for (uint32_t j = 0; j < 9; j++) EXPECT_EQ(ram.f32(kOut + 4 * j), static_cast<float>(j) + 0.5f) << t;
    }
}

TEST_F(Keys, HomeFrameCarryOnlyWhenTheDefinitionAsks) {
    const uint32_t definition = 0x80510000, object = 0x80520000;
    set_vec(object + GameObject::kHomePosition, {10, 20, 30});
    // The home rotation is a quarter turn about z. Carried by it, (1,0,0) becomes (0,1,0), and
    // adding the home position gives (10, 21, 30).
    const auto turn = z_turn(1.57079633f);
    for (uint32_t i = 0; i < 9; i++) ram.set_f32(object + GameObject::kHomeRotation + 4 * i, turn[i]);
    for (uint8_t flag : {0, 1}) {
        ram.set_byte(definition + TimelineDefinition::kHomeFrame, flag);
        set_vec(kOut, {1, 0, 0});
        // func_80022928 moves a position into the home frame only when the definition's home-frame
        // byte is set. Otherwise the vector is left as is.
        Call(ram).args({definition, object, kOut}).run(func_80022928);
        const Vec v = vec(kOut);
        if (flag == 0) {
            EXPECT_EQ(v, (Vec{1, 0, 0}));
        } else {
            EXPECT_NEAR(v[0], 10.0f, 1e-5f);
            EXPECT_NEAR(v[1], 21.0f, 1e-5f);
            // The quarter turn leaves z exactly 1 x 1 plus 0 terms, so an exact comparison holds
            // here.
            EXPECT_EQ(v[2], 30.0f);
        }
        const auto quarter = z_turn(0.5f);
        for (uint32_t i = 0; i < 9; i++) ram.set_f32(kOut + 0x40 + 4 * i, quarter[i]);
        // func_800229A0 composes the rotation with the home rotation under the same flag. Both
        // turns are about z and so commute; this does not test the multiplication order.
        Call(ram).args({definition, object, kOut + 0x40}).run(func_800229A0);
        const auto expected = z_turn(flag == 0 ? 0.5f : 0.5f + 1.57079633f);
        for (uint32_t i = 0; i < 9; i++) EXPECT_NEAR(ram.f32(kOut + 0x40 + 4 * i), expected[i], 2e-6f) << int{flag};
    }
}

// ---- The loader ----

class Loader : public Keys {
protected:
    // Places the stream on the second heap above a pushed state, as the level reader leaves it,
    // and loads a fresh definition from it.
    uint32_t load(const TimelineStream& stream, int32_t start_events_before = 0x55) {
        const std::vector<uint8_t> bytes = stream.bytes();
        // The push happens before the stream is allocated, matching the order the level reader
        // leaves. The loader is expected to pop the state when it finishes.
        Call(ram).run(push_second_heap_state);
        const uint32_t data = Call(ram).args({static_cast<uint32_t>(bytes.size())}).run(alloc_second_heap).v0u();
        ram.set_bytes(data, bytes);
        // The definition class is rebuilt on every load with size 0x44, so new_object gets a fresh
        // zeroed-size instance each time.
        quorix_test::ClassBuilder(ram, kDefinitionClass).id(40).instance_size(0x44);
        const uint32_t definition = new_object(kDefinitionClass);
        // The start count is preset to 0x55 so a test can see whether the loader overwrites it or
        // leaves it alone.
        ram.set_word(definition + TimelineDefinition::kStartEventCount, static_cast<uint32_t>(start_events_before));
        // func_80021174 reads the stream at data into the definition; the middle argument is 0.
        Call(ram).args({definition, 0, data}).run(func_80021174);
        return definition;
    }
    uint32_t track(uint32_t definition, int t) const {
        // Tracks form one array with stride MotionTrack::kSize; events are laid out the same way
        // with TimelineEvent::kSize.
        return ram.word(definition + TimelineDefinition::kTracks) + MotionTrack::kSize * static_cast<uint32_t>(t);
    }
    uint32_t event(uint32_t definition, int i) const {
        return ram.word(definition + TimelineDefinition::kEvents) + TimelineEvent::kSize * static_cast<uint32_t>(i);
    }
};

TEST_F(Loader, KeyTimesFollowTheFirstAndLastKeyRules) {
    TimelineStream::Track one, two, four;
    one.target_id = 7;
    one.position = {{9.0f, {1, 2, 3}}};
    // Stream times of 9 are placed where the loader must replace them, proving it does not copy
    // first or last key times.
    one.rotation = {{9.0f, {0, 0, 0.1f}}, {9.0f, {0, 0, 0.4f}}};
    two.target_id = 8;
    two.position = {{9.0f, {4, 5, 6}}, {9.0f, {7, 8, 9}}};
    four.target_id = 9;
    four.position_kind = 3;
    // A four-key track keeps its inner times 0.5 and 1.25. The first becomes 0 and the last
    // becomes the duration, 2.
    four.position = {{0, {1, 0, 0}}, {0.5f, {2, 0, 0}}, {1.25f, {3, 0, 0}}, {0, {4, 0, 0}}};
    for (auto& k : four.position) k.extra = {1, 2, 3, 4, 5};
    // The stream header carries start id -1 and duration 2.0.
    const uint32_t d = load(TimelineStream(-1, 2.0f).track(one).track(two).track(four));
    EXPECT_EQ(ram.f32(d + TimelineDefinition::kDuration), 2.0f);
    EXPECT_EQ(static_cast<int32_t>(ram.word(d + TimelineDefinition::kStartId)), -1);
    ASSERT_EQ(ram.word(d + TimelineDefinition::kTrackCount), 3u);
    struct Case { int track; int key; float time; Vec v; };
    const Case cases[] = {
        {0, 0, 0.0f, {1, 2, 3}},                      // one key: time 0, not the duration
        {1, 0, 0.0f, {4, 5, 6}}, {1, 1, 2.0f, {7, 8, 9}},   // two keys: 0 and the duration
        {2, 0, 0.0f, {1, 0, 0}}, {2, 1, 0.5f, {2, 0, 0}}, {2, 2, 1.25f, {3, 0, 0}}, {2, 3, 2.0f, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        const uint32_t t = track(d, c.track);
        const int32_t kind = static_cast<int32_t>(ram.word(t + MotionTrack::kPositionKind));
        // The stride is taken from the kind the loader stored, so a kind-3 track steps by 36 and
        // kind 1 by 16.
        const uint32_t k = ram.word(t + MotionTrack::kPositionKeys) + kPositionSizes[kind] * static_cast<uint32_t>(c.key);
        EXPECT_EQ(ram.f32(k + Key::kTime), c.time) << c.track << " " << c.key;
        EXPECT_EQ(vec(k + Key::kVector), c.v) << c.track << " " << c.key;
    }
    EXPECT_EQ(static_cast<int32_t>(ram.word(track(d, 0))), 7);
    EXPECT_EQ(static_cast<int32_t>(ram.word(track(d, 2))), 9);
    // 36 x 3 reaches the fourth kind-3 key. kExtra + 16 is its fifth extra word, which must be 5.
    const uint32_t k3 = ram.word(track(d, 2) + MotionTrack::kPositionKeys) + 36 * 3;
    EXPECT_EQ(ram.word(k3 + Key::kExtra + 16), 5u);
    // Kind-1 rotation: key 0's step turns 0.1 into 0.4 about z; the last key's step stays zero.
    const uint32_t r = ram.word(track(d, 0) + MotionTrack::kRotationKeys);
    // The loader derives the step from consecutive rotations: 0.4 - 0.1 = 0.3 about z.
    const Vec step = vec(r + Key::kStep);
    EXPECT_NEAR(step[0], 0.0f, 1e-6f);
    EXPECT_NEAR(step[1], 0.0f, 1e-6f);
    EXPECT_NEAR(step[2], 0.3f, 1e-5f);
    EXPECT_EQ(vec(r + kRotationSizes[1] + Key::kStep), (Vec{0, 0, 0}));
    // Open paths: track 1's ends lie 5.2 apart (> 0.5), track 0 has one key; rotations of
    // track 0 differ by 0.3 (not above 0.5).
    EXPECT_EQ(ram.word(track(d, 0) + MotionTrack::kFlags), 0u);
    // Track 1's ends are (4,5,6) and (7,8,9), which lie sqrt(27) apart, about 5.2.
    EXPECT_EQ(ram.word(track(d, 1) + MotionTrack::kFlags), MotionTrack::kOpenPosition);
    // The trailer and the empty property chunk were read, and the heap state popped.
    EXPECT_EQ(ram.word(d + TimelineDefinition::kActivityMask), 0xFFFFFFFFu);
}

TEST_F(Loader, ShapeKeysAndValueChannelsRealignAfterTheHalfwordCount) {
    TimelineStream::Track t;
    t.target_id = 3;
    t.position = {};
    t.rotation = {};
    // Each shape key is given a diagonal and a rotation. The first has no rotation, so its matrix
    // must be exactly diag(2,3,4).
    t.shape = {{0, {2, 3, 4}, {0, 0, 0}}, {0, {1, 1, 1}, {0, 0, 1.57079633f}}};
    // The value channels are object 11 with two kind-1 keys, and object 12 with three kind-2 keys
    // of 16 bytes each, holding a value and two tangents.
    t.values = {{11, 1, {{0, 0.5f}, {0, 1.5f}}}, {12, 2, {{0, 2.0f, 0.1f, 0.2f}, {0.75f, 3.0f, 0.3f, 0.4f}, {0, 4.0f, 0.5f, 0.6f}}}};
    // A second track follows the value channels. Its position is read correctly only if the loader
    // realigns after the halfword count.
    TimelineStream::Track after;
    after.target_id = 4;
    after.position = {{0, {6, 6, 6}}};
    // The trailer word ends up as the definition's activity mask.
    const uint32_t d = load(TimelineStream(5, 1.0f).track(t).track(after).trailer(0x0000F00F));
    const uint32_t shape = ram.word(track(d, 0) + MotionTrack::kShapeKeys);
    const float diagonal[3] = {2, 3, 4};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(ram.f32(shape + Key::kMatrix + Mtx3f::at(r, c)), r == c ? diagonal[r] : 0.0f, 1e-6f);
        }
    }
    // With two shape keys, the second key's time becomes the duration, 1.
    EXPECT_EQ(ram.f32(shape + 40 + Key::kTime), 1.0f);
    ASSERT_EQ(ram.word(track(d, 0) + MotionTrack::kValueCount), 2u);
    const uint32_t channels = ram.word(track(d, 0) + MotionTrack::kValueTracks);
    EXPECT_EQ(ram.word(channels + ValueTrack::kObjectId), 11u);
    EXPECT_EQ(ram.word(channels + ValueTrack::kSize + ValueTrack::kObjectId), 12u);
    EXPECT_EQ(ram.word(channels + ValueTrack::kSize + ValueTrack::kKind), 2u);
    const uint32_t cubic = ram.word(channels + ValueTrack::kSize + ValueTrack::kKeys);
    // Kind-2 value keys are 16 bytes apart. The inner key keeps its 0.75, while the last key's
    // time becomes 1.0 even though the stream gave 0.
    EXPECT_EQ(ram.f32(cubic + 16 + Key::kTime), 0.75f);
    EXPECT_EQ(ram.f32(cubic + 16 + Key::kValue), 3.0f);
    EXPECT_EQ(ram.f32(cubic + 32 + Key::kValueOutgoing), 0.6f);
    EXPECT_EQ(ram.f32(cubic + 32 + Key::kTime), 1.0f);
    EXPECT_EQ(vec(ram.word(track(d, 1) + MotionTrack::kPositionKeys) + Key::kVector), (Vec{6, 6, 6}));
    EXPECT_EQ(ram.word(d + TimelineDefinition::kActivityMask), 0x0000F00Fu);
}

TEST_F(Loader, StartEventCountIsOnePastTheLastNegativeEventWhereverItStands) {
    struct Case { std::vector<float> times; int32_t expected; };
    const Case cases[] = {
        {{-1.0f, 0.5f, -0.2f, 1.0f}, 3},
        {{-1.0f, -0.5f, 0.0f}, 2},
        {{0.0f, 1.0f}, 0x55},        // none negative: the earlier value stays
        {{1.0f, 2.0f, -3.0f}, 3},
    };
    for (const Case& c : cases) {
        TimelineStream s(-1, 1.0f);
        // Kind-1 events carry no arguments, so only their times decide the start count.
        for (float t : c.times) s.event(t, 1);
        const uint32_t d = load(s);
        // Case one has its last negative time at index 2, giving 3. Case four's only negative
        // comes last, at index 2, also giving 3. Case two gives 2, so a time of 0 does not count
        // as negative.
        EXPECT_EQ(static_cast<int32_t>(ram.word(d + TimelineDefinition::kStartEventCount)), c.expected);
        EXPECT_EQ(ram.word(d + TimelineDefinition::kEventCount), c.times.size());
    }
}

TEST_F(Loader, EventArgumentsAreLaidOutByKind) {
    using S = TimelineStream;
    TimelineStream s(-1, 1.0f);
    // Each kind reads its own mix of halfwords and words. A wrong size for any kind would shift
    // every later event, and the last event's word would come out wrong.
    s.event(0.1f, 0, {S::half(1), S::half(2), S::half(0xFFFE), S::half(4)})
        .event(0.2f, 2, {S::word(0xDEADBEEF)})
        .event(0.3f, 8, {S::word(11), S::word(12)})
        .event(0.4f, 5, {S::half(0xFFFF), S::half(0x0102)})
        .event(0.5f, 20, {S::word(0x01020304), S::half(0xAAAA), S::half(0x5555)})
        .event(0.6f, 24, {S::half(7), S::half(8), S::half(0xFFF0), S::half(477), S::half(3)})
        .event(0.65f, 25, {S::half(7), S::half(8), S::half(1), S::half(2), S::half(3)})
        .event(0.7f, 26, {S::half(0x8000), S::half(5), S::word(0x11111111), S::word(0x22222222)})
        .event(0.8f, 41, {S::half(0x8003), S::half(9)})
        .event(0.85f, 41, {S::half(0x0004), S::half(9)})
        .event(0.9f, 42, {S::half(0x1234), S::half(0x5678)})
        .event(0.95f, 12)
        .event(0.97f, 43)
        .event(0.99f, 40, {S::word(40)});
    const uint32_t d = load(s);
    ASSERT_EQ(ram.word(d + TimelineDefinition::kEventCount), 14u);
    auto e = [&](int i) { return event(d, i); };
    EXPECT_EQ(ram.f32(e(0) + TimelineEvent::kTime), 0.1f);
    EXPECT_EQ(ram.half(e(0) + TimelineEvent::kHalf2), 0xFFFEu);
    EXPECT_EQ(ram.half(e(0) + TimelineEvent::kHalf3), 4u);
    EXPECT_EQ(ram.word(e(1) + TimelineEvent::kArg0), 0xDEADBEEFu);
    EXPECT_EQ(ram.word(e(2) + TimelineEvent::kArg1), 12u);
    // The kind-5 halfwords are sign-extended into words: 0xFFFF becomes -1, while 0x0102 stays
    // positive.
    EXPECT_EQ(static_cast<int32_t>(ram.word(e(3) + TimelineEvent::kArg0)), -1);
    EXPECT_EQ(ram.word(e(3) + TimelineEvent::kArg1), 0x0102u);
    EXPECT_EQ(ram.word(e(4) + TimelineEvent::kArg0), 0x01020304u);
    EXPECT_EQ(ram.half(e(4) + TimelineEvent::kHalf2), 0xAAAAu);
    EXPECT_EQ(ram.half(e(4) + TimelineEvent::kHalf3), 0x5555u);
    EXPECT_EQ(ram.half(e(5) + TimelineEvent::kHalf0), 7u);
    // Kinds 24 and 25 store a pointer to a separately built record in kArg1, and kind 26 stores
    // one in kArg0.
    const uint32_t r24 = ram.word(e(5) + TimelineEvent::kArg1), r25 = ram.word(e(6) + TimelineEvent::kArg1);
    EXPECT_EQ(ram.word(r24), 0u);   // its +0x08 is 477
    // In the kind-24 record, 0xFFF0 is sign-extended to -16. In the kind-25 record, the third
    // halfword 1 lands in the first word.
    EXPECT_EQ(static_cast<int32_t>(ram.word(r24 + 4)), -16);
    EXPECT_EQ(ram.word(r24 + 8), 477u);
    EXPECT_EQ(ram.word(r24 + 12), 3u);
    EXPECT_EQ(ram.word(r25), 1u);
    const uint32_t r26 = ram.word(e(7) + TimelineEvent::kArg0);
    // 0x8000 is sign-extended to -32768 in the kind-26 record, followed by the 5 and both words.
    EXPECT_EQ(static_cast<int32_t>(ram.word(r26)), -32768);
    EXPECT_EQ(ram.word(r26 + 4), 5u);
    EXPECT_EQ(ram.word(r26 + 8), 0x11111111u);
    EXPECT_EQ(ram.word(r26 + 12), 0x22222222u);
    EXPECT_EQ(ram.half(e(8) + TimelineEvent::kHalf0), 3u);
    EXPECT_EQ(ram.half(e(8) + TimelineEvent::kHalf1), 9u);
    // For kind 41, the top bit of the first halfword is cleared here. kArg1 becomes 7 when that
    // bit was set (0x8003) and 0 when it was clear (0x0004).
    EXPECT_EQ(ram.word(e(8) + TimelineEvent::kArg1), 7u);
    EXPECT_EQ(ram.half(e(9) + TimelineEvent::kHalf0), 4u);
    EXPECT_EQ(ram.word(e(9) + TimelineEvent::kArg1), 0u);
    EXPECT_EQ(ram.half(e(10) + TimelineEvent::kHalf1), 0x5678u);
    EXPECT_EQ(ram.word(e(11) + TimelineEvent::kKind), 12u);
    EXPECT_EQ(ram.word(e(12) + TimelineEvent::kKind), 43u);
    // The kind-43 event carried nothing: the next event's word was read in the right place.
    EXPECT_EQ(ram.word(e(13) + TimelineEvent::kArg0), 40u);
}

TEST_F(Loader, SetUpBindsValueChannelsAndQueuesTheAutomaticStart) {
    // This is a target class with a message slot, so binding can find an object of id 12 in the
    // world.
    quorix_test::ClassBuilder(ram, 0x80600100).id(0).instance_size(0x130)
        .slot(ObjectClass::kMessage, [](uint8_t*, mivora_context*) {}, 0x80700000);
    const uint32_t target = new_object(0x80600100, 0, 12);
    attach(target);
    TimelineStream::Track t;
    // Only the channel for object 12 has a live target; the channel for 99 has none.
    t.values = {{12, 1, {{0, 1.0f}}}, {99, 1, {{0, 1.0f}}}};
    const uint32_t d = load(TimelineStream(-1, 1.0f).track(t));
    // func_80021CEC binds each value channel to the object with its id, or to 0 when no such
    // object exists. With kAutoStart clear it queues nothing.
    Call(ram).args({d}).run(func_80021CEC);
    const uint32_t channels = ram.word(track(d, 0) + MotionTrack::kValueTracks);
    EXPECT_EQ(ram.word(channels + ValueTrack::kObject), target);
    EXPECT_EQ(ram.word(channels + ValueTrack::kSize + ValueTrack::kObject), 0u);
    EXPECT_EQ(ram.word(world + GameWorld::kDeferredCalls), 0u);
    ram.set_byte(d + TimelineDefinition::kAutoStart, 1);
    // With kAutoStart set, the same call queues a deferred call to func_80021DCC with the
    // definition as its first argument.
    Call(ram).args({d}).run(func_80021CEC);
    const uint32_t node = ram.word(world + GameWorld::kDeferredCalls);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(ram.word(node + DeferredCall::kFunction), function_address::func_80021DCC);
    EXPECT_EQ(ram.word(node + DeferredCall::kFirst), d);
}

} // namespace
