/*
 * Serializes test level-flow objects in big-endian form and plants the game's effect and
 * level-flow constants in console RAM. NodeGraphWriter, ZoneTreeWriter and FlowMeshWriter turn
 * plane graphs, zone trees and flow meshes into bytes. The record builders combine these with
 * positions and a trailing PropertyChunk, padding wherever four-byte data must follow.
 * standard_effect_descriptors fills the effect type table, effect_descriptor_words flattens it
 * into address and word pairs, and level_flow_words lists the fixed float, double and word
 * constants the same way, so each plant function is a single loop of set_word calls.
 */
#include "quorix_test/level_flow_data.h"

#include <bit>

#include "quorix_game/effects.h"
#include "quorix_game/functions.h"

namespace quorix_test {
namespace {

// Writes v most significant byte first.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back(static_cast<uint8_t>(v >> s));
    }
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// Writes the float's bit pattern as a big-endian word.
void put_f32(std::vector<uint8_t>& out, float v) { put_u32(out, std::bit_cast<uint32_t>(v)); }
void put_vec3(std::vector<uint8_t>& out, const Vec3& v) {
    for (float c : v) put_f32(out, c);
}
// Pads from the start of out, so alignment holds only relative to that buffer, not to where it is
// later placed.
void align(std::vector<uint8_t>& out, size_t to = 4) {
    while (out.size() % to != 0) out.push_back(0);
}
void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

} // namespace

// Keeps d as its bit pattern in the node word and returns the new node's index, which links use to
// refer to it.
int16_t NodeGraphWriter::plane(const Vec3& normal, float d) {
    nodes.push_back({std::bit_cast<uint32_t>(d), normal});
    return static_cast<int16_t>(nodes.size() - 1);
}

// Layout: pad to four, a 32-bit node count, 16 bytes per node (word, then normal), a 16-bit link
// count, then six bytes per link. Indices of -1 become 0xFFFF through the unsigned cast.
void NodeGraphWriter::append(std::vector<uint8_t>& out) const {
    align(out);
    put_u32(out, static_cast<uint32_t>(nodes.size()));
    for (const Node& n : nodes) {
        put_u32(out, n.word);
        put_vec3(out, n.vector);
    }
    put_u16(out, static_cast<uint16_t>(links.size()));
    for (const Link& l : links) {
        put_u16(out, static_cast<uint16_t>(l.node));
        put_u16(out, static_cast<uint16_t>(l.first));
        put_u16(out, static_cast<uint16_t>(l.second));
    }
}

// Six half-spaces, two per axis, whose shared inside is the box; with low (1,1,1) and high
// (3,3,3), node 0 has normal (1,0,0) and d 3, and node 1 has normal (-1,0,0) and d -1. Links chain
// node i to i + 1, node 5 ends the chain with -1, and every second link is -1.
NodeGraphWriter box_region(const Vec3& low, const Vec3& high) {
    NodeGraphWriter g;
    for (int axis = 0; axis < 3; axis++) {
        Vec3 n{};
        n[static_cast<size_t>(axis)] = 1.0f;
        g.plane(n, high[static_cast<size_t>(axis)]);   // behind: p < high
        n[static_cast<size_t>(axis)] = -1.0f;
        g.plane(n, -low[static_cast<size_t>(axis)]);   // behind: p > low
    }
    for (int16_t i = 0; i < 6; i++) {
        g.links.push_back({i, static_cast<int16_t>(i + 1 < 6 ? i + 1 : -1), -1});
    }
    return g;
}

std::vector<uint8_t> start_marker_record(int32_t definitions, const Vec3& point, const Vec3& axis_angle,
                                         const PropertyChunk& properties) {
    std::vector<uint8_t> out;
    put_u32(out, static_cast<uint32_t>(definitions));
    put_vec3(out, point);
    put_vec3(out, axis_angle);
    append(out, properties.bytes());
    return out;
}

// region.append adds no padding after the four-byte definitions word; the align after it is needed
// because the link list can end two bytes past a boundary.
std::vector<uint8_t> gate_record(int32_t definitions, const NodeGraphWriter& region, const PropertyChunk& properties) {
    std::vector<uint8_t> out;
    put_u32(out, static_cast<uint32_t>(definitions));
    region.append(out);
    align(out);
    append(out, properties.bytes());
    return out;
}

