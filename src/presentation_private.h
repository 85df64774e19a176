// State shared by the presentation layer's files: the per-frame sample tables and histories
// (guarded by the presentation mutex), the game thread's capture state (thread-local), the
// counters, and the game records the hooks read.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mivora/rdram.h"
#include "quorix/presentation.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/object_draw.h"

namespace quorix::presentation::detail {

// ---- game records (console addresses and offsets) ----
constexpr uint32_t kWriteCursor = game::DisplayListHead::kWriteCursor;   // display-list write cursor
constexpr uint32_t kMatrixCursor = game::DisplayListHead::kMatrixCursor; // moves down 64 bytes per matrix taken
constexpr uint32_t kGraphicsContextPointer = game::graphics::kCurrentContext; // the context being built
namespace GraphicsContext {
constexpr uint32_t kArenaSize = 0x4, kArenaStart = 0x8, kDisplayListStart = 0x14;
constexpr uint32_t kCameraMatrices[3] = {0x18, 0x58, 0x98};
} // namespace GraphicsContext
namespace GameObject {
constexpr uint32_t kClass = 0x0, kRequestedPosition = 0x3C, kCurrentPosition = 0x6C;
constexpr uint32_t kSubModelTable = 0xF4, kSubModelCount = 0xF8;
} // namespace GameObject
constexpr uint32_t kSubModelRecordSize = 40;
constexpr uint32_t kSubModelMode = 0x20;
constexpr uint32_t kTokenPosition = 0x30;
constexpr uint32_t kPlayerDrawModel = 0x268; // the player-draw record's model object
namespace Camera {
constexpr uint32_t kFov = 0xA0;
}
namespace SkyDescriptor {
constexpr uint32_t kHeight = 0x2, kTexture = 0x10;
}

// Game functions (callees of announced call sites).
constexpr uint32_t kModelDraw = game::function_address::func_8001ECEC;
constexpr uint32_t kAddRenderEntry = game::function_address::add_render_entry;
constexpr uint32_t kLoadTranslationMtx = game::function_address::load_translation_mtx;
constexpr uint32_t kPartMatrices = game::function_address::func_8004A4F0; // the grab beam's hull draw
constexpr uint32_t kSiteModelDrawEntry = game::draw_data::kSiteRenderEntry; // add_render_entry inside the model draw
constexpr uint32_t kSitePlayerDraw = 0x800589EC;

constexpr uint32_t kMask = 0x7FFFFF;
constexpr float kMatchRadius2 = 147456.0f; // 384 units
constexpr uint32_t kMaxWaitingFrames = 7;

// A console pointer whose `span` bytes all lie in the console's 8 MiB.
constexpr bool InRam(uint32_t address, uint32_t span = 1) {
    return address >= mivora::kRdramBase && address <= mivora::kRdramBase + mivora::kConsoleRamSize - span;
}
// A RAM pointer no higher than `last`.
constexpr bool InRamUpTo(uint32_t address, uint32_t last) { return address >= 0x80000000u && address <= last; }

inline uint32_t Reg32(uint64_t r) { return static_cast<uint32_t>(r); }

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
inline bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline float Distance2(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
// Three f32 at `address`; true when all are finite.
bool ReadVec3(const uint8_t* rdram, uint32_t address, Vec3& out);

// ---- per-frame samples ----
struct RecordedEntry {
    uint64_t key = 0;
    uint32_t display_list = 0, primary = 0, secondary = 0, site = 0, ordinal = 0;
    uint8_t layer = 0;
    Vec3 position;
    uint8_t position_valid = 0;
    Vec3 primary_translation, secondary_translation;
    uint8_t primary_valid = 0, secondary_valid = 0;
    uint8_t in_arena = 0;
    uint32_t id = 0;
};

struct SpecificMatrixSample {
    uint64_t key = 0;
    uint32_t address = 0, owner = 0;
    uint8_t rigid = 0, shape = 0, secondary = 0, mode = 0;
    Vec3 position;
    uint8_t position_valid = 0;
    uint32_t id = 0;
};

struct ModelRangeSample {
    uint32_t address = 0, identity = 0;
};
using CameraMatrixSample = ModelRangeSample;

struct DirectMatrixSample {
    uint64_t key = 0;
    uint32_t address = 0, kind = 0, ordinal = 0;
    Vec3 position;
    uint8_t position_valid = 0;
    uint32_t id = 0;
};

struct BackgroundCommandRange {
    uint32_t start = 0, end = 0;
    uint8_t sky = 0;
    float sky_current = 0, sky_previous = 0;
};

// ---- histories ----
struct Continuity {
    uint64_t key = 0;
    uint32_t id = 0;
    uint32_t ordinal = 0; // render-entry tracks only
    Vec3 position;
    uint8_t position_valid = 0;
    uint64_t last_frame = 0;
    uint8_t claimed = 0;
};

struct ObjectLifetimeState {
    uint32_t token = 0;
    uint64_t signature = 0;
    Vec3 position;
    uint8_t position_valid = 0;
    uint64_t last_frame = 0;
};

struct CameraContinuity {
    uint32_t record = 0, token = 0;
    uint64_t last_frame = 0;
};

struct SkyRowCapture {
    int32_t load_row = 0, integer_row = 0;
    float row = 0, previous_row = 0;
    uint32_t texture = 0, camera_token = 0;
    uint64_t frame = 0;
    uint8_t valid = 0;
};

using BindingTable = std::unordered_map<uint32_t, MatrixBinding>;

struct SubmittedFrame {
    uint32_t display_list = 0, task = 0, context_start = 0, context_size = 0;
    uint64_t sequence = 0;
    std::vector<BackgroundCommandRange> background_ranges;
    BindingTable bindings;
    uint32_t camera_token = 0;
};

// Everything below is guarded by `mutex()`.
struct State {
    uint64_t frame = 0;
    uint32_t next_token = 1;
    uint64_t submission_sequence = 1;
    uint32_t empty_frames = 0;
    std::vector<RecordedEntry> entries;
    std::unordered_map<uint64_t, uint32_t> key_ordinals;
    std::vector<SpecificMatrixSample> specific_samples;
    std::vector<ModelRangeSample> model_range_samples;
    std::vector<DirectMatrixSample> direct_samples;
    std::vector<CameraMatrixSample> camera_samples;
    std::vector<BackgroundCommandRange> background_ranges;
    bool background_active = false;
    uint32_t background_start = 0;
    SkyRowCapture sky, previous_sky;
    std::vector<Continuity> tracks, shared_tracks, direct_continuity, specific_continuity;
    std::unordered_map<uint32_t, ObjectLifetimeState> object_lifetimes;
    CameraContinuity camera_continuity;
    uint32_t recording_camera_token = 0;
    uint32_t traced_wheel_matrix = 0;
    std::vector<SubmittedFrame> submitted;
};
State& state();
std::mutex& mutex();

// Hands out identity tokens: never 0 or 0xFFFFFFFF. Under the mutex.
uint32_t TakeToken(State& s);
// Drops the matching histories (not the counters, tokens, frame or sequence). Under the mutex.
void ResetHistory(State& s);

// ---- the game thread's capture state ----
struct CallSite {
    mivora_context* ctx = nullptr;
    uint32_t callee = 0, site = 0;
};
struct ModelRangeSlot {
    uint32_t cursor = 0, object = 0, site = 0;
    uint64_t specific_count = 0;
    uint8_t active = 0;
};
struct Mode0Scope {
    uint32_t object = 0, default_source = 0, key_owner = 0, site = 0, stack = 0, mode0_matrix = 0;
    uint64_t key = 0;
    Vec3 position;
    uint8_t position_valid = 0, active = 0, known_source = 0, wheel = 0;
    uint64_t specific_count = 0;
    std::vector<uint64_t> derived_pairs;
};
struct SubModelCapture {
    uint64_t key = 0;
    uint32_t owner = 0;
    uint8_t mode = 0, active = 0;
    Vec3 scope_position;
    uint8_t scope_position_valid = 0, known_source = 0;
};
struct DirectCapture {
    uint32_t cursor = 0, site = 0, part = 0;
    uint8_t active = 0;
};
struct ThreadCapture {
    CallSite pending, entered;
    ModelRangeSlot ranges[16];
    uint32_t range_depth = 0, range_overflow = 0;
    Mode0Scope mode0;
    SubModelCapture submodel;
    uint32_t token_owner = 0;
    Vec3 token_position;
    uint8_t token_position_valid = 0;
    DirectCapture direct[2];
};
ThreadCapture& capture();
// True when the thread's entered call site is `ctx` calling `callee` with a non-zero tag.
bool EnteredFrom(mivora_context* ctx, uint32_t callee);

// ---- counters (relaxed atomics) ----
struct Counters {
    std::atomic<uint64_t> entries{}, matched{}, created{}, conflicts{}, ambiguous{};
    std::atomic<uint64_t> shared{}, shared_match{}, shared_new{}, shared_reject{};
    std::atomic<uint64_t> task_match{}, task_miss{}, sidecar_mismatch{};
    std::atomic<uint64_t> specific_samples{}, specific_match{}, specific_new{}, specific_conflict{};
    std::atomic<uint64_t> background_id{}, unowned_snap{};
    std::atomic<uint64_t> object_lifetime_new{}, model_range{}, range_overlap{};
    std::atomic<uint64_t> direct_samples{}, direct_match{}, direct_new{};
    std::atomic<uint64_t> camera_matrices{}, camera_epochs{};
    std::atomic<uint64_t> unowned_camera{}, unowned_arena{}, unowned_other{};
    std::atomic<uint64_t> collectible_rigid{}, owner_pos{}, matrix_fallback{};
    std::atomic<uint64_t> collectible_match{}, collectible_new{}, collectible_conflict{};
    std::atomic<uint64_t> token_draws{}, mode0_matrices{}, mode0{}, scoped_submodels{}, ambiguous_snaps{};
    std::atomic<uint64_t> identified{}, snapped{}, dynamic_vertex{};
};
Counters& counters();
inline void Count(std::atomic<uint64_t>& counter, uint64_t n = 1) { counter.fetch_add(n, std::memory_order_relaxed); }

// The periodic summary (frame begin, under the mutex).
void MaybeTraceSummary(State& s);

} // namespace quorix::presentation::detail
