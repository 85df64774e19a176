// The standard draw of 128 objects of four parts each (what one display-list area holds) against
// the 33.3 ms frame (goal: under 3%, reported as the counter frame_share): object test, entry
// positions, one shared matrix per object and four render entries each. The render list and the
// presentation hooks are minimal stand-ins that only store what they are given.
#include <benchmark/benchmark.h>

#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#define QUORIX_TEST_LINKS_SCRIPTED_LOCK
#include "world_services_fakes.h"

namespace {
// Byte address where the next 24-byte render entry goes; each iteration resets it to kList, so
// after the loop it marks the end of the last iteration's entries.
uint32_t list_cursor = 0;
}

// The render list's entry: 24 bytes stored at the cursor.
extern "C" void add_render_entry(uint8_t* rdram, mivora_context* ctx) {
    // Stores the four argument registers r4 to r7 as words at the cursor, then advances 24 bytes,
    // leaving the last 8 bytes of each entry unwritten.
    mivora::write_u32(rdram, list_cursor, static_cast<uint32_t>(ctx->r4));
    mivora::write_u32(rdram, list_cursor + 4, static_cast<uint32_t>(ctx->r5));
    mivora::write_u32(rdram, list_cursor + 8, static_cast<uint32_t>(ctx->r6));
    mivora::write_u32(rdram, list_cursor + 12, static_cast<uint32_t>(ctx->r7));
    list_cursor += 24;
}
// Answers 0 in r2 for every object, so each object takes the same branch of the object test.
extern "C" void frustum_test(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
// These hooks do nothing, so none of the presentation work is part of the timing.
extern "C" void func_8007C2BC(uint8_t*, mivora_context*) {}
extern "C" void quorix_presentation_callsite(mivora_context*, uint32_t, uint32_t) {}
extern "C" void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
extern "C" void quorix_presentation_model_range_begin(uint8_t*, mivora_context*) {}
extern "C" void quorix_presentation_model_range_end(uint8_t*, mivora_context*) {}
extern "C" void quorix_presentation_shared_mode0_begin(uint8_t*, mivora_context*) {}
extern "C" void quorix_presentation_shared_mode0_end() {}
extern "C" void quorix_presentation_zarnet_token_matrix(uint8_t*, mivora_context*) {}
extern "C" void quorix_presentation_submodel_matrix_begin(uint8_t*, mivora_context*) {}
extern "C" void quorix_presentation_submodel_matrix_end(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;

// Each object's four draw entries sit in one block at kEntries; matrices are placed from
// kMatrixTop and render entries from kList.
constexpr uint32_t kClass = 0x80600000, kCamera = 0x80510000, kEntries = 0x80520000, kList = 0x80580000,
                   kMatrixTop = 0x80570000;
constexpr double kFrameSeconds = 1.0 / 30.0;

void StandardDrawOf128Objects(benchmark::State& state) {
    quorix_test::WorldFixture scene;
    auto& ram = scene.ram;
    // Sets the draw's constants; 2147483648 is 2^31.
    for (uint32_t a : {draw_data::kScaleNumerator, draw_data::kStandardScale}) ram.set_f32(a, 1.0f);
    ram.set_f32(draw_data::kFadeScale, 255.0f);
    ram.set_f32(draw_data::kFadeUnsignedBound, 2147483648.0f);
    ram.set_f32(draw_data::kEntryMarker, -1.0f);
    ram.set_f32(draw_data::kModeZeroFactor, 1.0f);
    // Sets only the second component of the camera's forward vector.
    ram.set_f32(kCamera + CameraRecord::kForward + 4, 1.0f);
    quorix_test::ClassBuilder(ram, kClass).id(20).instance_size(0x240);
    std::vector<uint32_t> objects;
    for (int n = 0; n < 128; n++) {
        const uint32_t o = scene.new_object(kClass, 0, n);
        // Writes 1 on the diagonal, giving an identity world rotation.
        for (int i = 0; i < 3; i++) ram.set_f32(o + GameObject::kWorldRotation + Mtx3f::at(i, i), 1.0f);
        // Objects stand along x one unit apart, e.g. object 5 at x = 5.
        ram.set_f32(o + GameObject::kWorldPosition, static_cast<float>(n));
        ram.set_half(o + GameObject::kScaleDivisor, 16);
        ram.set_word(o + GameObject::kFlags, 0xFF000000);   // visibility mode 0
        // Each object gets the next block of four entries: object 2's block starts at kEntries + 8
        // * DrawEntry::kSize.
        const uint32_t entries = kEntries + 4 * DrawEntry::kSize * static_cast<uint32_t>(n);
        for (uint32_t i = 0; i < 4; i++) {
            const uint32_t e = entries + DrawEntry::kSize * i;
            ram.set_word(e + DrawEntry::kDisplayList, 0x06000000 + i);
            ram.set_f32(e + DrawEntry::kDepthOverride, -1.0f);
            ram.set_f32(e + DrawEntry::kOffset, static_cast<float>(i));
        }
        ram.set_word(o + GameObject::kDrawEntries, entries);
        ram.set_word(o + GameObject::kDrawEntryCount, 4);
        objects.push_back(o);
    }
    mivora_context ctx{};
    // Registers hold 64-bit values, so addresses are sign-extended; r29 is the stack pointer.
    ctx.r29 = quorix_test::sign_extend(quorix_test::kTestStackTop);
    for (auto _ : state) {
        // Both cursors are reset every iteration so each pass writes the same ranges instead of
        // running past the areas.
        ram.set_word(DisplayListHead::kMatrixCursor, kMatrixTop);
        list_cursor = kList;
        for (uint32_t o : objects) {
            // r4 is the object and r5 the camera for func_800261D0.
            ctx.r4 = quorix_test::sign_extend(o);
            ctx.r5 = quorix_test::sign_extend(kCamera);
            func_800261D0(ram, &ctx);
        }
    }
    // Entries written in the final iteration; if all four entries of all 128 objects reach the
    // list, this is 512.
    state.counters["entries"] = static_cast<double>((list_cursor - kList) / 24);   // per frame
    // kIsRate divides by the measured time and kInvert flips it, giving time over (iterations
    // times 1/30 s): 1 ms per step gives 0.001 / 0.0333 = 0.03, a fraction rather than a
    // percentage.
    state.counters["frame_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(StandardDrawOf128Objects);

} // namespace
