// The behaviours' own slots one at a time: the free camera's frame in each mode, the first-person
// entry and placement, the look-at and animated cameras, the orbit camera's activation and the
// region camera's activation, on a camera record, a player and region records in console RAM.
// Game-data constants get distinct values so that a wrong address shows. The placement,
// re-aiming, camera update, track sampling, settings and world-to-view calls are recorders.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "mivora/rdram.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/path.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::PlaneTree;
using namespace quorix::game;
namespace CR = quorix::game::CameraRegion;
namespace RB = quorix::game::RegionBehaviour;
namespace FP = quorix::game::FirstPersonPlayer;
namespace FC = quorix::game::FreeCameraState;
namespace AC = quorix::game::AnimatedCameraState;
namespace O = quorix::game::OrbitCameraState;
namespace pd = quorix::game::path_data;

namespace {

// The camera record sits at its fixed game address; the free, region and orbit behaviour states
// below are offsets inside it, so a slot given one of them reaches the record through the camera
// pointer that SetUp stores in each behaviour.
constexpr uint32_t kCamera = CameraRecord::kAddress;
constexpr uint32_t kFree = kCamera + CameraBehaviour::kFree, kRegionBehaviour = kCamera + CameraBehaviour::kRegion,
                   kOrbit = kCamera + CameraBehaviour::kOrbit;
// Each record the slots follow pointers to gets its own address, so a slot that reads the wrong
// pointer lands on a different record and the expected vectors do not match.
constexpr uint32_t kPlayer = 0x80210000, kHead = 0x80211000, kPad = 0x80212000, kRide = 0x80213000,
                   kRideLink = 0x80213800, kTarget = 0x80214000, kLooked = 0x80215000, kLimits = 0x80216000;
constexpr uint32_t kAnimated = 0x80217000, kTrackRecord = 0x80217100, kPositionTrack = 0x80217200,
                   kLookTrack = 0x80217300;
constexpr uint32_t kRegion = 0x80220000, kPoints = 0x80221000, kLengths = 0x80221100, kNodes = 0x80222000,
                   kPlanes = 0x80223000, kWorld = 0x80224000, kBodies = 0x80224100;
constexpr uint32_t kDelegateClass = 0x80225000, kPlaced = 0x807C0000;
// The mode table read while Z is held: the free camera looks its current mode up here, so the
// tests fill four entries and the entry at the current mode gives the new one.
constexpr uint32_t kModeWhileZ = 0x8009FDC0;
// Bits of the controller's held and pressed halfwords; the tests OR them together to hold several
// buttons at once.
constexpr uint16_t kUp = 0x0008, kDown = 0x0004, kLeft = 0x0002, kRight = 0x0001, kZ = 0x2000;
// Passed to the frame slots as float bits in a3; each expected motion is this times a speed, so
// with speed 1 the eye moves 0.1.
constexpr float kDt = 0.1f;

// A plain three-float vector used both for expected values and for what the recorders read back
// from RAM.
struct V {
    float x, y, z;
};
// A null address gives NaN in every component instead of reading RAM at address 0; any expect_near
// against a NaN fails, so a missing pointer shows up as a failure rather than as zeros.
V load(const uint8_t* rdram, uint32_t at) {
    return at == 0 ? V{NAN, NAN, NAN} : V{mivora::read_f32(rdram, at), mivora::read_f32(rdram, at + 4), mivora::read_f32(rdram, at + 8)};
}

// Recorded calls.
struct Placement {
    // Whether the position and matrix pointers were non-null; turning in place passes no position
    // and moving passes no orientation.
    bool has_position, has_orientation;
    V position, rows[3];
};
// Each recorder keeps every call of its frame, so a test can assert both how many calls happened
// and what they carried; SetUp clears them all because they are globals that outlive a fixture.
std::vector<Placement> g_placements;          // func_8003B544
std::vector<std::pair<V, V>> g_look_placements;  // func_8003B674: eye, look
std::vector<V> g_reaims;                      // func_8003B89C: the point
struct UpdateCall {
    uint32_t mode;
    V position, look;
    uint32_t target;
    float args[6];
};
std::vector<UpdateCall> g_updates;            // func_8003BA40
// The time is kept as raw bits because it arrives in an integer register; tests bit_cast it back
// to float.
std::vector<std::pair<uint32_t, uint32_t>> g_samples;  // func_800221F0: track, time bits
int g_view_calls = 0;                         // func_8003B068
// Set by a test before a frame; g_view.z is the depth that orbit activation compares against the
// near distance.
V g_view{0, 0, 0};                            // its answer
uint32_t g_settings_flags = 0;                // func_80039A40: the settings it fills
V g_settings_target{0, 0, 0}, g_settings_led{0, 0, 0};
float g_rotation[9] = {};                     // func_8002243C: the rotation it answers
// The a0 and a1 pairs the delegated region activation was called with.
std::vector<std::pair<uint32_t, uint32_t>> g_delegate_calls;

} // namespace

