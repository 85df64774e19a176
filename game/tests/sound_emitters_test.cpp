// Sounds placed in the world, on the music library with channels and an effect bank planted in
// console RAM, a world with its emitter pool and the camera as the listener: the volume and pan
// law against a model written from its formulas, creation at the far and near distances and with
// the pool used up, fades, leaving and re-entering the range, the sound tick's song states and
// the level-end stop.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/music.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace E = SoundEmitter;
namespace M = MusicChannel;
namespace L = MusicLibrary;
namespace H = SoundHandle;

constexpr uint32_t kChannels = 0x80400000, kFxBank = 0x80380000;
constexpr int32_t kChannelCount = 80;
constexpr uint32_t kWorld = 0x80500000, kPoolBlock = 0x80510000;
constexpr uint32_t kPoint = 0x80520000, kHolder = 0x80520100;
constexpr uint32_t kGameTime = FrameClock::kAddress + FrameClock::kGameTime;

// Law constants planted per user (f64 D1, D2, D3; f32 K, K'); distinct per user.
struct Law {
    uint32_t at;
    double d1, d2, d3;
    float k, k_near;
};
constexpr Law kStart{0x8001D7B0, 60.0, 64.0, 100.0, 90.0f, 110.0f};
constexpr Law kStep{0x8001D7F0, 50.0, 70.0, 120.0, 0, 0};
constexpr uint32_t kTickSlope = 0x8001D7D4;
constexpr float kTickK = 100.0f;
constexpr Law kRestart{0x8001D7D8, 40.0, 60.0, 110.0, 0, 0};

bool g_group_flag = false;

} // namespace

// The controlled actor: none, so the camera is the listener.
extern "C" void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
extern "C" void func_800830C0(uint8_t*, mivora_context* ctx) { ctx->r2 = 1; }
extern "C" void func_80042A28(uint8_t*, mivora_context* ctx) { ctx->r2 = g_group_flag ? 1 : 0; }

