// The grab beam's drawing: one display list per frame entered in the render list. Mode 1 draws a
// translucent cone at each attachment point; from mode 2 a wavy strip joins each attachment point
// to the held body and the hull surrounds the body, unfolding from the beam's side after each
// rebuild and wobbling afterwards; while aiming, the throw arc is a strip with a marker model
// where it ends. The hull and the cones go through the presentation layer's hooks, which give
// their matrices stable identities across frames.
#include "grab_beam/beam_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/console_float.h"
#include "quorix_game/display_list.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/sdk_matrix.h"

namespace quorix::game {
namespace {

using namespace beam_detail;
namespace G = GrabBeam;
namespace B = PhysicsBody;

constexpr uint32_t kMainHead = DisplayListHead::kAreaSize;
// Where the presentation layer is told the identity-bearing calls come from.
constexpr uint32_t kHullSite = 0x8004B67C, kRenderEntrySite = 0x8004B890, kMarkerSite = 0x80049B6C, kConeSite = 0x8004AEC4;
constexpr int32_t kHullCaptureKind = 2;
// The configuration every part of the beam asks for: translucent, mode byte 0x22.
constexpr uint32_t kBeamMode = 0x22, kBeamB1 = 1, kBeamB2 = 1;
// Display-list words: load the model-view matrix, multiply it, call a list, end a list; the
// cone's set-up (pipe sync, smooth shading and shading on, lighting and culling off, the shade
// combiner, texturing off), six vertices into slots 0 to 5, two triangles.
constexpr uint32_t kLoadModelView = 0xDA380003, kMultiplyModelView = 0xDA380001, kCallList = 0xDE000000,
                   kEndList = 0xDF000000;
constexpr uint32_t kPipeSync = 0xE7000000, kSetModes = 0xD9FFFFFF, kShadingBits = 0x00200004, kClearLighting = 0xD9FDF9FF,
                   kCombiner = 0xFCFFFFFF, kShadeCombine = 0xFFFE7838, kTextureOff = 0xD7000000, kSixVertices = 0x0100600C,
                   kTwoTriangles = 0x06000000;
constexpr uint32_t kMatrixBytes = 64, kStripPoints = 10, kStripInner = 8;

void append(uint8_t* rdram, uint32_t w0, uint32_t w1) { append_command(rdram, kMainHead, w0, w1); }

uint32_t take_matrix_area(uint8_t* rdram, uint32_t bytes) {
    const uint32_t area = read_u32(rdram, DisplayListHead::kMatrixCursor) - bytes;
    write_u32(rdram, DisplayListHead::kMatrixCursor, area);
    return area;
}

float sine(uint8_t* rdram, mivora_context* ctx, float angle) { return call_f(rdram, ctx, func_8009911C, angle); }

bool drawn(const uint8_t* rdram, uint32_t object) {
    return object != 0 && (read_u32(rdram, object + GameObject::kFlags) & GameObject::kFlagDrawn) != 0;
}

// The complete configurations: both nibbles of the mode byte and bytes 1 and 2 set.
bool complete(uint32_t configuration) {
    const uint32_t mode = configuration >> 24;
    return (mode & 0xF) != 0 && (mode >> 4) != 0 && ((configuration >> 16) & 0xFF) != 0 && ((configuration >> 8) & 0xFF) != 0;
}

// A strip through `count` points with one width and colour, or widths and colours from the
// start to the end.
void strip(uint8_t* rdram, mivora_context* ctx, uint32_t view, uint32_t count, uint32_t points, float w0, uint32_t c0, float w1,
           uint32_t c1) {
    call_with_stack(rdram, ctx, func_8006F4A4, {view, count, points, f32_bits(w0), c0, f32_bits(w1), c1});
}

void arc_strip(uint8_t* rdram, mivora_context* ctx, uint32_t beam, uint32_t view, uint32_t end_width) {
    const int32_t n = read_s32(rdram, beam + G::kArcPointCount);
    if (n <= 0) return;
    strip(rdram, ctx, view, static_cast<uint32_t>(n), read_u32(rdram, beam + G::kArcPoints), beam_data::kArcStartWidth,
          read_u32(rdram, beam_data::kArcStartColour), read_f32(rdram, end_width), read_u32(rdram, beam_data::kArcEndColour));
}

// The hull's light record: the hull colour through the ambient and directional factors, the
// light along the view's forward direction.
void write_light(uint8_t* rdram, uint32_t beam, uint32_t view) {
    const uint32_t light = segment_to_console(rdram, read_u32(rdram, beam + G::kHullLight));
    for (uint32_t i = 0; i < HullLight::kSize; i += 4) write_u32(rdram, light + i, 0);
    const uint32_t factors[2][3] = {{beam_data::kAmbientRed, beam_data::kAmbientGreen, beam_data::kAmbientBlue},
                                    {beam_data::kDirectionalRed, beam_data::kDirectionalGreen, beam_data::kDirectionalBlue}};
    const uint32_t colours[2] = {HullLight::kAmbient, HullLight::kDirectional};
    for (int l = 0; l < 2; l++) {
        for (uint32_t c = 0; c < 3; c++) {
            const float value = static_cast<float>(read_u8(rdram, beam + G::kHullColour + c)) * read_f32(rdram, factors[l][c]);
            write_u8(rdram, light + colours[l] + c, static_cast<uint8_t>(trunc_w(value)));
        }
    }
    write_u32(rdram, light + HullLight::kAmbientCopy, read_u32(rdram, light + HullLight::kAmbient));
    write_u32(rdram, light + HullLight::kDirectionalCopy, read_u32(rdram, light + HullLight::kDirectional));
    const float k = read_f32(rdram, beam_data::kLightDirectionScale);
    const Vec3 forward = load_vec3(rdram, view + CameraRecord::kForward);
    const float components[3] = {forward[0], forward[1], forward[2]};
    for (uint32_t c = 0; c < 3; c++) write_u8(rdram, light + HullLight::kDirection + c, static_cast<uint8_t>(trunc_w(k * components[c])));
}

// Unfolds the hull's vertices to progress f: each direction's polar angle scaled by f, turned
// into the held body's frame.
void unfold(uint8_t* rdram, mivora_context* ctx, uint32_t beam, float f) {
    const int32_t n = read_s32(rdram, beam + G::kHullVertexCount);
    const uint32_t directions = read_u32(rdram, beam + G::kHullDirections);
    const uint32_t buffer = segment_to_console(rdram, read_u32(rdram, beam + G::kHullVertexBuffer));
    const float vertex_scale = read_f32(rdram, beam_data::kVertexScale);
    StackFrame frame(rdram, ctx, 0x40);
    const uint32_t s = frame.at(0x10), c = frame.at(0x14), v_at = frame.at(0x18), w_at = frame.at(0x24);
    for (int32_t i = 0; i < n; i++) {
        const uint32_t entry = directions + HullDirection::kSize * static_cast<uint32_t>(i);
        const float r = read_f32(rdram, entry + HullDirection::kRadius);
        call_f(rdram, ctx, sincosf_mivora, f * read_f32(rdram, entry + HullDirection::kPolar), {s, c});
        const float sp = read_f32(rdram, s), cp = read_f32(rdram, c);
        call_f(rdram, ctx, sincosf_mivora, read_f32(rdram, entry + HullDirection::kAzimuth), {s, c});
        const float sa = read_f32(rdram, s), ca = read_f32(rdram, c);
        store_vec3(rdram, v_at, {r * cp, r * sp * ca, r * sp * sa});
        call(rdram, ctx, vec3f_transpose_rotate, {beam + G::kHullFrame, v_at, w_at});
        const Vec3 w = load_vec3(rdram, w_at);
        const uint32_t vertex = buffer + LitVertex::kSize * static_cast<uint32_t>(i);
        write_u16(rdram, vertex + LitVertex::kPosition, static_cast<uint16_t>(trunc_w(vertex_scale * w[0])));
        write_u16(rdram, vertex + LitVertex::kPosition + 2, static_cast<uint16_t>(trunc_w(vertex_scale * w[1])));
        write_u16(rdram, vertex + LitVertex::kPosition + 4, static_cast<uint16_t>(trunc_w(vertex_scale * w[2])));
    }
}

} // namespace

void request_beam_configuration(uint8_t* rdram, uint32_t mode, uint32_t b1, uint32_t b2) {
    uint32_t wanted = mode << 24 | b1 << 16 | b2 << 8;
    wanted |= render_mode::layer_of(wanted);
    const uint32_t current = read_u32(rdram, DisplayListHead::kRenderStateCache);
    if (render_mode::cycle_form(current) == render_mode::cycle_form(wanted) && render_mode::layer(current) == render_mode::layer(wanted)) {
        return;
    }
    write_u32(rdram, DisplayListHead::kRenderStateCache, wanted);
}

} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::beam_detail;
namespace G = GrabBeam;
namespace B = PhysicsBody;

