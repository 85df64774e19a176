// End to end: a synthetic level holds a pass-mode ring sequence of six tilted rings (look-ahead
// 2, limit 20 s, a reward definition), each ring with its seven transition definitions as
// children, and a stand-in controlled actor. The toolkit's level writers put it on a synthetic
// cartridge; the game's level loader reads it, the level set-up sets it up, and the world step
// runs it 900 times by 1/30 s while the actor flies a scripted path: through rings 0, 1 and 3 (the
// wrong one), back along a far lane, then through rings 0 to 5; or through rings 0 and 1, then
// hovering until the limit runs out. The roster, timelines, sound layer and music library, song
// requests, countdown element and physics are the game's own and are observed through their own
// state: the library's channels and handle counter, the request stack, the countdown's step word
// and time, the rings' display words and world membership, the group's progress and deadline, the
// reward definition's timeline record. Expected values are worked out here from the planted ring
// poses, radius, margin, transition durations and rate, limit and reward duration. Test-only
// stand-ins, all outside the ring sequence's own code: the actor's flight, steering input and
// control notice (the actor types'), the model builder (graphics), the synthesizer's wave level,
// and the world step's and level set-up's passes of other subsystems (message prompt, area music,
// effects, contact sounds, camera, level goal, texture table).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "game_test_support.h"
#include "mivora/rom.h"
#include "quorix_game/actors.h"
#include "quorix_game/animation.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/levels.h"
#include "quorix_game/menu.h"
#include "quorix_game/minigames.h"
#include "quorix_game/music.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/lower_objects.h"
#include "quorix_test/ring_sequence_level.h"
#include "quorix_test/timeline_stream.h"
#include "tessaline/ultra.h"

// Passes of the world step and of the level set-up that other subsystems own.
#define EMPTY(name) \
    QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) {}
EMPTY(func_8007B7A0) EMPTY(func_8009099C) EMPTY(func_80071120) EMPTY(func_800914DC) EMPTY(func_8003AA04)
EMPTY(func_80052374) EMPTY(reset_texture_table)
// The synthesizer's per-wave level, which the world's creation sets through the song mixer.
EMPTY(func_8000516C)

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace G = RingSequence;
namespace S = SequenceRing;
namespace M = MusicChannel;
namespace L = MusicLibrary;
namespace rs = quorix_test::ring_sequence;
using Vec = std::array<double, 3>;

constexpr int kSteps = 900;
constexpr int kRings = 6;
constexpr int32_t kLookAhead = 2;
constexpr float kLimit = 20.0f;
constexpr int32_t kRadius = 3;
constexpr float kMargin = 2.0f, kRate = 1.5f;
constexpr int32_t kActorId = 1, kGroupId = 600, kRewardId = 601, kFirstRingId = 700;
// The transitions' definitions: ids the binding table names, durations in seconds.
constexpr std::array<int32_t, 7> kTransitionIds{480, 481, 482, 483, 484, 485, 486};
constexpr std::array<float, 7> kTransitionDurations{0.325f, 0.425f, 0.575f, 0.475f, 0.375f, 0.375f, 0.375f};
constexpr float kRewardDuration = 1.2f;
// Ring n's centre and axis-angle pose: along x, each turned its own way.
constexpr float kSpacing = 20.0f;
constexpr std::array<std::array<float, 3>, kRings> kAxisAngles{{{0.0f, 0.0f, 0.30f},
                                                                {0.0f, 0.15f, -0.20f},
                                                                {0.10f, 0.0f, 0.10f},
                                                                {0.0f, 0.0f, 0.25f},
                                                                {0.0f, -0.20f, -0.30f},
                                                                {0.20f, 0.10f, 0.15f}}};
constexpr int32_t kActorClassId = 20, kGroupClassId = 118, kDefinitionClassId = 40;
constexpr uint32_t kClasses = 0x80600000, kAnyObject = kClasses, kAnyBody = kClasses + 0x100, kActorClass = kClasses + 0x200,
                   kGroupClass = kClasses + 0x300, kRingClass = kClasses + 0x400, kDefinitionClass = kClasses + 0x500,
                   kHudPlain = kClasses + 0x600, kHudTimer = kClasses + 0x700, kFunctions = 0x80610000;
constexpr uint32_t kChannels = 0x80620000, kVoices = 0x80640000, kFxBank = 0x80650000, kImages = 0x80660000,
                   kSprites = 0x80670000;
constexpr int32_t kChannelCount = 24;
constexpr uint32_t kBlockRom = 0x60000, kSongRom = 0x70000;