namespace {

// The law as its formulas state it, for a camera at the origin facing along its first row (1, 0, 0).
struct VolumePan {
    int32_t volume, pan;
    bool operator==(const VolumePan&) const = default;
};
VolumePan model(const Law& c, float k, float k_near, float x, float y, float z, float base, float far, float near) {
    const float d = std::sqrt(x * x + y * y + z * z);
    if (d > far) return {0, 0};
    if (d <= near) return {static_cast<int32_t>(base * k_near), 128};
    const float s = x / d;
    const double p0 = static_cast<double>(static_cast<float>(static_cast<double>(-s) * c.d1)) + c.d2;
    const double pan = (p0 * static_cast<double>(far - d) + static_cast<double>(d - near)) * c.d3 / static_cast<double>(far - near);
    const float volume = base * ((far - d) * k) / (far - near);
    return {static_cast<int32_t>(volume), static_cast<int32_t>(pan)};
}

class SoundEmitters : public ::testing::Test {
protected:
    void SetUp() override {
        g_group_flag = false;
        ram.set_word(L::kChannels, kChannels);
        ram.set_word(L::kChannelCount, kChannelCount);
        ram.set_word(L::kRefresh, 60);
        ram.set_word(L::kNextHandle, 1);
        ram.set_words(kFxBank, {162, 162, 1, 1, 0, 0x80381000});
        for (uint32_t n = 0; n < 162; n++) ram.set_words(kFxBank + 0x18 + 8 * n, {0x80382000 + n, 5});
        ram.set_word(L::kCurrentFxBank, kFxBank);
        for (uint32_t i = 0; i < H::kCount; i++) {
            ram.set_words(H::kTable + H::kSize * i, {0, 0, 0, i + 1 < H::kCount ? i + 1 : 0xFFFFFFFF});
        }
        ram.set_words(SoundLayer::kReleasedCount, {0, 0, 0});
        ram.set_word(kWorld + E::kListHead, 0);
        // The emitter pool of 60 nodes.
        ram.set_word(kWorld + GameWorld::kEmitterPool + NodePool::kBlock, kPoolBlock);
        Call(ram).args({kWorld + GameWorld::kEmitterPool, 64, 60}).run(func_8007F3C0);
        ram.set_word(world::kCurrentWorldWord, kWorld);
        // The camera at the origin; its first row along x.
        ram.set_f32(CameraRecord::kAddress + CameraRecord::kLeft, 1.0f);
        for (const Law& c : {kStart, kStep, kRestart}) {
            mivora::write_f64(ram, c.at, c.d1);
            mivora::write_f64(ram, c.at + 8, c.d2);
            mivora::write_f64(ram, c.at + 16, c.d3);
        }
        ram.set_f32(0x8001D7C8, kStart.k);
        ram.set_f32(0x8001D7CC, kStart.k_near);
        ram.set_f32(kTickSlope, kTickK);
        ram.set_f32(kGameTime, 7.5f);
    }
    uint32_t at_point(float x, float y, float z, uint32_t loop, float far, float near, float base = 1.0f) {
        ram.set_f32(kPoint, x);
        ram.set_f32(kPoint + 4, y);
        ram.set_f32(kPoint + 8, z);
        return Call(ram).args({kWorld, 9, loop, kPoint}).stack_word(16, f32_bits(far)).stack_word(20, f32_bits(near))
            .stack_word(24, f32_bits(base)).run(func_80090538).v0u();
    }
    void tick() { Call(ram).args({kWorld}).run(func_8009099C); }
    std::vector<uint32_t> list() const {
        std::vector<uint32_t> nodes;
        for (uint32_t n = ram.word(kWorld + E::kListHead); n != 0; n = ram.word(n + E::kNext)) nodes.push_back(n);
        return nodes;
    }
    uint32_t channel_of(uint32_t handle) const {
        for (int32_t i = 0; i < kChannelCount; i++) {
            const uint32_t c = kChannels + M::kSize * static_cast<uint32_t>(i);
            if (handle != 0 && ram.word(c + M::kHandle) == handle) return c;
        }
        return 0;
    }
    VolumePan stored(uint32_t node) const {
        return {static_cast<int32_t>(ram.word(node + E::kVolume)), static_cast<int32_t>(ram.word(node + E::kPan))};
    }
    ConsoleRam ram;
};

TEST_F(SoundEmitters, StartingVolumeAndPanFollowTheLawAtEveryDistance) {
    struct Case {
        float x, y, z;
    };
    // Within N, exactly at N, on the slope on both sides of the camera, exactly at F.
    for (const Case c : {Case{2, 0, 0}, Case{5, 0, 0}, Case{0, 7, 0}, Case{-6, 3, 1}, Case{9, -2, 0}, Case{0, 0, 20}}) {
        SetUp();
        const uint32_t node = at_point(c.x, c.y, c.z, 1, 20.0f, 5.0f, 2.0f);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(stored(node), model(kStart, kStart.k, kStart.k_near, c.x, c.y, c.z, 2.0f, 20.0f, 5.0f))
            << c.x << " " << c.y << " " << c.z;
    }
    EXPECT_EQ(model(kStart, kStart.k, kStart.k_near, 5, 0, 0, 2.0f, 20.0f, 5.0f), (VolumePan{220, 128}))
        << "at exactly N: full volume, pan 128";
}

TEST_F(SoundEmitters, AOneShotExactlyAtTheFarDistanceIsMadeAndOneBeyondItIsNot) {
    EXPECT_NE(at_point(0, 20.0f, 0, 0, 20.0f, 5.0f), 0u) << "the test is d > F";
    EXPECT_EQ(at_point(0, 20.5f, 0, 0, 20.0f, 5.0f), 0u);
    EXPECT_NE(at_point(0, 40.0f, 0, 1, 20.0f, 5.0f), 0u) << "looping emitters are always made";
    EXPECT_EQ(list().size(), 2u);
}

TEST_F(SoundEmitters, WithAllSixtyNodesInUseCreationGives0) {
    for (int i = 0; i < 60; i++) ASSERT_NE(at_point(1, 0, 0, 1, 20.0f, 5.0f), 0u) << i;
    EXPECT_EQ(at_point(1, 0, 0, 1, 20.0f, 5.0f), 0u);
    EXPECT_EQ(list().size(), 60u);
}

TEST_F(SoundEmitters, AFadeOfOneOverFourStepsReleasesTheNodeOnTheFifth) {
    const uint32_t node = at_point(3, 0, 0, 1, 20.0f, 5.0f, 1.0f);
    const uint32_t handle = ram.word(node + E::kHandle);
    ASSERT_NE(handle, 0u);
    ram.set_word(kHolder, node);
    Call(ram).args({kHolder, 4}).run(func_80090494);
    EXPECT_EQ(ram.word(kHolder), 0u);
    EXPECT_FLOAT_EQ(ram.f32(node + E::kFadeStep), 0.25f);
    for (int step = 1; step <= 4; step++) {
        tick();
        ASSERT_EQ(list(), std::vector<uint32_t>{node}) << step;
    }
    EXPECT_FLOAT_EQ(ram.f32(node + E::kBaseVolume), 0.0f);
    tick();
    EXPECT_TRUE(list().empty()) << "released on the fifth step";
    // Released with speed 0: the held entry goes on the service's next pass that may stop it.
    EXPECT_EQ(ram.word(H::kTable + H::kRelease), 0u);
    EXPECT_EQ(ram.word(H::kTable + H::kHandle), handle);
}

TEST_F(SoundEmitters, EachStepSendsTheStepLawsVolumeAndPanAndTheFrequencyOffset) {
    const uint32_t node = at_point(-8, 4, 0, 1, 20.0f, 5.0f, 1.5f);
    ram.set_f32(node + E::kFrequency, 2.0f);
    tick();
    const VolumePan expected = model(kStep, kTickK, kTickK, -8, 4, 0, 1.5f, 20.0f, 5.0f);
    EXPECT_EQ(stored(node), expected);
    const uint32_t channel = channel_of(ram.word(node + E::kHandle));
    ASSERT_NE(channel, 0u);
    EXPECT_FLOAT_EQ(ram.f32(channel + M::kFrequencyOffset), 2.0f);
}

TEST_F(SoundEmitters, ALoopingEmitterStopsOutOfRangeAndStartsAgainWithANewHandle) {
    const uint32_t node = at_point(3, 0, 0, 1, 20.0f, 5.0f);
    const uint32_t first = ram.word(node + E::kHandle);
    ASSERT_NE(first, 0u);
    ram.set_f32(node + E::kPoint, 30.0f); // the source moves out of range
    tick();
    EXPECT_EQ(ram.word(node + E::kHandle), 0u);
    EXPECT_NE(ram.word(node + E::kFlags) & E::kRestart, 0u);
    EXPECT_EQ(ram.word(H::kTable + H::kRelease), 0u) << "released with speed 0";
    tick();
    EXPECT_EQ(list(), std::vector<uint32_t>{node}) << "it waits";
    ram.set_f32(node + E::kPoint, 6.0f);
    tick();
    const uint32_t second = ram.word(node + E::kHandle);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(ram.word(node + E::kFlags) & E::kRestart, 0u);
    // A one-shot out of range is released instead.
    const uint32_t one_shot = at_point(3, 0, 0, 0, 20.0f, 5.0f);
    ram.set_f32(one_shot + E::kPoint, 30.0f);
    tick();
    EXPECT_EQ(list(), std::vector<uint32_t>{node});
}

TEST_F(SoundEmitters, SilenceStopsLoopingEmittersAndReleasesOneShots) {
    const uint32_t looping = at_point(3, 0, 0, 1, 20.0f, 5.0f);
    at_point(4, 0, 0, 0, 20.0f, 5.0f);
    Call(ram).run(func_80091024);
    EXPECT_EQ(list(), std::vector<uint32_t>{looping});
    EXPECT_EQ(ram.word(looping + E::kHandle), 0u);
    Call(ram).run(func_80091054);
    tick();
    EXPECT_NE(ram.word(looping + E::kHandle), 0u);
}

TEST_F(SoundEmitters, TheTickStartsTheLoadedSongAndLoadsAfterTheStoppedOneEnds) {
    ram.set_word(SongState::kState, SongState::kStopping);
    ram.set_word(SongState::kHandle, 0);
    ram.set_word(SongState::kCount, 0);
    tick();
    EXPECT_EQ(ram.word(SongState::kState), static_cast<uint32_t>(SongState::kStarted))
        << "the stopped song has ended; with no request the load settles with no song";
    ram.set_word(SongState::kState, SongState::kLoading);
    ram.set_word(SongState::kCopyDone, 0);
    tick();
    EXPECT_EQ(ram.word(SongState::kState), static_cast<uint32_t>(SongState::kLoading)) << "the copy is not done";
}

TEST_F(SoundEmitters, TheLevelEndStopKeepsTheSongInPlayButReleasesEmittersAndHeldEffects) {
    struct Case {
        int32_t group, page;
        bool flag, songs_stop;
    };
    for (const Case c : {Case{0, 4, false, false}, Case{2, 4, false, true}, Case{0, 3, false, true}, Case{0, 4, true, true}}) {
        SetUp();
        ram.set_word(progress::kCurrentGroup, static_cast<uint32_t>(c.group));
        ram.set_word(menu_words::kLevelPageCount, static_cast<uint32_t>(c.page));
        g_group_flag = c.flag;
        ram.set_words(MusicRequest::kStack, {3, 0, 0, 0xFFFFFFFF});
        ram.set_word(SongState::kCount, 1);
        at_point(3, 0, 0, 1, 20.0f, 5.0f);
        at_point(4, 0, 0, 1, 20.0f, 5.0f);
        Call(ram).args({kWorld}).run(func_80091070);
        EXPECT_EQ(ram.word(SongState::kCount), c.songs_stop ? 0u : 1u) << c.group << " " << c.page << " " << c.flag;
        EXPECT_TRUE(list().empty());
        EXPECT_EQ(ram.word(kWorld + GameWorld::kEmitterPool + NodePool::kFreeHead) != 0, true);
        EXPECT_EQ(ram.word(SoundLayer::kReleasedCount), 2u);
    }
}

} // namespace

