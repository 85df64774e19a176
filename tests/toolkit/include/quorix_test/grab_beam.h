// Fixtures for the grab beam and its owners: the beam's game data planted with values that fit
// their roles, physics bodies placed in a world fixture, attachment points, and the beam created
// by the game's own routine. The player, the object types that own a beam and the whole-game
// cartridge use them alike.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quorix_test/console_ram.h"
#include "quorix_test/game_objects.h"

namespace quorix_test::beam {

using Vec = std::array<float, 3>;

// Planted values the tests name.
// Sizes: the strip width (and the cone's near radius), the cone's length and far radius.
inline constexpr float kStripWidth = 0.2f, kConeLength = 2.0f, kConeFarRadius = 0.5f;
// A carried body weighs half its mass, at most three quarters of its owner's; a throw spins at
// twice the launch speed and counts as fast above 10.
inline constexpr float kCarryMassFactor = 0.5f, kCarryMassCap = 0.75f, kThrowSpin = 2.0f, kFastThrowSpeed = 10.0f;
// Gift wrapping: from -1e9, ties within 1e-4, fan apexes at least 1e-3 outside an edge, any
// height.
inline constexpr float kWrapLowest = -1e9f, kWrapTolerance = 1e-4f, kWrapFan = 1e-3f, kWrapLowestHeight = -1e9f;
// Midpoints are true midpoints; edges up to 10 stay whole; normals as s8 of 120; no bulge until
// a test asks for one (threshold 1e9), then base 0.
inline constexpr float kMidpointFactor = 1.0f, kEdgeLengthLimit = 10.0f, kNormalScale = 120.0f, kBulgeThreshold = 1e9f,
                       kBulgeBase = 0.0f, kSphereScale = 1.0f;
// Probes: from 1e9, sphere normals (P - centre) / r; the ground probe from 1 above to 2 below,
// 0.05 clearance; the arc box over 2 s, points from 0.1 s every 0.1 s, x = v t + t^2 / 2 g.
inline constexpr float kProbeStart = 1e9f, kProbeOne = 1.0f, kProbeNormalFactor = -1.0f;
inline constexpr float kGroundUpper = 1.0f, kGroundLower = -2.0f, kGroundClearance = 0.05f;
inline constexpr double kArcApexFactor = 0.5;
inline constexpr float kArcBoxTime = 2.0f, kArcFirstTime = 0.1f, kArcHalfFactor = 0.5f, kArcTimeStep = 0.1f;
// Hold: the tether point one unit from the held body; changes stored from 1e-4.
inline constexpr float kTetherScale = 1.0f, kHeldThreshold = 1e-4f, kOwnerThreshold = 1e-4f;
inline constexpr Vec kSwingPosition{0.0f, 10.0f, 0.0f}, kSwingVelocity{0.0f, 5.0f, 0.0f}, kCarryPosition{0.0f, 20.0f, 0.0f},
                     kCarryVelocity{0.0f, 5.0f, 0.0f}, kCarryOrientation{0.0f, 10.0f, 0.0f}, kCarryAngularVelocity{0.0f, 2.0f, 0.0f};
// Drawing: the bounding sphere halfway; arc end widths; fades times 255; the marker as placed;
// light factors 0.5 (ambient) and 1 (directional), directions times 100; the hull unfolds over
// 0.5 s to progress 1 (the still progress), vertices in sixteenths; a wobble of 0.05 about 1.
inline constexpr float kBoundingFactor = 0.5f, kArcEndWidth = 0.1f, kArcOnlyEndWidth = 0.05f, kFadeScale = 255.0f;
inline constexpr float kMarkerDegenerate = 1e-3f, kMarkerLift = 1.0f, kMarkerScale = 1.0f;
inline constexpr float kAmbientFactor = 0.5f, kDirectionalFactor = 1.0f, kLightDirectionScale = 100.0f;
inline constexpr float kUnfoldTime = 0.5f, kStillProgress = 1.0f, kFullProgress = 1.0f, kVertexScale = 16.0f;
inline constexpr float kWobbleBase = 1.0f, kWobbleAmplitude = 0.05f, kWobbleTimeX = 3.0f, kWobbleTimeY = 4.0f, kWobbleTimeZ = 5.0f,
                       kWobblePhaseY = 0.5f, kWobblePhaseZ = 1.0f;
inline constexpr float kStripDivisor = 9.0f, kStripWaveU = 2.0f, kStripTimeU = 3.0f, kStripAmplitudeA = 0.5f, kStripAmplitudeB = 1.0f,
                       kStripTimeW = 4.0f, kStripWaveW = 5.0f, kConeRadiusFactor = 1.0f, kConeWaveFactor = 1.0f, kWaveFactor = 1.0f;
inline constexpr uint32_t kArcStartColour = 0xFFFFFFC0, kArcEndColour = 0xFFFFFF40;
// The cone: three points of the near ring (x = 0) and three of the far ring (x = 1), six side
// triangles; its wave still (amplitude 0).
inline constexpr std::array<Vec, 6> kConeTemplate{{{0.0f, 1.0f, 0.0f}, {0.0f, -0.5f, 0.866025f}, {0.0f, -0.5f, -0.866025f},
                                                   {1.0f, 1.0f, 0.0f}, {1.0f, -0.5f, 0.866025f}, {1.0f, -0.5f, -0.866025f}}};
inline constexpr std::array<std::array<int32_t, 3>, 6> kConeTriangles{{{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {2, 0, 3}, {2, 3, 5}}};
// The sphere template: the 12 corners of a unit icosahedron.
std::vector<Vec> sphere_template();

// Plants every constant, table and colour word of the beam's game data above, the engine's
// translation and vertex scales (1.0) and the segment table's entry 1.
void plant(ConsoleRam& ram);

// A physics body of `body_class` placed in the fixture's world (not yet attached): identity
// rotations, the position in every position field, mass and inertia, free motion.
uint32_t new_body(WorldFixture& fixture, uint32_t body_class, const Vec& position, float mass, const Vec& inertia,
                  uint32_t parent = 0);
// Gives a body a sphere shape of radius r (no collision mesh).
void make_sphere(ConsoleRam& ram, uint32_t body, float radius);

// An attachment point record at `at`: the object it hangs on and a point in that object's frame.
void write_attachment(ConsoleRam& ram, uint32_t at, uint32_t parent, const Vec& point);

// Creates a beam at `beam` with the game's routine: the marker model, the two owner parameters
// and the attachment points (their array placed at `points_at`).
void create(ConsoleRam& ram, uint32_t beam, uint32_t owner, uint32_t marker, float parameter1, float parameter2,
            const std::vector<uint32_t>& points, uint32_t points_at);

} // namespace quorix_test::beam