// The scripted flight: x and y (z is 0) of the actor at a step. Out along y = 0.5 (around ring 2 at
// y = 10), back along y = 30, then out along y = 0.5 again.
constexpr int kOutEnd = 180, kBackEnd = 200;
using Script = std::array<float, 3> (*)(int step);
std::array<float, 3> lap_and_a_half(int step) {
    if (step <= kOutEnd) {
        const float x = 5.0f + 0.5f * static_cast<float>(step);
        return {x, x > 55.0f && x < 65.0f ? 10.0f : 0.5f, 0.0f};
    }
    if (step <= kBackEnd) return {95.0f - 4.5f * static_cast<float>(step - kOutEnd - 1), 30.0f, 0.0f};
    return {5.0f + 0.5f * static_cast<float>(step - kBackEnd), 0.5f, 0.0f};
}
// Through rings 0 and 1, then hovering between rings 1 and 2.
std::array<float, 3> two_rings_then_hover(int step) {
    const float x = 5.0f + 0.5f * static_cast<float>(step < 90 ? step : 90);
    return {x, 0.5f, 0.0f};
}
std::array<float, 3> ring_centre(int n) { return {kSpacing * static_cast<float>(n + 1), 0.0f, 0.0f}; }

int g_step = 0;
Script g_flight = lap_and_a_half;
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }

// The stand-in actor's update slot: it flies the script (its own flight belongs to the actor
// types), its pose written as its integration would leave it.
void fly(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t actor = r(ctx->r4);
    const auto p = g_flight(g_step);
    for (uint32_t k = 0; k < 3; k++) {
        mivora::write_f32(rdram, actor + GameObject::kLocalPosition + 4 * k, p[k]);
        mivora::write_f32(rdram, actor + GameObject::kWorldPosition + 4 * k, p[k]);
    }
}
void nothing(uint8_t*, mivora_context*) {}

// Rotation of an axis-angle vector as the game's row-vector matrices hold it (world = local R).
std::array<Vec, 3> rotation(const std::array<float, 3>& v) {
    const double a = std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]);
    const Vec u{v[0] / a, v[1] / a, v[2] / a};
    const double c = std::cos(a), s = std::sin(a), t = 1 - c;
    // Column form M (v' = M v); the row form is its transpose.
    const double m[3][3] = {{t * u[0] * u[0] + c, t * u[0] * u[1] - s * u[2], t * u[0] * u[2] + s * u[1]},
                            {t * u[0] * u[1] + s * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] - s * u[0]},
                            {t * u[0] * u[2] - s * u[1], t * u[1] * u[2] + s * u[0], t * u[2] * u[2] + c}};
    std::array<Vec, 3> rows;
    for (int i = 0; i < 3; i++) rows[i] = {m[0][i], m[1][i], m[2][i]};
    return rows;
}
// A world point in ring n's frame: (p - c) R^T.
Vec local(int n, const std::array<float, 3>& p) {
    const auto rows = rotation(kAxisAngles[n]);
    const auto c = ring_centre(n);
    const Vec d{double{p[0]} - c[0], double{p[1]} - c[1], double{p[2]} - c[2]};
    Vec out{};
    for (int i = 0; i < 3; i++) out[i] = d[0] * rows[i][0] + d[1] * rows[i][1] + d[2] * rows[i][2];
    return out;
}

// Steps at which the script takes ring n through its opening: the actor within the radius plus
// the margin of the centre, the two positions strictly on both sides of the ring's plane and the
// crossing point inside the radius. The positions stay well clear of every plane (checked), so
// single- and double-precision arithmetic agree.
std::vector<int> crossings(int n, Script flight) {
    std::vector<int> out;
    for (int s = 1; s <= kSteps; s++) {
        const Vec p1 = local(n, flight(s)), p0 = local(n, flight(s - 1));
        const double reach = std::sqrt(p1[0] * p1[0] + p1[1] * p1[1] + p1[2] * p1[2]);
        EXPECT_GT(std::fabs(reach - (kRadius + kMargin)), 1e-3) << "ring " << n << " step " << s;
        if (reach >= kRadius + kMargin) continue;
        EXPECT_GT(std::fabs(p1[0]), 1e-2) << "ring " << n << " step " << s;
        if (!((p1[0] > 0 && p0[0] < 0) || (p1[0] < 0 && p0[0] > 0))) continue;
        const double t = std::fabs(p1[0]) / std::fabs(p1[0] - p0[0]);
        const double y = p1[1] + (p0[1] - p1[1]) * t, z = p1[2] + (p0[2] - p1[2]) * t;
        if (y * y + z * z < double{kRadius} * kRadius) out.push_back(s);
    }
    return out;
}

float game_time(int step) { return static_cast<float>(step) / 30.0f; }
// Steps a hold-mode timeline started in a step's update pass needs before its end message: the
// pre-pass advances it by dt x rate from the next step on; the step after the one that reaches
// the end sends the message.
int steps_to_end(int started, float duration, float rate) {
    float t = 0.0f;
    int s = started;
    while (t < duration) {
        s++;
        t = t + (game_time(s) - game_time(s - 1)) * rate;
    }
    return s + 1 - started;
}