extern "C" {
// Reads the position pointer from a1 and the 3x3 matrix pointer from a2, one row every 12 bytes.
void func_8003B544(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t position = static_cast<uint32_t>(ctx->r5), m = static_cast<uint32_t>(ctx->r6);
    // Without the m == 0 guard a null matrix would read rows from addresses 12 and 24; the guard
    // turns each row into NaN through load.
    g_placements.push_back({position != 0, m != 0, load(rdram, position),
                            {load(rdram, m), load(rdram, m == 0 ? 0 : m + 12), load(rdram, m == 0 ? 0 : m + 24)}});
}
// Records the eye from a1 and the look point from a2, read at call time, since the slots may pass
// scratch addresses they reuse.
void func_8003B674(uint8_t* rdram, mivora_context* ctx) {
    g_look_placements.emplace_back(load(rdram, static_cast<uint32_t>(ctx->r5)), load(rdram, static_cast<uint32_t>(ctx->r6)));
}
void func_8003B89C(uint8_t* rdram, mivora_context* ctx) { g_reaims.push_back(load(rdram, static_cast<uint32_t>(ctx->r5))); }
// Records an update call with more than four arguments: mode in a1, position and look pointers in
// a2 and a3, then the target word at the callee's sp + 16 and six floats at sp + 20 to sp + 40,
// where the fifth and later arguments sit in the stack convention.
void func_8003BA40(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    UpdateCall c{static_cast<uint32_t>(ctx->r5), load(rdram, static_cast<uint32_t>(ctx->r6)), load(rdram, static_cast<uint32_t>(ctx->r7)),
                 mivora::read_u32(rdram, sp + 16), {}};
    for (uint32_t i = 0; i < 6; i++) c.args[i] = mivora::read_f32(rdram, sp + 20 + 4 * i);
    g_updates.push_back(c);
}
// A track's point at time t: the track's first vector plus t along x.
void func_800221F0(uint8_t* rdram, mivora_context* ctx) {
    // Track in a0, time as float bits in a1, result pointer in a2.
    const uint32_t track = static_cast<uint32_t>(ctx->r4), time = static_cast<uint32_t>(ctx->r5), out = static_cast<uint32_t>(ctx->r6);
    g_samples.emplace_back(track, time);
    const V p = load(rdram, track);
    // With the position track at (10, 0, 5) and time 2 this writes (12, 0, 5), the point the
    // animated tests expect; the look track (20, 7, 1) gives (22, 7, 1).
    mivora::write_f32(rdram, out, p.x + std::bit_cast<float>(time));
    mivora::write_f32(rdram, out + 4, p.y);
    mivora::write_f32(rdram, out + 8, p.z);
}
// Writes the nine floats of g_rotation, row-major, to the pointer in a2, so a test picks the
// rotation keys the animated camera sees.
void func_8002243C(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t i = 0; i < 9; i++) mivora::write_f32(rdram, static_cast<uint32_t>(ctx->r6) + 4 * i, g_rotation[i]);
}
// Counts calls so the orbit test can see that a cut skips this query, and answers g_view through
// the pointer in a2.
void func_8003B068(uint8_t* rdram, mivora_context* ctx) {
    g_view_calls++;
    const uint32_t out = static_cast<uint32_t>(ctx->r6);
    mivora::write_f32(rdram, out, g_view.x);
    mivora::write_f32(rdram, out + 4, g_view.y);
    mivora::write_f32(rdram, out + 8, g_view.z);
}
// Fills the orbit settings record whose pointer arrives in a3.
void func_80039A40(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t out = static_cast<uint32_t>(ctx->r7);
    // Zeroing the whole record first keeps one case's settings from persisting into the next; only
    // flags, target and led target are then set.
    for (uint32_t i = 0; i < OrbitSettings::kSize; i += 4) mivora::write_u32(rdram, out + i, 0);
    mivora::write_u32(rdram, out + OrbitSettings::kFlags, g_settings_flags);
    const float t[3] = {g_settings_target.x, g_settings_target.y, g_settings_target.z};
    const float l[3] = {g_settings_led.x, g_settings_led.y, g_settings_led.z};
    for (uint32_t i = 0; i < 3; i++) {
        mivora::write_f32(rdram, out + OrbitSettings::kTarget + 4 * i, t[i]);
        mivora::write_f32(rdram, out + OrbitSettings::kLedTarget + 4 * i, l[i]);
    }
}
void play_sound(uint8_t*, mivora_context*) {}
// Answers the player object address in v0, sign-extended as a 32-bit pointer in a 64-bit register.
void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix_test::sign_extend(kPlayer); }
void clear_buttons_pressed(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t pad = static_cast<uint32_t>(ctx->r4);
    // Clears the bits named in a1 from the pressed halfword; the viewer test checks that C-left
    // and C-right are used up this way only while Z is held.
    mivora::write_u16(rdram, pad + ControllerState::kPressed,
                      static_cast<uint16_t>(mivora::read_u16(rdram, pad + ControllerState::kPressed) & ~ctx->r5));
}
void quorix_mod_camera_volume_update(uint8_t*, mivora_context*) {}
}

namespace {

// Registered through place_function as slot 0 of the delegate class; it records the object and the
// region.
void delegate_activation(uint8_t*, mivora_context* ctx) {
    g_delegate_calls.emplace_back(static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5));
}

// gtest builds a new fixture, and with it a fresh ConsoleRam, for each test; only the global
// recorders need clearing in SetUp.
class Slots : public ::testing::Test {
protected:
    void SetUp() override {
        // Plants the game's math and matrix data that the slots under test read from RAM.
        quorix_test::game_data::plant_math(ram);
        quorix_test::game_data::plant_matrix(ram);
        g_placements.clear();
        g_look_placements.clear();
        g_reaims.clear();
        g_updates.clear();
        g_samples.clear();
        g_delegate_calls.clear();
        g_view_calls = 0;
        g_settings_flags = 0;
        for (uint32_t b : {CameraBehaviour::kFree, CameraBehaviour::kFirstPerson, CameraBehaviour::kRegion, CameraBehaviour::kOrbit}) {
            // Each behaviour's camera pointer leads back to the one record.
            ram.set_word(kCamera + b + CameraBehaviour::kCamera, kCamera);
        }
        // The camera at (0, 0, 0) looking along +x, left +y, up +z; the request's target.
        put(kCamera + CameraRecord::kForward, {1, 0, 0});
        put(kCamera + CameraRecord::kLeft, {0, 1, 0});
        put(kCamera + CameraRecord::kUp, {0, 0, 1});
        // The near distance 2 enters the first-person eye (eye = 1.5 head - 2 d) and the orbit
        // push (near - depth).
        ram.set_f32(kCamera + CameraRecord::kNear, 2.0f);
        // The first request's key is the target object, which the request look-at slot and the
        // region activation reach through it.
        ram.set_word(kCamera + CameraRecord::kRequests + CameraRequest::kKey, kTarget);
        ram.set_word(menu_words::kPlayerObject, kPlayer);
        ram.set_word(kPlayer + FP::kHead, kHead);
        // The fallback direction used when the head sits at the eye: the eye then becomes 1.5 x 0
        // - 2 x (0, 0, 1) = (0, 0, -2).
        put(camera_data::kBillboardFallback, {0, 0, 1});
        put(kReferenceAxisB, {0, 1, 0});
    }
    // Writes three consecutive floats, the layout every vector field here uses.
    void put(uint32_t at, V v) {
        ram.set_f32(at, v.x);
        ram.set_f32(at + 4, v.y);
        ram.set_f32(at + 8, v.z);
    }
    V get(uint32_t at) const { return load(ram, at); }
    // Sets the pad's held and pressed halfwords, then runs the free camera's frame slot with a0
    // the free state, a2 the pad and a3 dt.
    void free_frame(uint16_t held, uint16_t pressed = 0) {
        ram.set_half(kPad + ControllerState::kHeld, held);
        ram.set_half(kPad + ControllerState::kPressed, pressed);
        // Placements go only to the recorder, and nothing writes the camera record back, so every
        // call to free_frame in a test starts from the same eye and forward.
        Call(ram).args({kFree, 0, kPad, std::bit_cast<uint32_t>(kDt)}).run(func_80035870);
    }
    // Yaw and pitch of a direction as the game reads them.
    std::pair<float, float> angles(V d) {
        // Uses the game's own direction-to-angles routine on a scratch vector, with the yaw and
        // pitch written to scratch + 0x10 and + 0x14, so the expected angles use the game's
        // conventions.
        put(0x80230000, d);
        Call(ram).args({0x80230000, 0x80230010, 0x80230014}).run(func_80057B38);
        return {ram.f32(0x80230010), ram.f32(0x80230014)};
    }

    ConsoleRam ram;
};

