// Writers of the level data that level flow reads, for fixtures and synthetic cartridges: node
// graphs (the regions of exit gates and camera paths), the records of start markers, exit gates
// and camera path objects, zone trees, flow meshes (the plane-tree stream of a fluid volume's flow
// mesh), and the 19 effect descriptors of the game's data. Records are big-endian and start at a
// 4-byte boundary (a level object chunk puts them there); the writers pad as the readers align.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "quorix_test/console_ram.h"
#include "quorix_test/game_streams.h"

namespace quorix_test {

using Vec3 = std::array<float, 3>;

// A node graph: nodes {s32 word, Vec3f} and links {node index, two link indices, -1 none}. For a
// region the node word is a plane's offset d (as f32 bits) and its vector the normal; a link is a
// plane-tree node whose first child is taken behind the plane (n . p - d < 0), the second in front,
// a missing behind child meaning inside and a missing front child outside.
struct NodeGraphWriter {
    struct Node {
        uint32_t word = 0;
        Vec3 vector{};
    };
    struct Link {
        int16_t node = 0, first = -1, second = -1;
    };
    std::vector<Node> nodes;
    std::vector<Link> links;
    // A plane node {d, n}; returns its index.
    int16_t plane(const Vec3& normal, float d);
    // Appends the graph's stream (node count, nodes, link count, links) to out, from a 4-byte
    // boundary.
    void append(std::vector<uint8_t>& out) const;
};

// The region of an axis-aligned box, inclusive of its faces only up to the plane test's strict
// rule: one link per face, each behind child the next face's link, the last face's none (inside),
// every front child none (outside). The first link is the root.
NodeGraphWriter box_region(const Vec3& low, const Vec3& high);

// The record a start marker's load reads: the number of timeline definitions that follow it as
// the next object chunks of the level data, its point, its orientation as an axis-angle vector,
// and its property chunk.
std::vector<uint8_t> start_marker_record(int32_t definitions, const Vec3& point, const Vec3& axis_angle,
                                         const PropertyChunk& properties = PropertyChunk());

// The record an exit gate's load reads: the definition count, the region's node graph and the
// property chunk (the level data sets the gate's target and the rest through its properties).
std::vector<uint8_t> gate_record(int32_t definitions, const NodeGraphWriter& region,
                                 const PropertyChunk& properties = PropertyChunk());

// The record of a point object with a position and properties (collectible tokens, mount
// markers): the point in its parent's frame, then the property chunk.
std::vector<uint8_t> point_record(const Vec3& point, const PropertyChunk& properties = PropertyChunk());

// The record a camera path object's load reads: its node graph, its points and its property chunk.
std::vector<uint8_t> camera_path_record(const NodeGraphWriter& graph, const std::vector<Vec3>& points,
                                        const PropertyChunk& properties = PropertyChunk());

// A zone tree's record: s16 node count; nodes {normal, d, back, front} where a child is a node
// index or leaf(mask); the zone count and the zones visible from each zone.
struct ZoneTreeWriter {
    struct Node {
        Vec3 normal{};
        float d = 0.0f;
        int32_t back = 0, front = 0;
    };
    static int32_t leaf(uint32_t mask) { return static_cast<int32_t>(mask | 0x80000000u); }
    std::vector<Node> nodes;
    std::vector<uint32_t> visible;
    std::vector<uint8_t> bytes() const;
};

// A flow mesh (class 67, the plane-tree loader's stream): points (in the volume's frame),
// triangles of three point indices, the plane nodes that find the triangle holding a point (a
// child is a node index or triangle(k)), and a flow vector per point.
struct FlowMeshWriter {
    struct Node {
        Vec3 normal{};
        float d = 0.0f;
        int16_t below = 0, above = 0;
    };
    static int16_t triangle(int k) { return static_cast<int16_t>(-k - 1); }
    std::vector<Vec3> points;
    std::vector<std::array<int16_t, 3>> triangles;
    std::vector<Node> nodes;
    std::vector<Vec3> flows;
    PropertyChunk properties;
    std::vector<uint8_t> bytes() const;
};

// The game data's effect descriptors: five callback addresses each, ids 0 and 2..19 in order.
struct EffectDescriptor {
    uint32_t init = 0, kill = 0, update = 0, draw = 0, contact = 0;
};
using EffectDescriptors = std::array<EffectDescriptor, 19>;
// A complete set made of the game's own effect slots: the kinds the code names (2 the splash, 3
// burst particles, 5 contact particles, 11 trail segments, 13 followers, 16 spinners, 17
// HUD-bound rewards, 19 rings) and the other ordinary kinds.
EffectDescriptors standard_effect_descriptors();
// The descriptors as (console address, word) pairs, for console RAM or a cartridge's game data.
std::vector<std::pair<uint32_t, uint32_t>> effect_descriptor_words(const EffectDescriptors& descriptors);
void plant_effect_descriptors(ConsoleRam& ram, const EffectDescriptors& descriptors);
// Registers every function the standard descriptors name in the function table (the test links
// them), so get_function finds them.
void place_effect_functions();

// The game-data constants of effects, level flow, fluids and collectibles, planted with values
// that fit their roles; tests compute expectations from the names below (or read them back).
namespace level_flow_values {
inline constexpr float kPi = 3.14159265f;
// Effects: the default lifetime, the generic thresholds (spin, motion, visibility), the default
// alpha curve {1, 0, -1} (fading to 0 at the end), alpha bounds [0, 1].
inline constexpr float kEffectLifetime = 1.0f, kSpinThreshold = 1e-3f, kMotionThreshold = 1e-4f, kVisibility = 0.01f;
inline constexpr float kAlphaLow = 0.0f, kAlphaHigh = 1.0f;
// The delayed follower's delay; the hit effect's lifetime and growth.
inline constexpr float kFollowerDelay = 0.5f, kHitLifetime = 0.4f, kHitGrowth = 2.0f;
// Contact effect: chance range, speed threshold, burst speed, volume divisor.
inline constexpr float kChanceRange = 1.0f, kContactSpeed = 1.0f, kBurstSpeed = 3.0f, kVolumeDivisor = 10.0f;
// Trails: squared speed below which a leader drops its trail, squared hand-over distance.
inline constexpr float kLeaderSpeed = 0.01f, kHandOver = 1.0f;
// Rewards: the HUD flight's lifetime; spinner: minimum age, thrown lifetime, radius and spin.
inline constexpr float kHudLifetime = 1.0f, kSpinnerAge = 0.2f, kThrownLifetime = 0.8f, kSpinnerRadius = 1.0f,
                       kSpinnerSpin = 6.0f;
// Ring phases: lifetimes and the end of a phase (curve time 1).
inline constexpr float kGrowLifetime = 0.5f, kHoldLifetime = 1.0f, kFadeLifetime = 0.5f;
// Placement: the probe starts 1 above the point and reaches 4 below that; fractions below 1 snap.
inline constexpr float kProbeLift = -1.0f, kProbeDepth = 4.0f, kSnapBelow = 1.0;
inline constexpr float kProbeBox[3] = {2.0f, 2.0f, 4.0f};
// Gates: the default transition length.
inline constexpr float kTransition = 0.5f;
// Trigger boxes: the margin that keeps a text open.
inline constexpr float kTextMargin = 0.5f;
// Fluids: the least fluid factor noticed, the splash's vertical speed (below it), full strength
// speed, strength cap, size factor and small size; the target's default time.
inline constexpr float kLeastFactor = 0.1f, kSplashSpeed = -1.0f, kFullStrength = 10.0f, kStrengthCap = 1.0f,
                       kSizeFactor = 0.5f, kSmallSize = 1.0f, kTargetTime = 2.0f;
// Flow: interpolation constant, closeness without an anchor (mesh case) and without a mesh, the
// anchors' default radius.
inline constexpr float kInterpolation = 1.0f, kMeshCloseness = 2.0f, kPlainCloseness = 3.0f, kAnchorRadius = 4.0f;
// Collectibles: proximity limits (squared): outer, player, actor.
inline constexpr float kOuter = 25.0f, kPlayerNear = 4.0f, kActorNear = 9.0f;
inline constexpr float kGoalRadius = 3.0f;
} // namespace level_flow_values

// Plants every constant above (and the shared axes and bounds the code reads) in console RAM.
void plant_level_flow(ConsoleRam& ram);
// The same as (console address, word) pairs, for a cartridge's game data.
std::vector<std::pair<uint32_t, uint32_t>> level_flow_words();

} // namespace quorix_test