// What the planted data make of a script: the progress, the sounds, the timed run (song, countdown
// and deadline) and the rings' displays and world membership after each step. Within a step the
// group's deadline check (a tick of the pre-pass) comes before the rings' crossings (the update
// pass); a deadline is missed only once the game time is strictly past it.
struct Expected {
    std::vector<int32_t> progress;
    std::vector<std::pair<int, uint32_t>> sounds;
    std::vector<bool> timed;
    std::vector<float> deadline;
    std::vector<std::array<bool, kRings>> in_world;
    int completed = -1;
};
int32_t display_for(int32_t progress, int j) {
    return j < progress ? S::kOut : j == progress ? S::kShown : j < progress + kLookAhead ? S::kHighlighted : S::kOut;
}
Expected expect(Script script) {
    std::vector<std::vector<int>> taken;
    for (int n = 0; n < kRings; n++) taken.push_back(crossings(n, script));
    Expected e;
    int32_t p = 0;
    bool timed = false;
    float deadline = 1e30f;
    for (int s = 0; s <= kSteps; s++) {
        if (s > 0 && deadline < game_time(s)) {
            p = 0;
            timed = false;
            deadline = 1e30f;
        }
        for (int n = 0; n < kRings; n++) {
            if (s == 0 || std::find(taken[n].begin(), taken[n].end(), s) == taken[n].end() || display_for(p, n) == S::kOut ||
                n == p - 1) {
                continue;
            }
            if (n == p) {
                e.sounds.emplace_back(s, G::kRightSound);
                if (n == 0) {
                    timed = true;
                    deadline = game_time(s) + kLimit;
                }
                if (++p == kRings) {
                    timed = false;
                    deadline = 1e30f;
                    e.completed = s;
                }
            } else {
                // A wrong ring: the run fails; ring 0 starts it over untimed.
                e.sounds.emplace_back(s, G::kWrongSound);
                p = n == 0 ? 1 : 0;
                timed = false;
                deadline = 1e30f;
            }
        }
        e.progress.push_back(p);
        e.timed.push_back(timed);
        e.deadline.push_back(deadline);
    }
    // World membership: a ring enters as it is shown again; it leaves at set-up when first hidden,
    // or when its leave transition (started in the step that hid it) ends.
    e.in_world.resize(kSteps + 1);
    for (int j = 0; j < kRings; j++) {
        bool in = display_for(0, j) != S::kOut;
        int leaves_at = -1;
        e.in_world[0][j] = in;
        for (int s = 1; s <= kSteps; s++) {
            const bool was_shown = display_for(e.progress[s - 1], j) != S::kOut, shown = display_for(e.progress[s], j) != S::kOut;
            if (shown && !was_shown) {
                in = true;
                leaves_at = -1;
            }
            if (!shown && was_shown) leaves_at = s + steps_to_end(s, kTransitionDurations[S::kLeave], kRate);
            if (s == leaves_at) in = false;
            e.in_world[s][j] = in;
        }
    }
    return e;
}