// No padding is needed: a point is twelve bytes, so the property chunk starts at offset 12.
std::vector<uint8_t> point_record(const Vec3& point, const PropertyChunk& properties) {
    std::vector<uint8_t> out;
    put_vec3(out, point);
    append(out, properties.bytes());
    return out;
}

// The link list takes 2 + 6 * links bytes, so it ends off a four-byte boundary when the link count
// is even; six links take 38 bytes and need two bytes of padding before the point count.
std::vector<uint8_t> camera_path_record(const NodeGraphWriter& graph, const std::vector<Vec3>& points,
                                        const PropertyChunk& properties) {
    std::vector<uint8_t> out;
    graph.append(out);
    align(out);
    put_u32(out, static_cast<uint32_t>(points.size()));
    for (const Vec3& p : points) put_vec3(out, p);
    append(out, properties.bytes());
    return out;
}

// The node count is 16 bits, so each node is first padded to four (two bytes before the first
// node) and then takes 24 bytes: normal, d, then back and front as 32-bit words, which turns -1
// into 0xFFFFFFFF. The visible list follows with its own 32-bit count.
std::vector<uint8_t> ZoneTreeWriter::bytes() const {
    std::vector<uint8_t> out;
    put_u16(out, static_cast<uint16_t>(nodes.size()));
    for (const Node& n : nodes) {
        align(out);
        put_vec3(out, n.normal);
        put_f32(out, n.d);
        put_u32(out, static_cast<uint32_t>(n.back));
        put_u32(out, static_cast<uint32_t>(n.front));
    }
    put_u32(out, static_cast<uint32_t>(visible.size()));
    for (uint32_t m : visible) put_u32(out, m);
    return out;
}

// Order: points with a 32-bit count, triangle indices with a 16-bit count, nodes with a 16-bit
// count (each padded to four, then 20 bytes), the flow vectors (each padded to four), then the
// property chunk on a four-byte boundary.
std::vector<uint8_t> FlowMeshWriter::bytes() const {
    std::vector<uint8_t> out;
    put_u32(out, static_cast<uint32_t>(points.size()));
    for (const Vec3& p : points) put_vec3(out, p);
    put_u16(out, static_cast<uint16_t>(triangles.size()));
    for (const auto& t : triangles) {
        for (int16_t i : t) put_u16(out, static_cast<uint16_t>(i));
    }
    put_u16(out, static_cast<uint16_t>(nodes.size()));
    for (const Node& n : nodes) {
        align(out);
        put_vec3(out, n.normal);
        put_f32(out, n.d);
        put_u16(out, static_cast<uint16_t>(n.below));
        put_u16(out, static_cast<uint16_t>(n.above));
    }
    constexpr uint16_t kVectorItems = 4;
    put_u16(out, kVectorItems);
    for (const Vec3& f : flows) {
        align(out);
        put_vec3(out, f);
    }
    align(out);
    append(out, properties.bytes());
    return out;
}

// Most types share the kill, motion, draw and contact routines and differ only in init, which
// plain builds; the others set their own routines, and some leave the contact slot zero.
EffectDescriptors standard_effect_descriptors() {
    namespace f = quorix::game::function_address;
    const uint32_t generic_kill = f::func_80070BC4, motion = f::func_80070C44, draw = f::func_80071080;
    const auto plain = [&](uint32_t init) { return EffectDescriptor{init, generic_kill, motion, draw, f::func_80071E94}; };
    EffectDescriptors d{};
    // Index k holds id k for k = 0, id k + 1 for k >= 1 (id 1 has no descriptor).
    const auto id = [&](uint32_t type_id) -> EffectDescriptor& { return d[type_id == 0 ? 0 : type_id - 1]; };
    id(0) = {f::func_800743EC, generic_kill, motion, f::func_8007272C, 0};
    id(2) = plain(f::func_80071A04);
    id(3) = {f::func_80071DC0, generic_kill, f::func_8007242C, f::func_800724E4, f::func_80071E94};
    id(4) = plain(f::func_80071FF4);
    id(5) = plain(f::func_80072118);
    id(6) = plain(f::func_800721DC);
    id(7) = plain(f::func_800722A0);
    id(8) = plain(f::func_80072374);
    id(9) = {f::func_80072648, generic_kill, motion, f::func_8007272C, 0};
    id(10) = {f::func_80073CE0, generic_kill, motion, draw, f::func_800720F8};
    id(11) = {f::func_80070B34, f::func_80072A54, f::func_80072EA4, f::func_80073020, 0};
    id(12) = {f::func_8007295C, generic_kill, motion, f::func_800724E4, 0};
    id(13) = plain(f::func_80073228);
    id(14) = {f::func_80073460, generic_kill, f::func_80073320, draw, 0};
    id(15) = plain(f::func_80073578);
    id(16) = {f::func_80070B34, generic_kill, f::func_80073EC8, f::func_80074348, 0};
    id(17) = {f::func_800737A4, f::func_800739FC, motion, f::func_80073940, 0};
    id(18) = {f::func_800736D0, generic_kill, f::func_8007242C, draw, f::func_80072604};
    id(19) = {f::func_800744E8, generic_kill, f::func_800745A0, f::func_800746D4, 0};
    return d;
}