// Draws the whole beam (a1 the view) when its owner or held body is drawn this frame and its
// bounding sphere is visible: the marker, the arc, the hull, the attachment points' cones or
// strips, and one render entry when the parts asked for a complete configuration.
MOD_PROTECTED(func_8004B420);
GAME_FUNCTION(0x8004B420, func_8004B420) {
    const uint32_t beam = a0(ctx);
    const uint32_t view = a1(ctx);

    const uint32_t owner = owner_of(rdram, beam), held = held_of(rdram, beam);
    if (!drawn(rdram, owner) && !drawn(rdram, held)) return;
    StackFrame frame(rdram, ctx, 0x40);
    const uint32_t centre = frame.at(0x20), depth = frame.at(0x2C), fade = frame.at(0x30);
    const Vec3 owner_position = load_vec3(rdram, owner + GameObject::kWorldPosition);
    float radius = 0.0f;
    if (held != 0) {
        const float k = read_f32(rdram, beam_data::kBoundingFactor);
        const Vec3 held_position = load_vec3(rdram, held + GameObject::kWorldPosition);
        store_vec3(rdram, centre, add(scale(owner_position, k), scale(held_position, k)));
        radius = (length(sub(owner_position, held_position)) + read_f32(rdram, owner + B::kBoundingRadius) +
                  read_f32(rdram, held + B::kBoundingRadius)) * k;
    } else {
        store_vec3(rdram, centre, owner_position);
        radius = read_f32(rdram, owner + GameObject::kRadius);
    }
    if (call_with_stack(rdram, ctx, frustum_test,
                        {view, centre, f32_bits(radius), f32_bits(beam_data::kRenderDistance), depth, fade}) != 0) {
        return;
    }
    call(rdram, ctx, func_800499B0, {beam, view, read_u32(rdram, fade)});
    write_u32(rdram, DisplayListHead::kRenderStateCache, 0);
    const uint32_t start = read_u32(rdram, DisplayListHead::kWriteCursor);
    arc_strip(rdram, ctx, beam, view, beam_data::kArcEndWidth);
    if (mode_of(rdram, beam) > G::kModeCones && held != 0) {
        quorix_presentation_callsite(ctx, function_address::func_8004A4F0, kHullSite);
        call(rdram, ctx, func_8004A4F0, {beam, view, held + GameObject::kWorldPosition, held + GameObject::kWorldRotation});
    }
    for (int32_t i = 0; i < read_s32(rdram, beam + G::kAttachmentCount); i++) {
        call(rdram, ctx, func_8004AC3C, {beam, view, static_cast<uint32_t>(i)});
    }
    append(rdram, kEndList, 0);
    const uint32_t configuration = read_u32(rdram, DisplayListHead::kRenderStateCache);
    if (complete(configuration)) {
        const uint32_t fade_byte = static_cast<uint32_t>(trunc_w(read_f32(rdram, fade) * read_f32(rdram, beam_data::kFadeScale))) & 0xFF;
        quorix_presentation_callsite(ctx, function_address::add_render_entry, kRenderEntrySite);
        call_with_stack(rdram, ctx, add_render_entry, {start, 0, 0, read_u32(rdram, depth), configuration, fade_byte});
    }
}

