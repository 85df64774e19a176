// A level end to end on the real runtime: a synthetic cartridge holds the game data header
// (version 289, a plain-colour slot, a textured HUD image, message 7, three levels), the common
// block (objects 83 and 161, the fixed-slot and animation-slot ids, the HUD images' record), a
// level of 12 model objects with collision meshes, a fixed body floor, a carried crate, a sign
// that shows message 7 and a countdown starter, and a second level of the same group. The game
// boots through its own start-up list, posts the level request, changes level on the pacer's
// kind-1 frame message and runs the level; frame 60's display list is read from the copy of
// console RAM the renderer receives. The drawn classes' constructors put their objects in
// visibility mode 0 (drawn without the frustum tests), so the synthetic camera decides nothing;
// the game's own boot starts the title's scene transition, whose fade-in overlay ends the list. The game's own code runs for everything built so far; the
// sound layer (recorded), the player, actor roster, rumble and object behaviours (later issues)
// are test-only recorders. The runtime is process-wide: every case runs in its own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game_test_support.h"
#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "quorix/generated.h"
#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/levels.h"
#include "quorix_game/memory.h"
#include "quorix_game/messages.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/save.h"
#include "quorix_game/text.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/display_list.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_graphics.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_streams.h"
#include "tessaline/renderer_context.h"
#include "tessaline/rsp.h"
#include "tessaline/runtime_state.h"
#include "tessaline/ultra.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quorix::game;

namespace {

// Levels 18 and 19 form a group; level 0 is the common block.
constexpr int32_t kLevelA = 18, kLevelB = 19;
constexpr uint32_t kStartupList = 0x8009F070;
constexpr uint32_t kMinimumRetraces = 0x80017DE0, kTimeStep = 0x80000500, kFirstSwapWord = 0x8001879C;
// Test functions' console addresses (code space the game never reads as data).
constexpr uint32_t kTestCode = 0x80030000;
// Game data the test plants: classes, font, glyph table and the countdown's start.
constexpr uint32_t kClasses = 0x80031000, kFont = 0x80033000, kGlyphs = 0x80033800;
constexpr int32_t kModelClassId = 44, kPlainClassId = 45, kFloorClassId = 46, kCrateClassId = 47, kSignClassId = 48,
                  kTimerClassId = 49;
constexpr uint32_t kModelClass = kClasses, kPlainClass = kClasses + 0x100, kFloorClass = kClasses + 0x200,
                   kCrateClass = kClasses + 0x300, kSignClass = kClasses + 0x400, kTimerClass = kClasses + 0x500,
                   kBodyBase = kClasses + 0x600, kBaseClass = kClasses + 0x700, kHudPlain = kClasses + 0x800,
                   kHudTimer = kClasses + 0x840, kHudBox = kClasses + 0x880;
constexpr uint16_t kMessageId = 7;
constexpr float kCountdownStart = 12.3f;
constexpr int kLevelFrames = 60;

// Everything the recorders and the renderer observe; written on runtime threads.
struct Observed {
    std::mutex mutex;
    std::vector<uint32_t> sounds;
    std::vector<std::string> events;
    std::vector<uint8_t> frame60;  // console RAM as the renderer received frame 60 of level A
    uint32_t frame60_list = 0, frame60_bytes = 0;  // its display list
    int level_a_frames = 0;
    int visits_a = 0, visits_b = 0;
    std::vector<float> crate_left;    // the crate's x when level A was left
    std::vector<float> crate_entered; // and when A was entered again
};
Observed seen;
std::atomic<bool> start_requested{false};
std::atomic<bool> finished{false};

void note(std::string event) {
    std::lock_guard lock(seen.mutex);
    seen.events.push_back(std::move(event));
}
uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }

uint32_t current_world(const uint8_t* rdram) { return mivora::read_u32(rdram, world::kCurrentWorldWord); }
int32_t current_level(const uint8_t* rdram) { return mivora::read_s32(rdram, progress::kCurrentLevel); }

class LevelRenderer : public tessaline::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const tessaline::renderer::GraphicsConfig&, const tessaline::renderer::GraphicsConfig&) override {
        return false;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask* task, uint8_t* rdram) override {
        if (current_world(rdram) == 0 || current_level(rdram) != kLevelA) return;
        std::lock_guard lock(seen.mutex);
        if (seen.visits_a != 1) return;
        if (++seen.level_a_frames == kLevelFrames) {
            seen.frame60.assign(rdram, rdram + 0x800000);
            seen.frame60_list = task->data_ptr;
            seen.frame60_bytes = task->data_size;
        }
    }
    void update_screen() override {
        if (start_requested.exchange(false)) mivora::start_game(u8"quorix.xbqa.us");
    }
    void shutdown() override {}
    uint32_t get_display_framerate() override { return 60; }
    float get_resolution_scale() override { return 1.0f; }
};

std::unique_ptr<tessaline::renderer::RendererContext> make_renderer(uint8_t*, SDL_Window*, bool) {
    return std::make_unique<LevelRenderer>();
}

// The test's functions at their console addresses, registered once the game's code is loaded.
std::vector<std::pair<uint32_t, mivora_func_t*>> test_functions;

void on_init(uint8_t* rdram, mivora_context* ctx) {
    for (const auto& [at, f] : test_functions) quorix_test::place_function(at, f);
    for (uint32_t a = 0x800AF860; a < 0x800C00A0; a += 4) mivora::write_u32(rdram, a, 0);
    ctx->r29 = sign_extend(0x803FFFF0);
}

} // namespace