class RingSequenceLevel : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        g_step = 0;
        g_flight = lap_and_a_half;
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        ram.set_word(kLevelRequestWord, 0xFFFFFFFF);
        plant_data();
        plant_classes();
        plant_sound();
        plant_hud();
    }

    uint32_t function(mivora_func_t* f) {
        const uint32_t at = kFunctions + 0x10u * static_cast<uint32_t>(placed_++);
        return quorix_test::place_function(at, f);
    }
    void set_f64(uint32_t at, double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        ram.set_word(at, static_cast<uint32_t>(bits >> 32));
        ram.set_word(at + 4, static_cast<uint32_t>(bits));
    }

    // The game data the sequence, the timelines and the world step read.
    void plant_data() {
        ram.set_f32(ring_data::kIdle, 1e30f);
        ram.set_f32(ring_data::kTransitionRate, kRate);
        ram.set_f32(ring_data::kMargin, kMargin);
        rs::plant_descriptors(ram);
        rs::plant_bindings(ram, ring_data::kBindings, kTransitionIds);
        // Timelines advance freely by dt x rate, with no snapping windows.
        ram.set_f32(timeline_data::kIdleRate, 1e-6f);
        ram.set_f32(timeline_data::kFreeFactor, 1.0f);
        set_f64(timeline_data::kFactorBound, 10.0);
        ram.set_f32(timeline_data::kFactorAboveBound, 1.0f);
        ram.set_f32(timeline_data::kIdleFactor, 1e-6f);
        set_f64(timeline_data::kEndWindow, 0.0);
        ram.set_f32(timeline_data::kEndSnap, 0.0f);
        set_f64(timeline_data::kStartWindow, 0.0);
        ram.set_f32(timeline_data::kStillStep, 1e-6f);
        ram.set_f32(frame_data::kUpdateMinStep, 0.001f);
        ram.set_f32(frame_data::kArrayUpdateMinStep, 0.001f);
        ram.set_word(input::kInputModeWord, input::kModePlayer);
        ram.set_word(FrameClock::kAddress + FrameClock::kRunning, 1);
    }

    void plant_classes() {
        quorix_test::lower::plant_base_classes(ram, kAnyObject, kAnyBody);
        const uint32_t none = function(nothing);
        quorix_test::lower::body_class(ram, kActorClass, kAnyBody, kActorClassId, 0, 0x400)
            .slot(ObjectClass::kConstruct, func_8006C090, function_address::func_8006C090)
            .slot(ObjectClass::kLoad, func_800875E8, function_address::func_800875E8)
            .slot(ObjectClass::kModelLoad, nothing, none)
            .slot(ObjectClass::kUpdate, fly, function(fly))
            .slot(ObjectClass::kControlInput, nothing, none)
            .slot(actor_slots::kControlNotice, nothing, none);
        quorix_test::lower::body_class(ram, kRingClass, kAnyBody, S::kClassId, 0, 0x280)
            .slot(ObjectClass::kConstruct, func_8007F580, function_address::func_8007F580)
            .slot(ObjectClass::kLoad, func_80070254, function_address::func_80070254)
            .slot(ObjectClass::kModelLoad, nothing, none)
            .slot(ObjectClass::kSetUp, func_800702A8, function_address::func_800702A8)
            .slot(ObjectClass::kUpdate, func_8007060C, function_address::func_8007060C)
            .slot(ObjectClass::kMessage, func_8007038C, function_address::func_8007038C);
        ClassBuilder(ram, kGroupClass).parent(kAnyObject).id(kGroupClassId).instance_size(0xC0)
            .slot(ObjectClass::kConstruct, func_80050868, function_address::func_80050868)
            .slot(ObjectClass::kLoad, func_8006FD50, function_address::func_8006FD50)
            .slot(ObjectClass::kSetUp, func_8006FD74, function_address::func_8006FD74)
            .slot(ObjectClass::kTick, func_80070190, function_address::func_80070190)
            .slot(ObjectClass::kEvent, func_800701FC, function_address::func_800701FC)
            .slot(ObjectClass::kMessage, func_800701FC, function_address::func_800701FC)
            .slot(ObjectClass::kPostUpdate, func_800508A4, function_address::func_800508A4);
        ClassBuilder(ram, kDefinitionClass).parent(kAnyObject).id(kDefinitionClassId).instance_size(0x44)
            .slot(ObjectClass::kConstruct, func_80050868, function_address::func_80050868)
            .slot(ObjectClass::kLoad, func_80021174, function_address::func_80021174)
            .slot(ObjectClass::kSetUp, func_80021CEC, function_address::func_80021CEC)
            .slot(ObjectClass::kMessage, func_800508A4, function_address::func_800508A4)
            .slot(ObjectClass::kPostUpdate, func_800508A4, function_address::func_800508A4);
        // The group's deferred first reset, queued by address.
        quorix_test::place_function(function_address::func_8006FE70, func_8006FE70);
        const std::pair<int32_t, uint32_t> registry[] = {{kActorClassId, kActorClass},
                                                         {S::kClassId, kRingClass},
                                                         {kGroupClassId, kGroupClass},
                                                         {kDefinitionClassId, kDefinitionClass}};
        for (const auto& [id, c] : registry) ram.set_word(class_registry::kTable + 4 * static_cast<uint32_t>(id), c);
    }

    // The music library with 24 channels and an effect bank of 20 effects, its request stack
    // empty and song 11's cartridge range.
    void plant_sound() {
        ram.set_word(L::kChannels, kChannels);
        ram.set_word(L::kChannelCount, kChannelCount);
        ram.set_word(L::kVoices, kVoices);
        ram.set_word(L::kRefresh, 60);
        ram.set_word(L::kFramePeriod, 16667);
        ram.set_word(L::kNextHandle, 1);
        constexpr uint32_t kEffects = 20;
        ram.set_words(kFxBank, {kEffects, kEffects, 1, 1, 0, kFxBank + 0x400});
        for (uint32_t n = 0; n < kEffects; n++) {
            ram.set_words(kFxBank + FxBank::kEffects + FxBank::kEffectSize * n, {kFxBank + 0x200 + 8 * n, 5});
        }
        ram.set_word(L::kCurrentFxBank, kFxBank);
        ram.set_word(SoundLayer::kMute, 0);
        ram.set_word(SongState::kCount, 0);
        ram.set_word(SongState::kState, 0);
        ram.set_word(SongState::kHandle, 0);
        const uint32_t range = SoundLayer::kRomRanges + 8 * static_cast<uint32_t>(G::kSong + 2);
        ram.set_words(range, {0xB0000000 + kSongRom, 0xB0000000 + kSongRom + 0x40});
    }

    // The HUD elements: the countdown (0x800ABDA8) with its own class, the others with the
    // framework's slots; images for its digits, separators and clock picture.
    void plant_hud() {
        quorix_test::game_data::plant_hud(ram);
        const auto framework = [&](uint32_t c) {
            ram.set_word(c + HudElement::kSlotShowFor, function_address::func_800772D8);
            ram.set_word(c + HudElement::kSlotClose, function_address::func_80077498);
            ram.set_word(c + HudElement::kSlotSetState, function_address::func_800775A0);
        };
        quorix_test::place_function(function_address::func_800772D8, func_800772D8);
        quorix_test::place_function(function_address::func_80077498, func_80077498);
        quorix_test::place_function(function_address::func_800775A0, func_800775A0);
        framework(kHudPlain);
        framework(kHudTimer);
        ram.set_word(kHudTimer + HudElement::kSlotLevelStart, quorix_test::place_function(function_address::func_80075C24, func_80075C24));
        ram.set_word(kHudTimer + HudElement::kSlotSetValue, quorix_test::place_function(function_address::func_8007668C, func_8007668C));
        constexpr uint32_t kElements[11] = {0x800ABA90, 0x800ABAE0, 0x800ABB30, 0x800ABBF0, 0x800ABC40, 0x800ABC90,
                                            0x800ABD00, 0x800ABD50, 0x800ABDA8, 0x800ABE00, 0x800ABE58};
        for (uint32_t k = 0; k < 11; k++) {
            const uint32_t e = kElements[k];
            const uint32_t layout = HudLayout::kTable + HudLayout::kSize * k;
            ram.set_word(hud::kUpdatedElements + 4 * k, e);
            ram.set_word(e + HudElement::kClass, e == hud::kElementDA8 ? kHudTimer : kHudPlain);
            ram.set_word(e + HudElement::kLayout, layout);
            ram.set_words(layout, {0, 0, 20, 10, 0xFFFFFFFF, std::bit_cast<uint32_t>(1.0f), 0xFFFFFFFF, 0});
        }
        for (int32_t d = 0; d < 10; d++) image(d, 8);
        image(11, 4);
        image(12, 3);
        image(40, 16);
        Call(ram).args({kSprites, 7}).run(func_80075348);
        ram.set_word(hud::kElementDA8 + HudElement::kCount, 7);
        ram.set_word(hud::kElementDA8 + HudElement::kEntries, kSprites);
    }
    // A HUD image: a material with one 16-bit texture of the width (10 high).
    void image(int32_t index, uint16_t width) {
        const uint32_t material = kImages + 0x50 * static_cast<uint32_t>(index), textures = material + 0x28, texture = material + 0x30;
        for (uint32_t i = 0; i < 0x50; i += 4) ram.set_word(material + i, 0);
        ram.set_word(material + MaterialRecord::kTextures, textures);
        ram.set_word(textures, texture);
        ram.set_half(texture + TextureRecord::kWidth, width);
        ram.set_half(texture + TextureRecord::kHeight, 10);
        ram.set_byte(texture + TextureRecord::kSizeCode, 2);
        ram.set_half(texture + TextureRecord::kRowBytes, static_cast<uint16_t>(width * 2));
        ram.set_word(HudImage::kTable + 4 * static_cast<uint32_t>(index), material);
    }

    // The level block: the actor, the group, the six rings each followed by its seven transition
    // definitions, the reward definition.
    std::vector<uint8_t> level_block() const {
        std::vector<uint8_t> objects;
        const auto add = [&](int32_t class_id, int32_t id, const std::vector<uint8_t>& record) {
            const auto chunk = quorix_test::level_object_chunk(static_cast<uint32_t>(class_id), static_cast<uint32_t>(id), record);
            objects.insert(objects.end(), chunk.begin(), chunk.end());
        };
        quorix_test::ModelObjectRecord actor;
        actor.position = g_flight(0);
        actor.properties.word(rs::Descriptors{}.linear_mode, PhysicsBody::kModeLocked)
            .word(rs::Descriptors{}.angular_mode, PhysicsBody::kModeLocked);
        add(kActorClassId, kActorId, actor.bytes());
        add(kGroupClassId, kGroupId, rs::group_record({.count = kRings, .look_ahead = kLookAhead, .limit = kLimit, .reward_id = kRewardId}));
        for (int n = 0; n < kRings; n++) {
            add(S::kClassId, kFirstRingId + n,
                rs::ring_record({.position = ring_centre(n), .axis_angle = kAxisAngles[static_cast<size_t>(n)], .number = n,
                                 .group_id = kGroupId, .radius = kRadius, .motion_mode = PhysicsBody::kModeLocked}));
            for (size_t k = 0; k < kTransitionIds.size(); k++) {
                add(kDefinitionClassId, kTransitionIds[k], quorix_test::TimelineStream(-1, kTransitionDurations[k]).trailer(0).bytes());
            }
        }
        add(kDefinitionClassId, kRewardId, quorix_test::TimelineStream(-1, kRewardDuration).trailer(0).bytes());
        auto block = quorix_test::level_block_header(1 + 1 + kRings + 1);
        block.insert(block.end(), objects.begin(), objects.end());
        return block;
    }

    void load_level() {
        quorix_test::CartridgeImage image;
        image.put_bytes(kBlockRom, level_block());
        image.put_bytes(kSongRom, std::vector<uint8_t>(0x40, 0x5A));
        mivora::set_rom_contents(std::vector<uint8_t>(image.bytes()));
        Call(ram).args({world, 0xB0000000 + kBlockRom, 0}).run(func_800882B8);
        actor = find(kActorId);
        ASSERT_NE(actor, 0u);
        // The actor is the player and the controlled actor, as the player's code makes it.
        ram.set_word(menu_words::kPlayerObject, actor);
        Call(ram).args({actor}).run(func_8006C968);
        Call(ram).args({actor}).run(func_8006CAF8);
        Call(ram).args({world}).run(func_80088150);
        group = find(kGroupId);
        // The set-up has taken the reward out of the world: the group holds it.
        reward = ram.word(group + G::kReward);
        // Rings hidden at set-up have left the world: the group's slots hold them all.
        for (int n = 0; n < kRings; n++) rings.push_back(ram.word(group + G::kMembers + 4 * static_cast<uint32_t>(n)));
    }
    uint32_t find(int32_t id) { return Call(ram).args({world, static_cast<uint32_t>(id)}).run(func_8008BE8C).v0u(); }

    void world_step(int step) {
        g_step = step;
        const float t = game_time(step);
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t);
        Call(ram).args({world, std::bit_cast<uint32_t>(t)}).run(func_80099F18);
    }

    // What the game's own state shows after a step.
    struct Seen {
        std::array<int32_t, kRings> display{};
        std::array<bool, kRings> in_world{};
        int32_t progress = 0, songs = 0, song_range = -1, countdown_step = 0;
        float deadline = 0.0f, countdown_time = 0.0f;
        bool reward_running = false;
        float reward_time = 0.0f, reward_rate = 0.0f;
    };
    Seen seen() {
        Seen s;
        for (int n = 0; n < kRings; n++) {
            s.display[n] = static_cast<int32_t>(ram.word(rings[n] + S::kDisplay));
            s.in_world[n] = Call(ram).args({rings[n]}).run(func_800830C0).v0() != 0;
        }
        s.progress = static_cast<int32_t>(ram.word(group + G::kProgress));
        s.deadline = ram.f32(group + G::kDeadline);
        s.songs = static_cast<int32_t>(ram.word(SongState::kCount));
        if (s.songs > 0) s.song_range = static_cast<int32_t>(ram.word(MusicRequest::kStack + MusicRequest::kSize * (s.songs - 1) + MusicRequest::kRomRange));
        s.countdown_step = static_cast<int32_t>(ram.word(hud::kElementDA8 + HudElement::kStep));
        s.countdown_time = ram.f32(hud::kElementDA8 + HudTimer::kTime);
        const uint32_t record = ram.word(reward + TimelineDefinition::kRecords);
        s.reward_running = record != 0;
        if (record != 0) {
            s.reward_time = ram.f32(record + TimelineRecord::kTime);
            s.reward_rate = ram.f32(record + TimelineRecord::kRate);
        }
        return s;
    }
    // Effects the library started since the last look: (effect number) by handle order.
    std::vector<uint32_t> new_effects() {
        std::vector<uint32_t> out;
        const uint32_t next = ram.word(L::kNextHandle);
        for (uint32_t h = last_handle_; h < next; h++) {
            for (int32_t i = 0; i < kChannelCount; i++) {
                const uint32_t c = kChannels + M::kSize * static_cast<uint32_t>(i);
                if (ram.word(c + M::kHandle) == h && ram.word(c + M::kStream) != 0) out.push_back(ram.half(c + M::kEffectNumber));
            }
        }
        last_handle_ = next;
        return out;
    }

    // Runs the script through the world step, noting what the game's state shows after each step.
    void run(Script script) {
        g_flight = script;
        at.assign(kSteps + 1, Seen{});
        at[0] = seen();
        new_effects();
        for (int s = 1; s <= kSteps; s++) {
            world_step(s);
            for (uint32_t effect : new_effects()) sounds.emplace_back(s, effect);
            at[s] = seen();
        }
    }
    // Every step's state against what the planted data give.
    void check(const Expected& e) {
        EXPECT_EQ(sounds, e.sounds);
        for (int s = 0; s <= kSteps; s++) {
            SCOPED_TRACE(s);
            const Seen& v = at[static_cast<size_t>(s)];
            ASSERT_EQ(v.progress, e.progress[s]);
            for (int j = 0; j < kRings; j++) {
                EXPECT_EQ(v.display[j], display_for(e.progress[s], j)) << "ring " << j;
                EXPECT_EQ(v.in_world[j], e.in_world[s][j]) << "ring " << j;
            }
            // Song 11 is requested and the countdown counts while a timed run is under way (the
            // HUD pass is not run here, so its time stays at the limit); it is reset at the end.
            EXPECT_EQ(v.songs, e.timed[s] ? 1 : 0);
            EXPECT_EQ(v.countdown_step, e.timed[s] ? HudTimer::kCounting : HudTimer::kIdle);
            if (e.timed[s]) {
                EXPECT_EQ(v.countdown_time, kLimit);
            } else if (s > 0 && e.timed[s - 1]) {
                EXPECT_EQ(v.countdown_time, quorix_test::game_data::kHudResetEventTime);
            }
            EXPECT_EQ(v.deadline, e.deadline[s]);
            if (HasFailure()) break;
        }
    }

    uint32_t actor = 0, group = 0, reward = 0;
    std::vector<uint32_t> rings;
    std::vector<Seen> at;
    std::vector<std::pair<int, uint32_t>> sounds;
    uint32_t last_handle_ = 1;
    int placed_ = 0;
};

