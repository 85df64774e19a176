// Animation states on the real memory map: the start with its sound and an empty pool, the pose
// of this frame's render entries (parts before their turn untouched, parts past their time hidden
// and removed with the gap closed, fading, reversed order, shared matrices given their own), and
// the finished message sent once with the optional release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorix_game/animation.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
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
std::vector<std::string> trace;
}

extern "C" void play_sound(uint8_t*, mivora_context* ctx) {
    trace.push_back("sound " + std::to_string(ctx->r4) + " owner " + std::to_string(ctx->r5));
    ctx->r2 = 1;
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;

constexpr uint32_t kObjectClass = 0x80600000, kDefinitionClass = 0x80600100, kRecorders = 0x80700000;
constexpr uint32_t kList = 0x80540000, kMatrices = 0x80550000, kMatrixTop = 0x80560000;
constexpr float kStagger = 0.5f, kDuration = 1.0f, kTail = 0.25f, kFade = 0.8f;

class States : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        trace.clear();
        ram.set_f32(animation_state_data::kUnit, 1.0f);
        ram.set_f32(animation_state_data::kMatrixScale, 1.0f);
        for (uint32_t n : {0u, 1u}) {
            const uint32_t def = AnimationDef::kTable + AnimationDef::kSize * n;
            ram.set_word(def + AnimationDef::kIndex, n);
            ram.set_f32(def + AnimationDef::kSpin, 0.0f);
            ram.set_f32(def + AnimationDef::kStagger, kStagger);
            ram.set_f32(def + AnimationDef::kDuration, kDuration);
            ram.set_f32(def + AnimationDef::kTail, kTail);
            ram.set_f32(def + AnimationDef::kFade, kFade);
        }
        auto message = [](uint8_t*, mivora_context* ctx) {
            if (ctx->r5 == AnimationState::kFinishedMessage) trace.push_back("finished");
        };
        ClassBuilder(ram, kObjectClass).id(20).instance_size(0x130).slot(ObjectClass::kMessage, message, kRecorders);
        ClassBuilder(ram, kDefinitionClass).id(40).instance_size(0x44);
        // A definition whose first track has no keys: the parts stay where they were drawn.
        const std::vector<uint8_t> bytes = quorix_test::TimelineStream(-1, 2.0f).track({}).bytes();
        for (uint32_t k = 0; k < 4; k++) ram.set_word(animation_data::kPositionKeySizes + 4 * k, 16);
        for (uint32_t k = 0; k < 4; k++) ram.set_word(animation_data::kRotationKeySizes + 4 * k, 28);
        for (uint32_t k = 0; k < 2; k++) ram.set_word(animation_data::kShapeKeySizes + 4 * k, 40);
        for (uint32_t k = 0; k < 3; k++) ram.set_word(animation_data::kValueKeySizes + 4 * k, 8);
        Call(ram).run(push_second_heap_state);
        const uint32_t data = Call(ram).args({static_cast<uint32_t>(bytes.size())}).run(alloc_second_heap).v0u();
        ram.set_bytes(data, bytes);
        const uint32_t definition = new_object(kDefinitionClass);
        Call(ram).args({definition, 0, data}).run(func_80021174);
        ram.set_word(world + GameWorld::kAnimationObjects + 4, definition);
        owner = new_object(kObjectClass, 0, 1);
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 100.0f);
    }
    // n entries drawn this frame; entries `shared` and `shared + 1` share a matrix.
    void draw(int n, int shared = -1) {
        for (int i = 0; i < n; i++) {
            const uint32_t e = kList + RenderEntry::kSize * static_cast<uint32_t>(i);
            const uint32_t m = kMatrices + 64 * static_cast<uint32_t>(i == shared + 1 && shared >= 0 ? shared : i);
            for (uint32_t w = 0; w < 16; w++) ram.set_word(m + 4 * w, 0);
            // Identity with a translation of (i, 0, 0) in the fixed-point layout.
            for (uint32_t d = 0; d < 4; d++) ram.set_half(m + 2 * (5 * d), 1);
            ram.set_half(m + 2 * 12, static_cast<uint16_t>(shared >= 0 && i == shared + 1 ? shared : i));
            ram.set_word(e + RenderEntry::kDisplayList, 0x1000 + static_cast<uint32_t>(i));
            ram.set_word(e + RenderEntry::kMatrix, m);
            ram.set_word(e + RenderEntry::kMode, 0x01020304);
            ram.set_word(e + RenderEntry::kAlpha, 0xC8000000);
        }
        ram.set_word(render_list::kCursorWord, kList + RenderEntry::kSize * static_cast<uint32_t>(n));
        ram.set_word(DisplayListHead::kMatrixCursor, kMatrixTop);
    }
    uint32_t start(uint32_t flags, uint32_t def_index = 1) {
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 100.0f);
        const uint32_t def = Call(ram).args({def_index}).run(func_80020714).v0u();
        return Call(ram).args({owner, def, flags}).run(func_80020050).v0u();
    }
    void pose_at(uint32_t state, float elapsed) {
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 100.0f + elapsed);
        Call(ram).args({state, kList}).run(func_80020134);
    }
    uint32_t entry(int i) const { return kList + RenderEntry::kSize * static_cast<uint32_t>(i); }
    uint32_t kept() const { return (ram.word(render_list::kCursorWord) - kList) / RenderEntry::kSize; }
    uint32_t owner = 0;
};