// Draws the hull at a placement (a2 position, a3 rotation): its light record, the vertices
// while the hull unfolds (uploaded in full twice after a rebuild), the model matrix, the wobble
// unless the beam is still, and a call of the hull's display list.
MOD_PROTECTED(func_8004A4F0);
GAME_FUNCTION(0x8004A4F0, func_8004A4F0) {
    quorix_presentation_enter_call(ctx, function_address::func_8004A4F0);
    quorix_presentation_direct_begin(rdram, ctx, kHullCaptureKind);
    const uint32_t beam = a0(ctx);
    const uint32_t view = a1(ctx);
    const uint32_t position = a2(ctx);
    const uint32_t rotation = a3(ctx);

    const bool still = read_s32(rdram, beam + G::kStill) != 0;
    write_light(rdram, beam, view);
    if (read_s32(rdram, beam + G::kFullFrames) < 2) {
        if (read_s32(rdram, beam + G::kUploads) < 2) {
            const uint32_t bytes = LitVertex::kSize * static_cast<uint32_t>(read_s32(rdram, beam + G::kHullVertexCount));
            copy_words(rdram, segment_to_console(rdram, read_u32(rdram, beam + G::kHullVertexBuffer)), read_u32(rdram, beam + G::kHullVertices),
                       bytes / 4);
            write_s32(rdram, beam + G::kUploads, read_s32(rdram, beam + G::kUploads) + 1);
        }
        float f = still ? read_f32(rdram, beam_data::kStillProgress)
                        : (game_time(rdram) - read_f32(rdram, beam + G::kRebuildTime)) / read_f32(rdram, beam_data::kUnfoldTime);
        const float full = read_f32(rdram, beam_data::kFullProgress);
        if (f >= full) {
            f = full;
            write_s32(rdram, beam + G::kFullFrames, read_s32(rdram, beam + G::kFullFrames) + 1);
        }
        unfold(rdram, ctx, beam, f);
    }
    const uint32_t matrices = take_matrix_area(rdram, 2 * kMatrixBytes);
    call(rdram, ctx, func_800577E8, {position, rotation, f32_bits(beam_data::kHullModelScale), matrices});
    append(rdram, kLoadModelView, matrices);
    if (!still) {
        const float t = game_time(rdram), base = read_f32(rdram, beam_data::kWobbleBase), amplitude = read_f32(rdram, beam_data::kWobbleAmplitude);
        const float sx = base + amplitude * sine(rdram, ctx, read_f32(rdram, beam_data::kWobbleTimeX) * t);
        const float sy = base + amplitude * sine(rdram, ctx, read_f32(rdram, beam_data::kWobbleTimeY) * t + read_f32(rdram, beam_data::kWobblePhaseY));
        const float sz = base + amplitude * sine(rdram, ctx, read_f32(rdram, beam_data::kWobbleTimeZ) * t + read_f32(rdram, beam_data::kWobblePhaseZ));
        call(rdram, ctx, guScale, {matrices + kMatrixBytes, f32_bits(sx), f32_bits(sy), f32_bits(sz)});
        append(rdram, kMultiplyModelView, matrices + kMatrixBytes);
    }
    request_beam_configuration(rdram, kBeamMode, kBeamB1, kBeamB2);
    append(rdram, kCallList, read_u32(rdram, beam + G::kHullDisplayList));
    ctx->r4 = sign_extend(beam);
    quorix_presentation_direct_end(rdram, ctx, kHullCaptureKind);
}