// Compares per component with an absolute tolerance; the label names which vector failed.
void expect_near(V expected, V actual, const char* what, float tolerance = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

// ---- free camera ----

// Each speed constant of the moving modes gets its own value.
constexpr uint32_t kSpeedAddresses[] = {0x8001A9E0, 0x8001A9E4, 0x8001A9E8, 0x8001A9EC, 0x8001A9F0, 0x8001A9F4, 0x8001A9F8};
// Gives each table address 1 + its index, so 0x8001A9E0 yields 1 and 0x8001A9F8 yields 7; any
// other address yields 0, which would make a case expect no motion.
float speed(uint32_t address) {
    for (uint32_t i = 0; i < std::size(kSpeedAddresses); i++) {
        if (kSpeedAddresses[i] == address) return 1.0f + static_cast<float>(i);
    }
    return 0.0f;
}

// One frame of the free camera: its mode, the held buttons, and the expected motion as speeds
// along forward, left and up.
struct MotionCase {
    const char* name;
    int32_t mode;
    uint16_t held;
    V motion;  // per unit of dt
};
const MotionCase kMotionCases[] = {
    {"mode 0 C-up moves forward", 0, kUp, {speed(0x8001A9E0), 0, 0}},
    {"mode 0 C-down moves back", 0, kDown, {speed(0x8001A9E4), 0, 0}},
    {"mode 0 C-up wins over C-down", 0, kUp | kDown, {speed(0x8001A9E0), 0, 0}},
    {"mode 0 C-left moves sideways", 0, kLeft, {0, speed(0x8001A9E8), 0}},
    {"mode 0 C-right moves sideways", 0, kRight, {0, speed(0x8001A9F8), 0}},
    {"mode 0 C-left wins over C-right", 0, kLeft | kRight, {0, speed(0x8001A9E8), 0}},
    {"mode 0 forward and sideways together", 0, kUp | kRight, {speed(0x8001A9E0), speed(0x8001A9F8), 0}},
    {"mode 2 C-up rises", 2, kUp, {0, 0, speed(0x8001A9EC)}},
    {"mode 2 C-down sinks", 2, kDown, {0, 0, speed(0x8001A9F0)}},
    {"mode 2 C-left moves sideways", 2, kLeft, {0, speed(0x8001A9F4), 0}},
    {"mode 2 C-right moves sideways", 2, kRight, {0, speed(0x8001A9F8), 0}},
    // Z looks the mode up in the table: mode 1 (turning) reads entry 1, which says mode 2.
    {"Z held switches mode 1 to the table's mode 2", 1, static_cast<uint16_t>(kZ | kUp), {0, 0, speed(0x8001A9EC)}},
};

// Each case reinitialises everything the frame reads, since the loop shares one RAM.
TEST_F(Slots, TheFreeCameraMovesInItsOwnFrameByTheHeldCButtons) {
    for (const MotionCase& c : kMotionCases) {
        SCOPED_TRACE(c.name);
        g_placements.clear();
        for (uint32_t a : kSpeedAddresses) ram.set_f32(a, speed(a));
        // The least motion 0.01 lies below dt x speed (at least 0.1), so every case moves.
        ram.set_f32(0x8001AA44, 0.01f);
        ram.set_words(kModeWhileZ, {0, 2, 2, 3});
        // Turned a quarter to the left: forward +y, left -x, up +z.
        put(kCamera + CameraRecord::kEye, {10, 20, 30});
        put(kCamera + CameraRecord::kForward, {0, 1, 0});
        put(kCamera + CameraRecord::kLeft, {-1, 0, 0});
        ram.set_word(kFree + FC::kMode, static_cast<uint32_t>(c.mode));
        free_frame(c.held);
        // One placement per frame: moving keeps the orientation, so the matrix pointer is null.
        ASSERT_EQ(1u, g_placements.size());
        EXPECT_FALSE(g_placements[0].has_orientation) << "the orientation stays";
        const V m{kDt * c.motion.x, kDt * c.motion.y, kDt * c.motion.z};
        // Forward is +y and left is -x, so motion (mx, my, mz) lands at world (-my, mx, mz); mode
        // 0 C-up moves 0.1 forward and the eye goes from (10, 20, 30) to (10, 20.1, 30).
        expect_near({10 - m.y, 20 + m.x, 30 + m.z}, g_placements[0].position, "eye moved in the camera's frame");
    }
}

// With speed 1 the step is dt x 1 = 0.1; the camera moves when the step is not below the least
// motion: 0.101 stays, 0.1 and 0.099 move.
TEST_F(Slots, TheFreeCameraStaysBelowTheLeastMotion) {
    ram.set_f32(0x8001A9E0, 1.0f);
    const struct {
        float least;
        bool moves;
    } cases[] = {{kDt * 1.0f + 0.001f, false}, {kDt * 1.0f, true}, {kDt * 1.0f - 0.001f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.least);
        g_placements.clear();
        ram.set_f32(0x8001AA44, c.least);
        free_frame(kUp);
        EXPECT_EQ(c.moves ? 1u : 0u, g_placements.size());
    }
    g_placements.clear();
    free_frame(0);
    // With no button held the step is zero, below any positive least motion.
    EXPECT_TRUE(g_placements.empty()) << "no button, no placement";
}

struct TurnCase {
    const char* name;
    uint16_t held;
    double high_limit, low_limit;  // f64 at 0x8001AA00 and 0x8001AA10
    float yaw, pitch;              // expected
};

// The replacement pitches: 0.7 for C-down past the first limit, -0.6 for C-up past the second.
TEST_F(Slots, TheFreeCameraTurnsInMode1AndReplacesAPitchPastItsLimits) {
    ram.set_f32(0x8001AA08, 0.7f);
    ram.set_f32(0x8001AA18, -0.6f);
    ram.set_f32(0x8001AA44, 0.01f);
    const TurnCase cases[] = {
        {"C-left turns left", kLeft, 10.0, -10.0, kDt, 0.0f},
        {"C-right turns right", kRight, 10.0, -10.0, -kDt, 0.0f},
        {"C-left and C-right cancel", kLeft | kRight, 10.0, -10.0, 0.0f, 0.0f},
        {"C-down lowers the pitch", kDown, 10.0, -10.0, 0.0f, -kDt},
        {"C-up raises the pitch", kUp, 10.0, -10.0, 0.0f, kDt},
        // C-down replaces the pitch when the result is above the first limit; C-up when it is
        // below the second one (the comparisons are as the game has them).
        {"C-down above the first limit", kDown, -0.2, -10.0, 0.0f, 0.7f},
        {"C-down not above it", kDown, -0.05, -10.0, 0.0f, -kDt},
        {"C-up below the second limit", kUp, 10.0, 0.2, 0.0f, -0.6f},
        {"C-up not below it", kUp, 10.0, 0.05, 0.0f, kDt},
    };
    // The limits are f64 words, written per case before the frame.
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_placements.clear();
        mivora::write_f64(ram, 0x8001AA00, c.high_limit);
        mivora::write_f64(ram, 0x8001AA10, c.low_limit);
        // Forward is reset to +x so each case starts at yaw 0 and pitch 0.
        put(kCamera + CameraRecord::kForward, {1, 0, 0});
        ram.set_word(kFree + FC::kMode, 1);
        free_frame(c.held);
        ASSERT_EQ(1u, g_placements.size());
        EXPECT_FALSE(g_placements[0].has_position) << "turning in place";
        ASSERT_TRUE(g_placements[0].has_orientation);
        // The turn is read back from the first row of the placed orientation through the game's
        // own angle routine.
        const auto [yaw, pitch] = angles(g_placements[0].rows[0]);
        EXPECT_NEAR(c.yaw, yaw, 1e-5f);
        EXPECT_NEAR(c.pitch, pitch, 1e-5f);
    }
}

