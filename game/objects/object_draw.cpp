// Drawing objects into the frame's render list: the object-level visibility test, the model draw
// of an object's parts (positions, per-part tests, matrices on the display-list matrix stack,
// render entries), billboard matrices, and the standard, animated, strip and direction draws.
// The presentation layer's hooks are called where the game's code announces matrices, with the
// registers they read set as the game's code has them.
#include <cmath>

#include "objects_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/console_float.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

using namespace objects_detail;

// Reserves the next matrix slot by moving the display-list matrix cursor down by one matrix size
// and returning the new cursor, so the slots grow downward and each call yields a distinct slot.
uint32_t take_matrix(uint8_t* rdram) {
    const uint32_t m = read_u32(rdram, DisplayListHead::kMatrixCursor) - draw_data::kMatrixBytes;
    write_u32(rdram, DisplayListHead::kMatrixCursor, m);
    return m;
}

// The console's float-to-unsigned conversion with the game's bound: values at or above it are
// converted after subtracting it and get bit 31.
uint32_t fade_byte(const uint8_t* rdram, float factor) {
    // Example: a product of 200.7 below the bound truncates to 200 and gives the byte 200. Only
    // the low 8 bits are returned, so the bit 31 set on the other branch never reaches the caller.
    const float product = factor * read_f32(rdram, draw_data::kFadeScale);
    const float bound = read_f32(rdram, draw_data::kFadeUnsignedBound);
    const uint32_t u = product < bound ? static_cast<uint32_t>(trunc_w(product))
                                       : static_cast<uint32_t>(trunc_w(product - bound)) | 0x80000000u;
    return u & 0xFF;
}

// The extra matrix of a draw: the driving instance's shape matrix when it applies one.
uint32_t shape_extra(const uint8_t* rdram, uint32_t object) {
    // Returns the address of the shape matrix inside the driving instance, or 0 when there is no
    // instance or its apply-shape flag is clear. The model draw treats 0 as no extra matrix.
    const uint32_t instance = read_u32(rdram, object + GameObject::kTrackInstance);
    if (instance != 0 && (read_u32(rdram, instance + TrackInstance::kFlags) & TrackInstance::kApplyShape) != 0) {
        return instance + TrackInstance::kShape;
    }
    return 0;
}

void model_draw(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t target, uint32_t camera, uint32_t position,
                uint32_t rotation, uint32_t extra, float scale, float fade) {
    // The floats travel as raw bits because the model draw reads its last four arguments from the
    // stack at 16 to 28, in this order, and reinterprets them with bits_f32.
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {object, target, camera, position, rotation, extra, f32_bits(scale), f32_bits(fade)});
}

// Row `row` of m.
Vec3 row_of(const uint8_t* rdram, uint32_t m, int row) { return load_vec3(rdram, m + Mtx3f::at(row, 0)); }