// ---- The sound layer records; the subsystems of later issues are recorders ----
// The front end's presentation and camera-mod hooks change nothing the game reads.
#define HOOK(name) QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) {}
HOOK(quorix_presentation_frame_begin) HOOK(quorix_presentation_task_submitted)
HOOK(quorix_presentation_render_entry)
HOOK(quorix_presentation_sky_end) HOOK(quorix_presentation_sky_rows) HOOK(quorix_presentation_sky_uv)
HOOK(quorix_presentation_camera_matrices) HOOK(quorix_graphics_camera_begin) HOOK(quorix_graphics_camera_end)
HOOK(quorix_mod_camera_smoothing_begin) HOOK(quorix_mod_camera_smoothing_finish) HOOK(quorix_mod_camera_tick)
HOOK(quorix_mod_camera_update) HOOK(quorix_presentation_model_range_begin) HOOK(quorix_presentation_model_range_end)
HOOK(quorix_presentation_shared_mode0_begin) HOOK(quorix_presentation_submodel_matrix_begin)
HOOK(quorix_presentation_submodel_matrix_end) HOOK(quorix_presentation_zarnet_token_matrix)
HOOK(quorix_graphics_frustum_begin) HOOK(quorix_widescreen_frustum_begin)
HOOK(quorix_mod_camera_candidates_begin) HOOK(quorix_mod_camera_candidates_exhausted) HOOK(quorix_mod_camera_candidates_finish)
HOOK(quorix_mod_camera_prepare) HOOK(quorix_mod_camera_volume_check) HOOK(quorix_mod_camera_volume_update)
QUORIX_TEST_FAKE bool quorix_mod_camera_retry(uint8_t*, mivora_context*) { return false; }
QUORIX_TEST_FAKE void quorix_presentation_background_begin(uint8_t*) {}
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t, uint32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_begin(uint8_t*, mivora_context*, int32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_end(uint8_t*, mivora_context*, int32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_shared_mode0_end() {}
// No room tree: the mask as it is.
QUORIX_TEST_FAKE void func_8009C6D8(uint8_t* rdram, mivora_context* ctx) { mivora::write_u32(rdram, r(ctx->r6), r(ctx->r5)); }
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) {
    std::lock_guard lock(seen.mutex);
    seen.sounds.push_back(r(ctx->r4));
    ctx->r2 = 0;
}
#define EMPTY(name) QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) {}
EMPTY(func_8008FC1C) EMPTY(func_80091070) EMPTY(func_800914A8) EMPTY(func_80091474) EMPTY(func_8009099C)
EMPTY(func_800914DC) EMPTY(func_80091F54) EMPTY(func_80091C98) EMPTY(MusStop)
EMPTY(func_80074A80) EMPTY(func_80074ADC) EMPTY(func_80074C88) EMPTY(func_80052374) EMPTY(func_8006C870)
EMPTY(func_8006CAF8) EMPTY(func_8006CA6C) EMPTY(func_80071120) EMPTY(func_8007125C)
QUORIX_TEST_FAKE void func_8009DF9C(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
QUORIX_TEST_FAKE void func_8009E5EC(uint8_t*, mivora_context* ctx) { note("place player " + std::to_string(r(ctx->r5))); }
// Rooms: every point in every room.
QUORIX_TEST_FAKE void func_8009C5C8(uint8_t* rdram, mivora_context* ctx) { mivora::write_u32(rdram, r(ctx->r7), 1); }

namespace {

// ---- Test-only object behaviours ----

// Start-up: the camera's first initialisation, then the first level request (what the title's
// game mode would do).
void post_first_level(uint8_t* rdram, mivora_context* ctx) {
    call(rdram, ctx, func_80039C34, {CameraRecord::kAddress});
    call(rdram, ctx, func_8004E548, {input::kInputEnabled});
    call(rdram, ctx, func_80095440, {0, static_cast<uint32_t>(kLevelA), 0, 0});
}
// The sign's set-up: shows message 7.
void sign_set_up(uint8_t* rdram, mivora_context* ctx) {
    call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, kMessageId, 0, 0, 0});
}
// The countdown starter's set-up in level A, as timeline event 37 does it: the countdown's
// set-value slot with the time, then counting.
void timer_set_up(uint8_t* rdram, mivora_context* ctx) {
    if (current_level(rdram) != kLevelA) return;
    call_class_slot(rdram, ctx, hud::kElementDA8, HudElement::kSlotSetValue, {f32_bits(kCountdownStart)});
    call(rdram, ctx, func_800766E8, {hud::kElementDA8});
}
// The crate's behaviour: slides 0.25 along x every step in level A through its set-position
// slot; after 60 frames there the level changes to B within the group, and from B back to A.
void crate_update(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t crate = a0(ctx);
    const int32_t level = current_level(rdram);
    if (level == kLevelA) {
        {
            std::lock_guard lock(seen.mutex);
            if (seen.visits_a == 2 && seen.crate_entered.empty()) {
                seen.crate_entered.push_back(read_f32(rdram, crate + GameObject::kLocalPosition));
                finished = true;
            }
        }
        StackFrame frame(rdram, ctx, 0x20);
        const uint32_t p = frame.at(0x10);
        for (uint32_t k = 0; k < 12; k += 4) write_u32(rdram, p + k, read_u32(rdram, crate + GameObject::kLocalPosition + k));
        write_f32(rdram, p, read_f32(rdram, p) + 0.25f);
        call_class_slot(rdram, ctx, crate, ObjectClass::kSetPosition, {p});
    }
    std::lock_guard lock(seen.mutex);
    if (level == kLevelA && seen.visits_a == 1 && seen.level_a_frames >= kLevelFrames + 2 &&
        read_s32(rdram, LevelRequest::kKind) == LevelRequest::kNone) {
        seen.crate_left.push_back(read_f32(rdram, crate + GameObject::kLocalPosition));
        call(rdram, ctx, func_80095440, {LevelRequest::kWithinGroup, static_cast<uint32_t>(kLevelB), 0, 0});
    }
}
void zero(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
// Constructors of the drawn classes: the common initialiser (or the body's), then visibility
// mode 0 (drawn without the frustum tests): the synthetic camera's view is not what this test is
// about.
void always_visible(uint8_t* rdram, uint32_t object) {
    const uint32_t flags = read_u32(rdram, object + GameObject::kFlags);
    const uint32_t mode = GameObject::kModeMask << GameObject::kVisibilityShift;
    write_u32(rdram, object + GameObject::kFlags, flags & ~mode);
}
void construct_model(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t object = a0(ctx);
    func_8001DFD0(rdram, ctx);
    always_visible(rdram, object);
}
void construct_body(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t object = a0(ctx);
    func_8007F580(rdram, ctx);
    always_visible(rdram, object);
}
void nothing(uint8_t*, mivora_context*) {}
// Level B's object: after a few steps, back to A within the group.
int b_steps = 0;
void return_update(uint8_t* rdram, mivora_context* ctx) {
    if (current_level(rdram) == kLevelB && ++b_steps == 5) {
        call(rdram, ctx, func_80095440, {LevelRequest::kWithinGroup, static_cast<uint32_t>(kLevelA), 0, 0});
    }
    ctx->r2 = 0;
}

// Counts visits and the crate's pose on entering A, from the level set-up's object walk.
void level_marker_set_up(uint8_t* rdram, mivora_context*) {
    const int32_t level = current_level(rdram);
    std::lock_guard lock(seen.mutex);
    if (level == kLevelA) seen.visits_a++;
    if (level == kLevelB) seen.visits_b++;
}

uint32_t cart(size_t rom) { return 0xB0000000u + static_cast<uint32_t>(rom); }

// ---- The synthetic cartridge ----
class Cartridge {
public:
    Cartridge() : image("QUORIXVANTAGEONHULL", 0x400000) {
        game_data();
        rom_data();
        // The game's code and data image from the planted console RAM (the cartridge's data
        // area starts where the game's image ends).
        image.put_bytes(0x1000, data.bytes(kGameImageStart, kGameImageEnd - kGameImageStart));
    }
    quorix_test::CartridgeImage image;

private:
    void game_data() {
        namespace gd = quorix_test::game_data;
        gd::plant_all(data);
        gd::plant_hud(data);
        data.set_word(kMinimumRetraces, 2);
        data.set_f32(kTimeStep, 1.0f / 60.0f);
        data.set_word(kLevelRequestWord, 0xFFFFFFFF);
        data.set_word(kFirstSwapWord, 1);
        using quorix_test::place_function;
        // Pools, graphics, the game data header, the HUD, the message remaps, the test's start
        // (camera and first level request), and the empty routine.
        const uint32_t startup[9] = {function_address::func_80061300, function_address::func_80046B40,
                                     function_address::func_800856AC, function_address::func_80075040,
                                     function_address::func_8007A158, 0 /* the test's start, below */, function_address::func_8002603C,
                                     function_address::func_8002603C, function_address::func_8002603C};
        for (uint32_t i = 0; i < 9; i++) data.set_word(kStartupList + 4 * i, startup[i]);
        data.set_word(LevelRequest::kLevel, 0xFFFFFFFF);
        data.set_word(LevelRequest::kEntrance, 0xFFFFFFFF);
        data.set_word(progress::kLastLevelIndex, 0xFFFFFFFF);
        data.set_word(progress::kCurrentLevel, 0xFFFFFFFF);
        data.set_words(hud::kMessageQueueState, {0xFFFFFFFF, 0, 0, 0, 0});

        // Graphics, camera, text and message constants.
        data.set_f32(model_data::kNoOverride, -1.0f);
        data.set_f32(object_data::kInitialRenderDistance, 1000.0f);
        // Drawing: full alpha for objects drawn without the frustum tests, unit scale.
        data.set_f32(draw_data::kModeZeroFactor, 1.0f);
        data.set_f32(draw_data::kFadeScale, 255.0f);
        data.set_f32(draw_data::kFadeUnsignedBound, 2147483648.0f);
        data.set_f32(draw_data::kEntryMarker, -1.0f);
        data.set_f32(draw_data::kScaleNumerator, 1.0f);
        data.set_f32(draw_data::kStandardScale, 1.0f);
        data.set_f32(frame_data::kUpdateMinStep, 0.001f);
        data.set_f32(camera_data::kFovDegrees, 57.29578f);
        data.set_f32(camera_data::kDepthScale, 1.0f);
        data.set_f32(camera_data::kPerspectiveScale, 1.0f);
        data.set_f32(camera_data::kLightDirectionScale, 100.0f);
        data.set_f32(camera_data::kLightDirection + 8, 1.0f);
        const uint32_t camera = CameraRecord::kAddress;
        const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (uint32_t row = 0; row < 3; row++)
            for (uint32_t k = 0; k < 3; k++) data.set_f32(camera + CameraRecord::kForward + 12 * row + 4 * k, axes[row][k]);
        data.set_f32(camera + CameraRecord::kFieldOfView, 0.8f);
        data.set_f32(camera + CameraRecord::kAspect, 1.25f);
        data.set_f32(camera + CameraRecord::kNear, 2.0f);
        data.set_f32(camera + CameraRecord::kFar, 500.0f);
        data.set_f32(camera_data::kInitialFov, 0.8f);
        data.set_f32(camera_data::kHalfFovFactor, 0.5f);
        data.set_f32(camera_data::kInitialNear, 2.0f);
        data.set_f32(camera_data::kInitialFar, 500.0f);
        data.set_f32(camera_data::kInitialAspect, 1.25f);
        data.set_f32(camera_data::kClearanceMargin, 0.1f);
        data.set_f32(camera_data::kResetWeight, 1.0f);
        data.set_f32(camera_data::kResetEye, 70.0f);
        data.set_f32(camera_data::kResetEye + 4, 12.0f);
        data.set_f32(camera_data::kResetEye + 8, 10.0f);
        data.set_f32(camera_data::kResetTarget, 12.0f);
        data.set_f32(camera_data::kResetTarget + 4, 12.0f);
        data.set_f32(0x8001B420, 1.0f);  // the text output's initial scale
        const float renderer[] = {1.0f, 1024.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f};
        for (uint32_t i = 0; i < 7; i++) data.set_f32(0x8001D700 + 4 * i, renderer[i]);
        data.set_f32(0x8001D164, 0.0f);
        data.set_f32(0x8001D168, 1000000.0f);
        mivora::write_f64(data, 0x8001D170, 0.5);
        mivora::write_f64(data, 0x8001D178, 1.0);
        data.set_f32(0x8001D180, 0.1f);
        data.set_f32(0x8001D188, 4.0f);
        // The font: letters and space 6 pixels wide, images of 8 x 16 4-bit texels.
        data.set_words(FontDescriptor::kAddress, {kFont, kFont + 0x10, kGlyphs});
        data.set_word(kFont, 128);
        for (uint32_t c = 0; c < 128; c++) {
            const bool glyph = c == ' ' || (c >= 'A' && c <= 'Z') || c == 0x1F || c == 0x22;
            data.set_word(kFont + 0x10 + 4 * c, glyph ? c : 0xFFFFFFFF);
            data.set_half(kGlyphs + 16 * c, 6);
            data.set_half(kGlyphs + 16 * c + GlyphRecord::kImageWidth, 8);
            data.set_word(kGlyphs + 16 * c + GlyphRecord::kImage, 0x80060000 + 0x40 * c);
        }
        data.set_half(TextBlock::kAddress + TextBlock::kLineUnits, 16);
        data.set_half(TextBlock::kAddress + TextBlock::kImageHeight, 16);
        data.set_byte(TextBlock::kAddress + TextBlock::kFormat, 3);
        data.set_byte(TextBlock::kAddress + TextBlock::kTexelSize, 0);

        classes();
        data.set_word(kStartupList + 4 * 5, startup_);
        hud();
        quorix_test::LzScheme{}.place(data, LzParams::kTable);
        // Property 1: the sky's texture slot; property 2 hands a texture index to the HUD images.
        quorix_test::place_property_descriptor(data, 1, 2, level_start::kSkyTextureSlot);
        quorix_test::place_property_descriptor(data, 2, 3, 0, function_address::func_80077B24);
        for (uint32_t i = 0; i < level_start::kFixedSlotCount; i++) data.set_word(level_start::kFixedSlotIds + 4 * i, 300 + i);
        for (uint32_t i = 0; i < level_start::kAnimationSlotCount; i++) data.set_word(level_start::kAnimationSlotIds + 4 * i, 330 + i);
    }

    void classes() {
        using quorix_test::ClassBuilder;
        auto test_fn = [&](mivora_func_t* f) {
            const uint32_t at = next_test_fn_;
            next_test_fn_ += 8;
            functions_.push_back({at, f});
            return at;
        };
        const uint32_t model_load = test_fn(build_model_gfx);
        const uint32_t model_constructor = test_fn(construct_model), body_constructor = test_fn(construct_body);
        const uint32_t quiet = test_fn(nothing), none = test_fn(zero);
        const uint32_t crate_step = test_fn(crate_update), back = test_fn(return_update);
        const uint32_t sign = test_fn(sign_set_up), timer = test_fn(timer_set_up), marker = test_fn(level_marker_set_up);
        startup_ = test_fn(post_first_level);
        data.set_word(texture_words::kHandlerTable, test_fn(texture_handler_copy));
        data.set_word(texture_words::kHandlerTable + 4, test_fn(texture_handler_decompress));
        ClassBuilder(data, kBaseClass).id(ObjectClass::kAnyObjectId);
        ClassBuilder(data, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        ClassBuilder(data, kModelClass).parent(kBaseClass).id(kModelClassId).instance_size(0x300)
            .slot(ObjectClass::kConstruct, model_constructor)
            .slot(ObjectClass::kLoad, function_address::func_800875E8)
            .slot(ObjectClass::kModelLoad, model_load)
            .slot(ObjectClass::kMaterialCommand, function_address::func_80086310)
            .slot(ObjectClass::kDraw, function_address::func_800261D0)
            .slot(ObjectClass::kMessage, quiet);
        ClassBuilder(data, kPlainClass).parent(kBaseClass).id(kPlainClassId).instance_size(0x240)
            .slot(ObjectClass::kConstruct, function_address::func_8001DFD0)
            .slot(ObjectClass::kLoad, function_address::func_80087554)
            .slot(ObjectClass::kMessage, quiet);
        ClassBuilder(data, kSignClass).parent(kBaseClass).id(kSignClassId).instance_size(0x240)
            .slot(ObjectClass::kConstruct, function_address::func_8001DFD0)
            .slot(ObjectClass::kLoad, function_address::func_80087554)
            .slot(ObjectClass::kSetUp, sign)
            .slot(ObjectClass::kMessage, quiet);
        ClassBuilder(data, kTimerClass).parent(kBaseClass).id(kTimerClassId).instance_size(0x240)
            .slot(ObjectClass::kConstruct, function_address::func_8001DFD0)
            .slot(ObjectClass::kLoad, function_address::func_80087554)
            .slot(ObjectClass::kSetUp, timer)
            .slot(ObjectClass::kMessage, quiet);
        const auto body = [&](uint32_t at, int32_t id, uint32_t update, uint32_t set_up) {
            ClassBuilder(data, at).parent(kBodyBase).id(id).flags(ObjectClass::kFlagBody).instance_size(0x400)
                .slot(ObjectClass::kConstruct, body_constructor)
                .slot(ObjectClass::kLoad, function_address::func_800875E8)
                .slot(ObjectClass::kModelLoad, model_load)
                .slot(ObjectClass::kMaterialCommand, function_address::func_80086310)
                .slot(ObjectClass::kDraw, function_address::func_800261D0)
                .slot(ObjectClass::kUpdate, update)
                .slot(ObjectClass::kPostUpdate, none)
                .slot(ObjectClass::kFinal, function_address::func_80084894)
                .slot(ObjectClass::kPairExclusion, none)
                .slot(ObjectClass::kMessage, quiet)
                .slot(ObjectClass::kUnfreeze, quiet)
                .slot(ObjectClass::kSetPosition, function_address::func_80081728)
                .slot(ObjectClass::kSetRotation, function_address::func_800818D0)
                .slot(ObjectClass::kSetUp, set_up)
                .slot(carry_slots::kSave, function_address::func_8008388C)
                .slot(carry_slots::kRestore, function_address::func_8008392C);
        };
        body(kFloorClass, kFloorClassId, quiet, 0);
        body(kCrateClass, kCrateClassId, crate_step, marker);
        body(kClasses + 0x900, 50, back, marker);
        for (const auto& [id, at] : std::vector<std::pair<int32_t, uint32_t>>{
                 {kModelClassId, kModelClass}, {kPlainClassId, kPlainClass}, {kFloorClassId, kFloorClass},
                 {kCrateClassId, kCrateClass}, {kSignClassId, kSignClass}, {kTimerClassId, kTimerClass}, {50, kClasses + 0x900}}) {
            data.set_word(class_registry::kTable + 4 * static_cast<uint32_t>(id), at);
        }
    }

    void hud() {
        // The eleven elements: the message box and the countdown with their classes, the rest
        // with the framework's slots; layouts of 40 x 16 from the top left, slides of 0.25 s.
        const auto framework = [&](uint32_t c, uint32_t init) {
            data.set_word(c + HudElement::kSlotInit, init);
            data.set_word(c + HudElement::kSlotUpdate, function_address::func_80076EB0);
            data.set_word(c + HudElement::kSlotDraw, function_address::func_800771E4);
            data.set_word(c + HudElement::kSlotShowFor, function_address::func_800772D8);
            data.set_word(c + HudElement::kSlotClose, function_address::func_80077498);
            data.set_word(c + HudElement::kSlotSetState, function_address::func_800775A0);
            data.set_word(c + HudElement::kSlotAcceptsAnchor, function_address::func_80077714);
        };
        framework(kHudPlain, function_address::func_80076E58);
        framework(kHudTimer, function_address::func_80075BE8);
        data.set_word(kHudTimer + HudElement::kSlotLevelStart, function_address::func_80075C24);
        data.set_word(kHudTimer + HudElement::kSlotUpdate, function_address::func_800765B0);
        data.set_word(kHudTimer + HudElement::kSlotSetValue, function_address::func_8007668C);
        framework(kHudBox, function_address::func_8007A18C);
        data.set_word(kHudBox + HudElement::kSlotUpdate, function_address::func_8007B308);
        data.set_word(kHudBox + HudElement::kSlotDraw, function_address::func_8007AD18);
        data.set_word(kHudBox + HudElement::kSlotClose, function_address::func_8007A9C0);
        data.set_word(kHudBox + HudElement::kSlotSetState, function_address::func_8007AA58);
        data.set_word(kHudBox + HudElement::kSlotAcceptsAnchor, function_address::func_8007A958);
        constexpr uint32_t kElements[11] = {0x800ABA90, 0x800ABAE0, 0x800ABB30, 0x800ABBF0, 0x800ABC40, 0x800ABC90,
                                            0x800ABD00, 0x800ABD50, 0x800ABDA8, 0x800ABE00, 0x800ABE58};
        for (uint32_t k = 0; k < 11; k++) {
            const uint32_t e = kElements[k];
            data.set_word(hud::kUpdatedElements + 4 * k, e);
            data.set_word(e + HudElement::kClass, e == hud::kMessageBox ? kHudBox : e == hud::kElementDA8 ? kHudTimer : kHudPlain);
            data.set_words(HudLayout::kTable + HudLayout::kSize * k,
                           {0, 0, 40, 16, 0xFFFFFFFF, f32_bits(0.25f), 0xFFFFFFFF, 0});
        }
        // The countdown stands at the top right.
        data.set_words(HudLayout::kTable + HudLayout::kSize * 8, {static_cast<uint32_t>(-4), 2, 60, 16, 1});
    }

    void rom_data() {
        // A HUD image: one 8 x 8 16-bit texture in a material, used for the digits, the
        // separator and the clock picture.
        const quorix_test::TextureHeader th{8, 8, 2, 0, 16, 128, 0};
        std::vector<uint8_t> pixels(128);
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(i * 3);
        image.put_bytes(kTextureArea + 0x100, quorix_test::texture_block(th, 0, 0, pixels));
        image.put_u32(kAddressTableRom, 0x100);
        image.put_bytes(kMaterialRom, quorix_test::material_record({.mode = 0x11010101, .scale_s = 1024, .scale_t = 1024,
                                                                     .env_colour = 0xFFFFFFFF}, {0}));
        // Message 7: one page shown for 10 s (a timed message leaves the controls to the player).
        quorix_test::BigEndianRecord t;
        const std::string text = "READ THE SIGN";
        t.u16(MessageText::kValid).u16(160).u16(120).u16(200).u16(2).u16(0);
        t.u32(0x202080C0).u32(0xFFFFFFFF).u16(100).u16(kMessageId).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0);
        t.u16(static_cast<uint16_t>(2 + text.size() + 1 + (text.size() + 1) % 2));
        t.u16(0);
        for (char c : text) t.u8(static_cast<uint8_t>(c));
        t.u8(0);
        if (t.size() % 2) t.u8(0);
        image.put_bytes(kMessageRom, t.bytes());

        // The model of every model object: a coloured quad of two triangles on the plain-colour slot.
        quorix_test::ModelBlock model;
        model.radius(8.0f).position(0, 0, 0).position(10, 0, 0).position(0, 10, 0).position(10, 10, 0);
        for (uint16_t v = 0; v < 4; v++) model.vertex(v, 0, 0xFFFF, static_cast<uint8_t>(60 * v), 90, 200);
        model.commands(16).submodel(8.0f, 0, 0, 0, 1).material(0).vertices(4, 0);
        model.triangles({quorix_test::ModelBlock::triangle(0, 1, 2), quorix_test::ModelBlock::triangle(2, 1, 3)}).end();
        const auto record = [&](float x, float y, float z, bool mesh) {
            quorix_test::ModelObjectRecord m;
            m.position = {x, y, z};
            m.model = model.bytes();
            if (mesh) {
                m.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}};
                m.faces = {{0, 1, 2}, {2, 1, 3}};
                m.radius = 8.0f;
            }
            return m.bytes();
        };
        const auto plain = [&](int32_t cls, uint32_t id, const quorix_test::PropertyChunk& p = quorix_test::PropertyChunk()) {
            return quorix_test::level_object_chunk(static_cast<uint32_t>(cls), id, p.bytes());
        };
        std::vector<std::vector<uint8_t>> common, a, b;
        common.push_back(plain(kPlainClassId, 83));
        common.push_back(plain(kPlainClassId, 161, quorix_test::PropertyChunk().word(1, 0)));
        quorix_test::PropertyChunk images;
        for (int i = 0; i < 12; i++) images.word(2, 1);  // digits 0-9, 10, 11: the textured slot
        common.push_back(plain(kPlainClassId, 170, images));
        for (uint32_t i = 0; i < level_start::kFixedSlotCount; i++) common.push_back(plain(kPlainClassId, 300 + i));
        for (uint32_t i = 0; i < level_start::kAnimationSlotCount; i++) common.push_back(plain(kPlainClassId, 330 + i));
        for (int i = 0; i < 12; i++) {
            a.push_back(quorix_test::level_object_chunk(kModelClassId, 100 + static_cast<uint32_t>(i),
                                                        record(static_cast<float>(i % 4) * 12.0f, static_cast<float>(i / 4) * 12.0f, 0, true)));
        }
        a.push_back(quorix_test::level_object_chunk(kFloorClassId, 120, record(-20, -20, -1, true)));
        a.push_back(quorix_test::level_object_chunk(kCrateClassId, 121, record(5, 5, 2, true)));
        a.push_back(plain(kSignClassId, 122));
        a.push_back(plain(kTimerClassId, 123));
        b.push_back(quorix_test::level_object_chunk(50, 130, record(0, 0, 0, true)));

        quorix_test::GameDataHeaderWriter header;
        header.address_table_count = 1;
        header.address_table_offset = static_cast<uint32_t>(kAddressTableRom - quorix_test::kGameDataRomOffset);
        header.texture_slots = {0x80336699, static_cast<uint32_t>(kMaterialRom - quorix_test::kGameDataRomOffset)};
        header.messages = {{kMessageId, static_cast<uint16_t>(t.size()), static_cast<uint32_t>(kMessageRom - quorix_test::kGameDataRomOffset)}};
        size_t at = kBlocksRom;
        const std::pair<int32_t, std::vector<std::vector<uint8_t>>*> blocks[] = {{0, &common}, {kLevelA, &a}, {kLevelB, &b}};
        for (const auto& [id, chunks] : blocks) {
            // Level A carries all bodies' states between the levels of its group.
            auto bytes = quorix_test::level_block_header(static_cast<uint32_t>(chunks->size()), id == kLevelA ? 1 : 0);
            for (const auto& c : *chunks) bytes.insert(bytes.end(), c.begin(), c.end());
            image.put_bytes(at, bytes);
            header.levels.push_back({static_cast<uint32_t>(id), static_cast<uint32_t>(at - quorix_test::kGameDataRomOffset)});
            at = (at + bytes.size() + 0xFFF) & ~size_t{0xFFF};
        }
        image.put_bytes(quorix_test::kGameDataHeaderRomOffset, header.bytes());
    }

public:
    // The test's functions at their console addresses.
    const std::vector<std::pair<uint32_t, mivora_func_t*>>& functions() const { return functions_; }

private:
    static constexpr size_t kTextureArea = quorix_test::kGameDataRomOffset;
    static constexpr size_t kAddressTableRom = 0x110000, kMaterialRom = 0x111000, kMessageRom = 0x112000,
                            kBlocksRom = 0x120000;
    quorix_test::ConsoleRam data;
    uint32_t next_test_fn_ = kTestCode + 0x100;
    uint32_t startup_ = 0;
    std::vector<std::pair<uint32_t, mivora_func_t*>> functions_;
};

class LevelEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "quorix-level-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        mivora::register_config_path(dir);
        mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
        test_functions = cartridge.functions();
        mivora::GameEntry entry;
        entry.rom_hash = cartridge.image.digest();
        entry.internal_name = "QUORIXVANTAGEONHULL";
        entry.game_id = u8"quorix.xbqa.us";
        entry.mod_game_id = "";
        entry.save_type = mivora::SaveType::Eep4k;
        entry.reserved_flag = true;
        entry.entrypoint_address = sign_extend(0x80000400);
        entry.entrypoint = mivora_entrypoint;
        entry.on_init_hook = on_init;
        mivora::register_game(entry);
        configuration.renderer_callbacks.create_render_context = make_renderer;
        configuration.message_queue_control = {true, true, true, false, false, false, true};
        cartridge.image.write(dir / "game.z64");
        std::u8string id = u8"quorix.xbqa.us";
        ASSERT_EQ(mivora::select_rom(dir / "game.z64", id), mivora::kRomOk);
    }
    void TearDown() override { fs::remove_all(dir); }

    void run_until(const std::function<bool()>& done, std::chrono::seconds timeout = 60s) {
        start_requested = true;
        auto worker = std::async(std::launch::async, [this] { mivora::start(configuration); });
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
        const bool reached = done();
        tessaline::quit();
        ASSERT_EQ(worker.wait_for(20s), std::future_status::ready);
        worker.get();
        std::lock_guard lock(seen.mutex);
        ASSERT_TRUE(reached) << "level A frames " << seen.level_a_frames << ", visits A " << seen.visits_a << ", B "
                             << seen.visits_b;
    }

    fs::path dir;
    Cartridge cartridge;
    mivora::Configuration configuration;
};