// A world whose three root bodies stand at x = 10, 20 and 30, with the free camera in viewer mode;
// the mode table maps each mode to itself, so holding Z keeps the viewer.
class FreeViewer : public Slots {
protected:
    void SetUp() override {
        Slots::SetUp();
        ram.set_word(world::kCurrentWorldWord, kWorld);
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCount, 3);
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kArray, kBodies);
        for (uint32_t i = 0; i < 3; i++) {
            // The objects are 0x200 apart and listed in the root bodies array in order.
            objects[i] = 0x80226000 + 0x200 * i;
            ram.set_word(kBodies + 4 * i, objects[i]);
            put(objects[i] + GameObject::kWorldPosition, {10.0f * static_cast<float>(i + 1), 0, 0});
        }
        ram.set_word(kFree + FC::kMode, FC::kViewer);
        ram.set_words(kModeWhileZ, {0, 1, 2, 3});
    }
    uint32_t objects[3] = {};
};

// From 0, C-left wraps to 2; from 2, C-right wraps to 0; from 1 each button steps by one and no
// button keeps 1.
TEST_F(FreeViewer, ZWithCLeftAndCRightPicksTheNeighbouringObjectWrappingAtBothEnds) {
    const struct {
        int32_t from;
        uint16_t pressed;
        int32_t to;
    } cases[] = {{0, kLeft, 2}, {2, kRight, 0}, {1, kLeft, 0}, {1, kRight, 2}, {1, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " pressed " << c.pressed);
        g_look_placements.clear();
        ram.set_word(kFree + FC::kViewedIndex, static_cast<uint32_t>(c.from));
        // The viewed pointer is cleared before each case so the check below sees the slot write
        // it.
        ram.set_word(kFree + FC::kViewed, 0);
        free_frame(kZ, c.pressed);
        EXPECT_EQ(static_cast<uint32_t>(c.to), ram.word(kFree + FC::kViewedIndex));
        EXPECT_EQ(0u, ram.half(kPad + ControllerState::kPressed) & (kLeft | kRight)) << "the buttons are used up";
        EXPECT_EQ(objects[c.to], ram.word(kFree + FC::kViewed));
        // Every case with Z held expects the counter at 30 and one look placement.
        EXPECT_EQ(30u, ram.word(kFree + FC::kSelectionFrames));
        ASSERT_EQ(1u, g_look_placements.size()) << "looks at the new object at once";
        // The look placement aims at the selected object's world position at once.
        expect_near(get(objects[c.to] + GameObject::kWorldPosition), g_look_placements[0].second, "look point");
    }
    // Without Z the same buttons do not change the selection; an unchanged one counts down.
    g_look_placements.clear();
    // Z not held: the selection stays at 1 and the counter goes from 30 to 29.
    free_frame(0, kLeft);
    EXPECT_EQ(1u, ram.word(kFree + FC::kViewedIndex));
    EXPECT_EQ(29u, ram.word(kFree + FC::kSelectionFrames));
    EXPECT_TRUE(g_look_placements.empty());
    EXPECT_EQ(kLeft, ram.half(kPad + ControllerState::kPressed)) << "not used up without Z";
}

TEST_F(FreeViewer, TheViewerTurnsAroundTheObjectAtTheSameDistanceOrMovesWithZ) {
    // 3 and -4 are the along-view steps per unit of dt used with Z held below.
    ram.set_f32(0x8001AA1C, 3.0f);
    ram.set_f32(0x8001AA20, -4.0f);
    ram.set_f32(0x8001AA44, 0.01f);
    // Pitch limits of 10 and -10 are not reached by a 0.1 turn.
    mivora::write_f64(ram, 0x8001AA28, 10.0);
    mivora::write_f64(ram, 0x8001AA38, -10.0);
    ram.set_word(kFree + FC::kViewedIndex, 1);
    ram.set_word(kFree + FC::kViewed, objects[1]);
    // Object 1 stands at (20, 0, 0), so the eye starts 20 away looking straight at it.
    put(kCamera + CameraRecord::kEye, {0, 0, 0});  // 20 from the object, looking along +x
    free_frame(kLeft);
    ASSERT_EQ(1u, g_placements.size());
    const V centre = get(objects[1] + GameObject::kWorldPosition);
    const V eye = g_placements[0].position;
    EXPECT_NEAR(20.0f, std::hypot(eye.x - centre.x, eye.y - centre.y, eye.z - centre.z), 1e-4f);
    EXPECT_NEAR(kDt, angles(g_placements[0].rows[0]).first, 1e-5f) << "turned left by dt";
    // Turning left by 0.1 at radius 20 puts the eye at (20 - 20 cos 0.1, -20 sin 0.1, 0), about
    // (0.1, -2.0, 0).
    expect_near({centre.x - 20 * std::cos(kDt), -20 * std::sin(kDt), 0}, eye, "behind the object along the view", 1e-4f);

    // The pitch limits of the viewer are its own.
    g_placements.clear();
    // The pitch 0.1 from C-up now lies above the limit 0.05, so it is replaced by 0.3.
    mivora::write_f64(ram, 0x8001AA28, 0.05);
    ram.set_f32(0x8001AA30, 0.3f);
    free_frame(kUp);
    ASSERT_EQ(1u, g_placements.size());
    EXPECT_NEAR(0.3f, angles(g_placements[0].rows[0]).second, 1e-5f);
    g_placements.clear();
    // The recorder did not apply the previous pitch, so C-down gives -0.1, below -0.05, replaced
    // by -0.4.
    mivora::write_f64(ram, 0x8001AA38, -0.05);
    ram.set_f32(0x8001AA40, -0.4f);
    free_frame(kDown);
    ASSERT_EQ(1u, g_placements.size());
    EXPECT_NEAR(-0.4f, angles(g_placements[0].rows[0]).second, 1e-5f);

    // With Z held, C-up and C-down move along the view instead.
    for (const auto& [held, along] : {std::pair<uint16_t, float>{kUp, 3.0f}, {kDown, -4.0f}}) {
        g_placements.clear();
        put(kCamera + CameraRecord::kEye, {0, 0, 0});
        put(kCamera + CameraRecord::kForward, {1, 0, 0});
        free_frame(static_cast<uint16_t>(kZ | held));
        ASSERT_EQ(1u, g_placements.size());
        EXPECT_FALSE(g_placements[0].has_orientation);
        expect_near({kDt * along, 0, 0}, g_placements[0].position, "moved along the view");
    }
}

// ---- first person ----

struct EntryCase {
    const char* name;
    bool riding, ride_turns;
    float yaw;
};