// Normalises v in console RAM with `fallback` when it has no length (the game's safe normalise).
void normalise_or(uint8_t* rdram, mivora_context* ctx, uint32_t v, uint32_t fallback) {
    // The fallback is the address of a vector used when v has no length, so the result is never
    // left undefined.
    call(rdram, ctx, vec3f_safe_normalize, {v, fallback});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::objects_detail;

// Whether the object is visible this frame, by its visibility mode; marks it drawn or culled
// within reach as it decides.
GAME_FUNCTION(0x8001E824, func_8001E824) {
    // Modes: 0 is always drawn with a fixed factor; 1 is visible but left unmarked, since the
    // model draw tests each part; 2 follows the parent; the rest use a room test and a frustum
    // test.
    const uint32_t object = a0(ctx);
    const uint32_t camera = a1(ctx);
    const uint32_t flags = flags_of(rdram, object);
    uint32_t visible = 0;
    // A hidden object returns 0 before any mode is looked at, and no flag is touched.
    if ((flags & GameObject::kFlagHidden) == 0) {
        switch ((flags >> GameObject::kVisibilityShift) & GameObject::kModeMask) {
        case 1:
            visible = 1;
            break;
        case 0:
            set_flags(rdram, object, flags | GameObject::kFlagDrawn);
            write_u32(rdram, object + GameObject::kDrawFactor, read_u32(rdram, draw_data::kModeZeroFactor));
            visible = 1;
            break;
        case 2: {
            const uint32_t parent = read_u32(rdram, object + GameObject::kParent);
            // Visible only if the parent was already marked drawn this frame, so the parent has to
            // be tested before its children.
            if ((flags_of(rdram, parent) & GameObject::kFlagDrawn) != 0) {
                set_flags(rdram, object, flags | GameObject::kFlagDrawn);
                write_u32(rdram, object + GameObject::kDrawFactor, read_u32(rdram, parent + GameObject::kDrawFactor));
                visible = 1;
            }
            break;
        }
        default: {
            // If the object's cell mask shares no bit with the camera's visible rooms, it is
            // invisible and neither flag is set.
            if ((read_u32(rdram, object + GameObject::kCellMask) & read_u32(rdram, camera + CameraRecord::kVisibleRoomMask)) == 0) {
                break;
            }
            StackFrame frame(rdram, ctx, 24);
            const uint32_t depth = frame.at(16);
            // The frustum test writes the object's draw factor in place and puts the depth in a
            // frame slot that is then ignored. Result 1 means rejected, 2 means culled but within
            // reach, and any other value means drawn.
            const uint32_t result = call_with_stack(
                rdram, ctx, frustum_test,
                {camera, object + GameObject::kWorldPosition, read_u32(rdram, object + GameObject::kRadius),
                 read_u32(rdram, object + GameObject::kRenderDistance), depth, object + GameObject::kDrawFactor});
            if (result == 2) {
                // Flags are read again here instead of using the copy taken on entry.
                set_flags(rdram, object, flags_of(rdram, object) | GameObject::kFlagCulledInReach);
            } else if (result != 1) {
                set_flags(rdram, object, flags_of(rdram, object) | GameObject::kFlagDrawn);
                visible = 1;
            }
            break;
        }
        }
    }
    set_v0(ctx, visible);
}

MOD_PROTECTED(func_8001ECEC);
// The model draw: every part the tests let through gets a matrix (plain parts share one,
// billboards their own, the extra matrix at most once) and a render entry; the flag target is
// marked drawn with the best factor, or culled within reach.
GAME_FUNCTION(0x8001ECEC, func_8001ECEC) {
    const uint32_t object = a0(ctx);
    const uint32_t target_arg = a1(ctx);
    const uint32_t camera = a2(ctx);
    const uint32_t position = a3(ctx);
    const uint32_t rotation = stack_arg(rdram, ctx, 16);
    const uint32_t extra = stack_arg(rdram, ctx, 20);
    const float scale = bits_f32(stack_arg(rdram, ctx, 24));
    const float fade = bits_f32(stack_arg(rdram, ctx, 28));
    // The presentation hooks read s0, s1 and s3 the way the game's code sets them (s3 object, s0
    // entry, s1 matrix). Those three registers are saved here and restored at the end.
    const uint64_t saved_s0 = ctx->r16, saved_s1 = ctx->r17, saved_s3 = ctx->r19;
    ctx->r19 = sign_extend(object);
    quorix_presentation_enter_call(ctx, function_address::func_8001ECEC);
    quorix_presentation_model_range_begin(rdram, ctx);
    quorix_presentation_shared_mode0_begin(rdram, ctx);

    // A zero position or rotation argument means the object's own world position or rotation.
    const uint32_t p = position != 0 ? position : object + GameObject::kWorldPosition;
    const uint32_t r = rotation != 0 ? rotation : object + GameObject::kWorldRotation;
    // The effective scale is the caller's scale times a stored numerator over the object's 16-bit
    // divisor. With a divisor twice the numerator, s is half the scale.
    const float s = scale * (read_f32(rdram, draw_data::kScaleNumerator) /
                             static_cast<float>(read_u16(rdram, object + GameObject::kScaleDivisor)));
    const uint32_t flags = flags_of(rdram, object);
    const uint32_t visibility = (flags >> GameObject::kVisibilityShift) & GameObject::kModeMask;
    const uint32_t cell_mode = (flags >> GameObject::kCellMaskShift) & GameObject::kModeMask;
    // This sentinel value in a part's render distance means "use the object's distance", and in
    // its depth override it means "no override".
    const float marker = read_f32(rdram, draw_data::kEntryMarker);
    bool drawn = false, culled = false;
    float best = 0.0f;
    uint32_t plain = 0, extra_matrix = 0;
    // Frame layout: the part's world point q at 24, then the depth and the factor the frustum test
    // fills in.
    StackFrame frame(rdram, ctx, 16 + 8 + Vec3f::kSize + 8);
    const uint32_t q = frame.at(24), depth_at = q + Vec3f::kSize, factor_at = depth_at + 4;
    const uint32_t entries = read_u32(rdram, object + GameObject::kDrawEntries);
    // The count is read again on each pass, and a count of 0 or less draws nothing and leaves the
    // target's flags alone.
    for (int32_t i = 0; i < read_s32(rdram, object + GameObject::kDrawEntryCount); i++) {
        const uint32_t e = entries + DrawEntry::kSize * static_cast<uint32_t>(i);
        // Only mode-1 objects drawn at their own position skip parts by room. The cell mode picks
        // the camera's visible-room mask or its plain room mask.
        if (visibility == 1 && position == 0) {
            const uint32_t mask = read_u32(rdram, camera + (cell_mode != 0 ? CameraRecord::kVisibleRoomMask : CameraRecord::kRoomMask));
            if ((read_u32(rdram, e + DrawEntry::kCellMask) & mask) == 0) {
                continue;
            }
        }
        // With world offsets the part's offset is already its world point. Otherwise the offset is
        // rotated by r and added to p.
        if ((flags & GameObject::kFlagWorldOffsets) != 0) {
            copy_vec3(rdram, q, e + DrawEntry::kOffset);
        } else {
            call(rdram, ctx, vec3f_rotate, {r, e + DrawEntry::kOffset, q});
            const Vec3 a = load_vec3(rdram, q), b = load_vec3(rdram, p);
            store_vec3(rdram, q, {a[0] + b[0], a[1] + b[1], a[2] + b[2]});
        }
        float depth, factor;
        // Mode 1 gets a per-part frustum test. Other modes take depth as the distance along the
        // camera's forward axis and use the caller's fade as the factor. Example: eye (0,0,0),
        // forward (0,0,1), q (3,4,10) gives a depth of 10.
        if (visibility == 1) {
            const uint32_t distance = read_f32(rdram, e + DrawEntry::kRenderDistance) == marker
                                          ? read_u32(rdram, object + GameObject::kRenderDistance)
                                          : read_u32(rdram, e + DrawEntry::kRenderDistance);
            const uint32_t result = call_with_stack(rdram, ctx, frustum_test,
                                                    {camera, q, read_u32(rdram, e + DrawEntry::kRadius), distance, depth_at, factor_at});
            // Result 1 skips the part silently. Result 2 skips it too, but records culled so the
            // target can be marked if nothing is drawn.
            if (result == 1) {
                continue;
            }
            if (result == 2) {
                culled = true;
                continue;
            }
            depth = read_f32(rdram, depth_at);
            factor = read_f32(rdram, factor_at);
        } else {
            const Vec3 a = load_vec3(rdram, q), eye = load_vec3(rdram, camera + CameraRecord::kEye),
                       view = load_vec3(rdram, camera + CameraRecord::kForward);
            depth = (a[0] - eye[0]) * view[0] + (a[1] - eye[1]) * view[1] + (a[2] - eye[2]) * view[2];
            factor = fade;
        }
        if (read_f32(rdram, e + DrawEntry::kDepthOverride) != marker) {
            depth = read_f32(rdram, e + DrawEntry::kDepthOverride);
        }
        uint32_t matrix;
        // Each billboard part gets its own matrix. Plain parts share one matrix that is built only
        // when the first plain part is reached, so an all-billboard model never takes it.
        if (read_u8(rdram, e + DrawEntry::kBillboard) != 0) {
            matrix = call_with_stack(rdram, ctx, func_8001EA18, {object, e, p, r, f32_bits(s)});
        } else {
            if (plain == 0) {
                plain = take_matrix(rdram);
                call(rdram, ctx, func_800577E8, {p, r, f32_bits(s), plain});
            }
            matrix = plain;
        }
        // s0 and s1 must hold the entry and its matrix before the token hook reads them.
        ctx->r16 = sign_extend(e);
        ctx->r17 = sign_extend(matrix);
        quorix_presentation_zarnet_token_matrix(rdram, ctx);
        // The extra matrix is converted once, on the first part that reaches here, and every later
        // entry reuses it. It stays 0 when no extra matrix was given.
        if (extra != 0 && extra_matrix == 0) {
            extra_matrix = take_matrix(rdram);
            call(rdram, ctx, func_80057970, {extra, extra_matrix});
        }
        drawn = true;
        // best is the largest factor among the drawn parts. It starts at 0, so negative factors
        // leave it at 0.
        best = factor > best ? factor : best;
        quorix_presentation_callsite(ctx, function_address::add_render_entry, draw_data::kSiteRenderEntry);
        // Each entry carries the part's display list, its matrix, the shared extra matrix or 0,
        // the depth, the part's render flags and the factor packed as a byte.
        call_with_stack(rdram, ctx, add_render_entry,
                        {read_u32(rdram, e + DrawEntry::kDisplayList), matrix, extra_matrix, f32_bits(depth),
                         read_u32(rdram, e + DrawEntry::kRenderFlags), fade_byte(rdram, factor)});
    }
    // A zero target means the object itself. Drawn takes precedence: the culled flag is set only
    // when no part was drawn.
    const uint32_t target = target_arg != 0 ? target_arg : object;
    if (drawn) {
        write_f32(rdram, target + GameObject::kDrawFactor, best);
        set_flags(rdram, target, flags_of(rdram, target) | GameObject::kFlagDrawn);
    } else if (culled) {
        set_flags(rdram, target, flags_of(rdram, target) | GameObject::kFlagCulledInReach);
    }
    // The hooks are closed before the saved registers come back, so they still see this draw's s0,
    // s1 and s3.
    quorix_presentation_model_range_end(rdram, ctx);
    quorix_presentation_shared_mode0_end();
    ctx->r16 = saved_s0;
    ctx->r17 = saved_s1;
    ctx->r19 = saved_s3;
}

MOD_PROTECTED(func_8001EA18);
// A billboard part's matrix: its basis by kind, scaled about its pivot, placed by the object.
GAME_FUNCTION(0x8001EA18, func_8001EA18) {
    const uint32_t object = a0(ctx);
    const uint32_t e = a1(ctx);
    const uint32_t p = a2(ctx);
    const uint32_t r = a3(ctx);
    const float s = bits_f32(stack_arg(rdram, ctx, 16));
    quorix_presentation_submodel_matrix_begin(rdram, ctx);
    // The current graphics context supplies both fixed bases and the view row used to build the
    // others.
    const uint32_t context = read_u32(rdram, graphics::kCurrentContext);
    // Frame: three 3x3 matrices (basis, basis with rotation, scale), five 4x4 float matrices of 64
    // bytes each, a translation and the normalise fallback.
    StackFrame frame(rdram, ctx, 16 + 3 * Mtx3f::kSize + 5 * 64 + 2 * Vec3f::kSize);
    const uint32_t basis = frame.at(16), br = basis + Mtx3f::kSize, scaled = br + Mtx3f::kSize, m1 = scaled + Mtx3f::kSize,
                   m2 = m1 + 64, m3 = m2 + 64, m4 = m3 + 64, m5 = m4 + 64, t = m5 + 64, fallback = t + Vec3f::kSize;
    // V is row 0 of the billboard basis, and each built basis is crossed against it.
    const Vec3 view = row_of(rdram, context + draw_data::kBillboardBasis, 0);
    const uint32_t axes = object + GameObject::kWorldRotation;
    auto build = [&](int keep, int made, int last, bool made_first) {
        // Row `keep` is the object's axis; row `made` = normalise(axis x V) (or the object's own
        // row when degenerate); row `last` completes the basis.
        const Vec3 axis = row_of(rdram, axes, keep);
        store_vec3(rdram, basis + Mtx3f::at(keep, 0), axis);
        store_vec3(rdram, basis + Mtx3f::at(made, 0), cross(axis, view));
        copy_vec3(rdram, fallback, axes + Mtx3f::at(made, 0));
        normalise_or(rdram, ctx, basis + Mtx3f::at(made, 0), fallback);
        const Vec3 a = row_of(rdram, basis, made), b = row_of(rdram, basis, keep);
        store_vec3(rdram, basis + Mtx3f::at(last, 0), made_first ? cross(a, b) : cross(b, a));
    };
    // Kind 1 copies the billboard basis and kind 2 the screen basis. Kinds 3 and 4 keep the
    // object's row 0 or row 1, and any other value keeps row 2.
    switch (read_u8(rdram, e + DrawEntry::kBillboard)) {
    case 1: copy_mtx3(rdram, basis, context + draw_data::kBillboardBasis); break;
    case 2: copy_mtx3(rdram, basis, context + draw_data::kScreenBasis); break;
    case 3: build(0, 2, 1, true); break;    // row 1 = row 2 x row 0
    case 4: build(1, 0, 2, true); break;    // row 2 = row 0 x row 1
    default: build(2, 1, 0, true); break;   // row 0 = row 1 x row 2
    }
    const Vec3 offset = load_vec3(rdram, e + DrawEntry::kOffset);
    const float fa = read_f32(rdram, draw_data::kPivotFactorA), fb = read_f32(rdram, draw_data::kPivotFactorB);
    // Example: with s = 2, the scale matrix is diag(2, 2, 2).
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) write_f32(rdram, scaled + Mtx3f::at(i, j), i == j ? s : 0.0f);
    }
    store_vec3(rdram, t, {fa * offset[0], fa * offset[1], fa * offset[2]});
    // The chain: m1 is the scale with a translation by fa times the offset; m2 is the basis with
    // rotation and a translation by fb times the offset; m3 joins them; m4 places at fb times the
    // position with r; m5 joins all of these.
    call(rdram, ctx, mtx4f_compose, {t, scaled, m1});
    call(rdram, ctx, func_80057778, {r, basis, br});   // B x transpose(R)
    store_vec3(rdram, t, {fb * offset[0], fb * offset[1], fb * offset[2]});
    call(rdram, ctx, mtx4f_compose, {t, br, m2});
    call(rdram, ctx, mtx4f_concat, {m2, m1, m3});
    const Vec3 pos = load_vec3(rdram, p);
    store_vec3(rdram, t, {fb * pos[0], fb * pos[1], fb * pos[2]});
    call(rdram, ctx, mtx4f_compose, {t, r, m4});
    call(rdram, ctx, mtx4f_concat, {m4, m3, m5});
    // The float result is converted into a fresh matrix slot and returned in v0, where the model
    // draw uses it for that part alone.
    const uint32_t matrix = take_matrix(rdram);
    call(rdram, ctx, mtxf_to_mtx, {m5, matrix});
    set_v0(ctx, matrix);
    quorix_presentation_submodel_matrix_end(rdram, ctx);
}

