// The effect update and draw passes over 128 live records (types 3, 5, 11, 16 and 17 of the
// toolkit's standard descriptors, about a fifth each) against the 33.3 ms frame (goal: under 2%,
// reported as the counter frame_share). The passes, the kinds' slots, the frustum tests, the
// model and streak draws into the real render list, the HUD image points and the camera-space
// conversion are the game's own; the presentation hooks of the front end do nothing here. The
// records stand still at game time 0 so that every pass sees the same 128 (a moving record
// would leave the view and end): spinners turn at a rate of 0 and throw nothing.
#include <benchmark/benchmark.h>

#include <bit>
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/effects.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_flow_data.h"
#define QUORIX_TEST_LINKS_SCRIPTED_LOCK
#include "world_services_fakes.h"

#define HOOK(name) extern "C" void name(uint8_t*, mivora_context*) {}
HOOK(quorix_graphics_frustum_begin) HOOK(quorix_widescreen_frustum_begin) HOOK(quorix_presentation_render_entry)
HOOK(quorix_presentation_model_range_begin) HOOK(quorix_presentation_model_range_end)
HOOK(quorix_presentation_shared_mode0_begin) HOOK(quorix_presentation_zarnet_token_matrix)
HOOK(quorix_presentation_submodel_matrix_begin) HOOK(quorix_presentation_submodel_matrix_end)
extern "C" void quorix_presentation_callsite(mivora_context*, uint32_t, uint32_t) {}
extern "C" void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
extern "C" void quorix_presentation_shared_mode0_end() {}
extern "C" void func_8007C2BC(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
namespace R = quorix::game::EffectRecord;

constexpr uint32_t kModel = 0x80500000, kEntry = 0x80500400, kCircled = 0x80500800, kMatrixTop = 0x80570000;
constexpr double kFrameSeconds = 1.0 / 30.0;
constexpr float kDt = 1.0f / 30.0f;

void EffectPassesOver128Records(benchmark::State& state) {
    quorix_test::WorldFixture scene;
    auto& ram = scene.ram;
    const uint32_t world = scene.world;
    quorix_test::plant_level_flow(ram);
    quorix_test::plant_effect_descriptors(ram, quorix_test::standard_effect_descriptors());
    quorix_test::place_effect_functions();
    ram.set_f32(0x8001CD78, 0.0f);   // the spinners' spin rate
    // Drawing: unit scales and fades, no distance limit marker of -1.
    for (uint32_t a : {draw_data::kScaleNumerator, draw_data::kStandardScale, draw_data::kModeZeroFactor}) ram.set_f32(a, 1.0f);
    ram.set_f32(draw_data::kFadeScale, 255.0f);
    ram.set_f32(draw_data::kFadeUnsignedBound, 2147483648.0f);
    ram.set_f32(draw_data::kEntryMarker, -1.0f);
    ram.set_f32(0x8001AE74, -1.0f);
    ram.set_f32(0x8001AE78, 1.0f);
    ram.set_f32(0x8001AE7C, 1.0f);
    ram.set_f32(0x8001AE80, 1.0f);
    mivora::write_f64(ram, 0x8001A008, 1e-6);
    // The camera at the origin looking along x; the HUD element's image point.
    const uint32_t camera = CameraRecord::kAddress;
    for (int i = 0; i < 3; i++) ram.set_f32(camera + CameraRecord::kForward + Mtx3f::at(i, i), 1.0f);
    ram.set_f32(camera + CameraRecord::kAspectTangent, 1.0f);
    ram.set_f32(camera + CameraRecord::kHalfFovTangent, 1.0f);
    ram.set_word(hud::kProgressD00 + HudElement::kEntries, 0x80500C00);
    ram.set_word(0x80500C00 + HudSprite::kImage, static_cast<uint32_t>(HudSprite::kNoImage));
    for (uint32_t a : {0x8001CF08u, 0x8001CF0Cu, 0x8001CF10u}) ram.set_f32(a, 1.0f);
    // One model: a cull radius of 1, a render distance of 1000, one part.
    ram.set_f32(kModel + GameObject::kRadius, 1.0f);
    ram.set_f32(kModel + GameObject::kRenderDistance, 1000.0f);
    ram.set_half(kModel + GameObject::kScaleDivisor, 16);
    ram.set_word(kModel + GameObject::kFlags, 0xFF000000);
    for (int i = 0; i < 3; i++) ram.set_f32(kModel + GameObject::kWorldRotation + Mtx3f::at(i, i), 1.0f);
    ram.set_word(kEntry + DrawEntry::kDisplayList, 0x06000000);
    ram.set_f32(kEntry + DrawEntry::kDepthOverride, -1.0f);
    ram.set_word(kModel + GameObject::kDrawEntries, kEntry);
    ram.set_word(kModel + GameObject::kDrawEntryCount, 1);
    for (uint32_t off = 0xCC; off <= 0x118; off += 4) ram.set_word(world + off, kModel);
    ram.set_f32(kCircled + GameObject::kWorldPosition, 20.0f);
    ram.set_word(graphics::kCurrentContext, 0x80510000);

    // The records, in view 10 to 40 ahead, still, long-lived.
    const uint32_t kinds[] = {3, 5, 11, 16, 17};
    const uint32_t point = 0x80520000;
    for (uint32_t n = 0; n < 128; n++) {
        const uint32_t id = kinds[n % 5];
        const uint32_t record = Call(ram).args({world, id}).run(func_80070A64).v0u();
        ram.set_f32(point, 10.0f + static_cast<float>(n % 30));
        ram.set_f32(point + 4, static_cast<float>(n % 7) - 3.0f);
        ram.set_f32(point + 8, static_cast<float>(n % 5) - 2.0f);
        Call(ram).args({record, point, std::bit_cast<uint32_t>(1.0f), 0}).run(func_80070B34);
        ram.set_f32(record + R::kLifetime, 1e6f);
        ram.set_word(record + R::kModel, kModel);
        if (id == effect_types::kSpinner) {
            ram.set_word(record + R::kCircled, kCircled);
            ram.set_word(record + R::kRemaining, 5);
        } else if (id == effect_types::kHudBound) {
            ram.set_word(record + R::kHudElement, hud::kProgressD00);
            ram.set_f32(record + R::kScale, 0.5f);
            ram.set_f32(record + R::kPosition + 8, 20.0f);   // camera space: 20 ahead
        }
    }
    mivora_context ctx{};
    ctx.r29 = quorix_test::sign_extend(quorix_test::kTestStackTop);
    uint32_t entries = 0;
    for (auto _ : state) {
        ram.set_word(DisplayListHead::kMatrixCursor, kMatrixTop);
        ram.set_word(render_list::kCursorWord, render_list::kEntries);
        Call(ram).args({world, std::bit_cast<uint32_t>(kDt)}).run(func_80071120);
        Call(ram).args({world, camera}).run(func_8007125C);
        entries = (ram.word(render_list::kCursorWord) - render_list::kEntries) / RenderEntry::kSize;
    }
    uint32_t live = 0;
    for (uint32_t e = ram.word(world + GameWorld::kEffectHead); e != 0; e = ram.word(e + R::kNext)) live++;
    state.counters["records"] = live;
    state.counters["render_entries"] = entries;
    state.counters["frame_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(EffectPassesOver128Records);

} // namespace
