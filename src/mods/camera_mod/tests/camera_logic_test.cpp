// The camera mod's own code, cross-compiled for the console CPU, taken from the embedded
// package, placed in console RAM and translated by the live translator, then driven through its
// event handlers with records the way the camera bridge writes them. The runtime imports are
// bound to test functions that answer the settings and record what the mod asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "live_harness.h"
#include "mods/camera_package.h"
#include "n64mivora/mod_symbols.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "ziparchive/zip.h"

namespace {

// The time step the tests report for one update, so that a speed in radians per second turns into
// a per-update change: 1.28 rad/s × kStep ≈ 0.0427 rad.
constexpr float kStep = 1.0f / 30.0f;
constexpr float kPi = 3.14159265f;
constexpr uint32_t kRecord = 0x80300000u;  // where the bridge would put its event record
// Float results come from translated console arithmetic, so most checks compare within this margin
// and not for equality.
constexpr float kTolerance = 1e-5f;

// What the mod sees of the runtime: its settings, and the calls it makes.
struct Host {
    // The settings answers used when a test changes nothing; they equal the schema defaults that
    // package_test checks. A test edits an entry before the next game_ready or update for the mod
    // to read the new value.
    std::map<std::string, double> numbers{{"sensitivity", 2.4}, {"deadzone", 0.15}, {"response", 16}, {"momentum", 0}};
    // Answered by the u32 settings read; 0 is off and 1 is on.
    std::map<std::string, uint32_t> switches{{"invert_x", 0}, {"invert_y", 0}};
    std::vector<std::string> calls;  // imports in call order (settings reads by option id)
    std::vector<uint32_t> smoothing;
};
// The import functions are plain function pointers with no context argument, so they reach the
// fixture's Host through this global; SetUp points it at the fixture's state and TearDown clears
// it.
Host* host = nullptr;

// Reads the NUL-terminated option id whose console address the mod passes in r4, stopping at the
// NUL or after 64 characters so that an unterminated string cannot run on through RAM.
std::string option_id(uint8_t* rdram, mivora_context* ctx) {
    std::string text;
    for (uint32_t address = static_cast<uint32_t>(ctx->r4); text.size() < 64; address++) {
        const uint8_t c = mivora::read_u8(rdram, address);
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// Records the read, then answers in f0. An id not in the map answers 0.0, which keeps a misspelt
// option visible as a zero setting.
void get_config_double(uint8_t* rdram, mivora_context* ctx) {
    const std::string id = option_id(rdram, ctx);
    host->calls.push_back("double:" + id);
    const auto found = host->numbers.find(id);
    ctx->f0.d = found == host->numbers.end() ? 0.0 : found->second;
}
// The answer goes in r2 as a sign-extended 32-bit value; unknown ids answer 0 (off).
void get_config_u32(uint8_t* rdram, mivora_context* ctx) {
    const std::string id = option_id(rdram, ctx);
    host->calls.push_back("u32:" + id);
    const auto found = host->switches.find(id);
    ctx->r2 = quorix_test::sign_extend(found == host->switches.end() ? 0 : found->second);
}
// Only the low 32 bits of r4 are kept, as the smoothing is a 32-bit argument.
void set_camera_smoothing(uint8_t*, mivora_context* ctx) {
    host->calls.push_back("smoothing");
    host->smoothing.push_back(static_cast<uint32_t>(ctx->r4));
}
void claim(uint8_t*, mivora_context*) { host->calls.push_back("claim"); }
void enable_mouse(uint8_t*, mivora_context*) { host->calls.push_back("mouse"); }
void enable_first_person(uint8_t*, mivora_context*) { host->calls.push_back("first_person"); }

// Returns the named entry of the embedded zip, or an empty buffer if the archive fails to open,
// has no such entry or fails to extract it.
std::vector<uint8_t> package_entry(const char* name) {
    std::string error;
    auto archive = quorix::zip::Archive::open_memory(quorix::generated::kCameraMod, error);
    std::vector<char> out;
    if (!archive || archive->find(name) == nullptr || !archive->extract(*archive->find(name), out, error)) return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Mirrors the 56-byte camera update record: version at 0, size at 4, step 8, look x 12, look y 16,
// recenter 20, reset 24, yaw 28, elevation 32, distance 36, then the answered flag at 40 and the
// answer's yaw, elevation and distance at 44, 48 and 52. The defaults form a valid record with the
// stick at rest.
struct Orbit {
    float step = kStep, look_x = 0, look_y = 0;
    uint32_t recenter = 0, reset = 0;
    float yaw = 0.5f, elevation = 0.3f, distance = 5.0f;
    uint32_t version = 1, size = 56;
};
struct Answer {
    uint32_t answered;
    float yaw, elevation, distance;  // pitch in place of the elevation for first person
};

class CameraMod : public testing::Test {
protected:
    // Indices into the translated functions in symbol-file order; package_test checks that the
    // events bind to 0, 2, 3 and 4, so kLoadSettings is bound to no event.
    enum Function { kGameReady, kLoadSettings, kMouseLook, kCameraUpdate, kFirstPerson };

    void SetUp() override {
        host = &state;
        N64Mivora::live_mivorailer_init();
        const auto syms = package_entry("mod_syms.bin");
        const auto image = package_entry("mod_binary.bin");
        N64Mivora::Context context;
        // Parsing against the image yields the sections and the five functions that the translator
        // needs.
        ASSERT_EQ(N64Mivora::parse_mod_symbols(syms, image, {}, context), N64Mivora::ModSymbolsError::Good);
        ASSERT_EQ(context.functions.size(), 5u);
        for (const auto& section : context.sections) {
            // Each section's bytes are taken from the image at rom_addr as an offset, so a section
            // must lie wholly inside the image.
            mivora::copy_to_console(ram, section.ram_addr,
                                    std::span<const uint8_t>(image.data() + section.rom_addr, section.size));
            for (uint32_t i = 0; i < section.bss_size; i++) ram.set_byte(section.ram_addr + section.size + i, 0xA5);
        }
        // The loader zero-fills the state; the fill above shows the code relies on nothing else.
        for (const auto& section : context.sections) {
            for (uint32_t i = 0; i < section.bss_size; i++) ram.set_byte(section.ram_addr + section.size + i, 0);
        }
        // The translator works from the context's own copy of the code, so the image is set before
        // the context is moved away.
        context.rom = image;
        mod = n64mivora_test::translate_context(std::move(context));
        ASSERT_TRUE(mod->translated);
        mivora_func_t* const imports[] = {&claim, &enable_mouse, &enable_first_person, &get_config_double,
                                          &get_config_u32, &set_camera_smoothing};
        // Bound by position in the symbol file's import list (claim, mouse, first person, config
        // double, config u32, smoothing); a wrong order would send the mod's calls to the wrong
        // test function.
        for (size_t i = 0; i < 6; i++) mod->output.populate_import_symbol_jumps(i, imports[i]);
    }
    void TearDown() override { host = nullptr; }

    // The record's address goes in a0. The stack check fails any handler that returns with its
    // stack pointer moved.
    void run(Function f, uint32_t a0 = 0) {
        quorix_test::Call call(ram);
        call.a(0, a0).run(mod->output.functions[f]);
        EXPECT_EQ(call.sp(), quorix_test::kTestStackTop);
    }

    void game_ready() { run(kGameReady); }

    // Writes a mouse-look record: version, size 16, then the x and y deltas at 8 and 12. Version
    // and size are parameters so that tests can send records the mod must ignore.
    void mouse(float dx, float dy, uint32_t version = 1, uint32_t size = 16) {
        ram.set_words(kRecord, {version, size});
        ram.set_f32(kRecord + 8, dx);
        ram.set_f32(kRecord + 12, dy);
        run(kMouseLook, kRecord);
    }

    // The answer slots are prefilled with the inputs and the answered flag is cleared, so an
    // unanswered record reads back unchanged and a zero change means no motion rather than stale
    // memory.
    Answer orbit(const Orbit& o) {
        ram.set_words(kRecord, {o.version, o.size});
        ram.set_f32(kRecord + 8, o.step);
        ram.set_f32(kRecord + 12, o.look_x);
        ram.set_f32(kRecord + 16, o.look_y);
        ram.set_words(kRecord + 20, {o.recenter, o.reset});
        ram.set_f32(kRecord + 28, o.yaw);
        ram.set_f32(kRecord + 32, o.elevation);
        ram.set_f32(kRecord + 36, o.distance);
        ram.set_word(kRecord + 40, 0);
        ram.set_f32(kRecord + 44, o.yaw);
        ram.set_f32(kRecord + 48, o.elevation);
        ram.set_f32(kRecord + 52, o.distance);
        run(kCameraUpdate, kRecord);
        return {ram.word(kRecord + 40), ram.f32(kRecord + 44), ram.f32(kRecord + 48), ram.f32(kRecord + 52)};
    }

    // First person: the orbit's fields reused, elevation standing for the pitch.
    Answer first_person(const Orbit& o, uint32_t size = 48) {
        // The 48-byte first-person record: answered flag at 36, yaw at 40 and pitch at 44; it has
        // no distance, so the Answer's distance is 0.
        ram.set_words(kRecord, {o.version, size});
        ram.set_f32(kRecord + 8, o.step);
        ram.set_f32(kRecord + 12, o.look_x);
        ram.set_f32(kRecord + 16, o.look_y);
        ram.set_words(kRecord + 20, {o.recenter, o.reset});
        ram.set_f32(kRecord + 28, o.yaw);
        ram.set_f32(kRecord + 32, o.elevation);
        ram.set_word(kRecord + 36, 0);
        ram.set_f32(kRecord + 40, o.yaw);
        ram.set_f32(kRecord + 44, o.elevation);
        run(kFirstPerson, kRecord);
        return {ram.word(kRecord + 36), ram.f32(kRecord + 40), ram.f32(kRecord + 44), 0};
    }

    // Feeds the answer back as the next frame's orbit, as the bridge does.
    float yaw_change(Orbit& o) {
        // Copying the answer back into o makes consecutive calls model consecutive frames, so each
        // return value is one frame's turn.
        const Answer a = orbit(o);
        EXPECT_EQ(a.answered, 1u);
        const float change = a.yaw - o.yaw;
        o.yaw = a.yaw;
        o.elevation = a.elevation;
        return change;
    }

    Host state;
    quorix_test::ConsoleRam ram;
    std::unique_ptr<n64mivora_test::TranslatedMod> mod;
};

TEST_F(CameraMod, GameReadyLoadsTheSettingsThenTakesOverTheCamera) {
    game_ready();
    const std::vector<std::string> expected = {"double:sensitivity", "double:deadzone", "double:response",
                                               "double:momentum",    "u32:invert_y",    "u32:invert_x",
                                               "smoothing",          "claim",           "mouse",
                                               "first_person"};
    EXPECT_EQ(state.calls, expected);
    EXPECT_EQ(state.smoothing, std::vector<uint32_t>{0});
}

TEST_F(CameraMod, FullDeflectionWithTheDefaultsTurnsLeftAtTheShapedSpeed) {
    game_ready();
    Orbit o;
    o.look_x = 1.0f;
    const Answer first = orbit(o);
    EXPECT_EQ(first.answered, 1u);
    // 2.4 rad/s x (16 / 30) = 1.28 rad/s for 1/30 s; invert x off turns the yaw down.
    EXPECT_NEAR(first.yaw, 0.5f - 1.28f / 30.0f, kTolerance);
    EXPECT_NEAR(first.yaw - 0.5f, -0.0427f, 1e-4f);
    EXPECT_NEAR(first.elevation, 0.3f, kTolerance);
    EXPECT_EQ(first.distance, 5.0f);
    // The second update moves on towards 2.4 rad/s: 1.28 + (2.4 - 1.28) x 16/30.
    o.yaw = first.yaw;
    // The velocity closes response × step of the gap to the target speed per update: 1.28 + 1.12 ×
    // 16/30 ≈ 1.877 rad/s.
    const float v2 = 1.28f + (2.4f - 1.28f) * (16.0f / 30.0f);
    EXPECT_NEAR(orbit(o).yaw, first.yaw - v2 / 30.0f, kTolerance);
}

// One update from rest, per case: the option changes, the stick and the time step in, the
// yaw and elevation change out.
TEST_F(CameraMod, OneUpdateFromRest) {
    struct Case {
        const char* what;
        double sensitivity, response;
        uint32_t invert_x, invert_y;
        float step, look_x, look_y;
        float yaw_change, elevation_change;
    };
    // 2.4 rad/s × 16/30 = 1.28 rad/s, for 1/30 s ≈ 0.0427 rad.
    const float fresh = 2.4f * (16.0f / 30.0f) / 30.0f;  // one update of full deflection
    // The expected values follow from the speed times min(response × step, 1) times the clamped
    // step: the 0.575 stick gives (0.575 − 0.15) / (1 − 0.15) = 0.5 of full deflection; a 0.5 step
    // is held to 0.1, so 16 × 0.1 ≥ 1 reaches 2.4 rad/s at once and turns 0.24 rad; a 0 step
    // becomes 0.001, giving 2.4 × 0.016 × 0.001; and speed 5 with response 30 over 0.1 s turns 0.5
    // rad, below the 8 rad/s cap.
    const Case cases[] = {
        {"stick at the deadzone", 2.4, 16, 0, 0, kStep, 0.15f, -0.15f, 0, 0},
        {"stick inside the deadzone", 2.4, 16, 0, 0, kStep, 0.1f, 0.05f, 0, 0},
        {"stick left turns the yaw up", 2.4, 16, 0, 0, kStep, -1, 0, fresh, 0},
        {"invert x", 2.4, 16, 1, 0, kStep, 1, 0, fresh, 0},
        {"stick up raises the orbit", 2.4, 16, 0, 0, kStep, 0, 1, 0, fresh},
        {"invert y", 2.4, 16, 0, 1, kStep, 0, 1, 0, -fresh},
        {"half deflection past the deadzone", 2.4, 16, 0, 0, kStep, 0.575f, 0, -fresh * 0.5f, 0},
        {"time step 0.5 counts as 0.1", 2.4, 16, 0, 0, 0.5f, 1, 0, -2.4f * 0.1f, 0},
        {"time step 0 counts as 0.001", 2.4, 16, 0, 0, 0.0f, 1, 0, -2.4f * 0.016f * 0.001f, 0},
        {"response 30 reaches full speed at once", 2.4, 30, 0, 0, kStep, 1, 0, -2.4f / 30.0f, 0},
        {"camera speed 5 within the limit", 5.0, 30, 0, 0, 0.1f, 1, -1, -0.5f, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.numbers["sensitivity"] = c.sensitivity;
        state.numbers["response"] = c.response;
        state.switches["invert_x"] = c.invert_x;
        state.switches["invert_y"] = c.invert_y;
        // game_ready makes the mod read the case's settings before its update.
        game_ready();
        Orbit o;
        o.step = c.step;
        o.look_x = c.look_x;
        o.look_y = c.look_y;
        const Answer a = orbit(o);
        EXPECT_EQ(a.answered, 1u);
        EXPECT_NEAR(a.yaw - o.yaw, c.yaw_change, kTolerance);
        EXPECT_NEAR(a.elevation - o.elevation, c.elevation_change, kTolerance);
        EXPECT_EQ(a.distance, o.distance);
    }
}

// Response 30 reaches full speed at once. The stick's 2.4 rad/s plus a 2 rad mouse delta within
// 1/30 s far exceeds the cap, so each axis moves by 8 × kStep ≈ 0.267 rad; the 0.5 elevation keeps
// the downward move above the −0.3 limit.
TEST_F(CameraMod, StickAndMouseTogetherTurnAtMostEightRadiansPerSecond) {
    state.numbers["response"] = 30;
    game_ready();
    mouse(2.0f, -2.0f);
    Orbit o;
    o.look_x = 1.0f;
    o.look_y = -1.0f;
    o.elevation = 0.5f;
    const Answer a = orbit(o);
    EXPECT_NEAR(a.yaw - o.yaw, -8.0f * kStep, kTolerance);
    EXPECT_NEAR(a.elevation - o.elevation, -8.0f * kStep, kTolerance);
}

TEST_F(CameraMod, ReleasingTheStickWithoutMomentumStopsAtTheNextUpdate) {
    game_ready();
    Orbit o;
    o.look_x = 1.0f;
    EXPECT_LT(yaw_change(o), 0.0f);
    EXPECT_LT(yaw_change(o), 0.0f);
    o.look_x = 0.0f;
    EXPECT_EQ(yaw_change(o), 0.0f);
    EXPECT_EQ(yaw_change(o), 0.0f);
}

TEST_F(CameraMod, FullMomentumGlidesAndAReversalStartsFromRest) {
    state.numbers["momentum"] = 100;
    game_ready();
    EXPECT_EQ(state.smoothing.back(), 100u);
    Orbit o;
    o.look_x = 1.0f;
    // Thirty updates bring the glide close to the full 2.4 rad/s before the stick is released.
    for (int i = 0; i < 30; i++) yaw_change(o);
    o.look_x = 0.0f;
    const float first = yaw_change(o);
    const float second = yaw_change(o);
    const float third = yaw_change(o);
    // At full momentum each update keeps 1 − step / (0.25 + step) of the speed: 1 − 0.0333 /
    // 0.2833 ≈ 0.882.
    const float keep = 1.0f - kStep / (0.25f + kStep);  // about 88.2 % per update
    EXPECT_NEAR(keep, 0.882f, 1e-3f);
    EXPECT_LT(first, 0.0f);
    EXPECT_NEAR(second / first, keep, 1e-4f);
    EXPECT_NEAR(third / second, keep, 1e-4f);
    // Still gliding left; pushing right starts from zero speed instead of braking through.
    o.look_x = -1.0f;
    EXPECT_NEAR(yaw_change(o), 2.4f * (16.0f / 30.0f) * kStep, kTolerance);
}

TEST_F(CameraMod, GlidingStopsOnceSlowerThanTheThreshold) {
    state.numbers["momentum"] = 100;
    game_ready();
    Orbit o;
    o.look_x = 1.0f;
    yaw_change(o);
    o.look_x = 0.0f;
    int moving = 0;
    while (yaw_change(o) != 0.0f && moving < 1000) moving++;
    // 1.28 rad/s decays by 0.882 per update until below 0.0001 rad/s: about 80 updates.
    EXPECT_GT(moving, 60);
    // 1.28 × 0.882ⁿ falls below 0.0001 when n ≈ ln(0.000078) / ln(0.882) ≈ 75.
    EXPECT_LT(moving, 100);
    EXPECT_EQ(yaw_change(o), 0.0f);
}

TEST_F(CameraMod, YawWrapsAcrossHalfATurn) {
    game_ready();
    Orbit o;
    o.look_x = -1.0f;
    o.yaw = 3.14f;
    const Answer up = orbit(o);
    // 3.14 + 0.0427 = 3.1827 passes π, so the answer comes back 2π lower, at about −3.1005.
    EXPECT_NEAR(up.yaw, 3.14f + 1.28f / 30.0f - 2.0f * kPi, kTolerance);
    EXPECT_LT(up.yaw, -3.0f);

    game_ready();
    o.look_x = 1.0f;
    o.yaw = -3.14f;
    const Answer down = orbit(o);
    EXPECT_NEAR(down.yaw, -3.14f - 1.28f / 30.0f + 2.0f * kPi, kTolerance);
}

TEST_F(CameraMod, ElevationStopsAtItsLimits) {
    game_ready();
    Orbit o;
    o.look_y = 1.0f;
    o.elevation = 1.09f;
    // 1.09 + 0.0427 would pass the upper limit, so the answer is held at 1.1.
    EXPECT_FLOAT_EQ(orbit(o).elevation, 1.1f);
    o.elevation = 1.1f;
    EXPECT_FLOAT_EQ(orbit(o).elevation, 1.1f);
    o.look_y = -1.0f;
    o.elevation = -0.29f;
    game_ready();
    EXPECT_FLOAT_EQ(orbit(o).elevation, -0.3f);
}

TEST_F(CameraMod, AMovedElevationRestartsOnlyTheVerticalMotion) {
    state.numbers["momentum"] = 100;
    game_ready();
    Orbit o;
    o.look_x = 1.0f;
    o.look_y = 1.0f;
    o.elevation = 0.2f;
    for (int i = 0; i < 5; i++) yaw_change(o);
    o.look_x = 0.0f;
    o.look_y = 0.0f;
    // The bridge's obstacle search steepened the orbit: the answer it gets back differs.
    o.elevation += 0.2f;
    const Answer a = orbit(o);
    EXPECT_LT(a.yaw - o.yaw, 0.0f);     // the horizontal glide goes on
    EXPECT_EQ(a.elevation, o.elevation);  // the vertical one stopped
}

TEST_F(CameraMod, RecenterAnswersTheRecordAndStopsAllMotion) {
    state.numbers["momentum"] = 100;
    game_ready();
    Orbit o;
    o.look_x = 1.0f;
    for (int i = 0; i < 5; i++) yaw_change(o);
    mouse(0.1f, 0.1f);
    // The recenter record carries the view the bridge chose; the mod hands it back unchanged and
    // drops both the glide and the pending mouse delta.
    Orbit r = o;
    r.recenter = 1;
    r.yaw = 2.0f;
    r.elevation = 0.4f;
    r.distance = 7.5f;
    const Answer a = orbit(r);
    EXPECT_EQ(a.answered, 1u);
    EXPECT_EQ(a.yaw, 2.0f);
    EXPECT_EQ(a.elevation, 0.4f);
    EXPECT_EQ(a.distance, 7.5f);
    // Nothing carried over: neither the glide nor the mouse delta.
    o = r;
    o.recenter = 0;
    o.look_x = 0.0f;
    EXPECT_EQ(yaw_change(o), 0.0f);
    EXPECT_EQ(o.elevation, 0.4f);
}

TEST_F(CameraMod, ResetStopsTheGlide) {
    state.numbers["momentum"] = 100;
    game_ready();
    Orbit o;
    o.look_x = 1.0f;
    for (int i = 0; i < 5; i++) yaw_change(o);
    o.look_x = 0.0f;
    o.reset = 1;
    EXPECT_EQ(yaw_change(o), 0.0f);
}

TEST_F(CameraMod, AnOptionChangeStopsTheMotionAndSendsTheNewSmoothing) {
    game_ready();
    Orbit o;
    o.look_x = 1.0f;
    yaw_change(o);
    // Camera speed 3: the velocity restarts from rest at the new speed instead of carrying 1.28.
    state.numbers["sensitivity"] = 3.0;
    // The settings are read again at each camera update, so no game_ready is needed here; the
    // smoothing count below grows by one per update.
    EXPECT_NEAR(yaw_change(o), -3.0f * (16.0f / 30.0f) * kStep, kTolerance);
    // Any other option does the same, and the momentum reaches the game's smoothing.
    state.numbers["momentum"] = 33.3;
    EXPECT_NEAR(yaw_change(o), -3.0f * (16.0f / 30.0f) * kStep, kTolerance);
    // The momentum reaches the smoothing rounded to the nearest whole number: 33.3 gives 33 and
    // 99.6 gives 100.
    EXPECT_EQ(state.smoothing.back(), 33u);
    state.switches["invert_y"] = 1;
    EXPECT_NEAR(yaw_change(o), -3.0f * (16.0f / 30.0f) * kStep, kTolerance);
    state.numbers["momentum"] = 99.6;
    yaw_change(o);
    EXPECT_EQ(state.smoothing.back(), 100u);
    // Every load sends the smoothing, changed or not.
    const size_t sent = state.smoothing.size();
    yaw_change(o);
    EXPECT_EQ(state.smoothing.size(), sent + 1);
}

TEST_F(CameraMod, MomentumOutsideItsRangeIsHeldToIt) {
    const struct {
        double option;
        uint32_t smoothing;
    } cases[] = {{-20, 0}, {250, 100}, {std::nan(""), 0}, {49.4, 49}, {49.5, 50}};
    for (const auto& c : cases) {
        state.numbers["momentum"] = c.option;
        game_ready();
        EXPECT_EQ(state.smoothing.back(), c.smoothing) << c.option;
    }
}

TEST_F(CameraMod, MouseDeltasAddUpUntilAnAnswerConsumesThem) {
    game_ready();
    mouse(0.01f, 0.0f);
    mouse(0.02f, -0.005f);
    // Size 12 and version 2 differ from the accepted version 1, size 16, so these deltas never
    // count.
    mouse(0.5f, 0.5f, 1, 12);  // wrong size: ignored
    mouse(0.5f, 0.5f, 2, 16);  // wrong version: ignored
    Orbit o;
    const Answer a = orbit(o);
    // Without momentum the view moves by exactly the delta (yaw down for a positive delta).
    EXPECT_NEAR(a.yaw - o.yaw, -0.03f, kTolerance);
    EXPECT_NEAR(a.elevation - o.elevation, -0.005f, kTolerance);
    o.yaw = a.yaw;
    o.elevation = a.elevation;
    // The answer consumed the deltas, so the next update with the stick at rest does not move.
    EXPECT_EQ(yaw_change(o), 0.0f);
}

TEST_F(CameraMod, MouseIsNotScaledByTheCameraSpeed) {
    state.numbers["sensitivity"] = 5.0;
    game_ready();
    mouse(0.1f, 0.0f);
    Orbit o;
    // At camera speed 5 the 0.1 delta still turns exactly 0.1 rad.
    EXPECT_NEAR(orbit(o).yaw - o.yaw, -0.1f, kTolerance);
}

TEST_F(CameraMod, RecordsOfAnotherVersionOrSizeStayUnanswered) {
    game_ready();
    struct Case {
        uint32_t version, size;
    };
    // The camera update accepts only version 1 with size 56; the first-person checks below accept
    // only version 1 with size 48.
    for (const Case c : {Case{2, 56}, Case{0, 56}, Case{1, 48}, Case{1, 60}}) {
        Orbit o;
        o.look_x = 1.0f;
        o.version = c.version;
        o.size = c.size;
        const Answer a = orbit(o);
        EXPECT_EQ(a.answered, 0u) << c.version << " " << c.size;
        EXPECT_EQ(a.yaw, o.yaw);
    }
    for (const Case c : {Case{2, 48}, Case{1, 56}, Case{1, 16}}) {
        Orbit o;
        o.look_x = 1.0f;
        o.version = c.version;
        const Answer a = first_person(o, c.size);
        EXPECT_EQ(a.answered, 0u) << c.version << " " << c.size;
        EXPECT_EQ(a.yaw, o.yaw);
    }
}

TEST_F(CameraMod, FirstPersonTurnsWithoutWrappingAndHoldsThePitch) {
    game_ready();
    Orbit o;
    o.look_x = -1.0f;
    o.yaw = 3.14f;
    o.elevation = 0.0f;
    const Answer turned = first_person(o);
    EXPECT_EQ(turned.answered, 1u);
    // First person leaves 3.1827 above π unwrapped, unlike the orbit.
    EXPECT_NEAR(turned.yaw, 3.14f + 1.28f / 30.0f, kTolerance);  // the bridge wraps it

    const struct {
        float pitch, look_y, expected;
    } cases[] = {{0.99f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {-0.99f, -1.0f, -1.0f}, {0.2f, 1.0f, 0.2f + 1.28f / 30.0f}};
    for (const auto& c : cases) {
        game_ready();
        Orbit p;
        p.look_y = c.look_y;
        p.elevation = c.pitch;
        EXPECT_NEAR(first_person(p).elevation, c.expected, kTolerance) << c.pitch;
    }
}

TEST_F(CameraMod, FirstPersonRecenterAnswersTheRecordAndDropsTheMouse) {
    game_ready();
    mouse(0.2f, 0.2f);
    Orbit o;
    o.recenter = 1;
    o.yaw = 1.25f;
    o.elevation = 0.15f;
    const Answer a = first_person(o);
    EXPECT_EQ(a.answered, 1u);
    EXPECT_EQ(a.yaw, 1.25f);
    EXPECT_EQ(a.elevation, 0.15f);
    o.recenter = 0;
    // The dropped mouse delta leaves the next update without motion.
    const Answer next = first_person(o);
    EXPECT_EQ(next.yaw, 1.25f);
    EXPECT_EQ(next.elevation, 0.15f);
}

TEST_F(CameraMod, TheMouseVelocityIsSharedByTheOrbitAndFirstPerson) {
    state.numbers["momentum"] = 100;
    game_ready();
    mouse(0.05f, 0.0f);
    Orbit o;
    const float orbit_turn = yaw_change(o);
    EXPECT_LT(orbit_turn, 0.0f);
    // The next update is a first-person one: the mouse glide carries on there.
    Orbit p;
    const Answer a = first_person(p);
    // The mouse delta became a velocity that the first-person update carries on, one decay step (≈
    // 0.882) later.
    EXPECT_NEAR(a.yaw - p.yaw, orbit_turn * (1.0f - kStep / (0.25f + kStep)), kTolerance);
}

} // namespace