MOD_PROTECTED(func_800261D0);
// The standard draw slot: the model when visible (with the driving instance's shape matrix),
// the secondary draw by the body draw mode, then the children.
GAME_FUNCTION(0x800261D0, func_800261D0) {
    const uint32_t object = a0(ctx);
    const uint32_t camera = a1(ctx);
    // The model and the secondary draw happen only when visible. Children are drawn either way.
    if (call(rdram, ctx, func_8001E824, {object, camera}) != 0) {
        quorix_presentation_callsite(ctx, function_address::func_8001ECEC, draw_data::kSiteStandard);
        model_draw(rdram, ctx, object, object, camera, 0, 0, shape_extra(rdram, object),
                   read_f32(rdram, draw_data::kStandardScale), read_f32(rdram, object + GameObject::kDrawFactor));
        // Two bits of the solver flags select the secondary draw: mode 2 always draws, and mode 1
        // draws unless the object is resting without the keep flag. Example: resting and keep both
        // set makes rest_bits differ from resting alone, so it draws.
        const uint32_t mode = (read_u32(rdram, object + PhysicsBody::kSolverFlags) >> draw_data::kBodyDrawShift) & 3;
        const uint32_t rest_bits = flags_of(rdram, object) & (GameObject::kFlagResting | GameObject::kFlagKeepSecondaryDraw);
        if (mode == 2 || (mode == 1 && rest_bits != GameObject::kFlagResting)) {
            const float h = read_f32(rdram, object + draw_data::kBodyExtent);
            // The secondary value is a quadratic in the body extent h, clamped into the range from
            // low to high.
            float v = read_f32(rdram, draw_data::kSecondaryC2) * h * h + read_f32(rdram, draw_data::kSecondaryC1) * h +
                      read_f32(rdram, draw_data::kSecondaryC0);
            const float low = read_f32(rdram, draw_data::kSecondaryLow), high = read_f32(rdram, draw_data::kSecondaryHigh);
            v = v < low ? low : v;
            v = v > high ? high : v;
            call_with_stack(rdram, ctx, func_8007C2BC,
                            {camera, read_u32(rdram, object + GameObject::kWorld), object,
                             f32_bits(h * read_f32(rdram, draw_data::kSecondaryHeightScale)), f32_bits(v)});
        }
    }
    call(rdram, ctx, func_80026334, {object, camera});
}