TEST_F(RingSequenceLevel, TheLoadedLevelHoldsThePlantedRingsTheirTransitionsAndTheHiddenReward) {
    load_level();
    ASSERT_NE(group, 0u);
    ASSERT_NE(reward, 0u);
    for (int n = 0; n < kRings; n++) {
        ASSERT_NE(rings[n], 0u) << n;
        const auto rows = rotation(kAxisAngles[static_cast<size_t>(n)]);
        for (uint32_t i = 0; i < 3; i++) {
            for (uint32_t j = 0; j < 3; j++) {
                EXPECT_NEAR(ram.f32(rings[n] + GameObject::kWorldRotation + 12 * i + 4 * j), rows[i][j], 1e-5) << n;
            }
            EXPECT_NEAR(ram.f32(rings[n] + GameObject::kWorldPosition + 4 * i), ring_centre(n)[i], 1e-5) << n;
        }
        EXPECT_EQ(static_cast<int32_t>(ram.word(rings[n] + GameObject::kId)), kFirstRingId + n);
        EXPECT_EQ(static_cast<int32_t>(ram.word(rings[n] + S::kNumber)), n);
        EXPECT_EQ(static_cast<int32_t>(ram.word(rings[n] + S::kRadius)), kRadius);
        EXPECT_EQ(ram.word(rings[n] + S::kGroup), group);
        EXPECT_EQ(ram.word(rings[n] + PhysicsBody::kLinearMode), PhysicsBody::kModeLocked);
        for (uint32_t k = 0; k < 7; k++) {
            const uint32_t d = ram.word(rings[n] + S::kTransitions + 4 * k);
            ASSERT_NE(d, 0u) << n << " " << k;
            EXPECT_EQ(static_cast<int32_t>(ram.word(d + GameObject::kId)), kTransitionIds[k]);
            EXPECT_EQ(ram.word(d + GameObject::kParent), rings[n]) << "each ring binds its own definitions";
            EXPECT_EQ(ram.f32(d + TimelineDefinition::kDuration), kTransitionDurations[k]);
        }
    }
    EXPECT_EQ(static_cast<int32_t>(ram.word(group + G::kCount)), kRings);
    EXPECT_EQ(static_cast<int32_t>(ram.word(group + G::kLookAhead)), kLookAhead);
    EXPECT_EQ(ram.f32(group + G::kLimit), kLimit);
    EXPECT_EQ(ram.byte(group + G::kMode), 0u);
    EXPECT_EQ(static_cast<int32_t>(ram.word(reward + GameObject::kId)), kRewardId);
    EXPECT_EQ(ram.f32(reward + TimelineDefinition::kDuration), kRewardDuration);
    EXPECT_EQ(Call(ram).args({reward}).run(func_80050948).v0(), 0u) << "the reward is out of the world";
    EXPECT_EQ(Call(ram).run(func_8006C7F4).v0u(), actor);
    EXPECT_NE(ram.word(actor + GameObject::kListeners), 0u) << "the group listens to the player";
    // The deferred reset showed ring 0 and highlighted ring 1; the others left the world at once.
    const Seen v = seen();
    EXPECT_EQ(v.display, (std::array<int32_t, kRings>{S::kShown, S::kHighlighted, S::kOut, S::kOut, S::kOut, S::kOut}));
    EXPECT_EQ(v.in_world, (std::array<bool, kRings>{true, true, false, false, false, false}));
    EXPECT_EQ(v.progress, 0);
    EXPECT_EQ(v.deadline, 1e30f);
    EXPECT_EQ(v.songs, 0);
    EXPECT_EQ(v.countdown_step, HudTimer::kIdle);
}

