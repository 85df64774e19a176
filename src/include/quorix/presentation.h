// The presentation layer: gives every game matrix an identity that stays stable from one game
// frame to the next, so the renderer can interpolate between game frames.
//
// The game thread records samples through the `quorix_presentation_*` hooks while it builds a
// frame; `quorix_presentation_task_submitted` matches them against the previous frames and queues
// the frame's bindings. On the graphics thread, a `TaskIdentityScope` takes the queued frame of the
// task being drawn and answers the renderer's questions (matrix, background list, sky) from it.
// Lock order: the renderer context's mutex, then the presentation mutex.
#pragma once

#include <cstdint>
#include <cstddef>

#include "mivora/mivora.h"
#include "quorix/graphics.h"

namespace quorix::presentation {

// id 0 snaps (drawn without interpolation); 0xFFFFFFFF is never stored and means "no binding".
struct MatrixBinding {
    uint32_t id = 0;
    uint8_t dynamic_vertex = 0;
    uint8_t texcoord = 0;
    uint8_t tile = 0;
    uint8_t rigid = 0;
    bool shape = false;
};

// SplitMix64's finaliser.
constexpr uint64_t Mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}
constexpr uint64_t MixCombine(uint64_t h, uint64_t v) { return Mix64(h ^ v); }
// The low 32 bits, moved off the two reserved values 0 and 0xFFFFFFFF.
constexpr uint32_t IdentityFromHash(uint64_t h) {
    const uint32_t low = static_cast<uint32_t>(h);
    return (low == 0 || low == 0xFFFFFFFFu) ? (low ^ 0x51A7C3D9u) : low;
}
// Eight characters read as a big-endian 64-bit seed ("MODELRNG" = 0x4D4F44454C524E47).
constexpr uint64_t Seed(const char (&text)[9]) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = (v << 8) | static_cast<uint8_t>(text[i]);
    return v;
}

// Console matrices: 16 s16 integer parts, then 16 u16 fractions, row-major.
void ReadGuestMatrix(const uint8_t* rdram, uint32_t address, float (&out)[16]);
// True when elements 12..14 are all finite.
bool ReadMtxTranslation(const uint8_t* rdram, uint32_t address, float (&out)[3]);
// 0x80000000..0x807FFFC0: all 64 bytes inside the console's 8 MiB.
constexpr bool IsRamMatrix(uint32_t address) { return address >= 0x80000000u && address <= 0x807FFFC0u; }

// Rotation, possibly scaled per row, with no projective part.
bool SupportsRigidInterpolation(const float (&m)[16]);
bool SupportsRigidInterpolation(const uint8_t* rdram, uint32_t address);
// Finite, affine and far enough from singular to decompose into rotation, scale and skew.
bool SupportsWheelDecomposition(const float (&m)[16]);

// True when QUORIX_INTERPOLATION_TRACE is set to a non-empty value other than "0"; read at each call.
bool TracingEnabled();

// Graphics thread: opens the identity scope of the task whose display list is `display_list`,
// reading its graphics context from the task's RAM copy `rdram`.
class TaskIdentityScope {
public:
    TaskIdentityScope(uint8_t* rdram, uint32_t display_list);
    ~TaskIdentityScope();
    TaskIdentityScope(const TaskIdentityScope&) = delete;
    TaskIdentityScope& operator=(const TaskIdentityScope&) = delete;
};

// Graphics thread, inside a scope: the binding of the matrix at `address`. False when the
// renderer should keep its own handling (no scope open, or the reserved id).
bool matrix_binding(uint32_t address, MatrixBinding& out);

// Number of frames waiting for the renderer (for tests and the trace).
size_t pending_frames();
// Drops every waiting frame and the matching history, as a task mismatch does.
void reset_history();

} // namespace quorix::presentation

namespace quorix::renderer {
// Points two RAM pointers of the renderer at a task's RAM copy for the scope's life.
class SnapshotScope {
public:
    SnapshotScope(uint8_t*& first, uint8_t*& second, uint8_t* rdram);
    ~SnapshotScope();
    SnapshotScope(const SnapshotScope&) = delete;
    SnapshotScope& operator=(const SnapshotScope&) = delete;

private:
    uint8_t*& first_;
    uint8_t*& second_;
    uint8_t* saved_first_;
    uint8_t* saved_second_;
};
} // namespace quorix::renderer

// The hooks the translated game calls (C linkage, plain names).
extern "C" {
void quorix_presentation_frame_begin(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_callsite(mivora_context* ctx, uint32_t callee, uint32_t site);
void quorix_presentation_enter_call(mivora_context* ctx, uint32_t callee);
void quorix_presentation_render_entry(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_task_submitted(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_model_range_begin(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_model_range_end(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_shared_mode0_begin(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_shared_mode0_end();
void quorix_presentation_zarnet_token_matrix(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_submodel_matrix_begin(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_submodel_matrix_end(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_zarnet_token_draw_begin(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_zarnet_token_draw_end();
void quorix_presentation_direct_begin(uint8_t* rdram, mivora_context* ctx, int32_t kind);
void quorix_presentation_direct_end(uint8_t* rdram, mivora_context* ctx, int32_t kind);
void quorix_presentation_camera_source(uint8_t* rdram, mivora_context* ctx, int32_t cut);
void quorix_presentation_camera_matrices(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_background_begin(uint8_t* rdram);
void quorix_presentation_background_end(uint8_t* rdram);
void quorix_presentation_sky_rows(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_sky_uv(uint8_t* rdram, mivora_context* ctx);
void quorix_presentation_sky_end(uint8_t* rdram, mivora_context* ctx);
void quorix_popdiag_frustum_call();
}
// The renderer's three questions (declared by the renderer, zentro/interpreter/presentation.h):
// quorix_presentation_matrix_binding, quorix_presentation_background_display_list and
// quorix_presentation_sky_rectangle.