MOD_PROTECTED(func_8001E954);
// The draw of animated objects: the model marks the parent (or itself at the top), then the
// animation state poses the entries this draw added.
GAME_FUNCTION(0x8001E954, func_8001E954) {
    const uint32_t object = a0(ctx);
    const uint32_t camera = a1(ctx);
    // The render-list cursor is captured before the draw, so the posing call gets exactly the
    // entries this draw adds.
    const uint32_t kept = read_u32(rdram, render_list::kCursorWord);
    if (call(rdram, ctx, func_8001E824, {object, camera}) == 0) {
        return;
    }
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, draw_data::kSiteAnimated);
    // The parent is passed as the flag target. When the parent is 0, the model draw marks the
    // object itself.
    model_draw(rdram, ctx, object, read_u32(rdram, object + GameObject::kParent), camera, 0, 0, shape_extra(rdram, object),
               read_f32(rdram, draw_data::kAnimatedScale), read_f32(rdram, object + GameObject::kDrawFactor));
    const uint32_t state = read_u32(rdram, object + GameObject::kAnimationState);
    // Posing happens only when the object's class draw slot is this function itself. Objects that
    // reach here from another slot are drawn but not posed.
    if (state != 0 && class_slot(rdram, object, ObjectClass::kDraw) == function_address::func_8001E954) {
        call(rdram, ctx, func_80020134, {state, kept});
    }
}