TEST_F(States, PartsBeforeTheirTurnStayAndPartsPastTheirTimeLeave) {
    const uint32_t state = start(0);
    ASSERT_NE(state, 0u);
    EXPECT_EQ(ram.word(owner + GameObject::kAnimationState), state);
    EXPECT_TRUE(trace.empty());   // index 1: no start sound
    draw(4, 1);
    const std::vector<uint8_t> last_before = ram.bytes(entry(3), RenderEntry::kSize);
    // Elapsed 1.2: part 0 at 1.2 (past), part 1 at 0.7, part 2 at 0.2, part 3 at -0.3 (not yet).
    pose_at(state, 1.2f);
    EXPECT_EQ(kept(), 3u);
    EXPECT_EQ(ram.word(entry(0) + RenderEntry::kDisplayList), 0x1001u);   // the gap closed
    EXPECT_EQ(ram.word(entry(1) + RenderEntry::kDisplayList), 0x1002u);
    EXPECT_EQ(ram.bytes(entry(2), RenderEntry::kSize), last_before);     // untouched
    // Part 1 shared its matrix with part 2: it writes a fresh one, part 2 keeps the drawn one.
    EXPECT_EQ(ram.word(entry(0) + RenderEntry::kMatrix), kMatrixTop - 64);
    EXPECT_EQ(ram.word(DisplayListHead::kMatrixCursor), kMatrixTop - 64);
    EXPECT_EQ(ram.word(entry(1) + RenderEntry::kMatrix), kMatrices + 64);
    // Without keys the part stays where it was drawn.
    EXPECT_EQ(ram.bytes(kMatrixTop - 64, 64), ram.bytes(kMatrices + 64, 64));
    EXPECT_EQ(ram.word(entry(0) + RenderEntry::kMode), 0x01020304u);   // 0.7 is below the fade
}

TEST_F(States, FadingPartsTakeTheTranslucentFlags) {
    const uint32_t state = start(0);
    draw(2);
    ram.set_byte(entry(0) + RenderEntry::kMode + 2, animation_state_data::kFadeBlendFrom);
    pose_at(state, 0.9f);
    const float t = ((100.0f + 0.9f) - 100.0f) / kDuration;   // as the game's clock gives it
    EXPECT_EQ(ram.byte(entry(0) + RenderEntry::kAlpha), static_cast<uint8_t>(static_cast<int>((t - kFade) * 200.0f / (1.0f - kFade))));
    EXPECT_EQ(ram.word(entry(0) + RenderEntry::kMode), 0x22020507u);
    EXPECT_EQ(ram.word(entry(1) + RenderEntry::kMode), 0x01020304u);   // part 1 at 0.4
}

TEST_F(States, ReversedOrderStartsWithTheLastDrawnPart) {
    const uint32_t state = start(AnimationState::kOrderReversed);
    draw(3);
    pose_at(state, 1.2f);
    // Reversed: the last entry is part 0 (past its time), the first is part 2 (not yet).
    EXPECT_EQ(kept(), 2u);
    EXPECT_EQ(ram.word(entry(0) + RenderEntry::kDisplayList), 0x1000u);
    EXPECT_EQ(ram.word(entry(1) + RenderEntry::kDisplayList), 0x1001u);
}

TEST_F(States, FinishedMessageOnceAndReleaseWhenAsked) {
    for (const uint32_t flags : {0u, AnimationState::kReleaseWhenDone}) {
        trace.clear();
        const uint32_t state = start(flags);
        draw(2);
        pose_at(state, 0.5f);
        EXPECT_TRUE(trace.empty());
        draw(2);
        pose_at(state, 10.0f);
        EXPECT_EQ(kept(), 0u);
        EXPECT_EQ(trace, std::vector<std::string>{"finished"});
        EXPECT_EQ(ram.word(owner + GameObject::kAnimationState), flags != 0 ? 0u : state);
        if (flags == 0) {
            draw(2);
            pose_at(state, 11.0f);
            EXPECT_EQ(trace, std::vector<std::string>{"finished"});   // not again
            Call(ram).args({owner}).run(func_800200F4);
            EXPECT_EQ(ram.word(owner + GameObject::kAnimationState), 0u);
        }
    }
}

TEST_F(States, IndexZeroPlaysTheStartSoundAndAnEmptyPoolStartsNothing) {
    start(0, 0);
    start(AnimationState::kTimeReversed, 0);
    EXPECT_EQ(trace, (std::vector<std::string>{"sound 161 owner 0", "sound 160 owner 0"}));
    const uint32_t pool = world + GameWorld::kAnimationPool;
    while (Call(ram).args({pool}).run(func_8007F524).v0u() != 0) {}
    ram.set_word(owner + GameObject::kAnimationState, 0x1234);
    EXPECT_EQ(start(0), 0u);
    EXPECT_EQ(ram.word(owner + GameObject::kAnimationState), 0x1234u);
}

} // namespace