// -0.25 is the pitch every entry starts looking with.
TEST_F(Slots, TheFirstPersonEntryStartsFromTheFacingOrTheRidesHeading) {
    ram.set_f32(0x8001AA48, -0.25f);
    put(kHead + PhysicsBody::kPreviousPosition, {4, 5, 6});
    ram.set_f32(kPlayer + FP::kFacing, 1.25f);
    // The ride's first rotation row points along (1, 1): heading a quarter of a half turn.
    ram.set_word(kPlayer + FP::kLookRide, kRideLink);
    ram.set_word(kRideLink + FP::kRideObject, kRide);
    // The ride's first rotation row (1, 1, 0) gives the heading atan2(1, 1) = pi/4, about 0.785.
    ram.set_f32(kRide + GameObject::kWorldRotation, 1.0f);
    ram.set_f32(kRide + GameObject::kWorldRotation + 4, 1.0f);
    const EntryCase cases[] = {
        {"on foot", false, false, 1.25f},
        {"riding a ride that turns the player", true, true, 0.0f},
        {"riding", true, false, 0.78539816f},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_reaims.clear();
        // Looking is cleared and the yaw set to 9 so the entry's writes of both are visible.
        ram.set_word(kPlayer + FP::kLooking, 0);
        ram.set_f32(kPlayer + FP::kLookYaw, 9.0f);
        // A parent of kRide means riding; the ride's turn flag then picks heading 0 over the
        // ride's heading.
        ram.set_word(kPlayer + GameObject::kParent, c.riding ? kRide : 0);
        ram.set_word(kRide + FP::kRideTurns, c.ride_turns ? 1 : 0);
        Call(ram).args({kCamera + CameraBehaviour::kFirstPerson}).run(func_80035E08);
        EXPECT_EQ(1u, ram.word(kPlayer + FP::kLooking));
        EXPECT_NEAR(c.yaw, ram.f32(kPlayer + FP::kLookYaw), 1e-5f);
        EXPECT_EQ(-0.25f, ram.f32(kPlayer + FP::kLookPitch));
        // Each entry re-aims once at the head's previous position, not its world position.
        ASSERT_EQ(1u, g_reaims.size());
        expect_near({4, 5, 6}, g_reaims[0], "turned to the head's previous position");
    }
}

// The head scale 1.5, applied to the head's world position (3, 4, 0), 5 from the eye at the
// origin.
TEST_F(Slots, TheFirstPersonPlacementPutsTheEyeBeforeTheHeadAlongTheView) {
    ram.set_f32(0x8001AAA0, 1.5f);
    put(kHead + GameObject::kWorldPosition, {3, 4, 0});
    put(kCamera + CameraRecord::kEye, {0, 0, 0});
    ram.set_word(kPlayer + FP::kFirstPersonAllowed, 1);
    Call(ram).args({kCamera + CameraBehaviour::kFirstPerson}).run(func_800361C4);
    // The placement uses up the first-person allowed flag.
    EXPECT_EQ(0u, ram.word(kPlayer + FP::kFirstPersonAllowed));
    // d = (0.6, 0.8, 0); eye = 1.5 head - near d.
    expect_near({4.5f - 2 * 0.6f, 6.0f - 2 * 0.8f, 0}, get(kCamera + CameraMotion::kClearEye), "eye");
    expect_near({0.6f, 0.8f, 0}, get(kCamera + CameraMotion::kClearOrientation), "first row along d");
    const V left = get(kCamera + CameraMotion::kClearOrientation + 12), up = get(kCamera + CameraMotion::kClearOrientation + 24);
    // Left and up must be orthogonal to the view direction d = (0.6, 0.8, 0).
    EXPECT_NEAR(0.0f, 0.6f * left.x + 0.8f * left.y + 0.0f * left.z, 1e-5f);
    EXPECT_NEAR(0.0f, 0.6f * up.x + 0.8f * up.y, 1e-5f);

    // The head at the eye: the direction falls back to the fallback vector.
    put(kHead + GameObject::kWorldPosition, {0, 0, 0});
    Call(ram).args({kCamera + CameraBehaviour::kFirstPerson}).run(func_800361C4);
    expect_near({0, 0, -2}, get(kCamera + CameraMotion::kClearEye), "eye with the fallback direction");
}

// ---- look-at and animated cameras ----