// Draws attachment point i (a2): in mode 1 a cone leaving it, in modes 2 to 5 a wavy strip from
// it to the held body; nothing in mode 0 or for a point the owner's lookup did not find.
MOD_PROTECTED(func_8004AC3C);
GAME_FUNCTION(0x8004AC3C, func_8004AC3C) {
    const uint32_t beam = a0(ctx);
    const uint32_t view = a1(ctx);
    const uint32_t index = a2(ctx);

    const int32_t mode = mode_of(rdram, beam);
    const uint32_t point = read_u32(rdram, beam + G::kAttachments + 4 * index);
    if (mode == G::kModeOff || point == 0) return;
    StackFrame frame(rdram, ctx, 0x120);
    const uint32_t a_at = frame.at(0x20), basis = frame.at(0x2C), local = frame.at(0x50);
    const uint32_t points = frame.at(0x60);  // ten strip points, or the six cone points
    call(rdram, ctx, func_8006B430, {point, a_at});
    const Vec3 a = load_vec3(rdram, a_at);
    const float time = game_time(rdram);

    if (mode >= G::kModeSwing) {
        const uint32_t held = held_of(rdram, beam);
        if (held == 0) return;
        const Vec3 h = load_vec3(rdram, held + GameObject::kWorldPosition);
        Vec3 d = sub(h, a);
        const float len = length(d);
        d = normalize(d);
        store_vec3(rdram, basis, d);
        call(rdram, ctx, func_8009AC68, {basis, basis + 12});
        const Vec3 u = load_vec3(rdram, basis + 12), w = load_vec3(rdram, basis + 24);
        const float divisor = read_f32(rdram, beam_data::kStripDivisor);
        const float wave_u = read_f32(rdram, beam_data::kStripWaveU), time_u = read_f32(rdram, beam_data::kStripTimeU);
        const float amp_a = read_f32(rdram, beam_data::kStripAmplitudeA), amp_b = read_f32(rdram, beam_data::kStripAmplitudeB);
        const float time_w = read_f32(rdram, beam_data::kStripTimeW), wave_w = read_f32(rdram, beam_data::kStripWaveW);
        store_vec3(rdram, points, a);
        for (uint32_t k = 1; k <= kStripInner; k++) {
            const float t = static_cast<float>(k) / divisor;
            const float amplitude = (t - t * t) * amp_a * amp_b;
            const float su = sine(rdram, ctx, wave_u * t + time_u * time), sw = sine(rdram, ctx, time_w * time + wave_w * t);
            const Vec3 p = add(add(add(a, scale(d, t * len)), scale(u, amplitude * su)), scale(w, amplitude * sw));
            store_vec3(rdram, points + 12 * k, p);
        }
        store_vec3(rdram, points + 12 * (kStripPoints - 1), h);
        const float width = read_f32(rdram, beam + G::kStripWidth);
        const uint32_t colour = read_u32(rdram, beam + G::kStripColour);
        strip(rdram, ctx, view, kStripPoints, points, width, colour, width, colour);
        return;
    }

    // The cone: the template stretched to the cone's length and radii, hung on the attachment
    // point's parent, displaced by the cone's wave.
    const uint32_t parent = read_u32(rdram, point + BeamAttachment::kParent);
    const Vec3 anchor = load_vec3(rdram, point + BeamAttachment::kPoint);
    const float length_scale = read_f32(rdram, beam + G::kConeLength), k = read_f32(rdram, beam_data::kConeRadiusFactor);
    const uint32_t wave = beam_data::kConeWave;
    const Vec3 wave_direction = load_vec3(rdram, wave + BeamWave::kDirection);
    const float spatial = read_f32(rdram, wave + BeamWave::kSpatial), time_factor = read_f32(rdram, wave + BeamWave::kTimeFactor),
                amplitude = read_f32(rdram, wave + BeamWave::kAmplitude), wave_factor = read_f32(rdram, beam_data::kConeWaveFactor);
    for (uint32_t j = 0; j < static_cast<uint32_t>(beam_data::kConePoints); j++) {
        const Vec3 t = load_vec3(rdram, beam_data::kConeTemplate + 12 * j);
        const float s = read_f32(rdram, beam + (j < 3 ? G::kStripWidth : G::kConeFarRadius));
        store_vec3(rdram, local, add({t[0] * length_scale, t[1] * s * k, t[2] * s * k}, anchor));
        const uint32_t q_at = points + 12 * j;
        call(rdram, ctx, func_8001FDB4, {parent, 0, local, q_at});
        const Vec3 q = load_vec3(rdram, q_at);
        const Vec3 off = sub(q, a);
        const float e = amplitude * sine(rdram, ctx, dot(off, wave_direction) * spatial + time_factor * time);
        store_vec3(rdram, q_at, add(scale(q, wave_factor), scale(off, e)));
    }
    const uint32_t vertices = take_matrix_area(rdram, LitVertex::kSize * static_cast<uint32_t>(beam_data::kConePoints));
    quorix_presentation_callsite(ctx, function_address::load_translation_mtx, kConeSite);
    call(rdram, ctx, load_translation_mtx, {points});
    for (uint32_t j = 0; j < static_cast<uint32_t>(beam_data::kConePoints); j++) {
        const uint32_t colour = read_u32(rdram, beam + (j < 3 ? G::kConeNearColour : G::kConeFarColour));
        call(rdram, ctx, func_800477D8, {vertices + LitVertex::kSize * j, points + 12 * j, colour});
    }
    request_beam_configuration(rdram, kBeamMode, kBeamB1, kBeamB2);
    append(rdram, kPipeSync, 0);
    append(rdram, kSetModes, kShadingBits);
    append(rdram, kClearLighting, 0);
    append(rdram, kCombiner, kShadeCombine);
    append(rdram, kTextureOff, 0);
    append(rdram, kSixVertices, vertices);
    auto packed = [&](uint32_t triangle) {
        const uint32_t at = beam_data::kConeTriangles + 12 * triangle;
        const uint32_t x = read_u32(rdram, at) & 0x7F, y = read_u32(rdram, at + 4) & 0x7F, z = read_u32(rdram, at + 8) & 0x7F;
        return x << 17 | y << 9 | z << 1;
    };
    for (uint32_t m = 0; m < static_cast<uint32_t>(beam_data::kConeTriangleCount); m += 2) {
        append(rdram, kTwoTriangles | packed(m), packed(m + 1));
    }
    call(rdram, ctx, pop_matrix);
}

