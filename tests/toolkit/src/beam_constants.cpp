// The grab beam's constants of the game's data for fixtures (declared in grab_beam.h): plain
// values, so that writers of the whole game's data set can take them too.
#include <cmath>

#include "mivora/rdram.h"
#include "quorix_game/engine.h"
#include "quorix_game/grab_beam.h"
#include "quorix_game/graphics.h"
#include "quorix_game/object.h"
#include "quorix_test/grab_beam.h"

namespace quorix_test::beam {

using namespace quorix::game;
namespace d = beam_data;

namespace {

// Writes the grab beam's constants into console RAM as plain values, so fixtures and the whole
// game's data set can plant the same ones. sphere_template builds the beam's unit sphere template
// in code, and set_vec stores a vector as three f32 words, 12 bytes each. plant writes, each at
// its address in beam_data: every scalar constant, one double, the position and velocity triples,
// the colours, the cone's template and triangles, one wave record, the sphere, the side axis,
// three engine unit scales and the segment 1 base.
constexpr uint32_t kSegment1Base = 0x80480000;

// Writes x, y, z at at, at + 4 and at + 8, which is why every vector table below steps 12 bytes
// per entry.
void set_vec(ConsoleRam& ram, uint32_t at, const Vec& v) {
    for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
}

} // namespace

// Returns the twelve vertices of an icosahedron on the unit sphere: each vertex is a cyclic
// permutation of (0, ±a, ±b). With t the golden ratio (about 1.618), s = 1/sqrt(1 + t²) is about
// 0.5257, so a ≈ 0.5257 and b ≈ 0.8507. Then a² + b² = s²(1 + t²) = 1, so each vertex has length
// 1.
std::vector<Vec> sphere_template() {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    const float s = 1.0f / std::sqrt(1.0f + t * t);
    const float a = s, b = t * s;
    return {{-a, b, 0}, {a, b, 0}, {-a, -b, 0}, {a, -b, 0}, {0, -a, b}, {0, a, b},
            {0, -a, -b}, {0, a, -b}, {b, 0, -a}, {b, 0, a}, {-b, 0, -a}, {-b, 0, a}};
}

void plant(ConsoleRam& ram) {
    const std::pair<uint32_t, float> values[] = {
        {d::kInitialStripWidth, kStripWidth}, {d::kInitialConeLength, kConeLength}, {d::kInitialConeFarRadius, kConeFarRadius},
        {d::kCarryMassFactor, kCarryMassFactor}, {d::kCarryMassCap, kCarryMassCap}, {d::kThrowSpin, kThrowSpin},
        {d::kFastThrowSpeed, kFastThrowSpeed}, {d::kWrapLowest, kWrapLowest}, {d::kWrapTolerance, kWrapTolerance},
        {d::kWrapFan, kWrapFan}, {d::kWrapLowestHeight, kWrapLowestHeight}, {d::kMidpointFactor, kMidpointFactor},
        {d::kSphereScale, kSphereScale}, {d::kBulgeThreshold, kBulgeThreshold}, {d::kBulgeBase, kBulgeBase},
        {d::kEdgeLengthLimit, kEdgeLengthLimit}, {d::kNormalScale, kNormalScale}, {d::kProbeStart, kProbeStart},
        {d::kProbeOne, kProbeOne}, {d::kProbeNormalFactor, kProbeNormalFactor}, {d::kGroundUpper, kGroundUpper},
        {d::kGroundLower, kGroundLower}, {d::kGroundClearance, kGroundClearance}, {d::kArcBoxTime, kArcBoxTime},
        {d::kArcFirstTime, kArcFirstTime}, {d::kArcHalfFactor, kArcHalfFactor}, {d::kArcTimeStep, kArcTimeStep},
        {d::kTetherScale, kTetherScale}, {d::kHeldThreshold, kHeldThreshold}, {d::kOwnerThreshold, kOwnerThreshold},
        {d::kBoundingFactor, kBoundingFactor}, {d::kArcEndWidth, kArcEndWidth}, {d::kArcOnlyEndWidth, kArcOnlyEndWidth},
        {d::kFadeScale, kFadeScale}, {d::kMarkerDegenerate, kMarkerDegenerate}, {d::kMarkerLift, kMarkerLift},
        {d::kMarkerScale, kMarkerScale}, {d::kAmbientRed, kAmbientFactor}, {d::kAmbientGreen, kAmbientFactor},
        {d::kAmbientBlue, kAmbientFactor}, {d::kDirectionalRed, kDirectionalFactor}, {d::kDirectionalGreen, kDirectionalFactor},
        {d::kDirectionalBlue, kDirectionalFactor}, {d::kLightDirectionScale, kLightDirectionScale}, {d::kUnfoldTime, kUnfoldTime},
        {d::kStillProgress, kStillProgress}, {d::kFullProgress, kFullProgress}, {d::kVertexScale, kVertexScale},
        {d::kWobbleBase, kWobbleBase}, {d::kWobbleAmplitude, kWobbleAmplitude}, {d::kWobbleTimeX, kWobbleTimeX},
        {d::kWobbleTimeY, kWobbleTimeY}, {d::kWobbleTimeZ, kWobbleTimeZ}, {d::kWobblePhaseY, kWobblePhaseY},
        {d::kWobblePhaseZ, kWobblePhaseZ}, {d::kStripDivisor, kStripDivisor}, {d::kStripWaveU, kStripWaveU},
        {d::kStripTimeU, kStripTimeU}, {d::kStripAmplitudeA, kStripAmplitudeA}, {d::kStripAmplitudeB, kStripAmplitudeB},
        {d::kStripTimeW, kStripTimeW}, {d::kStripWaveW, kStripWaveW}, {d::kConeRadiusFactor, kConeRadiusFactor},
        {d::kConeWaveFactor, kConeWaveFactor}, {d::kWaveFactor, kWaveFactor},
    };
    // Each pair becomes one f32 at its address. The three ambient channels share one factor, and
    // so do the three directional channels.
    for (const auto& [at, value] : values) ram.set_f32(at, value);
    // The apex factor alone is stored as an 8-byte double, not an f32.
    mivora::write_f64(ram, d::kArcApexFactor, kArcApexFactor);
    const std::pair<uint32_t, Vec> triples[] = {{d::kSwingPosition, kSwingPosition}, {d::kSwingVelocity, kSwingVelocity},
                                               {d::kCarryPosition, kCarryPosition}, {d::kCarryVelocity, kCarryVelocity},
                                               {d::kCarryOrientation, kCarryOrientation},
                                               {d::kCarryAngularVelocity, kCarryAngularVelocity}};
    for (const auto& [at, value] : triples) set_vec(ram, at, value);
    ram.set_word(d::kArcStartColour, kArcStartColour);
    ram.set_word(d::kArcEndColour, kArcEndColour);
    // The cone template's entries are 12-byte vectors, laid out back to back.
    for (uint32_t j = 0; j < kConeTemplate.size(); j++) set_vec(ram, d::kConeTemplate + 12 * j, kConeTemplate[j]);
    // Each triangle is three vertex indices stored as 32-bit words, so 12 bytes per triangle.
    for (uint32_t t = 0; t < kConeTriangles.size(); t++) {
        for (uint32_t k = 0; k < 3; k++) ram.set_word(d::kConeTriangles + 12 * t + 4 * k, static_cast<uint32_t>(kConeTriangles[t][k]));
    }
    // The cone's one wave record is written field by field at its BeamWave offsets, with direction
    // +x, spatial and time factors 1, and amplitude 0.
    set_vec(ram, d::kConeWave + BeamWave::kDirection, {1.0f, 0.0f, 0.0f});
    ram.set_f32(d::kConeWave + BeamWave::kSpatial, 1.0f);
    ram.set_f32(d::kConeWave + BeamWave::kTimeFactor, 1.0f);
    ram.set_f32(d::kConeWave + BeamWave::kAmplitude, 0.0f);
    // The sphere is computed at run time, not kept as a constant table, and laid out at 12 bytes
    // per vertex like the cone template.
    const std::vector<Vec> sphere = sphere_template();
    for (uint32_t i = 0; i < sphere.size(); i++) set_vec(ram, d::kSphereTemplate + 12 * i, sphere[i]);
    // The side axis (the up axis is the math library's).
    set_vec(ram, d::kSideAxis, {1.0f, 0.0f, 0.0f});
    // The engine's translation matrix and vertex scales.
    for (uint32_t unit : {0x8001B430u, 0x8001B434u, 0x8001B438u}) ram.set_f32(unit, 1.0f);
    // The unqualified kSegment1Base is this file's value, 0x80480000. The qualified
    // graphics::kSegment1Base is the address the value is written to.
    ram.set_word(graphics::kSegment1Base, kSegment1Base);
}

} // namespace quorix_test::beam