namespace {

constexpr uint32_t kGroup = 0x80530000, kPair = 0x80530100, kContacts = 0x80531000;
constexpr uint32_t kBodyA = 0x80540000, kBodyB = 0x80541000, kRootA = 0x80542000, kRootB = 0x80543000;
constexpr uint32_t kContactSoundTable = 0x800AF404;

// Contacts of one pair in the world's contact lists; the camera at the origin is the listener.
class ContactSounds : public SoundEmitters {
protected:
    void SetUp() override {
        SoundEmitters::SetUp();
        ram.set_word(kWorld + GameWorld::kUsedSlots, kGroup);
        ram.set_words(kGroup, {kPair, 0, 0, 0});
        ram.set_words(kPair, {0, 0, 0, 0});
        ram.set_words(kContactSoundTable, {11, 12});
        // Loudness = c0 (c1 = c2 = 0), clamps far apart; within 4 the volume is the loudness.
        set_loudness(40.0f);
        ram.set_f32(0x800AF438, 0.0f);
        ram.set_f32(0x800AF43C, 1000.0f);
        ram.set_f32(0x8001D81C, 2.0f);  // minimum impact speed
        ram.set_f32(0x8001D820, 30.0f); // estimate far, near
        ram.set_f32(0x8001D824, 4.0f);
        ram.set_f32(0x8001D850, 1.0f);
        // Pitch: ratio = 12 / mass within [0.1, 100]; offset = truncate(ratio).
        ram.set_f32(0x8001D854, 12.0f);
        mivora::write_f64(ram, 0x8001D858, 0.1);
        mivora::write_f64(ram, 0x8001D860, 100.0);
        ram.set_f32(0x800AF444, 1.0f);
        ram.set_f32(0x8001D818, 0.5f);  // same pitch within half a semitone
        ram.set_f32(0x8001D870, 1.0f);  // reuse window
        ram.set_f32(0x8001D874, 50.0f); // a new emitter's far and near
        ram.set_f32(0x8001D878, 5.0f);
        masses(4.0f, 6.0f);
    }
    void set_loudness(float l) { ram.set_f32(0x800AF42C, l); }
    // The masses of the sides' bodies (their first words), then of the touched parts.
    void masses(float a, float b, float touched_a = 1000.0f, float touched_b = 1000.0f) {
        ram.set_f32(kRootA + PhysicsBody::kMass, a);
        ram.set_f32(kRootB + PhysicsBody::kMass, b);
        ram.set_f32(kBodyA + PhysicsBody::kMass, touched_a);
        ram.set_f32(kBodyB + PhysicsBody::kMass, touched_b);
    }
    // Contact i of the pair's list: side A (material 0) at the point, side B material 1.
    void contact(uint32_t i, float speed, float x, float y, float z) {
        const uint32_t c = kContacts + 0x100 * i;
        for (uint32_t b = 0; b < ContactRecord::kSize; b += 4) ram.set_word(c + b, 0);
        ram.set_words(c + ContactRecord::kSideA, {kRootA, kBodyA, 0});
        ram.set_words(c + ContactRecord::kSideB, {kRootB, kBodyB, 1});
        ram.set_f32(c + ContactRecord::kSideA + ContactRecord::kPoint, x);
        ram.set_f32(c + ContactRecord::kSideA + ContactRecord::kPoint + 4, y);
        ram.set_f32(c + ContactRecord::kSideA + ContactRecord::kPoint + 8, z);
        ram.set_f32(c + ContactRecord::kSolverWords, speed);
        // Linked at the end of the pair's list.
        uint32_t link = kPair + PairRecord::kContact;
        while (ram.word(link) != 0) link = ram.word(link) + ContactRecord::kNext;
        ram.set_word(link, c);
    }
    void run() { Call(ram).args({kWorld}).run(func_800914DC); }
};

TEST_F(ContactSounds, AnImpactEstimatedAt19IsSilentAnd20Sounds) {
    for (const auto [loudness, sounds] : {std::pair{19.9f, false}, std::pair{20.0f, true}}) {
        SetUp();
        set_loudness(loudness);
        contact(0, 3.0f, 1, 0, 0);
        run();
        EXPECT_EQ(list().size(), sounds ? 1u : 0u) << loudness;
    }
}

TEST_F(ContactSounds, AContactAtExactlyTheMinimumSpeedSoundsAndOneBelowDoesNot) {
    contact(0, 1.99f, 1, 0, 0);
    run();
    EXPECT_TRUE(list().empty());
    contact(1, 2.0f, 1, 0, 0);
    run();
    EXPECT_EQ(list().size(), 1u);
}

// A side's mass is read from the body at the side's first word (+0x00, +0x30), the touched
// part's at +0x04 is not; the material stays the side's own.
TEST_F(ContactSounds, TheSideWhoseFirstBodyIsLighterGivesMaterialAndPitchAndEqualMassesTakeSideB) {
    struct Case {
        float a, b, touched_a, touched_b;
        uint32_t effect;
        float offset;
    };
    // The touched parts' masses would choose the other way each time: the sides' first bodies
    // decide (12 / 4 = 3, 12 / 6 = 2).
    for (const Case c : {Case{4, 6, 50, 1, 11, 3}, Case{6, 4, 1, 50, 12, 3}, Case{6, 6, 1, 50, 12, 2}}) {
        SetUp();
        masses(c.a, c.b, c.touched_a, c.touched_b);
        contact(0, 3.0f, 1, 0, 0);
        run();
        const std::vector<uint32_t> nodes = list();
        ASSERT_EQ(nodes.size(), 1u) << c.a << " " << c.b;
        EXPECT_EQ(ram.word(nodes[0] + E::kEffect), c.effect) << c.a << " " << c.b;
        EXPECT_FLOAT_EQ(ram.f32(nodes[0] + E::kFrequency), c.offset) << c.a << " " << c.b;
        const uint32_t channel = channel_of(ram.word(nodes[0] + E::kHandle));
        ASSERT_NE(channel, 0u);
        EXPECT_FLOAT_EQ(ram.f32(channel + M::kFrequencyOffset), c.offset);
    }
}

TEST_F(ContactSounds, ARepeatWithinTheWindowRaisesTheEmitterPlayingOnlyWhenLouder) {
    set_loudness(30.0f);
    contact(0, 3.0f, 1, 0, 0);
    run();
    ASSERT_EQ(list().size(), 1u);
    const uint32_t node = list()[0];
    ram.set_word(kPair + PairRecord::kContact, 0);
    ram.set_word(node + E::kVolume, 25); // as loud as the last impact
    set_loudness(22.0f);
    contact(1, 3.0f, 2, 0, 0);
    run();
    EXPECT_EQ(list().size(), 1u) << "a quieter repeat starts nothing";
    EXPECT_EQ(ram.word(node + E::kVolume), 25u);
    set_loudness(33.0f);
    run();
    EXPECT_EQ(list().size(), 1u);
    EXPECT_EQ(ram.word(node + E::kVolume), 33u) << "a louder repeat raises it";
    // Past the reuse window the same impact makes a second emitter.
    ram.set_f32(kGameTime, 7.5f + 1.0f);
    run();
    EXPECT_EQ(list().size(), 2u);
}

TEST_F(ContactSounds, WithTheEmitterPoolUsedUpNewImpactsAreSilent) {
    for (int i = 0; i < 60; i++) ASSERT_NE(at_point(1, 0, 0, 1, 20.0f, 5.0f), 0u);
    contact(0, 3.0f, 1, 0, 0);
    run();
    EXPECT_EQ(list().size(), 60u);
}

} // namespace
