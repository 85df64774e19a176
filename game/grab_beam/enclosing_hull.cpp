// The hull a grab beam wraps around the body it takes: the shape points of the body's compound
// in the body's frame, their convex hull, long edges subdivided, far points pushed out so the
// shell bulges, then flat-shaded lit vertices, a display list, and each vertex as a direction in
// a frame pointing from the body to the beam, from which the drawing unfolds the shell.
#include "grab_beam/beam_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/functions.h"
#include "quorix_game/memory.h"
#include "quorix_game/transform.h"

namespace quorix::game {
namespace {

using namespace beam_detail;
namespace G = GrabBeam;
namespace B = PhysicsBody;
namespace L = hull_limits;

// The scratch blocks on the second heap.
constexpr uint32_t kPointBytes = 12 * L::kPoints, kTriangleBytes = 12 * L::kTriangles, kMapBytes = 4 * L::kPoints;

// Display-list words of the hull: pipe sync, lighting with back-face culling and shading on,
// smooth shading off, the shade combiner, texturing off, one light and its two records, one
// vertex into a slot, two triangles of slots (0 1 2) and (3 4 5), one of (0 1 2), the end.
constexpr uint32_t kPipeSync = 0xE7000000, kSetLighting = 0xD9FFFFFF, kLightingBits = 0x00020404,
                   kClearSmooth = 0xD9DFFFFF, kCombiner = 0xFCFFFFFF, kShadeCombine = 0xFFFE7838,
                   kTextureOff = 0xD7000000, kOneLight = 0xDB020000, kOneLightBytes = 24, kDirectionalLight = 0xDC08060A,
                   kAmbientLight = 0xDC08090A, kLoadVertex = 0x01001000, kTwoTriangles = 0x06000204,
                   kTwoTrianglesSecond = 0x0006080A, kOneTriangle = 0x05000204, kEndList = 0xDF000000;

uint32_t point_at(uint32_t points, int32_t i) { return points + 12u * static_cast<uint32_t>(i); }
uint32_t word_at(uint32_t array, int32_t i) { return array + 4u * static_cast<uint32_t>(i); }

class ListWriter {
public:
    ListWriter(uint8_t* rdram, uint32_t at) : rdram_(rdram), at_(at) {}
    void put(uint32_t w0, uint32_t w1) {
        write_u32(rdram_, at_, w0);
        write_u32(rdram_, at_ + 4, w1);
        at_ += 8;
    }

private:
    uint8_t* rdram_;
    uint32_t at_;
};

// Gathers the compound's points into the held body's frame: the bodies from the held one in the
// world's body array up to the next body outside its subtree (or the array's end), each a
// sphere's 12 scaled template points or its collision-mesh points, the first 160 in all.
int32_t gather_points(uint8_t* rdram, mivora_context* ctx, uint32_t held, uint32_t points) {
    const uint32_t world = read_u32(rdram, held + GameObject::kWorld);
    const uint32_t end = call(rdram, ctx, func_8008CA1C, {world, held, static_cast<uint32_t>(beam_fields::kBodyClassId)});
    const uint32_t bodies = read_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray);
    const int32_t body_count = read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t scaled = frame.at(0x10);
    int32_t n = 0;
    for (int32_t index = read_s32(rdram, held + B::kBodyIndex); index < body_count && n < L::kPoints; index++) {
        const uint32_t body = read_u32(rdram, word_at(bodies, index));
        if (body == end || body == 0) break;
        if ((read_u32(rdram, body + B::kSolverFlags) & B::kFlagSphere) != 0) {
            const float s = read_f32(rdram, beam_data::kSphereScale) * read_f32(rdram, body + B::kSphereRadius);
            for (int32_t k = 0; k < beam_data::kSphereTemplatePoints && n < L::kPoints; k++) {
                store_vec3(rdram, scaled, scale(load_vec3(rdram, point_at(beam_data::kSphereTemplate, k)), s));
                call(rdram, ctx, func_8001FDB4, {body, held, scaled, point_at(points, n++)});
            }
        } else {
            const int32_t count = read_s32(rdram, body + B::kLocalVertexCount);
            const uint32_t own = read_u32(rdram, body + B::kLocalVertexCount + 4);
            for (int32_t k = 0; k < count && n < L::kPoints; k++) {
                call(rdram, ctx, func_8001FDB4, {body, held, point_at(own, k), point_at(points, n++)});
            }
        }
    }
    return n;
}

// Pushes every point farther out than the threshold to base + r sqrt(|p| / r), r the held body's
// bulge radius; a radius of 0 leaves the points (the formula would divide by it).
void bulge(uint8_t* rdram, uint32_t held, uint32_t points, int32_t n) {
    const float r = read_f32(rdram, held + B::kBoundingRadius);
    if (r == 0.0f) return;
    const float threshold = read_f32(rdram, beam_data::kBulgeThreshold), base = read_f32(rdram, beam_data::kBulgeBase);
    for (int32_t i = 0; i < n; i++) {
        const Vec3 p = load_vec3(rdram, point_at(points, i));
        const float l = length(p);
        if (l > threshold) {
            const float wanted = base + r * std::sqrt(l / r);
            store_vec3(rdram, point_at(points, i), scale(p, wanted / l));
        }
    }
}

// Provoking vertices: each triangle's first vertex carries its flat shade, so each triangle gets
// a first vertex no other triangle uses, rotating it or copying a point while room is left (the
// index map names the point a copy was made from). Returns the point count with the copies.
int32_t give_provoking_vertices(uint8_t* rdram, uint32_t points, int32_t n, uint32_t triangles, int32_t ntri,
                                uint32_t index_map, uint32_t provoking) {
    for (int32_t i = 0; i < L::kPoints; i++) {
        write_s32(rdram, word_at(index_map, i), i);
        write_s32(rdram, word_at(provoking, i), -1);
    }
    auto provokes = [&](int32_t v) { return read_s32(rdram, word_at(provoking, v)) != -1; };
    for (int32_t k = 0; k < ntri; k++) {
        const uint32_t at = point_at(triangles, k);
        const int32_t a = read_s32(rdram, at), b = read_s32(rdram, at + 4), c = read_s32(rdram, at + 8);
        int32_t first = a, second = b, third = c;
        if (!provokes(a)) {
        } else if (!provokes(b)) {
            first = b, second = c, third = a;
        } else if (!provokes(c)) {
            first = c, second = a, third = b;
        } else if (n < L::kPoints) {
            copy_words(rdram, point_at(points, n), point_at(points, a), 3);
            write_s32(rdram, word_at(index_map, n), a);
            first = n++;
        }
        write_s32(rdram, at, first);
        write_s32(rdram, at + 4, second);
        write_s32(rdram, at + 8, third);
        write_s32(rdram, word_at(provoking, first), k);
    }
    return n;
}

// Vertex normals: a provoking vertex its triangle's normal, any other the one before it; the
// texture coordinates cleared and the hull's alpha.
void write_vertex_normals(uint8_t* rdram, uint32_t beam, uint32_t points, int32_t n, uint32_t triangles, uint32_t provoking) {
    const uint32_t vertices = read_u32(rdram, beam + G::kHullVertices);
    const float normal_scale = read_f32(rdram, beam_data::kNormalScale);
    const uint8_t alpha = read_u8(rdram, beam + G::kHullAlpha);
    Vec3 normal = load_vec3(rdram, beam_data::kUpAxis);
    for (int32_t i = 0; i < n; i++) {
        const int32_t k = read_s32(rdram, word_at(provoking, i));
        if (k != -1) {
            const uint32_t at = point_at(triangles, k);
            const Vec3 pa = load_vec3(rdram, point_at(points, read_s32(rdram, at)));
            normal = normalize(cross(sub(load_vec3(rdram, point_at(points, read_s32(rdram, at + 4))), pa),
                                     sub(load_vec3(rdram, point_at(points, read_s32(rdram, at + 8))), pa)));
        }
        const uint32_t vertex = vertices + LitVertex::kSize * static_cast<uint32_t>(i);
        write_u16(rdram, vertex + LitVertex::kTexture, 0);
        write_u16(rdram, vertex + LitVertex::kTexture + 2, 0);
        write_u8(rdram, vertex + LitVertex::kNormal, static_cast<uint8_t>(trunc_w(normal_scale * normal[0])));
        write_u8(rdram, vertex + LitVertex::kNormal + 1, static_cast<uint8_t>(trunc_w(normal_scale * normal[1])));
        write_u8(rdram, vertex + LitVertex::kNormal + 2, static_cast<uint8_t>(trunc_w(normal_scale * normal[2])));
        write_u8(rdram, vertex + LitVertex::kAlpha, alpha);
    }
}

// The beam frame: its first axis from the body towards attachment point 0 (down the up axis
// without one), completed to a basis and taken into the held body's frame.
void set_beam_frame(uint8_t* rdram, mivora_context* ctx, uint32_t beam, uint32_t held, uint32_t basis, uint32_t scratch) {
    const uint32_t attachment = first_attachment(rdram, beam);
    Vec3 d{};
    if (attachment != 0) {
        call(rdram, ctx, func_8001FDB4, {read_u32(rdram, attachment + BeamAttachment::kParent), 0, attachment + BeamAttachment::kPoint, scratch});
        d = normalize(sub(load_vec3(rdram, scratch), load_vec3(rdram, held + GameObject::kWorldPosition)));
    } else {
        d = scale(load_vec3(rdram, beam_data::kUpAxis), -1.0f);
    }
    store_vec3(rdram, basis, d);
    call(rdram, ctx, func_8009AC68, {basis, basis + Vec3f::kSize});
    call(rdram, ctx, func_80057778, {basis, held + GameObject::kWorldRotation, beam + G::kHullFrame});
}

// Directions: each point in the beam frame as its radius, its azimuth about the first axis and
// its polar angle from it.
void write_directions(uint8_t* rdram, mivora_context* ctx, uint32_t beam, uint32_t points, int32_t n, uint32_t rotated) {
    const uint32_t directions = read_u32(rdram, beam + G::kHullDirections);
    for (int32_t i = 0; i < n; i++) {
        call(rdram, ctx, vec3f_rotate, {beam + G::kHullFrame, point_at(points, i), rotated});
        const Vec3 v = load_vec3(rdram, rotated);
        const uint32_t entry = directions + HullDirection::kSize * static_cast<uint32_t>(i);
        write_f32(rdram, entry + HullDirection::kRadius, length(v));
        write_f32(rdram, entry + HullDirection::kAzimuth, call_ff(rdram, ctx, func_8009990C, v[2], v[1]));
        const float polar = call_ff(rdram, ctx, func_8009990C, std::sqrt(v[1] * v[1] + v[2] * v[2]), v[0]);
        write_f32(rdram, entry + HullDirection::kPolar, call_f(rdram, ctx, func_80098900, polar));
    }
}

// The display list: set-up, then the triangles two at a time, each vertex loaded on its own.
void write_display_list(uint8_t* rdram, uint32_t beam, uint32_t triangles, int32_t ntri) {
    const uint32_t light = read_u32(rdram, beam + G::kHullLight);
    const uint32_t buffer = read_u32(rdram, beam + G::kHullVertexBuffer);
    ListWriter list(rdram, read_u32(rdram, beam + G::kHullDisplayList));
    list.put(kPipeSync, 0);
    list.put(kSetLighting, kLightingBits);
    list.put(kClearSmooth, 0);
    list.put(kCombiner, kShadeCombine);
    list.put(kTextureOff, 0);
    list.put(kOneLight, kOneLightBytes);
    list.put(kDirectionalLight, light + HullLight::kDirectional);
    list.put(kAmbientLight, light + HullLight::kAmbient);
    auto corner = [&](int32_t t, int c) { return read_s32(rdram, point_at(triangles, t) + 4u * static_cast<uint32_t>(c)); };
    auto load_vertex = [&](uint32_t slot, int32_t index) {
        list.put(kLoadVertex | (slot + 1) * 2, buffer + LitVertex::kSize * static_cast<uint32_t>(index));
    };
    int32_t k = 0;
    for (; k + 1 < ntri; k += 2) {
        for (int c = 0; c < 3; c++) {
            load_vertex(static_cast<uint32_t>(c), corner(k, c));
            load_vertex(static_cast<uint32_t>(c) + 3, corner(k + 1, c));
        }
        list.put(kTwoTriangles, kTwoTrianglesSecond);
    }
    if (k < ntri) {
        for (int c = 0; c < 3; c++) load_vertex(static_cast<uint32_t>(c), corner(k, c));
        list.put(kOneTriangle, 0);
    }
    list.put(kEndList, 0);
}

// The triangles name the points they were copied from again.
void restore_point_indices(uint8_t* rdram, uint32_t triangles, int32_t ntri, uint32_t index_map) {
    for (int32_t t = 0; t < ntri; t++) {
        for (uint32_t c = 0; c < 3; c++) {
            const uint32_t at = point_at(triangles, t) + 4 * c;
            write_s32(rdram, at, read_s32(rdram, word_at(index_map, read_s32(rdram, at))));
        }
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::beam_detail;
namespace G = GrabBeam;
namespace B = PhysicsBody;
namespace L = hull_limits;

// Rebuilds the beam's hull around the held body (a1) and, with a target body (a2), installs it
// as that body's collision mesh: the compound's points, their hull subdivided and bulged, the
// provoking vertices and normals, the beam frame and the points' directions in it, the display
// list, and the mesh of the points the triangles were made from.
GAME_FUNCTION(0x80048340, func_80048340) {
    const uint32_t beam = a0(ctx);
    const uint32_t held = a1(ctx);
    const uint32_t target = a2(ctx);

    call(rdram, ctx, push_second_heap_state);
    const uint32_t points = call(rdram, ctx, alloc_second_heap, {kPointBytes});
    const uint32_t triangles = call(rdram, ctx, alloc_second_heap, {kTriangleBytes});
    const uint32_t index_map = call(rdram, ctx, alloc_second_heap, {kMapBytes});
    const uint32_t provoking = call(rdram, ctx, alloc_second_heap, {kMapBytes});
    StackFrame frame(rdram, ctx, 0x90);
    const uint32_t counts = frame.at(0x18);  // point count, triangle count (the subdivision's words)
    const uint32_t basis = frame.at(0x20);   // d, u, w: a Mtx3f
    const uint32_t scratch = frame.at(0x48);
    const uint32_t rotated = frame.at(0x54);

    int32_t n = gather_points(rdram, ctx, held, points);
    const auto hull = static_cast<int32_t>(call(rdram, ctx, func_8004E10C, {static_cast<uint32_t>(n), points, L::kTriangles, triangles}));
    write_s32(rdram, counts, n);
    write_s32(rdram, counts + 4, hull);
    ctx->f12.fl = read_f32(rdram, beam_data::kEdgeLengthLimit);
    call_with_stack(rdram, ctx, func_80049D08,
                    {0, counts, static_cast<uint32_t>(L::kPoints), points, counts + 4, static_cast<uint32_t>(L::kTriangles), triangles});
    n = read_s32(rdram, counts);
    const int32_t ntri = read_s32(rdram, counts + 4);
    bulge(rdram, held, points, n);

    n = give_provoking_vertices(rdram, points, n, triangles, ntri, index_map, provoking);
    write_vertex_normals(rdram, beam, points, n, triangles, provoking);
    set_beam_frame(rdram, ctx, beam, held, basis, scratch);
    write_directions(rdram, ctx, beam, points, n, rotated);
    write_display_list(rdram, beam, triangles, ntri);
    write_s32(rdram, beam + G::kUploads, 0);
    write_s32(rdram, beam + G::kFullFrames, 0);
    write_s32(rdram, beam + G::kHullVertexCount, n);

    restore_point_indices(rdram, triangles, ntri, index_map);
    if (target != 0) {
        call_with_stack(rdram, ctx, func_80047DF8, {target, static_cast<uint32_t>(n), points, static_cast<uint32_t>(ntri), triangles});
    }
    call(rdram, ctx, pop_second_heap_state);
}