MOD_PROTECTED(func_8001F128);
// The model as a camera-facing strip from start to end; nothing when start, end and eye line up.
GAME_FUNCTION(0x8001F128, func_8001F128) {
    const uint32_t object = a0(ctx);
    const uint32_t target = a1(ctx);
    const uint32_t camera = a2(ctx);
    const uint32_t start = a3(ctx);
    const uint32_t end = stack_arg(rdram, ctx, 16);
    const float width = bits_f32(stack_arg(rdram, ctx, 20));
    const float fade = bits_f32(stack_arg(rdram, ctx, 24));
    const Vec3 a = load_vec3(rdram, start), b = load_vec3(rdram, end), eye = load_vec3(rdram, camera + CameraRecord::kEye);
    // u runs from start to end and v from the eye to start. Their cross product w is perpendicular
    // to both, so w has no length when start, end and eye line up.
    const Vec3 u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const Vec3 v = {a[0] - eye[0], a[1] - eye[1], a[2] - eye[2]};
    StackFrame frame(rdram, ctx, 16 + Mtx3f::kSize + Vec3f::kSize);
    const uint32_t rotation = frame.at(16), w_at = rotation + Mtx3f::kSize;
    store_vec3(rdram, w_at, cross(v, u));
    const float length = std::sqrt(squared_length(load_vec3(rdram, w_at)));
    // The negated comparison also returns when the length is NaN, not only when it is at or below
    // the minimum.
    if (!(static_cast<double>(length) > mivora::read_f64(rdram, draw_data::kStripMinWidth))) {
        return;
    }
    call(rdram, ctx, vec3f_normalize, {w_at});
    Vec3 w = load_vec3(rdram, w_at);
    // Row 0 is normalize(w x u), row 1 is the unit w scaled to the strip width, and row 2 is u
    // left unnormalised, so the model's third axis spans the whole segment.
    store_vec3(rdram, rotation + Mtx3f::at(0, 0), cross(w, u));
    call(rdram, ctx, vec3f_normalize, {rotation + Mtx3f::at(0, 0)});
    w = {w[0] * width, w[1] * width, w[2] * width};
    store_vec3(rdram, rotation + Mtx3f::at(1, 0), w);
    store_vec3(rdram, rotation + Mtx3f::at(2, 0), u);
    // With a target, the fade is scaled by the target's current draw factor. Without one, the
    // caller's fade is used as is.
    const float f = target != 0 ? fade * read_f32(rdram, target + GameObject::kDrawFactor) : fade;
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, draw_data::kSiteStrip);
    model_draw(rdram, ctx, object, target, camera, start, rotation, 0, read_f32(rdram, draw_data::kStripScale), f);
}