// Each descriptor takes five consecutive words (init, kill, update, draw, contact), so slot k
// starts at kTable + 20 * k, and the pairs come out in ascending address order.
std::vector<std::pair<uint32_t, uint32_t>> effect_descriptor_words(const EffectDescriptors& descriptors) {
    std::vector<std::pair<uint32_t, uint32_t>> words;
    uint32_t at = quorix::game::effect_types::kTable;
    for (const EffectDescriptor& e : descriptors) {
        for (uint32_t word : {e.init, e.kill, e.update, e.draw, e.contact}) {
            words.emplace_back(at, word);
            at += 4;
        }
    }
    return words;
}

void plant_effect_descriptors(ConsoleRam& ram, const EffectDescriptors& descriptors) {
    for (const auto& [at, word] : effect_descriptor_words(descriptors)) ram.set_word(at, word);
}

} // namespace quorix_test

namespace quorix_test {
namespace {

// Collects address and word pairs; f64 splits the double into its high 32 bits at at and its low
// 32 bits at at + 4.
struct Words {
    std::vector<std::pair<uint32_t, uint32_t>> list;
    void f32(uint32_t at, float v) { list.emplace_back(at, std::bit_cast<uint32_t>(v)); }
    void f64(uint32_t at, double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        list.emplace_back(at, static_cast<uint32_t>(bits >> 32));
        list.emplace_back(at + 4, static_cast<uint32_t>(bits));
    }
    void vec(uint32_t at, float x, float y, float z) {
        f32(at, x);
        f32(at + 4, y);
        f32(at + 8, z);
    }
    void word(uint32_t at, uint32_t v) { list.emplace_back(at, v); }
};

} // namespace

// Returns every fixed constant as address and word pairs in listing order; each vec fills three
// consecutive floats and each f64 fills two words.
std::vector<std::pair<uint32_t, uint32_t>> level_flow_words() {
    namespace v = level_flow_values;
    Words w;
    // A full turn in radians, kept as a double because it is stored through f64.
    const double turn = 2.0 * 3.14159265358979323846;
    // Shared axes (x, y, z) and the alpha bounds.
    w.vec(0x800AF770, 1.0f, 0.0f, 0.0f);
    w.vec(0x800AF77C, 0.0f, 1.0f, 0.0f);
    w.vec(0x800AF788, 0.0f, 0.0f, 1.0f);
    w.f32(0x800AF758, v::kAlphaLow);
    w.f32(0x800AF75C, v::kAlphaHigh);
    // Effect motion and drawing.
    w.f32(0x8001CB30, v::kEffectLifetime);
    w.f32(0x8001CB34, v::kSpinThreshold);
    w.f32(0x8001CB38, 1.0f);
    w.f32(0x8001CB3C, v::kSpinThreshold);
    w.f32(0x8001CB40, v::kMotionThreshold);
    w.f32(0x8001CB44, 1.0f);
    w.f32(0x8001CB48, v::kVisibility);
    w.vec(0x800AB870, 1.0f, 0.0f, -1.0f);
    // Spawners.
    w.f32(0x8001CB4C, 0.0f);
    w.f32(0x8001CB50, 0.5f);
    w.f64(0x8001CB58, turn);
    w.f64(0x8001CB60, 8.0);
    w.f32(0x8001CB68, v::kChanceRange);
    w.f32(0x8001CB6C, v::kContactSpeed);
    w.f64(0x8001CB70, v::kVolumeDivisor);
    w.f32(0x8001CB78, 50.0f);
    w.f32(0x8001CB7C, 1.0f);
    w.f32(0x8001CB80, 1.0f);
    w.f32(0x8001CB84, 4.0f);
    w.f64(0x8001CB88, 1.0);
    w.f32(0x8001CB90, 1.0f);
    w.f32(0x8001CB94, 0.5f);
    w.f32(0x8001CB98, v::kBurstSpeed);
    w.f32(0x8001CB9C, 0.0f);
    w.f32(0x8001CBA0, 0.5f);
    w.f64(0x8001CBA8, turn);
    w.f64(0x8001CBB0, 8.0);
    w.f32(0x8001CBB8, 0.3f);
    w.f32(0x800AB87C, 0.2f);
    w.f32(0x800AB880, 0.8f);
    w.f32(0x8001CC04, v::kHitLifetime);
    w.f32(0x8001CC08, v::kHitGrowth);
    w.f32(0x8001CD2C, v::kFollowerDelay);
    // The ordinary kinds: lifetimes, curve terms, forces and presets.
    const std::pair<uint32_t, float> kinds[] = {
        {0x8001CBC0, 1.0f},  {0x8001CBC4, 1.5f},  {0x8001CBC8, 0.5f},  {0x8001CBCC, 0.0f},  {0x8001CBD0, 0.3f},
        {0x8001CBE8, 0.25f}, {0x8001CBEC, 0.3f},  {0x8001CBF0, 1.0f},  {0x8001CBF4, 2.0f},  {0x8001CBF8, 4.0f},
        {0x8001CC00, 1.2f},  {0x8001CC10, 1.5f},  {0x8001CC14, 0.5f},  {0x8001CC18, 0.7f},  {0x8001CC1C, -0.5f},
        {0x8001CC20, 0.8f},  {0x8001CC24, 1.0f},  {0x8001CC2C, 0.9f},  {0x8001CC30, 0.5f},  {0x8001CC38, 1.1f},
        {0x8001CC3C, -0.3f}, {0x8001CC44, 2.0f},  {0x8001CC48, 0.25f}, {0x8001CC4C, -0.2f}, {0x8001CC50, 0.6f},
        {0x8001CC54, 0.01f}, {0x8001CC58, 0.1f},  {0x8001CC60, 0.6f},  {0x8001CC64, 0.2f},  {0x8001CC68, 1.0f},
        {0x8001CC70, 0.7f},  {0x8001CC74, 0.5f},  {0x8001CC78, -1.0f}, {0x8001CD28, 1.3f},  {0x8001CD34, 1.4f},
        {0x8001CD38, 0.2f},  {0x8001CD3C, -0.1f}, {0x8001CD40, 1.6f},  {0x8001CD44, -0.3f}, {0x8001CD4C, 1.7f},
        {0x8001CD64, 0.3f},  {0x8001CDA8, 0.9f},  {0x8001CDB0, 0.3f},  {0x8001CDB4, 3.0f},
    };
    // Each entry is one float at its own address, written in table order.
    for (const auto& [at, value] : kinds) w.f32(at, value);
    w.f64(0x8001CBD8, turn);
    w.f64(0x8001CBE0, 8.0);
    w.vec(0x800AB884, 1.0f, 0.5f, -0.5f);
    w.vec(0x800AB890, 1.0f, -0.5f, -0.5f);
    w.vec(0x800AB89C, 0.5f, 0.5f, 0.0f);
    w.vec(0x800AB8A8, 1.0f, 0.0f, -1.0f);
    w.vec(0x800AB8B4, 1.0f, 0.0f, -1.0f);
    w.vec(0x800AB8C0, 1.0f, -1.0f, 0.0f);
    w.vec(0x800AB8CC, 0.0f, 0.0f, -1.0f);
    w.vec(0x800AB8D8, 0.5f, 0.5f, -1.0f);
    w.vec(0x800AB8E4, 1.0f, 1.0f, 0.0f);
    w.vec(0x800AF74C, 1.0f, 0.0f, 0.0f);
    // Trails.
    w.f32(0x8001CC7C, 1.0f);
    w.f32(0x8001CC80, v::kLeaderSpeed);
    w.f32(0x8001CC84, v::kHandOver);
    w.f32(0x8001CC88, v::kVisibility);
    // Rewards and spinners.
    w.vec(0x800AB940, 0.5f, 0.0f, 0.0f);
    w.f32(0x8001CD50, 0.1f);
    w.f32(0x8001CD54, v::kHudLifetime);
    w.f32(0x8001CD58, 2.0f);
    w.f32(0x8001CD5C, 1.0f);
    w.f32(0x8001CD68, 0.1f);
    w.vec(0x8001CD6C, v::kSpinnerRadius, 0.0f, 0.0f);
    w.vec(0x8001CD78, v::kSpinnerSpin, 0.0f, 0.0f);
    w.f64(0x8001CD88, 1.0);
    w.f32(0x8001CD90, 1.0f);
    w.f32(0x8001CD94, 2.0f);
    w.f32(0x8001CD98, 1.0f);
    w.f32(0x8001CD9C, v::kSpinnerAge);
    w.f32(0x8001CDA0, v::kThrownLifetime);
    // The phased ring.
    w.f32(0x8001CDE4, v::kGrowLifetime);
    w.f32(0x8001CDD4, v::kHoldLifetime);
    w.f32(0x8001CDE8, v::kFadeLifetime);
    w.vec(0x800AB97C, 0.0f, 1.0f, 0.0f);
    w.vec(0x800AB988, 1.0f, -1.0f, 0.0f);
    w.vec(0x800AB94C, 1.0f, 1.0f, 0.0f);
    w.vec(0x800AB958, 2.0f, -2.0f, 0.0f);
    w.vec(0x800AB964, 0.0f, 1.0f, 0.0f);
    w.vec(0x800AB970, 1.0f, -1.0f, 0.0f);
    w.f64(0x8001CDD8, 1.0);
    w.f32(0x8001CDE0, 1.0f);
    w.f64(0x8001CDC0, 1.0);
    w.f32(0x8001CDC8, 1.0f);
    w.f32(0x8001CDB8, 1.0f);
    w.f32(0x8001CDEC, 1.0f);
    w.f32(0x8001CDCC, v::kPi);
    w.f32(0x8001CDD0, 5.0f);
    // Placement and gates.
    w.f32(0x8001DDC0, 0.0f);
    w.f32(0x8001DDC4, v::kProbeLift);
    w.f32(0x8001DDC8, v::kProbeDepth);
    w.f64(0x8001DDD0, v::kSnapBelow);
    w.f32(0x8001DDD8, 1.0f);
    w.vec(0x800AF854, v::kProbeBox[0], v::kProbeBox[1], v::kProbeBox[2]);
    w.f32(0x8001DDDC, v::kTransition);
    w.f32(0x8001DDE0, 1.0f);
    w.f32(0x8001DDFC, 1.0f);
    // Camera path objects.
    w.f32(0x8001DAA0, 1.0f);
    w.f32(0x8001DAA4, 1.0f);
    w.f32(0x8001DAA8, 1.0f);
    w.f32(0x8001DAAC, 0.01f);
    // Trigger boxes.
    w.f32(0x8001D160, v::kTextMargin);
    // Grab sensors.
    w.f32(0x8001DD10, 1.0f);
    w.f32(0x8001DD14, 0.5f);
    w.f32(0x8001DD18, 0.5f);
    w.f32(0x8001DD1C, 1.0f);
    w.f32(0x8001DD20, -1.0f);
    w.f32(0x8001DD24, 1.0f);
    w.f32(0x8001DD28, 2.0f);
    w.f32(0x8001DD2C, 0.5f);
    w.vec(0x800AF7C0, 0.0f, 1.0f, 0.0f);
    // Fluid volumes and queries.
    w.f32(0x8001DD30, 1.0f);
    w.f32(0x8001DD34, v::kTargetTime);
    w.f32(0x8001DDA8, 1.0f);
    w.f32(0x8001DDAC, v::kTargetTime);
    w.f32(0x8001DD50, v::kLeastFactor);
    w.f64(0x8001DD58, v::kSplashSpeed);
    w.f64(0x8001DD60, v::kFullStrength);
    w.f32(0x8001DD68, v::kStrengthCap);
    w.f64(0x8001DD70, v::kSizeFactor);
    w.f64(0x8001DD78, v::kSmallSize);
    w.f32(0x8001DD80, 50.0f);
    w.f32(0x8001DD84, 1.0f);
    w.f64(0x8001DD88, 4.0);
    w.f64(0x8001DD90, 6.0);
    w.f64(0x8001DD98, 0.5);
    w.f64(0x8001DDA0, 0.25);
    w.vec(0x800AF7E4, 0.0f, 0.0f, 1.0f);
    w.vec(0x800AF7F0, 0.0f, 0.0f, 10.0f);
    w.f32(0x8001DD38, v::kInterpolation);
    w.f32(0x8001DD3C, v::kMeshCloseness);
    w.f32(0x8001DD40, 0.5f);
    w.f32(0x8001DD44, 1.0f);
    w.f32(0x8001DD48, 1.0f);
    w.f32(0x8001DD4C, v::kPlainCloseness);
    w.f32(0x8001DDB0, v::kAnchorRadius);
    const float depth[5] = {1.0f, 0.5f, 0.0f, 0.0f, 5.0f};
    // The five floats fill 0x800AF7D0 through 0x800AF7E0, directly before the vector at
    // 0x800AF7E4.
    for (uint32_t i = 0; i < 5; i++) w.f32(0x800AF7D0 + 4 * i, depth[i]);
    // lift 1 - x, radial 0.5, vertical 0.2; clamps [0, 2], [-1, 1], [-1, 1].
    const float anchor[15] = {1.0f, -1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 2.0f, -1.0f, 1.0f, -1.0f, 1.0f};
    // The fifteen floats fill 0x800AF7FC through 0x800AF834, in the order the comment above lists
    // them.
    for (uint32_t i = 0; i < 15; i++) w.f32(0x800AF7FC + 4 * i, anchor[i]);
    // Collectibles and progress.
    for (uint32_t at : {0x8001C92Cu, 0x8001C944u}) w.f32(at, v::kOuter);
    for (uint32_t at : {0x8001C930u, 0x8001C948u}) w.f32(at, v::kPlayerNear);
    for (uint32_t at : {0x8001C934u, 0x8001C94Cu}) w.f32(at, v::kActorNear);
    w.f32(0x8001C938, 0.01f);
    w.f32(0x8001C93C, 1.0f);
    w.f32(0x8001C940, 1.0f);
    w.f32(0x8001C950, 1.0f);
    w.f32(0x8001C954, 1.0f);
    w.f32(0x8001C958, 0.5f);
    w.f32(0x8001B830, v::kGoalRadius);
    w.f32(0x8001C904, 1.0f);
    w.f64(0x8001C908, 1.0);
    w.f32(0x8001C910, 1.0f);
    w.f32(0x8001C914, 1.0f);
    // Twelve words, 600 to 611, fill 0x800AA710 through 0x800AA73C, so the six words 620 to 625
    // continue directly from 0x800AA740.
    for (uint32_t i = 0; i < 12; i++) w.word(0x800AA710 + 4 * i, 600 + i);
    for (uint32_t i = 0; i < 6; i++) w.word(0x800AA740 + 4 * i, 620 + i);
    const float keeper[] = {3.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    const uint32_t keeper_at[] = {0x8001D990, 0x8001D994, 0x8001D998, 0x8001D99C, 0x8001D9A0, 0x8001D9A4};
    // keeper and keeper_at are parallel arrays: value i goes to address i.
    for (uint32_t i = 0; i < 6; i++) w.f32(keeper_at[i], keeper[i]);
    for (uint32_t at : {0x8001D9A8u, 0x8001D9C8u, 0x8001D9CCu, 0x8001D9D0u, 0x8001D9D4u, 0x8001D9D8u, 0x8001D9DCu,
                        0x8001D9E0u, 0x8001DA00u, 0x8001DA08u}) {
        w.f32(at, 1.0f);
    }
    w.f32(0x8001DA04, 2.0f);
    // Requirements by stage {needed, text when enough, text when not}.
    for (uint32_t s = 0; s < 6; s++) {
        w.word(0x800AF5A0 + 12 * s, 10 * s);
        w.word(0x800AF5A4 + 12 * s, 300 + 2 * s);
        w.word(0x800AF5A8 + 12 * s, 301 + 2 * s);
    }
    w.f64(0x8001DA10, 1.0);
    w.f32(0x8001DA18, 1.0f);
    w.f32(0x8001DA1C, 1.0f);
    return w.list;
}

void plant_level_flow(ConsoleRam& ram) {
    // Writes each pair as one 32-bit word, so a double lands as its two halves.
    for (const auto& [at, word] : level_flow_words()) ram.set_word(at, word);
}

} // namespace quorix_test