// The run: rings 0 and 1, around 2, through 3 (wrong: back to the start), back along a
// far lane, then 0 to 5 in order; the reward's timeline plays at the end.
TEST_F(RingSequenceLevel, TheActorFliesThroughRingsZeroOneThreeThenZeroToFive) {
    const Expected e = expect(lap_and_a_half);
    // Named steps: the events the planted poses give the script.
    ASSERT_EQ(e.sounds.size(), 9u);
    std::vector<uint32_t> kinds;
    for (const auto& [step, id] : e.sounds) kinds.push_back(id);
    ASSERT_EQ(kinds, (std::vector<uint32_t>{18, 18, 19, 18, 18, 18, 18, 18, 18}));
    const int first_start = e.sounds[0].first, wrong = e.sounds[2].first, second_start = e.sounds[3].first;
    const int complete = e.completed;
    ASSERT_EQ(complete, e.sounds.back().first);
    ASSERT_LT(complete, kSteps);

    load_level();
    run(lap_and_a_half);
    check(e);

    // The countdown ran from the limit in both timed runs and was reset at the wrong ring and at
    // the end; song 11 was pushed at each start and removed at both ends.
    for (int s : {first_start, wrong - 1, second_start, complete - 1}) {
        EXPECT_EQ(at[s].countdown_step, HudTimer::kCounting) << s;
        EXPECT_EQ(at[s].songs, 1) << s;
        EXPECT_EQ(at[s].song_range, G::kSong + 2) << s;
    }
    for (int s : {first_start - 1, wrong, second_start - 1, complete}) {
        EXPECT_EQ(at[s].countdown_step, HudTimer::kIdle) << s;
        EXPECT_EQ(at[s].songs, 0) << s;
    }
    EXPECT_EQ(at[wrong].deadline, 1e30f);
    EXPECT_EQ(at[second_start].deadline, game_time(second_start) + kLimit);

    // The reward's timeline starts in the step that takes ring 5, runs at rate 1 and holds at its
    // end, where its end message stops it.
    const int reward_end = complete + steps_to_end(complete, kRewardDuration, 1.0f);
    EXPECT_FALSE(at[complete - 1].reward_running);
    ASSERT_TRUE(at[complete].reward_running);
    EXPECT_EQ(at[complete].reward_time, 0.0f);
    EXPECT_EQ(at[complete].reward_rate, 1.0f);
    float t = 0.0f;
    for (int s = complete + 1; s < reward_end; s++) {
        t = std::min(t + (game_time(s) - game_time(s - 1)), kRewardDuration);
        ASSERT_TRUE(at[s].reward_running) << s;
        EXPECT_EQ(at[s].reward_time, t) << s;
        EXPECT_EQ(at[s].reward_rate, 1.0f) << s;
    }
    EXPECT_EQ(at[reward_end].reward_time, kRewardDuration);
    EXPECT_EQ(at[reward_end].reward_rate, 0.0f);
    EXPECT_EQ(at[kSteps].progress, kRings);

    RecordProperty("first_start", first_start);
    RecordProperty("wrong", wrong);
    RecordProperty("second_start", second_start);
    RecordProperty("complete", complete);
}