// What a command writer appends for these arguments, written on a scratch list of the frame's
// copy of console RAM (the display-list head put back afterwards).
std::vector<quorix_test::GfxCommand> reference(quorix_test::ConsoleRam& ram, mivora_func_t* f,
                                               std::initializer_list<uint32_t> args) {
    constexpr uint32_t kScratch = 0x807A0000;
    const auto saved = ram.bytes(DisplayListHead::kAreaSize, 20);
    ram.set_words(DisplayListHead::kAreaSize, {0x10000, kScratch, kScratch, kScratch + 0x10000});
    quorix_test::Call(ram).args(args).run(f);
    auto out = quorix_test::read_display_list(ram, kScratch, ram.word(DisplayListHead::kWriteCursor));
    ram.set_bytes(DisplayListHead::kAreaSize, saved);
    return out;
}

// Index of `part` in `list` from `from` on (list.size() when absent).
size_t find(const std::vector<quorix_test::GfxCommand>& list, const std::vector<quorix_test::GfxCommand>& part, size_t from = 0) {
    for (size_t i = from; i + part.size() <= list.size(); i++) {
        if (std::equal(part.begin(), part.end(), list.begin() + static_cast<std::ptrdiff_t>(i))) return i;
    }
    return list.size();
}

TEST_F(LevelEndToEnd, TheLevelRunsDrawsItsMessageCountsDownAndKeepsTheCarriedState) {
    using quorix_test::GfxCommand;
    run_until([] { return finished.load(); });
    std::lock_guard lock(seen.mutex);
    ASSERT_EQ(seen.frame60.size(), 0x800000u);
    quorix_test::ConsoleRam ram;
    std::memcpy(ram.rdram(), seen.frame60.data(), seen.frame60.size());

    // The world's lists: the common block's objects less 83 and the template objects, then the
    // level's in stream order; the floor and the crate are its bodies.
    const uint32_t world = ram.word(world::kCurrentWorldWord);
    ASSERT_NE(world, 0u);
    auto ids = [&](uint32_t list) {
        std::vector<int32_t> out;
        const uint32_t array = ram.word(world + list + ListRecord::kArray);
        for (uint32_t i = 0; i < ram.word(world + list + ListRecord::kCount); i++) {
            out.push_back(static_cast<int32_t>(ram.word(ram.word(array + 4 * i) + GameObject::kId)));
        }
        return out;
    };
    std::vector<int32_t> objects = {161, 170};
    for (int32_t id = 100; id < 112; id++) objects.push_back(id);
    for (int32_t id : {120, 121, 122, 123}) objects.push_back(id);
    EXPECT_EQ(ids(GameWorld::kObjects), objects);
    EXPECT_EQ(ids(GameWorld::kRootObjects), objects);
    EXPECT_EQ(ids(GameWorld::kRootBodies), (std::vector<int32_t>{120, 121}));
    EXPECT_EQ(ids(GameWorld::kBodies), (std::vector<int32_t>{120, 121}));
    for (uint32_t i = 0; i < level_start::kFixedSlotCount; i++) {
        EXPECT_EQ(ram.word(ram.word(world + GameWorld::kFixedObjects + 4 * i) + GameObject::kId), 300 + i) << i;
    }
    EXPECT_EQ(ram.word(world + GameWorld::kSkyIndex), 0u);
    EXPECT_EQ(ram.word(progress::kCurrentLevel), static_cast<uint32_t>(kLevelA));

    const uint32_t start = seen.frame60_list | 0x80000000u;
    const auto list = quorix_test::read_display_list(ram, start, start + seen.frame60_bytes);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[list.size() - 2], (GfxCommand{0xE9000000, 0}));
    EXPECT_EQ(list.back(), (GfxCommand{0xDF000000, 0}));

    // The frame opens with the preamble; the depth clear comes before the scene draw.
    const auto preamble = reference(ram, func_80046D58, {});
    EXPECT_EQ(find(list, preamble), 0u);
    const auto depth_clear = reference(ram, clear_depth_buffer, {});

    // Sky: the scene draw's pipe sync and full primitive alpha, then the plain-colour slot's
    // rectangle over the scene.
    std::vector<GfxCommand> sky = {{0xE7000000, 0}, {0xFA000000, 0xFF}};
    for (const GfxCommand& c : reference(ram, draw_rectangle, {0x33, 0x66, 0x99, 255, 18, 14, 301, 225})) sky.push_back(c);
    size_t at = find(list, sky);
    ASSERT_LT(at, list.size()) << "no sky";
    EXPECT_EQ(find(list, depth_clear, preamble.size()) + depth_clear.size(), at) << "the depth clear right before the scene";
    at += sky.size();

    // Entries: a matrix and the part's list for each of the 14 model objects (the first with the
    // render mode of its layer), in the render list's sorted order.
    std::vector<uint32_t> parts;
    for (size_t i = 0; i < 14; i++) {
        const uint32_t array = ram.word(world + GameWorld::kObjects + ListRecord::kArray);
        const uint32_t object = ram.word(array + 4 * static_cast<uint32_t>(i + 2));
        parts.push_back(ram.word(ram.word(object + GameObject::kDrawEntries) + DrawEntry::kDisplayList));
    }
    std::vector<uint32_t> drawn;
    for (size_t n = 0; n < 14; n++) {
        ASSERT_LT(at + 1, list.size());
        EXPECT_EQ(list[at].w0, 0xDA380003u) << "entry " << n;
        at++;
        if (n == 0) {
            const uint32_t words = 0x807B0000;
            quorix_test::Call(ram).args({ram.word(render_list::kEntries + RenderEntry::kMode), words, words + 4, words + 8}).run(func_80047B60);
            const std::vector<GfxCommand> mode = {{0xE7000000, 0}, {0xE3000A01, ram.word(words)},
                                                  {0xE200001C, ram.word(words + 4) | ram.word(words + 8)}};
            EXPECT_EQ(std::vector<GfxCommand>(list.begin() + static_cast<std::ptrdiff_t>(at), list.begin() + static_cast<std::ptrdiff_t>(at + 3)), mode);
            at += 3;
        }
        EXPECT_EQ(list[at].w0, 0xDE000000u) << "entry " << n;
        drawn.push_back(list[at].w1);
        at++;
    }
    std::sort(parts.begin(), parts.end());
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, parts);

    // Everything after the entries is the HUD pass as the frame's state makes it, word by word,
    // then the full sync and the end of the list.
    const size_t hud_start = at;
    const auto hud = reference(ram, func_80075ABC, {});
    EXPECT_EQ(quorix_test::display_list_diff(hud, std::vector<GfxCommand>(list.begin() + static_cast<std::ptrdiff_t>(hud_start),
                                                                         list.end() - 2)),
              "");

    // HUD: the countdown at 10.3 s shows 0:10, four 8 x 8 sprites at the top right (the element
    // sized to 32 pixels: x 302 - 4 - 32 = 266, y 14 + 2 = 16), each word by word.
    const float time = ram.f32(hud::kElementDA8 + HudTimer::kTime);
    EXPECT_GT(time, 10.0f);
    EXPECT_LT(time, 11.0f);
    const uint32_t sprites = ram.word(hud::kElementDA8 + HudElement::kEntries);
    const int32_t images[] = {0, 11, 1, 0};
    const uint32_t material = ram.word(HudImage::kTable);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(static_cast<int32_t>(ram.word(sprites + 16 * static_cast<uint32_t>(k + 1))), images[k]) << k;
        const uint32_t x0 = 266 + 8 * static_cast<uint32_t>(k), x1 = x0 + 8, y0 = 16, y1 = 24;
        std::vector<GfxCommand> sprite = {{0xE7000000, 0}, {0xE3000A01, 0}, {0xE200001C, 0x00504240}, {0xFB000000, 0xFFFFFFFF},
                                          {0xFC129A25, 0xFF37FFFF}, {0xE3000C00, 0}, {0xE3001201, 0}};
        constexpr uint32_t kHead2 = 0x807C0000, kBuffer2 = 0x807C0100;
        ram.set_words(kHead2, {0, kBuffer2, kBuffer2, kBuffer2 + 0x1000});
        quorix_test::Call(ram).args({kHead2, material, 0, 0, 0, 0, 0}).run(func_800923E8);
        for (const GfxCommand& c : quorix_test::read_display_list(ram, kBuffer2, ram.word(kHead2 + 8))) sprite.push_back(c);
        const uint32_t masks = static_cast<uint32_t>(ram.byte(material + MaterialRecord::kMaskT) & 0xF) << 14 |
                               static_cast<uint32_t>(ram.byte(material + MaterialRecord::kMaskS) & 0xF) << 4;
        sprite.push_back({0xF5000000 | 2 << 19 | (16 >> 3) << 9, 0x00080200 | masks});
        sprite.push_back({0xF2000000, 7 << 14 | 7 << 2});
        sprite.push_back({0xE4000000 | x1 << 14 | y1 << 2, x0 << 14 | y0 << 2});
        sprite.push_back({0xE1000000, 7 << 5});
        sprite.push_back({0xF1000000, 0x0400FC00});
        sprite.push_back({0xE3000C00, 0x00080000});
        EXPECT_EQ(find(list, sprite, at), at) << "sprite " << k;
        at += sprite.size();
    }

    // The message on screen: message 7 current and shown, its box filled in the text's colour
    // and every character of its page drawn from the font's images.
    const uint32_t box = hud::kMessageBox;
    EXPECT_EQ(ram.word(box + MessageBox::kCurrent + MessageSlot::kId), kMessageId);
    EXPECT_EQ(ram.word(box + HudElement::kState), static_cast<uint32_t>(HudElement::kShown));
    const uint32_t layout = ram.word(box + HudElement::kLayout);
    const uint32_t bx = ram.word(box + HudElement::kX), by = ram.word(box + HudElement::kY);
    const auto fill = reference(ram, draw_rectangle, {0x20, 0x20, 0x80, 0xC0, bx, by, bx + ram.word(layout + HudLayout::kWidth) - 1,
                                                      by + ram.word(layout + HudLayout::kHeight) - 1});
    EXPECT_EQ(find(list, fill, at), at) << "message box";
    std::vector<uint32_t> glyph_images, expected_images;
    for (char c : std::string("READ THE SIGN")) expected_images.push_back(0x80060000u + 0x40u * static_cast<uint32_t>(c));
    for (size_t i = at; i < list.size(); i++) {
        if (list[i].w0 == 0xFD700000) glyph_images.push_back(list[i].w1);
    }
    EXPECT_EQ(glyph_images, expected_images);

    // Last, the scene transition's overlay as it stood (the title's fade-in of the game's boot).
    const auto overlay = reference(ram, func_80077F0C, {SceneRequest::kAddress});
    EXPECT_EQ(find(list, overlay, at), list.size() - 2 - overlay.size());

    // The countdown's sounds: the message opening (40), then a tick on each whole second it
    // passed, 11 odd (32) and 10 even (43); it did not run out (33).
    ASSERT_GE(seen.sounds.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(seen.sounds.begin(), seen.sounds.begin() + 3), (std::vector<uint32_t>{40, 32, 43}));
    EXPECT_EQ(std::count(seen.sounds.begin(), seen.sounds.end(), 33u), 0);

    // Level B of the group and back: the crate's carried pose came back, not the level's.
    EXPECT_EQ(seen.visits_b, 1);
    ASSERT_EQ(seen.crate_left.size(), 1u);
    ASSERT_EQ(seen.crate_entered.size(), 1u);
    EXPECT_EQ(seen.crate_entered[0], seen.crate_left[0]);
    EXPECT_GT(seen.crate_left[0], 5.0f + 0.25f * kLevelFrames);
}

} // namespace