// Draws the marker model where the arc hit a body (a2 the fade factor), standing on the hit
// surface (its third axis the normal) and facing away from the owner (its first axis).
MOD_PROTECTED(func_800499B0);
GAME_FUNCTION(0x800499B0, func_800499B0) {
    const uint32_t beam = a0(ctx);
    const uint32_t view = a1(ctx);
    const uint32_t fade_bits = a2(ctx);

    const int32_t n = read_s32(rdram, beam + G::kArcPointCount);
    if (read_u32(rdram, beam + G::kArcHitBody) == 0 || n <= 0) return;
    StackFrame frame(rdram, ctx, 0x70);
    // The orientation is a Mtx3f with rows (b, a, n): b along the surface away from the owner,
    // n the surface normal (the model draw takes a rotation, whose first row is b).
    const uint32_t orientation = frame.at(0x20), b_at = orientation, a_at = orientation + 12, n_at = orientation + 24;
    const uint32_t p_at = frame.at(0x48);
    const uint32_t owner = owner_of(rdram, beam);
    const Vec3 normal = load_vec3(rdram, beam + G::kArcHitNormal);
    const Vec3 e = load_vec3(rdram, read_u32(rdram, beam + G::kArcPoints) + 12u * static_cast<uint32_t>(n - 1));
    Vec3 d = sub(e, load_vec3(rdram, owner + GameObject::kWorldPosition));
    store_vec3(rdram, a_at, cross(normal, d));
    call(rdram, ctx, vec3f_safe_normalize, {a_at, beam_data::kSideAxis});
    if (f0(ctx) < read_f32(rdram, beam_data::kMarkerDegenerate)) {
        d[2] = d[2] + read_f32(rdram, beam_data::kMarkerLift);
        store_vec3(rdram, a_at, cross(normal, d));
        call(rdram, ctx, vec3f_normalize, {a_at});
    }
    store_vec3(rdram, b_at, cross(load_vec3(rdram, a_at), normal));
    store_vec3(rdram, n_at, normal);
    const float marker_scale = read_f32(rdram, beam_data::kMarkerScale);
    store_vec3(rdram, p_at, add(scale(e, marker_scale), scale(normal, beam_data::kMarkerOffset)));
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, kMarkerSite);
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {read_u32(rdram, beam + G::kMarkerModel), owner, view, p_at, b_at, 0, f32_bits(marker_scale), fade_bits});
}