TEST_F(Slots, TheLookAtRoutinesTurnToThePreviousPositionOfTheirObject) {
    // Previous and world positions differ, so the check shows that both slots aim at the previous
    // position.
    put(kTarget + PhysicsBody::kPreviousPosition, {1, 2, 3});
    put(kTarget + GameObject::kWorldPosition, {9, 9, 9});
    put(kLooked + PhysicsBody::kPreviousPosition, {4, 5, 6});
    put(kLooked + GameObject::kWorldPosition, {8, 8, 8});
    // Both slots run on the same state: func_80036300 reaches kTarget through the camera's request
    // key, func_800364F8 the state's own object.
    ram.set_word(kAnimated + CameraBehaviour::kCamera, kCamera);
    ram.set_word(kAnimated + LookAtCameraState::kObject, kLooked);
    const struct {
        const char* name;
        mivora_func_t* slot;
        V point;
    } cases[] = {{"the request's target", func_80036300, {1, 2, 3}}, {"the state's object", func_800364F8, {4, 5, 6}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_reaims.clear();
        Call(ram).args({kAnimated}).run(c.slot);
        ASSERT_EQ(1u, g_reaims.size());
        expect_near(c.point, g_reaims[0], "re-aimed at");
    }
}

// A track record at time 2 whose position track starts at (10, 0, 5), plus a look track at (20, 7,
// 1) that tests link in when needed.
class Animated : public Slots {
protected:
    void SetUp() override {
        Slots::SetUp();
        ram.set_word(kAnimated + CameraBehaviour::kCamera, kCamera);
        ram.set_word(kAnimated + AC::kRecord, kTrackRecord);
        ram.set_f32(kTrackRecord + AC::kTime, 2.0f);
        ram.set_word(kTrackRecord + AC::kPositionTrack, kPositionTrack);
        put(kPositionTrack, {10, 0, 5});
        put(kLookTrack, {20, 7, 1});
        ram.set_f32(0x8001AAEC, 0.25f);
        ram.set_f32(0x8001AAF0, 0.5f);
        ram.set_f32(0x8001AAF4, 0.75f);
        ram.set_f32(0x8001AAF8, 1.0f);
    }
    // Runs the animated frame slot with the state in a0 and dt in a3.
    void frame() { Call(ram).args({kAnimated, 0, 0, std::bit_cast<uint32_t>(kDt)}).run(func_800367F4); }
};

TEST_F(Animated, ActivationTakesTheRecordAndTurnsToTheLookTrackWhenThereIsOne) {
    // The record pointer is cleared so activation is seen to store a1 there.
    ram.set_word(kAnimated + AC::kRecord, 0);
    ram.set_word(kTrackRecord + AC::kLookTrack, 0);
    Call(ram).args({kAnimated, kTrackRecord}).run(func_800367A0);
    EXPECT_EQ(kTrackRecord, ram.word(kAnimated + AC::kRecord));
    EXPECT_TRUE(g_reaims.empty()) << "no look track, no turn";
    EXPECT_TRUE(g_samples.empty());

    ram.set_word(kTrackRecord + AC::kLookTrack, kLookTrack);
    Call(ram).args({kAnimated, kTrackRecord}).run(func_800367A0);
    ASSERT_EQ(1u, g_samples.size());
    EXPECT_EQ(kLookTrack, g_samples[0].first);
    // The sample is taken at the record's time 2, so the look point is (20 + 2, 7, 1).
    EXPECT_EQ(2.0f, std::bit_cast<float>(g_samples[0].second)) << "at the record's time";
    ASSERT_EQ(1u, g_reaims.size());
    expect_near({22, 7, 1}, g_reaims[0], "the look track's point");
}

// Eyes 2, 1 and 0.5 from the track point (12, 0, 5): only the one strictly closer than 1 ends the
// approach, so exactly 1 keeps approaching.
TEST_F(Animated, TheApproachEndsOnlyWhenTheEyeIsCloserThanTheReachDistance) {
    ram.set_word(kTrackRecord + AC::kLookTrack, kLookTrack);
    // The track point is (12, 0, 5); the reach distance 1.
    const struct {
        V eye;
        bool still_approaching;
    } cases[] = {{{12, 0, 3}, true}, {{12, 0, 4}, true}, {{12, 0, 4.5f}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eye.z);
        g_updates.clear();
        // The approaching byte is set before each frame; the frame clears it once the eye is close
        // enough.
        ram.set_byte(kTrackRecord + AC::kApproaching, 1);
        put(kCamera + CameraRecord::kEye, c.eye);
        frame();
        ASSERT_EQ(1u, g_updates.size());
        const UpdateCall& u = g_updates[0];
        EXPECT_EQ(5u, u.mode);
        expect_near({12, 0, 5}, u.position, "the track's position");
        expect_near({22, 7, 1}, u.look, "the look track's point");
        EXPECT_EQ(0u, u.target);
        // The first three float arguments are 0.25, 0.5 and 0.75 from RAM, then 0, 0 and dt.
        const float expected[6] = {0.25f, 0.5f, 0.75f, 0.0f, 0.0f, kDt};
        for (int i = 0; i < 6; i++) EXPECT_EQ(expected[i], u.args[i]) << "argument " << i;
        EXPECT_EQ(c.still_approaching ? 1u : 0u, ram.byte(kTrackRecord + AC::kApproaching));
        // While approaching the frame places the camera only through the update, never directly.
        EXPECT_TRUE(g_look_placements.empty() && g_placements.empty());
    }
}

// Not approaching: the camera is put at the track's point (12, 0, 5) looking at the look track's
// point (22, 7, 1), with no update call.
TEST_F(Animated, OnTheTrackTheCameraFollowsItsLookTrackOrItsRotationKeys) {
    ram.set_byte(kTrackRecord + AC::kApproaching, 0);
    ram.set_word(kTrackRecord + AC::kLookTrack, kLookTrack);
    frame();
    ASSERT_EQ(1u, g_look_placements.size());
    expect_near({12, 0, 5}, g_look_placements[0].first, "eye");
    expect_near({22, 7, 1}, g_look_placements[0].second, "look");
    EXPECT_TRUE(g_updates.empty());

    // Without a look track: forward is the keys' second row negated, up their third with z
    // negated.
    ram.set_word(kTrackRecord + AC::kLookTrack, 0);
    // Forward = -(second row) = (1, 0, 0); up = third row with z negated = (0, 1, 0).
    const float keys[9] = {0, 0, 1, -1, 0, 0, 0, 1, 0};  // rows (0,0,1), (-1,0,0), (0,1,0)
    std::copy(std::begin(keys), std::end(keys), g_rotation);
    frame();
    ASSERT_EQ(1u, g_placements.size());
    expect_near({12, 0, 5}, g_placements[0].position, "eye");
    expect_near({1, 0, 0}, g_placements[0].rows[0], "forward");
    expect_near({0, 1, 0}, g_placements[0].rows[2], "up");
    g_placements.clear();
    // Rows (1,0,0), (0,-1,0), (0,0,1) give forward -(0,-1,0) = (0,1,0) and up (0,0,-1).
    const float tilted[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
    std::copy(std::begin(tilted), std::end(tilted), g_rotation);
    frame();
    ASSERT_EQ(1u, g_placements.size());
    expect_near({0, 1, 0}, g_placements[0].rows[0], "forward");
    expect_near({0, 0, -1}, g_placements[0].rows[2], "up with z negated");
}

// ---- orbit activation ----

class OrbitActivation : public Slots {
protected:
    // The old heading is 9 so any rewrite shows; the led target (3, 4, 0) comes from the settings
    // recorder, the push scale is 0.5 and the limits' heading origin 0.75.
    void SetUp() override {
        Slots::SetUp();
        ram.set_word(kOrbit + O::kCamera, kCamera);
        ram.set_f32(kOrbit + O::kHeading, 9.0f);
        ram.set_f32(orbit_data::kActivationPushScale, 0.5f);
        g_settings_led = {3, 4, 0};
        put(kCamera + CameraRecord::kEye, {0, 0, 0});
        ram.set_f32(kLimits + CameraLimits::kHeadingOrigin, 0.75f);
    }
    // Runs orbit activation with the orbit state in a0 and the limits pointer, possibly null, in
    // a1.
    void activate(uint32_t limits) { Call(ram).args({kOrbit, limits}).run(func_8003699C); }
};

// Near is 2 and the push scale 0.5: depth 0.5 pushes by (2 - 0.5) x 0.5 = 0.75; depth 2 exactly
// does not; a pending cut skips the view query and the push.
TEST_F(OrbitActivation, TheCameraTurnsToTheLedTargetAndANearTargetPushesTheEyeBack) {
    const struct {
        const char* name;
        bool cut;
        float depth;
        bool pushed;
    } cases[] = {
        {"nearer than the near distance", false, 0.5f, true},
        {"exactly at the near distance", false, 2.0f, false},
        {"beyond it", false, 5.0f, false},
        {"during a cut", true, 0.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_reaims.clear();
        g_placements.clear();
        g_view_calls = 0;
        ram.set_word(kCamera + CameraRecord::kRequestFlag, c.cut ? 1 : 0);
        g_view = {0.1f, 0.2f, c.depth};
        activate(0);
        // Null limits are stored as 0.
        EXPECT_EQ(0u, ram.word(kOrbit + O::kLimits));
        ASSERT_EQ(1u, g_reaims.size());
        expect_near({3, 4, 0}, g_reaims[0], "turned to the led target");
        EXPECT_EQ(c.cut ? 0 : 1, g_view_calls);
        ASSERT_EQ(c.pushed ? 1u : 0u, g_placements.size());
        if (c.pushed) {
            // Back along the forward row by (near - depth) x scale = 0.75.
            expect_near({-0.75f, 0, 0}, g_placements[0].position, "eye");
            EXPECT_FALSE(g_placements[0].has_orientation);
        }
    }
}

// Depth 10 lies beyond the near distance, so no push disturbs the heading cases.
TEST_F(OrbitActivation, TheHeadingComesFromTheLimitsOriginOrFromWhereTheCameraStands) {
    g_view = {0, 0, 10};
    // Seen from the led target (3, 4, 0), the camera at the origin lies along (-3, -4).
    const float from_camera = std::atan2(-4.0f, -3.0f);  // the camera seen from the led target
    const struct {
        const char* name;
        bool limits, keep_flag;
        uint32_t heading_word, settings_flags;
        float heading;
    } cases[] = {
        {"without limits", false, false, 0, 0, from_camera},
        {"limits keeping their origin", true, true, 0, 0, 0.75f},
        {"limits without the keep flag", true, false, 0, 0, from_camera},
        {"limits whose heading word is set", true, true, 1, 0, from_camera},
        {"a fixed heading keeps the old one", false, false, 0, OrbitFlags::kFixedHeading, 9.0f},
        {"limits keeping their origin win over a fixed heading", true, true, 0, OrbitFlags::kFixedHeading, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The heading is set to 9 before each case so the fixed-heading case proves it is kept.
        ram.set_f32(kOrbit + O::kHeading, 9.0f);
        ram.set_byte(kLimits + CameraLimits::kKeepHeadingFlag, c.keep_flag ? 1 : 0);
        ram.set_word(kLimits + CameraLimits::kHeadingWord, c.heading_word);
        g_settings_flags = c.settings_flags;
        activate(c.limits ? kLimits : 0);
        // The limits pointer from a1 is stored whether or not it decides the heading.
        EXPECT_EQ(c.limits ? kLimits : 0u, ram.word(kOrbit + O::kLimits));
        EXPECT_NEAR(c.heading, ram.f32(kOrbit + O::kHeading), 1e-5f);
    }
}

// ---- region activation ----

class RegionActivation : public Slots {
protected:
    void SetUp() override {
        Slots::SetUp();
        // Unit path constants keep the path arithmetic plain, so travel distances equal x along
        // the path.
        for (uint32_t c : pd::kArrayEvaluate) ram.set_f32(c, 1.0f);
        // A very large closest-point bound, so no search gives up on distance.
        ram.set_f32(pd::kClosestBound, 1e30f);
        for (uint32_t c : {pd::kClosestQueryScale, pd::kClosestPointWeight, pd::kClosestDirectionScale, pd::kTrackPointWeight,
                           pd::kTrackDirectionScale, pd::kArrayFrameScale}) {
            ram.set_f32(c, 1.0f);
        }
        put(pd::kWorldUp, {0, 0, 1});
        put(pd::kFrameFallback, {0, 1, 0});
        ram.set_f32(0x800AF758, 0.1f);
        ram.set_f32(0x800AF75C, 10.0f);
        // The region: the box x 0..30, y -10..10, z -5..5, four points along x, travel 30.
        PlaneTree tree(ram, kNodes, kPlanes);
        const int S = PlaneTree::kSolid, E = PlaneTree::kEmpty;
        tree.node(0, 1, 0, 0, 30, 1, E).node(1, -1, 0, 0, 0, 2, E).node(2, 0, 1, 0, 10, 3, E);
        tree.node(3, 0, -1, 0, 10, 4, E).node(4, 0, 0, 1, 5, 5, E).node(5, 0, 0, -1, 5, S, E);
        // The region's solid is the plane tree; eyes with |y| above 10 lie outside it, eyes such
        // as (25, 5, 0) inside.
        ram.set_word(kRegion + CR::kSolid, tree.root());
        ram.set_word(kRegion + CR::kPointCount, 4);
        ram.set_word(kRegion + CR::kPoints, kPoints);
        ram.set_word(kRegion + CR::kLengths, kLengths);
        ram.set_f32(kRegion + CR::kTravel, 30.0f);
        ram.set_f32(kRegion + CR::kSpeedScale, 1.0f);
        // Points at x = 0, 10, 20, 30 with three segments of length 10, so a parameter equals x
        // along the path.
        for (uint32_t i = 0; i < 4; i++) {
            put(kPoints + 12 * i, {10.0f * static_cast<float>(i), 0, 0});
            if (i < 3) ram.set_f32(kLengths + 4 * i, 10.0f);
        }
        // Placement rows: the camera 3 above its path point, the look point at the base point.
        for (uint32_t i = 0; i < 3; i++) {
            // Bounds of -100 and 100 on every axis for both row sets.
            ram.set_f32(kRegion + CR::kCameraBounds + 8 * i, -100.0f);
            ram.set_f32(kRegion + CR::kCameraBounds + 8 * i + 4, 100.0f);
            ram.set_f32(kRegion + CR::kLookBounds + 8 * i, -100.0f);
            ram.set_f32(kRegion + CR::kLookBounds + 8 * i + 4, 100.0f);
        }
        ram.set_f32(kRegion + CR::kCameraRows + 24, 3.0f);
        ram.set_f32(kRegion + CR::kLookRows + 4, 1.0f);
        ram.set_f32(kRegion + CR::kLookRows + 12 + 4, 1.0f);
        ram.set_f32(kRegion + CR::kLookRows + 24 + 4, 1.0f);
        ram.set_f32(0x8001DAB4, 3.14159265f);   // added to the cut source's angle: it looks back
        ram.set_f32(0x8001DAB8, 0.5f);   // direction split: 15 along the path
        ram.set_f32(0x8001DABC, 0.6f);   // end split: 18 along the path
        // The base point comes from the settings target; the velocity (2, 5, 0) sets the starting
        // speed.
        g_settings_target = {12, 0, 0};
        put(kTarget + GameObject::kVelocity, {2, 5, 0});
        put(kCamera + CameraRecord::kEye, {15, 20, 0});  // outside the box
    }
    // Runs region activation with the region behaviour in a0 and the region record in a1.
    void activate() { Call(ram).args({kRegionBehaviour, kRegion}).run(func_800977B0); }
};

// Each case names the rule that decides: a requested direction first, then a cut source's angle,
// then the camera's side of the base point, then the base point's distance along the travel.
TEST_F(RegionActivation, TheTravelDirectionFollowsTheDocumentedOrderOfRules) {
    const struct {
        const char* name;
        int32_t initial;
        bool source;
        float source_angle;
        bool from_camera;
        V eye, target;
        int32_t backward;
    } cases[] = {
        {"forward requested", 1, true, 3.14159265f, true, {15, 20, 0}, {12, 0, 0}, 0},
        {"backward requested", 2, false, 0, false, {15, 20, 0}, {12, 0, 0}, 1},
        {"a cut source facing along the path looks back", 0, true, 0.0f, true, {5, 20, 0}, {12, 0, 0}, 1},
        {"a cut source facing back looks along the path", 0, true, 3.14159265f, true, {25, 20, 0}, {12, 0, 0}, 0},
        {"from the camera: the camera ahead of the base point", 0, false, 0, true, {25, 20, 0}, {12, 0, 0}, 1},
        {"from the camera: the camera behind it", 0, false, 0, true, {5, 20, 0}, {12, 0, 0}, 0},
        {"inside: the camera ahead of the base point", 0, false, 0, false, {25, 5, 0}, {12, 0, 0}, 1},
        {"by the base point's distance: beyond half the travel", 0, false, 0, false, {5, 20, 0}, {16, 0, 0}, 1},
        {"by the base point's distance: before it", 0, false, 0, false, {25, 20, 0}, {14, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ram.set_word(kRegion + CR::kInitialDirection, static_cast<uint32_t>(c.initial));
        ram.set_word(kCamera + CameraRecord::kSourceFlag, c.source ? 1 : 0);
        ram.set_f32(kCamera + CameraRecord::kSource, c.source_angle);
        ram.set_word(kRegion + CR::kDirectionFromCamera, c.from_camera ? 1 : 0);
        // Backward is preset to 7 so each case's write of 0 or 1 shows.
        ram.set_word(kRegionBehaviour + RB::kBackward, 7);
        put(kCamera + CameraRecord::kEye, c.eye);
        g_settings_target = c.target;
        activate();
        EXPECT_EQ(static_cast<uint32_t>(c.backward), ram.word(kRegionBehaviour + RB::kBackward));
        EXPECT_EQ(kRegion, ram.word(kRegionBehaviour + RB::kRegion));
        // Because every activation sets this flag to 1, each case writes it again before
        // activating.
        EXPECT_EQ(1u, ram.word(kRegion + CR::kDirectionFromCamera)) << "every activation sets it";
    }
}

// With the flag set, the direction split is 15 and the end split 18: the camera at 26 with the
// base point at 24 on the last segment jumps to 30, while a base point at 14 leaves it at 26.
TEST_F(RegionActivation, TheCameraParameterStartsWhereTheCameraStandsOrAtAnEndOfTheTravel) {
    ram.set_word(kRegion + CR::kInitialDirection, 1);
    const struct {
        const char* name;
        bool flag60, cut, from_camera;
        V eye, target;
        float parameter;
    } cases[] = {
        {"without the flag: where the camera stands", false, false, false, {26, 20, 0}, {24, 0, 0}, 26.0f},
        // With the flag, on the base point's last segment: beyond half the travel and below
        // its end the parameter goes to the end.
        {"near the end on the last segment", true, false, false, {26, 20, 0}, {24, 0, 0}, 30.0f},
        // The base point's segment decides, not the camera's.
        {"near the end with the base point on another segment", true, false, false, {26, 20, 0}, {14, 0, 0}, 26.0f},
        {"past the direction split but not the end split", true, false, false, {16.5f, 20, 0}, {24, 0, 0}, 16.5f},
        {"near the start on the first segment", true, false, false, {4, 20, 0}, {6, 0, 0}, 0.0f},
        {"near the start with the base point on another segment", true, false, false, {4, 20, 0}, {16, 0, 0}, 4.0f},
        {"inside the solid", true, false, false, {26, 5, 0}, {24, 0, 0}, 26.0f},
        {"during a cut", true, true, false, {26, 20, 0}, {24, 0, 0}, 26.0f},
        {"choosing from the camera", true, false, true, {26, 20, 0}, {24, 0, 0}, 26.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ram.set_byte(kRegion + CR::kFlag60, c.flag60 ? 1 : 0);
        ram.set_word(kCamera + CameraRecord::kRequestFlag, c.cut ? 1 : 0);
        ram.set_word(kRegion + CR::kDirectionFromCamera, c.from_camera ? 1 : 0);
        // No cut is requested by the region, so the cut case comes only from the request flag.
        ram.set_word(kRegion + CR::kCutOnActivation, 0);
        put(kCamera + CameraRecord::kEye, c.eye);
        g_settings_target = c.target;
        activate();
        // A parameter of 26 is the eye's x projected onto the path along x.
        EXPECT_NEAR(c.parameter, ram.f32(kRegion + CR::kCameraParameter), 1e-4f);
    }
}

TEST_F(RegionActivation, TheSpeedStartsAlongThePathAndTheCameraTurnsToTheLookPointAtOnce) {
    ram.set_word(kRegion + CR::kInitialDirection, 1);
    put(kCamera + CameraRecord::kEye, {15, 20, 0});
    g_settings_target = {12, 2, 0};
    activate();
    // The target's velocity (2, 5, 0) projected on the +x segment gives 2.
    EXPECT_FLOAT_EQ(2.0f, ram.f32(kRegion + CR::kSpeed)) << "the target's velocity along the segment";
    // The base point (12, 2, 0) lies on segment 1 (10 to 20), 2 past its start.
    EXPECT_EQ(1u, ram.word(kRegionBehaviour + RB::kSegment));
    EXPECT_NEAR(2.0f, ram.f32(kRegionBehaviour + RB::kRemainder), 1e-5f);
    ASSERT_EQ(1u, g_reaims.size());
    // The look point: the base point's path point plus its offset (2 sideways) through rows
    // that keep it.
    expect_near({12, 2, 0}, g_reaims[0], "the look point");
    // Activation re-aims directly; the camera update comes only in later frames.
    EXPECT_TRUE(g_updates.empty()) << "no camera update on activation";
}

// A cut is requested when the region asks and none is pending; a pending cut stays at 1, and one
// not asked for stays at 0.
TEST_F(RegionActivation, ACutIsRequestedOnlyWhenTheRegionAsksAndNoneIsPending) {
    ram.set_word(kRegion + CR::kInitialDirection, 1);
    const struct {
        bool asks, pending;
        uint32_t flag_after;
    } cases[] = {{true, false, 1}, {false, false, 0}, {true, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asks << c.pending);
        ram.set_byte(kRegion + CR::kCutOnActivation, c.asks ? 1 : 0);
        ram.set_word(kCamera + CameraRecord::kRequestFlag, c.pending ? 1 : 0);
        ram.set_word(kCamera + CameraRecord::kSourceFlag, 0);
        activate();
        EXPECT_EQ(c.flag_after, ram.word(kCamera + CameraRecord::kRequestFlag));
        // The cut is requested without a source, so the source flag stays 0.
        EXPECT_EQ(0u, ram.word(kCamera + CameraRecord::kSourceFlag)) << "a cut without a source";
    }
}

TEST_F(RegionActivation, ADelegatedRegionHandsItsActivationToTheDelegate) {
    // The delegate class's slot 0 holds the placed delegate function's address; the object at
    // kOrbit points at that class.
    ram.set_word(kDelegateClass, quorix_test::place_function(kPlaced, delegate_activation));
    ram.set_word(kOrbit, kDelegateClass);
    // A delegated region skips the path work and calls the delegate with the object at kOrbit and
    // the region.
    ram.set_word(kRegion + CR::kKind, CR::kKindDelegated);
    ram.set_f32(kRegion + CR::kCameraParameter, 5.0f);
    activate();
    ASSERT_EQ(1u, g_delegate_calls.size());
    EXPECT_EQ(kOrbit, g_delegate_calls[0].first);
    EXPECT_EQ(kRegion, g_delegate_calls[0].second);
    // The parameter keeps 5 and no re-aim happens, since the path placement never runs.
    EXPECT_EQ(5.0f, ram.f32(kRegion + CR::kCameraParameter)) << "no path placement";
    EXPECT_TRUE(g_reaims.empty());
    // The direction-from-camera flag is still set to 1 even when activation is handed to the
    // delegate.
    EXPECT_EQ(1u, ram.word(kRegion + CR::kDirectionFromCamera));
}

} // namespace