MOD_PROTECTED(func_8001F2A4);
// The model turned so that its third axis runs along a direction.
GAME_FUNCTION(0x8001F2A4, func_8001F2A4) {
    const uint32_t object = a0(ctx);
    const uint32_t target = a1(ctx);
    const uint32_t camera = a2(ctx);
    const uint32_t position = a3(ctx);
    const uint32_t direction = stack_arg(rdram, ctx, 16);
    const float fade = bits_f32(stack_arg(rdram, ctx, 20));
    StackFrame frame(rdram, ctx, 16 + Mtx3f::kSize);
    const uint32_t rotation = frame.at(16);
    // Only row 2 is set from the direction. func_8009AC68 is given that row and the whole matrix
    // to fill in the rotation.
    copy_vec3(rdram, rotation + Mtx3f::at(2, 0), direction);
    call(rdram, ctx, func_8009AC68, {rotation + Mtx3f::at(2, 0), rotation});
    // As with the strip, a target's draw factor scales the fade. The model is then drawn at the
    // given position with no extra matrix.
    const float f = target != 0 ? fade * read_f32(rdram, target + GameObject::kDrawFactor) : fade;
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, draw_data::kSiteDirection);
    model_draw(rdram, ctx, object, target, camera, position, rotation, 0, read_f32(rdram, draw_data::kDirectionScale), f);
}