// Draws only the arc strip.
GAME_FUNCTION(0x80049934, func_80049934) {
    const uint32_t beam = a0(ctx);
    const uint32_t view = a1(ctx);
    arc_strip(rdram, ctx, beam, view, beam_data::kArcOnlyEndWidth);
}

// Displaces a3 points (fifth argument) about an origin (a2) by a1's a0 waves: each point moves
// along its offset from the origin by the sum of the waves' sines, and is scaled by the game's
// factor.
GAME_FUNCTION(0x80049BA8, func_80049BA8) {
    const auto wave_count = static_cast<int32_t>(a0(ctx));
    const uint32_t waves = a1(ctx);
    const uint32_t origin_at = a2(ctx);
    const auto point_count = static_cast<int32_t>(a3(ctx));
    const uint32_t points = stack_arg(rdram, ctx, 0x10);

    const Vec3 origin = load_vec3(rdram, origin_at);
    const float time = game_time(rdram), factor = read_f32(rdram, beam_data::kWaveFactor);
    for (int32_t i = 0; i < point_count; i++) {
        const uint32_t at = points + 12u * static_cast<uint32_t>(i);
        const Vec3 p = load_vec3(rdram, at);
        const Vec3 off = sub(p, origin);
        float f = 0.0f;
        for (int32_t w = 0; w < wave_count; w++) {
            const uint32_t wave = waves + BeamWave::kSize * static_cast<uint32_t>(w);
            const float argument = dot(off, load_vec3(rdram, wave + BeamWave::kDirection)) * read_f32(rdram, wave + BeamWave::kSpatial) +
                                   read_f32(rdram, wave + BeamWave::kTimeFactor) * time;
            f = f + read_f32(rdram, wave + BeamWave::kAmplitude) * sine(rdram, ctx, argument);
        }
        store_vec3(rdram, at, add(scale(p, factor), scale(off, f)));
    }
}