// Rings 0 and 1, then the actor hovers: the run fails at the first step whose game time is past
// the deadline (the limit after ring 0), silently, with the song removed and the countdown reset.
TEST_F(RingSequenceLevel, HoveringPastTheLimitFailsTheRunAtTheFirstStepAfterTheDeadline) {
    const Expected e = expect(two_rings_then_hover);
    ASSERT_EQ(e.sounds.size(), 2u);
    const int first_start = e.sounds[0].first;
    int missed = first_start + 1;
    while (!(game_time(first_start) + kLimit < game_time(missed))) missed++;
    ASSERT_LT(missed, kSteps);
    ASSERT_EQ(e.progress[missed - 1], 2);
    ASSERT_EQ(e.progress[missed], 0);

    load_level();
    run(two_rings_then_hover);
    check(e);
    EXPECT_EQ(at[missed - 1].countdown_step, HudTimer::kCounting);
    EXPECT_EQ(at[missed - 1].songs, 1);
    EXPECT_EQ(at[missed].countdown_step, HudTimer::kIdle);
    EXPECT_EQ(at[missed].songs, 0);
    EXPECT_EQ(at[missed].deadline, 1e30f);
    EXPECT_FALSE(at[kSteps].reward_running);
    RecordProperty("missed", missed);
}

} // namespace
