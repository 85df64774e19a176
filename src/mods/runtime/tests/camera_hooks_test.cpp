// The camera hooks on console-RAM fixtures: the position search's frame, the camera update's
// frame and the player written by the tests, a scripted mod answering the front end's events,
// and stand-ins for the game functions the hooks call (second heap, position search).
#include "mods/camera_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camera_bridge.h"
#include "mivora/mods.h"
#include "mivora/overlays.h"
#include "mivora/patches.h"
#include "quorix/input.h"
#include "quorix/platform.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace camera = quorix::mods::camera;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace {

// Game data the hooks read.
constexpr uint32_t kCameraRecord = 0x8009F098;
// Game time the hooks read as a float; the fixture starts it at 10 s, and the tests move it to set
// each frame's step or to stay inside one frame.
constexpr uint32_t kGameTime = 0x8009FE14;
// Word holding the player's address. SetUp points it at kPlayer, and the pointer tests spoil it
// with zero, a misaligned address or one past console RAM.
constexpr uint32_t kPlayerPointer = 0x800AAF5C;
// Word naming the current camera mode. SetUp writes a value other than kFirstPersonMode, and
// first_person_player switches it so the first-person hook will look.
constexpr uint32_t kModePointer = 0x8009F278;
constexpr uint32_t kFirstPersonMode = 0x8009F30C;
// Five floats that the smoothing hooks scale by the strength; set_rates fills them with 1 to 5 so
// each scaled value can be checked.
constexpr uint32_t kRates = 0x8009F1BC;
// Word holding the world's address. A misaligned value here is one of the reasons the volume
// update refuses to adapt a path.
constexpr uint32_t kWorldWord = 0x8009F014;

// The fixture's own records.
constexpr uint32_t kSearchSp = 0x80400000;
// Where the tests expect the mod's event record: 256 below the search's sp, rounded down to 16.
// For example, 0x80400000 - 256 = 0x803FFF00, and sp + 12 gives 0x803FFF0C, which rounds down to
// the same place.
constexpr uint32_t kRecord = (kSearchSp - 256) & ~15u;
// Fixture records, each its own aligned block in one region, so the pointer tests can move one of
// them by a few bytes without touching the others.
constexpr uint32_t kMode = 0x80300000;
constexpr uint32_t kRow = 0x80300100;
constexpr uint32_t kEye = 0x80300200;
constexpr uint32_t kTarget = 0x80300300;
constexpr uint32_t kFlags = 0x80300400;
constexpr uint32_t kVolumeEye = 0x80300500;
constexpr uint32_t kVolumeTarget = 0x80300600;
constexpr uint32_t kPathRecord = 0x80300700;
constexpr uint32_t kPlayer = 0x80310000;
constexpr uint32_t kFollowed = 0x80320000;
constexpr uint32_t kWorld = 0x80330000;
constexpr uint32_t kVolume = 0x80340000;
// The second heap grows down from here; fake_alloc_second_heap subtracts each rounded size, and
// push/pop save and restore the top.
constexpr uint32_t kHeapTop = 0x80500000;
constexpr uint32_t kUpdateSp = 0x80410000; // the camera update's sp at entry
// The camera update's frame pointer (0x80410000 - 280). run_update moves r29 here before the
// smoothing hooks, which read goals at +104..112 and outputs at +168..176.
constexpr uint32_t kUpdateFrame = kUpdateSp - 280;

// One frame at 30 per second. It is the step expected one frame apart and also the step reported
// when a frame resets.
constexpr float kStep = 1.0f / 30.0f;
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

// Registers hold 32-bit values sign-extended to 64 bits, so 0x80400000 is stored as
// 0xFFFFFFFF80400000. Register comparisons such as the one on r7 must extend the expected value
// the same way.
uint64_t sx(uint32_t v) { return quorix_test::sign_extend(v); }
// A float's raw bits, for floats carried in integer registers; for example, search_registers
// passes 6.0f in r7 this way.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
// Reads a float back from the low 32 bits of a register.
float as_f32(uint64_t reg) { return std::bit_cast<float>(static_cast<uint32_t>(reg)); }

// ---- the scripted mod ----
struct CameraSeen {
    uint32_t record, sp, version, size;
    float step, look_x, look_y;
    uint32_t recenter, reset;
    float yaw, elevation, distance;
    uint32_t answered;
    float answer_yaw, answer_elevation, answer_distance;
};
// The first-person record at the offsets on_first_person reads, up to answered at 36; the answer
// yaw and pitch follow at 40 and 44, which makes 48 bytes.
struct FirstPersonSeen {
    uint32_t record, version, size;
    float step, look_x, look_y;
    uint32_t recenter, reset;
    float yaw, pitch;
    uint32_t answered;
};
// The 16-byte mouse record: version, size and the two deltas.
struct MouseSeen {
    uint32_t record, version, size;
    float dx, dy;
};

// Default answer: yaw 0.5, elevation 0.3, distance 10. The prepare test expects a block of
// cos(0.3)*10 = 9.553 across and sin(0.3)*10 = 2.955 up from it.
struct ScriptedMod {
    bool answer = true;
    float yaw = 0.5f;
    float elevation = 0.3f;
    float distance = 10.0f;
    bool answer_first_person = true;
    float look_yaw = 4.0f;
    float look_pitch = 1.5f;
    std::vector<CameraSeen> camera;
    std::vector<FirstPersonSeen> first_person;
    std::vector<MouseSeen> mouse;
    std::vector<int> order; // event indices as raised
};
// Reset to defaults in each SetUp, because the event callbacks are plain functions and can only
// reach global state.
ScriptedMod g_mod;

// Logs every field the hook filled in, including the answer slots before any answer. The prepare
// test uses this to see that the hook pre-fills them with the request and leaves answered at 0.
void on_camera_update(uint8_t* rdram, mivora_context* ctx) {
    // The record's address arrives in the first argument register; r29 is logged too, so a test
    // can check that the event ran on a stack below the record.
    const uint32_t r = static_cast<uint32_t>(ctx->r4);
    auto f = [&](uint32_t o) { return mivora::read_f32(rdram, r + o); };
    auto w = [&](uint32_t o) { return mivora::read_u32(rdram, r + o); };
    g_mod.order.push_back(1);
    g_mod.camera.push_back({r, static_cast<uint32_t>(ctx->r29), w(0), w(4), f(8), f(12), f(16), w(20), w(24), f(28), f(32),
                            f(36), w(40), f(44), f(48), f(52)});
    // With answering off, the record is left exactly as the hook wrote it, so answered stays 0 and
    // the hook must treat the frame as unanswered.
    if (!g_mod.answer) return;
    mivora::write_u32(rdram, r + 40, 1);
    mivora::write_f32(rdram, r + 44, g_mod.yaw);
    mivora::write_f32(rdram, r + 48, g_mod.elevation);
    mivora::write_f32(rdram, r + 52, g_mod.distance);
}

// Only logs; the mouse event carries no answer.
void on_mouse_look(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t r = static_cast<uint32_t>(ctx->r4);
    g_mod.order.push_back(2);
    g_mod.mouse.push_back({r, mivora::read_u32(rdram, r), mivora::read_u32(rdram, r + 4), mivora::read_f32(rdram, r + 8),
                           mivora::read_f32(rdram, r + 12)});
}

// Same scheme as on_camera_update: log the request, then optionally answer by setting answered at
// 36 and writing yaw and pitch after it.
void on_first_person(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t r = static_cast<uint32_t>(ctx->r4);
    auto f = [&](uint32_t o) { return mivora::read_f32(rdram, r + o); };
    auto w = [&](uint32_t o) { return mivora::read_u32(rdram, r + o); };
    g_mod.order.push_back(3);
    g_mod.first_person.push_back({r, w(0), w(4), f(8), f(12), f(16), w(20), w(24), f(28), f(32), w(36)});
    if (!g_mod.answer_first_person) return;
    mivora::write_u32(rdram, r + 36, 1);
    mivora::write_f32(rdram, r + 40, g_mod.look_yaw);
    mivora::write_f32(rdram, r + 44, g_mod.look_pitch);
}

// ---- scripted look input ----
quorix::platform::CameraInput g_input;
// Hands back the scripted input, then zeroes the mouse deltas so a movement is delivered once.
// Look, recenter and the rest persist until a test changes them, which is why a second frame
// raises no mouse event.
quorix::platform::CameraInput scripted_input() {
    const quorix::platform::CameraInput copy = g_input;
    g_input.mouse_delta_x = 0.0f;
    g_input.mouse_delta_y = 0.0f;
    return copy;
}

// ---- the second heap, as the game keeps it: downward blocks, saved tops ----
uint32_t g_heap_top = kHeapTop;
// Stack of saved heap tops; a push adds one and a pop takes the last, so a balanced volume update
// leaves it empty.
std::vector<uint32_t> g_heap_saved;
bool g_alloc_fails = false;
// The sp each allocation ran with; the prepare test expects one entry, 64 below the event record.
std::vector<uint32_t> g_alloc_sps;

// Stands in for the game's allocator: the request size arrives in r4 and the address goes back in
// r2, with 0 meaning failure.
void fake_alloc_second_heap(uint8_t*, mivora_context* ctx) {
    g_alloc_sps.push_back(static_cast<uint32_t>(ctx->r29));
    // The prepare test checks afterwards that the search's f0 high word is still 0, so this
    // clobber must not reach the caller's registers.
    ctx->f_odd[0] = 0xDEADBEEF; // clobbers f1, as any callee may
    if (g_alloc_fails) {
        ctx->r2 = 0;
        return;
    }
    // Rounds the size up to 16 before moving the top down: 16 stays 16, 17 becomes 32, and every
    // block stays 16-byte aligned.
    g_heap_top -= (static_cast<uint32_t>(ctx->r4) + 15u) & ~15u;
    ctx->r2 = sx(g_heap_top);
}
void fake_push_second_heap(uint8_t*, mivora_context*) { g_heap_saved.push_back(g_heap_top); }
void fake_pop_second_heap(uint8_t*, mivora_context*) {
    // An assertion in a void function returns early, so an unbalanced pop fails the test without
    // touching the heap top.
    ASSERT_FALSE(g_heap_saved.empty());
    g_heap_top = g_heap_saved.back();
    g_heap_saved.pop_back();
}

// ---- the position search, reduced to the places where it calls the hooks ----
struct SearchScript {
    bool exhausted = false;
    float result[3] = {0.0f, 0.0f, 0.0f}; // the camera position it settles on
    uint32_t volume_check_in = 1;         // what the volume test answers
    // Starts nonzero, so reading 0 after a run shows the volume-check hook cleared the search's
    // answer.
    uint32_t volume_check_out = 0xFFFFFFFF;
    int calls = 0;
    uint32_t args[4] = {};
    uint32_t fifth = 0;
    uint32_t sp = 0;
};
SearchScript g_search;

// Rebuilds the frame the real search has at each hook: mode at sp+0x108, output at +0x114, the
// zoom row pointer at +0xB0, the target copied to the fifth argument, and r30/r20/r4 set. It then
// calls the hooks in the order the search would.
void fake_position_search(uint8_t* rdram, mivora_context* ctx) {
    g_search.calls++;
    const uint32_t mode = static_cast<uint32_t>(ctx->r4);
    const uint32_t settings = static_cast<uint32_t>(ctx->r5);
    const uint32_t out = static_cast<uint32_t>(ctx->r7);
    const uint32_t caller_sp = static_cast<uint32_t>(ctx->r29);
    for (int i = 0; i < 4; i++) g_search.args[i] = static_cast<uint32_t>((&ctx->r4)[i]);
    // The fifth argument sits in the caller's outgoing argument area at sp+16, where the o32
    // calling convention puts it after r4..r7.
    const uint32_t point = mivora::read_u32(rdram, caller_sp + 16);
    g_search.fifth = point;
    // The same 0x108-byte frame that search_registers lays out around kSearchSp, so the prepare
    // hook finds its slots at the same offsets.
    const uint32_t sp = caller_sp - 0x108;
    g_search.sp = sp;
    ctx->r29 = sx(sp);
    mivora::write_u32(rdram, sp + 0x108, mode);
    mivora::write_u32(rdram, sp + 0x114, out);
    // Points the row slot at settings+0x20, the one-row orbit block that the volume update builds;
    // the prepare hook can then swap in its own block as usual.
    mivora::write_u32(rdram, sp + 0xB0, settings + 0x20); // the one zoom row
    // Copies the three target words from settings+0x50 into the fifth argument's vector, which the
    // hooks then read through r30.
    for (uint32_t i = 0; i < 12; i += 4) mivora::write_u32(rdram, point + i, mivora::read_u32(rdram, settings + 0x50 + i));
    ctx->r30 = sx(point);
    ctx->r20 = sx(settings);
    // The search's r4 becomes the camera record named in the mode record; prepare compares this
    // against kCameraRecord.
    ctx->r4 = sx(mivora::read_u32(rdram, mode + 4));
    quorix_mod_camera_prepare(rdram, ctx);
    ctx->r2 = 2;
    quorix_mod_camera_candidates_begin(rdram, ctx);
    ctx->r16 = sx(kVolume);
    // The volume test's own answer goes in r2 before the hook, so volume_check_out shows whether
    // the hook overrode it.
    ctx->r2 = sx(g_search.volume_check_in);
    quorix_mod_camera_volume_check(rdram, ctx);
    g_search.volume_check_out = static_cast<uint32_t>(ctx->r2);
    float c[3];
    if (g_search.exhausted) {
        quorix_mod_camera_candidates_exhausted(rdram, ctx);
        // An exhausted search leaves the camera where its record says it is, so the scripted
        // result is ignored and the record's first three floats are used.
        for (uint32_t i = 0; i < 3; i++) c[i] = mivora::read_f32(rdram, kCameraRecord + 4 * i);
    } else {
        std::copy(g_search.result, g_search.result + 3, c);
    }
    // The settled candidate goes in the frame at sp+0x18, where candidates_finish reads it, before
    // the output vector is written.
    for (uint32_t i = 0; i < 3; i++) mivora::write_f32(rdram, sp + 0x18 + 4 * i, c[i]);
    quorix_mod_camera_candidates_finish(rdram, ctx);
    for (uint32_t i = 0; i < 3; i++) mivora::write_f32(rdram, out + 4 * i, c[i]);
    // Restores the caller's sp, as the real function's epilogue would.
    ctx->r29 = sx(caller_sp);
}

// Captures standard output for a scope; what a failed check leaves uncollected goes to stderr.
class CapturedStdout {
public:
    CapturedStdout() { testing::internal::CaptureStdout(); }
    ~CapturedStdout() {
        if (!taken_) std::fputs(testing::internal::GetCapturedStdout().c_str(), stderr);
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    // Marks the output as collected so the destructor does not print it a second time.
    std::string take() {
        taken_ = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool taken_ = false;
};

// Counts overlapping matches, because the search resumes one character past each hit: "aa" in
// "aaa" counts 2. The tests use it to check how many times a log line appeared.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class CameraHooks : public ::testing::Test {
protected:
    // Registers the camera event names, binds events 1 to 3 to the scripted mod, and binds the
    // game functions the hooks call to the fakes. It then resets every global script and the hook
    // state, so no case inherits the previous one.
    void SetUp() override {
        mivora::overlays::register_base_events(camera::kEventNames);
        mivora::mods::reset_events();
        mivora::mods::setup_events(4);
        mivora::mods::register_event_callback(1, 0, &on_camera_update);
        mivora::mods::register_event_callback(2, 0, &on_mouse_look);
        mivora::mods::register_event_callback(3, 0, &on_first_person);
        mivora::overlays::add_loaded_function(static_cast<int32_t>(0x800615A4u), &fake_alloc_second_heap);
        mivora::overlays::add_loaded_function(static_cast<int32_t>(0x80061574u), &fake_push_second_heap);
        mivora::overlays::add_loaded_function(static_cast<int32_t>(0x800615D4u), &fake_pop_second_heap);
        mivora::overlays::add_loaded_function(static_cast<int32_t>(0x80036D84u), &fake_position_search);
        g_mod = ScriptedMod{};
        g_input = {};
        g_heap_top = kHeapTop;
        g_heap_saved.clear();
        g_alloc_fails = false;
        g_alloc_sps.clear();
        g_search = SearchScript{};

        camera::reset_switches();
        // Claimed is set before reset_hooks, and the camera input starts unowned and with the
        // runtime off; the tests later check that a working orbit turns ownership on.
        camera::set_claimed(true);
        camera::reset_hooks();
        camera::set_camera_input_source(&scripted_input);
        quorix::input::set_camera_input_owned(false);
        quorix::input::set_camera_runtime_enabled(false);

        set_time(10.0f);
        ram.set_word(kPlayerPointer, kPlayer);
        ram.set_f32(kPlayer + 0x2BC, 1.0f); // facing
        ram.set_word(kCameraRecord + 0x1E4, kFollowed);
        ram.set_word(kWorldWord, kWorld);
        ram.set_word(kModePointer, 0x8009F2A0);
        // Position search: mode record, zoom row (distance 6, height 2 and two more words), target.
        ram.set_word(kMode + 4, kCameraRecord);
        ram.set_word(kMode + 0xC, 1);
        ram.set_f32(kMode + 16, 0.25f);
        // The game's zoom row: distance hypot(6, 2) = 6.325 and elevation atan2(2, 6) = 0.3218,
        // which the first request reports.
        set_row(6.0f, 2.0f);
        ram.set_word(kRow + 8, 0x11112222);
        ram.set_word(kRow + 12, 0x33334444);
        set_target(100.0f, 200.0f, 10.0f);
        ram.set_word(kFlags, 0);
    }
    // Clears the input source so no later test keeps calling into this fixture's globals.
    void TearDown() override { camera::set_camera_input_source(nullptr); }

    void set_time(float t) { ram.set_f32(kGameTime, t); }
    float time() const { return ram.f32(kGameTime); }
    void set_row(float x, float y) {
        ram.set_f32(kRow, x);
        ram.set_f32(kRow + 4, y);
    }
    void set_target(float x, float y, float z) {
        ram.set_f32(kTarget, x);
        ram.set_f32(kTarget + 4, y);
        ram.set_f32(kTarget + 8, z);
    }

    // The registers and frame the position search has where it calls the prepare hook.
    void search_registers(Call& c) {
        ram.set_word(kSearchSp + 0x108, kMode);
        ram.set_word(kSearchSp + 0xB0, kRow);
        ram.set_word(kSearchSp + 0x114, kEye);
        c.ctx.r4 = sx(kCameraRecord);
        c.ctx.r30 = sx(kTarget);
        c.ctx.r20 = sx(kFlags);
        c.ctx.r7 = sx(bits(6.0f));
    }
    // One frame's prepare; returns the offset block the search was handed.
    uint32_t prepare(Call& c) {
        search_registers(c);
        quorix_mod_camera_prepare(ram, &c.ctx);
        // The row slot afterwards is kRow when prepare declined, or the block holding the mod's
        // orbit when it took over.
        return ram.word(kSearchSp + 0xB0);
    }
    void begin(Call& c, uint32_t count = 3) {
        // r2 is the candidate count the search starts with; retry hands this count back and
        // refuses counts above 0x8000.
        c.ctx.r2 = sx(count);
        quorix_mod_camera_candidates_begin(ram, &c.ctx);
    }
    // Finish with the camera placed at the target plus `offset`.
    void finish(Call& c, float dx, float dy, float dz) {
        // The candidate goes at sp+24..32 (the fake search's sp+0x18), as an offset from the
        // current target.
        ram.set_f32(kSearchSp + 24, ram.f32(kTarget) + dx);
        ram.set_f32(kSearchSp + 28, ram.f32(kTarget + 4) + dy);
        ram.set_f32(kSearchSp + 32, ram.f32(kTarget + 8) + dz);
        quorix_mod_camera_candidates_finish(ram, &c.ctx);
    }
    // One whole frame without collisions: prepare, begin, finish at the offset block's place.
    uint32_t plain_frame(float t) {
        set_time(t);
        Call c(ram, kSearchSp);
        const uint32_t block = prepare(c);
        begin(c);
        const float yaw = ram.f32(kMode + 16);
        const float h = ram.f32(block);
        finish(c, h * std::cos(yaw), h * std::sin(yaw), ram.f32(block + 4));
        return block;
    }
    // Undoes the block's layout: (9.553, 2.955) gives distance 10 and elevation 0.3.
    float block_distance(uint32_t block) const { return std::hypot(ram.f32(block), ram.f32(block + 4)); }
    float block_elevation(uint32_t block) const { return std::atan2(ram.f32(block + 4), ram.f32(block)); }

    // A player ready for first-person look.
    void first_person_player() {
        camera::set_first_person_enabled(true);
        ram.set_word(kModePointer, kFirstPersonMode);
        ram.set_word(kPlayer + 0x50C, 1);
        ram.set_word(kPlayer + 0x3AC, 0);
        ram.set_f32(kPlayer + 0x2D8, 0.4f);
        ram.set_f32(kPlayer + 0x2DC, -0.2f);
    }

    ConsoleRam ram;
};

// ---- the gate ----

TEST_F(CameraHooks, WithoutTheClaimEveryHookLeavesConsoleRamAndRegistersAlone) {
    camera::set_claimed(false);
    first_person_player();
    camera::set_smoothing(0.2f);
    ram.set_word(kPathRecord + 4, kCameraRecord);
    ram.set_word(kPathRecord + 8, kVolume);
    std::vector<uint8_t> before(ram.rdram(), ram.rdram() + mivora::kConsoleRamSize);

    Call c(ram, kSearchSp);
    search_registers(c);
    // Snapshots again after search_registers, because those frame writes belong to the setup; only
    // the hooks' own changes should count.
    before.assign(ram.rdram(), ram.rdram() + mivora::kConsoleRamSize);
    c.ctx.r2 = 1;
    c.ctx.r16 = sx(kCameraRecord);
    c.ctx.r17 = 0xF;
    c.ctx.r5 = 0xF;
    c.ctx.r6 = sx(kVolumeEye);
    const mivora_context registers = c.ctx;
    for (mivora_func_t* hook : {quorix_mod_camera_tick, quorix_mod_camera_prepare, quorix_mod_camera_candidates_begin,
                                quorix_mod_camera_volume_check, quorix_mod_camera_candidates_exhausted,
                                quorix_mod_camera_candidates_finish, quorix_mod_camera_volume_update,
                                quorix_mod_camera_update, quorix_mod_camera_smoothing_begin,
                                quorix_mod_camera_smoothing_finish}) {
        hook(ram, &c.ctx);
    }
    // retry is the only hook with a result; when unclaimed it must decline so the search does not
    // repeat.
    EXPECT_FALSE(quorix_mod_camera_retry(ram, &c.ctx));
    c.ctx.r4 = sx(kPlayer);
    quorix_mod_camera_first_person(ram, &c.ctx);
    // Restores r4 so the register comparison ignores this test's own change.
    c.ctx.r4 = registers.r4;

    EXPECT_EQ(std::memcmp(before.data(), ram.rdram(), before.size()), 0);
    EXPECT_EQ(std::memcmp(&registers, &c.ctx, sizeof registers), 0);
    EXPECT_TRUE(g_mod.order.empty());
    EXPECT_TRUE(g_alloc_sps.empty());
    EXPECT_FALSE(quorix::input::camera_input_owned());
}

// r4 names a record four bytes off, so the hook must not ask the mod, and the row slot keeps the
// game's row.
TEST_F(CameraHooks, AnotherCameraRecordIsNotPrepared) {
    Call c(ram, kSearchSp);
    search_registers(c);
    c.ctx.r4 = sx(kCameraRecord + 4);
    quorix_mod_camera_prepare(ram, &c.ctx);
    EXPECT_TRUE(g_mod.camera.empty());
    EXPECT_EQ(ram.word(kSearchSp + 0xB0), kRow);
}

// ---- the orbit request ----

TEST_F(CameraHooks, PrepareSendsTheGameOrbitAndHandsTheAnswerToTheSearch) {
    CapturedStdout captured;
    Call c(ram, kSearchSp);
    const uint32_t block = prepare(c);

    ASSERT_EQ(g_mod.camera.size(), 1u);
    const CameraSeen& seen = g_mod.camera[0];
    // The first frame has no previous frame to continue, so it reports reset 1 and the request
    // comes from the game's yaw and row.
    EXPECT_EQ(seen.record, kRecord);
    EXPECT_EQ(seen.sp, kRecord - 64);
    EXPECT_EQ(seen.version, 1u);
    EXPECT_EQ(seen.size, 56u);
    EXPECT_FLOAT_EQ(seen.step, kStep);
    EXPECT_EQ(seen.reset, 1u);
    EXPECT_EQ(seen.recenter, 0u);
    EXPECT_FLOAT_EQ(seen.yaw, 0.25f);
    EXPECT_FLOAT_EQ(seen.elevation, std::atan2(2.0f, 6.0f));
    EXPECT_FLOAT_EQ(seen.distance, std::hypot(6.0f, 2.0f));
    EXPECT_EQ(seen.answered, 0u);
    // Before answering, the mod sees the answer slots already holding the request and answered at
    // 0.
    EXPECT_FLOAT_EQ(seen.answer_yaw, seen.yaw);
    EXPECT_FLOAT_EQ(seen.answer_elevation, seen.elevation);
    EXPECT_FLOAT_EQ(seen.answer_distance, seen.distance);

    // The search gets a block of its own with the mod's orbit; the game's row stays as it was.
    ASSERT_NE(block, kRow);
    // One allocation, made from 64 below the record. The block's extra words at +8 and +12 are
    // copied from the game's row.
    EXPECT_EQ(g_alloc_sps, std::vector<uint32_t>{kRecord - 64});
    EXPECT_EQ(c.ctx.f0.u32h, 0u) << "the heap call ran on the search's own registers";
    EXPECT_FLOAT_EQ(ram.f32(block), std::cos(0.3f) * 10.0f);
    EXPECT_FLOAT_EQ(ram.f32(block + 4), std::sin(0.3f) * 10.0f);
    EXPECT_EQ(ram.word(block + 8), 0x11112222u);
    EXPECT_EQ(ram.word(block + 12), 0x33334444u);
    // The game's row is not written; the mode record's yaw takes the answered 0.5, and r7 and
    // sp+16 both become 11.0.
    EXPECT_FLOAT_EQ(ram.f32(kRow), 6.0f);
    EXPECT_FLOAT_EQ(ram.f32(kMode + 16), 0.5f);
    EXPECT_FLOAT_EQ(as_f32(c.ctx.r7), 11.0f);
    EXPECT_EQ(c.ctx.r7, sx(bits(11.0f)));
    EXPECT_FLOAT_EQ(ram.f32(kSearchSp + 16), 11.0f);
    EXPECT_TRUE(quorix::input::camera_input_owned());

    // A second frame must not repeat the once-only log line.
    plain_frame(10.0f + kStep);
    const std::string out = captured.take();
    EXPECT_EQ(count(out, "[mods] analogue orbit prepared before vanilla obstacle avoidance\n"), 1u);
}

// Yaw 4.0 wraps to 4 - 2π = -2.283, and elevation 2.0 is clamped to 1.1.
TEST_F(CameraHooks, AnswerYawIsWrappedAndElevationClamped) {
    g_mod.yaw = 4.0f;
    g_mod.elevation = 2.0f;
    Call c(ram, kSearchSp);
    const uint32_t block = prepare(c);
    EXPECT_FLOAT_EQ(ram.f32(kMode + 16), 4.0f - kTwoPi);
    EXPECT_NEAR(block_elevation(block), 1.1f, 1e-5f);
}

// Time has not moved, so the second prepare reuses the frame's answer. The mod is not asked again,
// and its new distance of 50 is ignored in favour of 10.
TEST_F(CameraHooks, ASearchRunAgainInTheSameFrameKeepsTheFrameAnswer) {
    Call first(ram, kSearchSp);
    prepare(first);
    g_mod.distance = 50.0f;
    Call again(ram, kSearchSp);
    const uint32_t block = prepare(again);
    EXPECT_EQ(g_mod.camera.size(), 1u);
    EXPECT_NE(block, kRow);
    EXPECT_NEAR(block_distance(block), 10.0f, 1e-4f);
}

struct ResetCase {
    const char* name;
    float gap;
    float move;
    uint32_t reset;
    float step;
};

// A gap is clamped to [0.001, 0.1], so 0.0004 reports 0.001 and 0.2 reports 0.1. A gap of 0.3 or a
// negative one resets with step kStep, and so does a target jump of 301, while 299 does not.
TEST_F(CameraHooks, ResetAndTimeStepFollowTheGapAndTheTarget) {
    const ResetCase cases[] = {
        {"next frame", kStep, 10.0f, 0, kStep},
        {"short gap clamped up", 0.0004f, 0.0f, 0, 0.001f},
        {"long gap clamped down", 0.2f, 0.0f, 0, 0.1f},
        {"pause longer than a quarter second", 0.3f, 0.0f, 1, kStep},
        {"time running backwards", -0.5f, 0.0f, 1, kStep},
        {"teleport of the target", kStep, 301.0f, 1, kStep},
        {"fast but not a teleport", kStep, 299.0f, 0, kStep},
    };
    for (const ResetCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from cleared hooks so that its first frame resets and only the second
        // frame's verdict is checked.
        camera::reset_hooks();
        g_mod.camera.clear();
        set_target(100.0f, 200.0f, 10.0f);
        plain_frame(10.0f);
        set_target(100.0f + k.move, 200.0f, 10.0f);
        plain_frame(10.0f + k.gap);
        ASSERT_EQ(g_mod.camera.size(), 2u);
        EXPECT_EQ(g_mod.camera[1].reset, k.reset);
        EXPECT_NEAR(g_mod.camera[1].step, k.step, 1e-5f);
    }
}

// Answers are accepted only within [0.25, 2000] and when not NaN. A rejection leaves the game's
// row, drops input ownership and refuses retry; 0.25 is accepted but is below the retry floor of
// 2.
TEST_F(CameraHooks, RejectedAnswersClearTheBridgeForTheFrame) {
    struct Case {
        const char* name;
        bool answer;
        float distance;
        bool accepted;
    };
    const Case cases[] = {
        {"too close", true, 0.2f, false},   {"too far", true, 2500.0f, false}, {"not a number", true, NAN, false},
        {"no answer", false, 10.0f, false}, {"nearest allowed", true, 0.25f, true}, {"farthest allowed", true, 2000.0f, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        camera::reset_hooks();
        plain_frame(10.0f); // a working orbit first, so the rejection has something to clear
        ASSERT_TRUE(quorix::input::camera_input_owned());
        g_mod.answer = k.answer;
        g_mod.distance = k.distance;
        set_time(10.0f + kStep);
        Call c(ram, kSearchSp);
        const uint32_t block = prepare(c);
        begin(c);
        EXPECT_EQ(block != kRow, k.accepted);
        EXPECT_EQ(quorix::input::camera_input_owned(), k.accepted);
        EXPECT_EQ(quorix_mod_camera_retry(ram, &c.ctx), k.accepted && k.distance > 2.0f);
        g_mod.answer = true;
        g_mod.distance = 10.0f;
        // A cleared bridge starts the next frame afresh.
        g_mod.camera.clear();
        plain_frame(10.0f + 2 * kStep);
        // After a rejection the next frame is treated as new (reset 1); after an accepted answer
        // it continues (reset 0).
        EXPECT_EQ(g_mod.camera.back().reset, k.accepted ? 0u : 1u);
    }
}

// ---- collisions: steeper first, then closer ----

struct Try {
    float elevation;
    float distance;
};

// Each retry moves to three quarters of the last distance, at least 2 and at most six times. From
// 100 that runs 75, 56.25 ... 17.798. From 3 it runs 2.25, then 2, which is max(2, 1.6875). A
// request of 1.5 never retries.
TEST_F(CameraHooks, CollisionRetriesMoveCloserToThreeQuartersDownToTheFloorAtMostSixTimes) {
    struct Case {
        const char* name;
        float requested;
        std::vector<float> distances;
    };
    const Case cases[] = {
        {"six retries at most", 100.0f, {75.0f, 56.25f, 42.1875f, 31.640625f, 23.73046875f, 17.7978515625f}},
        {"down to the floor of two", 3.0f, {2.25f, 2.0f}},
        {"a requested distance below two is its own floor", 1.5f, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        camera::reset_hooks();
        g_mod.distance = k.requested;
        CapturedStdout captured;
        Call c(ram, kSearchSp);
        const uint32_t block = prepare(c);
        begin(c, 7);
        std::vector<float> tried;
        for (int i = 0; i < 10; i++) {
            c.ctx.r2 = 0;
            if (!quorix_mod_camera_retry(ram, &c.ctx)) break;
            // Retry puts the count from begin (7) back in r2, so the search runs its candidates
            // again at the closer distance.
            EXPECT_EQ(c.ctx.r2, 7u);
            EXPECT_NEAR(block_elevation(block), 0.3f, 1e-5f);
            tried.push_back(block_distance(block));
        }
        EXPECT_EQ(tried.size(), k.distances.size());
        for (size_t i = 0; i < std::min(tried.size(), k.distances.size()); i++) {
            EXPECT_NEAR(tried[i], k.distances[i], 1e-3f) << i;
        }
        // The summary line names the number of retries, the final distance and the request, and it
        // is printed once at finish.
        finish(c, 1.0f, 0.0f, 0.0f);
        const std::string out = captured.take();
        if (!tried.empty()) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "[mods-camera] closer orbit checked by vanilla: retries=%zu distance=%.3f requested=%.3f\n",
                          tried.size(), static_cast<double>(k.distances.back()), static_cast<double>(k.requested));
            EXPECT_EQ(count(out, line), 1u) << out;
        } else {
            EXPECT_EQ(count(out, "closer orbit"), 0u);
        }
    }
}

// Frame 13 (t = 10.433) is still within the 0.45 s hold; from frame 14 each frame adds 2/30, so
// frame 20 is at 7.5 + 7 × 0.0667 = 7.967.
TEST_F(CameraHooks, TheOrbitGrowsBackByTwoStepsPerFrameAfterTheHold) {
    // A collision at t = 10 fits the orbit at 7.5 instead of the requested 10.
    Call c(ram, kSearchSp);
    prepare(c);
    begin(c);
    ASSERT_TRUE(quorix_mod_camera_retry(ram, &c.ctx));
    finish(c, 7.5f, 0.0f, 0.0f);

    std::vector<float> distances;
    for (int frame = 1; frame <= 20; frame++) distances.push_back(block_distance(plain_frame(10.0f + frame * kStep)));
    // Held for 0.45 s: frames before t = 10.45 stay at 7.5, then each adds 2/30 until 10.
    float expected = 7.5f;
    for (int frame = 1; frame <= 20; frame++) {
        const float t = 10.0f + frame * kStep;
        if (t >= 10.45f) expected = std::min(expected + 2.0f * kStep, 10.0f);
        EXPECT_NEAR(distances[frame - 1], expected, 2e-3f) << "frame " << frame;
    }
    EXPECT_NEAR(distances[12], 7.5f, 2e-3f);
    EXPECT_GT(distances[19], 7.5f + 0.4f);
}

// Two retries fit the orbit at 5.625 (10, then 7.5, then 5.625). After the hold it grows to 5.692,
// and a collision then drops straight to 5.625 rather than to 0.75 × 5.692 = 4.269.
TEST_F(CameraHooks, ARetryUsesTheLastFittedDistanceWhenItIsCloser) {
    Call c(ram, kSearchSp);
    prepare(c);
    begin(c);
    ASSERT_TRUE(quorix_mod_camera_retry(ram, &c.ctx));
    ASSERT_TRUE(quorix_mod_camera_retry(ram, &c.ctx)); // 5.625
    finish(c, 5.0f, 0.0f, 0.0f);
    for (int frame = 1; frame <= 13; frame++) plain_frame(10.0f + frame * kStep);

    // Past the hold the orbit grows to 5.625 + 2/30; a collision goes straight back to the fit
    // instead of three quarters of the way.
    set_time(10.0f + 14 * kStep);
    Call next(ram, kSearchSp);
    const uint32_t block = prepare(next);
    EXPECT_NEAR(block_distance(block), 5.625f + 2.0f * kStep, 1e-3f);
    begin(next);
    ASSERT_TRUE(quorix_mod_camera_retry(ram, &next.ctx));
    EXPECT_NEAR(block_distance(block), 5.625f, 1e-3f);
}

// With an elevation of 0.1, retries first climb in steps of 0.12 up to a limit of atan2(row y, row
// x) clamped to [0.35, 0.6]. Once at the limit, they return to 0.1 and shorten by three quarters.
TEST_F(CameraHooks, ALowOrbitTriesSteeperViewsBeforeMovingCloser) {
    struct Case {
        const char* name;
        float row_x, row_y; // the game's row: its elevation bounds the steeper views
        std::vector<Try> tries;
    };
    const Case cases[] = {
        // Elevation limit clamp(atan2(0.5, 10), 0.35, 0.6) = 0.35: steps of 0.12 up to it.
        {"steps of 0.12 up to the limit", 10.0f, 0.5f, {{0.22f, 10.0f}, {0.34f, 10.0f}, {0.35f, 10.0f}, {0.1f, 7.5f}, {0.1f, 5.625f}}},
        // The game's own elevation (0.4636, also the limit) was sent this frame: first step goes there.
        {"first step to the direction sent", 6.0f, 3.0f, {{std::atan2(3.0f, 6.0f), 10.0f}, {0.1f, 7.5f}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        camera::reset_hooks();
        set_row(k.row_x, k.row_y);
        g_mod.elevation = 0.1f;
        Call c(ram, kSearchSp);
        const uint32_t block = prepare(c);
        begin(c);
        for (size_t i = 0; i < k.tries.size(); i++) {
            ASSERT_TRUE(quorix_mod_camera_retry(ram, &c.ctx)) << i;
            EXPECT_NEAR(block_elevation(block), k.tries[i].elevation, 1e-4f) << i;
            EXPECT_NEAR(block_distance(block), k.tries[i].distance, 1e-3f) << i;
        }
    }
}

// A retry needs the count within range, the same sp as at begin, and the row slot still holding
// this frame's block.
TEST_F(CameraHooks, RetryNeedsTheCandidateOfThisSearch) {
    struct Case {
        const char* name;
        uint32_t count;
        bool other_sp;
        bool other_offset;
        bool retried;
    };
    const Case cases[] = {
        {"matching", 3, false, false, true},
        {"count above 0x8000 is no candidate", 0x8001, false, false, false},
        {"another search frame", 3, true, false, false},
        {"the offset slot changed", 3, false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        camera::reset_hooks();
        Call c(ram, kSearchSp);
        prepare(c);
        begin(c, k.count);
        if (k.other_offset) ram.set_word(kSearchSp + 0xB0, kRow);
        if (k.other_sp) c.ctx.r29 = sx(kSearchSp - 16);
        EXPECT_EQ(quorix_mod_camera_retry(ram, &c.ctx), k.retried);
    }
}

// Exhausted after one retry: the fitted 7.5 is discarded, so the next frame asks for the full 10
// again.
TEST_F(CameraHooks, AnExhaustedSearchFitsNothing) {
    Call c(ram, kSearchSp);
    prepare(c);
    begin(c);
    ASSERT_TRUE(quorix_mod_camera_retry(ram, &c.ctx));
    quorix_mod_camera_candidates_exhausted(ram, &c.ctx);
    finish(c, 1.0f, 0.0f, 0.0f);
    // No fitted distance was kept: the next frame starts at the full requested distance.
    EXPECT_NEAR(block_distance(plain_frame(10.0f + kStep)), 10.0f, 1e-4f);
}

// ---- the direction sent in later frames ----

TEST_F(CameraHooks, TheDirectionSentFollowsContinuityRecenterStalenessAndHeadingLock) {
    struct Case {
        const char* name;
        bool recenter;
        bool new_mode;
        bool heading_lock;
        enum { kGameYaw, kTaken, kRecentered } yaw;
        bool base_elevation;
    };
    using C = Case;
    const Case cases[] = {
        {"continuing", false, false, false, C::kGameYaw, false},
        {"heading lock keeps the direction taken", false, false, true, C::kTaken, false},
        {"recenter", true, false, false, C::kRecentered, true},
        {"recenter under heading lock", true, false, true, C::kRecentered, true},
        {"another mode", false, true, false, C::kGameYaw, true},
        {"another mode under heading lock", false, true, true, C::kTaken, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        camera::reset_hooks();
        g_mod.camera.clear();
        ram.set_word(kFlags, 0);
        ram.set_word(kMode + 0xC, 1);
        // Frame 1: the search settles the camera at yaw 1.0, elevation 0.2 from the target.
        set_time(10.0f);
        Call c(ram, kSearchSp);
        prepare(c);
        begin(c);
        finish(c, 5.0f * std::cos(0.2f) * std::cos(1.0f), 5.0f * std::cos(0.2f) * std::sin(1.0f), 5.0f * std::sin(0.2f));
        // Between frames the game moved its own heading.
        ram.set_f32(kMode + 16, -0.7f);
        g_input.recenter = k.recenter ? 1 : 0;
        if (k.new_mode) ram.set_word(kMode + 0xC, 2);
        if (k.heading_lock) ram.set_word(kFlags, 0x20);
        plain_frame(10.0f + kStep);
        g_input.recenter = 0;

        ASSERT_EQ(g_mod.camera.size(), 2u);
        const CameraSeen& seen = g_mod.camera[1];
        EXPECT_EQ(seen.reset, 0u);
        EXPECT_EQ(seen.recenter, k.recenter ? 1u : 0u);
        // Recenter sends the opposite of the settled yaw: 1.0 + π - 2π = -2.142. Continuing sends
        // the game's -0.7, and heading lock keeps 1.0.
        const float expected_yaw = k.yaw == C::kGameYaw ? -0.7f : k.yaw == C::kTaken ? 1.0f : 1.0f + kPi - kTwoPi;
        EXPECT_NEAR(seen.yaw, expected_yaw, 1e-5f);
        // A recenter or a change of mode drops the settled elevation (0.2) for the row's own
        // atan2(2, 6).
        EXPECT_NEAR(seen.elevation, k.base_elevation ? std::atan2(2.0f, 6.0f) : 0.2f, 1e-5f);
    }
}

// Flags bit 0x20 is heading lock; its log line appears once over three frames.
TEST_F(CameraHooks, HeadingLockIsReportedOnce) {
    ram.set_word(kFlags, 0x20);
    CapturedStdout captured;
    for (int frame = 0; frame < 3; frame++) plain_frame(10.0f + frame * kStep);
    EXPECT_EQ(count(captured.take(), "[mods-camera] normal heading lock keeps analogue controls\n"), 1u);
}

// The mouse event (2) is raised before the orbit event (1). Its record is at kRecord with 16
// bytes, and the stick look values go in the orbit record.
TEST_F(CameraHooks, MouseMovementIsHandedOverBeforeTheOrbitRecord) {
    g_input.look_x = 0.5f;
    g_input.look_y = -0.25f;
    g_input.mouse_delta_x = 0.02f;
    g_input.mouse_delta_y = -0.01f;
    plain_frame(10.0f);
    ASSERT_EQ(g_mod.order, (std::vector<int>{2, 1}));
    EXPECT_EQ(g_mod.mouse[0].record, kRecord);
    EXPECT_EQ(g_mod.mouse[0].version, 1u);
    EXPECT_EQ(g_mod.mouse[0].size, 16u);
    EXPECT_FLOAT_EQ(g_mod.mouse[0].dx, 0.02f);
    EXPECT_FLOAT_EQ(g_mod.mouse[0].dy, -0.01f);
    EXPECT_FLOAT_EQ(g_mod.camera[0].look_x, 0.5f);
    EXPECT_FLOAT_EQ(g_mod.camera[0].look_y, -0.25f);
    // No movement since: only the orbit record.
    plain_frame(10.0f + kStep);
    EXPECT_EQ(g_mod.order, (std::vector<int>{2, 1, 1}));
}

// ---- pointer checks ----

TEST_F(CameraHooks, BadPointersInTheSearchFrameLeaveTheGameAlone) {
    struct Case {
        const char* name;
        uint32_t slot; // 0: a register instead of a frame word
        uint32_t value;
        uint32_t sp = kSearchSp;
    };
    const Case cases[] = {
        {"misaligned mode record", 0x108, kMode + 2},
        {"mode record past console RAM", 0x108, 0x807FFFF8},
        {"mode record of another camera", 0x108, kMode + 0x40},
        {"offset vector null", 0xB0, 0},
        {"misaligned offset vector", 0xB0, kRow + 1},
        {"eye outside console RAM", 0x114, 0x90000000},
        {"misaligned stack", 0, 0, kSearchSp + 2},
        {"stack too high", 0, 0, 0x807FFF00},
        {"stack too low", 0, 0, 0x80001000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        camera::reset_hooks();
        Call c(ram, kSearchSp);
        search_registers(c);
        if (k.slot != 0) ram.set_word(kSearchSp + k.slot, k.value);
        c.ctx.r29 = sx(k.sp);
        std::vector<uint8_t> before(ram.rdram(), ram.rdram() + mivora::kConsoleRamSize);
        const uint64_t a3 = c.ctx.r7;
        quorix_mod_camera_prepare(ram, &c.ctx);
        EXPECT_TRUE(g_mod.camera.empty());
        EXPECT_TRUE(g_alloc_sps.empty());
        EXPECT_EQ(c.ctx.r7, a3);
        EXPECT_EQ(std::memcmp(before.data(), ram.rdram(), before.size()), 0);
        EXPECT_FALSE(quorix::input::camera_input_owned());
    }
}

// The target and the flags word come from registers and the player from console RAM; any bad one
// stops the hook before the mod is asked.
TEST_F(CameraHooks, BadRegistersAndGameDataLeaveTheGameAlone) {
    struct Case {
        const char* name;
        uint32_t target = kTarget;
        uint32_t flags = kFlags;
        uint32_t player = kPlayer;
    };
    const Case cases[] = {
        {"misaligned target", kTarget + 2},
        {"target outside console RAM", 0x7FFFFFF0},
        {"flags word misaligned", kTarget, kFlags + 1},
        {"no player", kTarget, kFlags, 0},
        {"misaligned player", kTarget, kFlags, kPlayer + 2},
        {"player past console RAM", kTarget, kFlags, 0x807FFE00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        camera::reset_hooks();
        ram.set_word(kPlayerPointer, k.player);
        Call c(ram, kSearchSp);
        search_registers(c);
        c.ctx.r30 = sx(k.target);
        c.ctx.r20 = sx(k.flags);
        std::vector<uint8_t> before(ram.rdram(), ram.rdram() + mivora::kConsoleRamSize);
        quorix_mod_camera_prepare(ram, &c.ctx);
        EXPECT_TRUE(g_mod.camera.empty());
        EXPECT_EQ(std::memcmp(before.data(), ram.rdram(), before.size()), 0);
    }
}

// Rows are refused when they point backwards, are shorter than about 0.14 or longer than about
// 2002, or have a NaN height. A failed allocation still asks the mod, but leaves the row slot, r7
// and the yaw as they were.
TEST_F(CameraHooks, UnusableRowsAndAnUnusableHeapAreRefused) {
    struct Case {
        const char* name;
        float x, y;
        bool alloc_fails;
        bool asked;
    };
    const Case cases[] = {
        {"row pointing backwards", -1.0f, 2.0f, false, false},
        {"row too short", 0.1f, 0.1f, false, false},
        {"row too long", 2000.0f, 100.0f, false, false},
        {"row height not a number", 6.0f, NAN, false, false},
        {"no heap block", 6.0f, 2.0f, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        camera::reset_hooks();
        g_mod.camera.clear();
        set_row(k.x, k.y);
        g_alloc_fails = k.alloc_fails;
        Call c(ram, kSearchSp);
        search_registers(c);
        const uint64_t a3 = c.ctx.r7;
        quorix_mod_camera_prepare(ram, &c.ctx);
        EXPECT_EQ(g_mod.camera.size(), k.asked ? 1u : 0u);
        EXPECT_EQ(ram.word(kSearchSp + 0xB0), kRow);
        EXPECT_EQ(c.ctx.r7, a3);
        EXPECT_FLOAT_EQ(ram.f32(kMode + 16), 0.25f);
    }
}

// With no block, prepare hands the search the game's row.
TEST_F(CameraHooks, WithoutAHeapBlockTheSearchRunsAsTheGameMadeIt) {
    const uint32_t first = plain_frame(10.0f);
    g_alloc_fails = true;
    set_time(10.0f + kStep);
    Call c(ram, kSearchSp);
    EXPECT_EQ(prepare(c), kRow);
    // Even a slot that happens to hold last frame's block is not this search's.
    ram.set_word(kSearchSp + 0xB0, first);
    begin(c);
    EXPECT_FALSE(quorix_mod_camera_retry(ram, &c.ctx));
}

// ---- camera update: which cameras the bridge keeps ----

TEST_F(CameraHooks, ACameraPathWithOtherPointersKeepsItsOriginalControlsAndIsLoggedEightTimes) {
    CapturedStdout captured;
    for (int frame = 0; frame < 10; frame++) {
        plain_frame(10.0f + frame * kStep);
        ASSERT_TRUE(quorix::input::camera_input_owned());
        Call u(ram, kUpdateSp);
        u.args({kCameraRecord, 0x5, kVolumeEye, kTarget});
        quorix_mod_camera_update(ram, &u.ctx);
        EXPECT_FALSE(quorix::input::camera_input_owned());
        // The request is gone: the search's later hooks no longer act.
        Call c(ram, kSearchSp);
        c.ctx.r30 = sx(kTarget);
        EXPECT_FALSE(quorix_mod_camera_retry(ram, &c.ctx));
    }
    const std::string out = captured.take();
    char line[128];
    std::snprintf(line, sizeof line,
                  "[mods-camera] original controls for a separate camera path: flags=5 eye=%08X target=%08X\n",
                  kVolumeEye, kTarget);
    EXPECT_EQ(count(out, line), 8u) << out;
}

// The bridge is kept only when flags are nonzero, the eye and target match the prepared ones, and
// the game time is the prepare's.
TEST_F(CameraHooks, TheOrbitUpdateOfThePreparedSearchKeepsTheBridge) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t eye;
        uint32_t target;
        bool late;
        bool kept;
    };
    const Case cases[] = {
        {"the prepared pointers", 0x5, kEye, kTarget, false, true},
        {"no flags", 0, kEye, kTarget, false, false},
        {"another target", 0x5, kEye, kTarget + 16, false, false},
        {"a later frame", 0x5, kEye, kTarget, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        camera::reset_hooks();
        plain_frame(10.0f);
        if (k.late) set_time(10.0f + kStep);
        Call u(ram, kUpdateSp);
        u.args({kCameraRecord, k.flags, k.eye, k.target});
        quorix_mod_camera_update(ram, &u.ctx);
        EXPECT_EQ(quorix::input::camera_input_owned(), k.kept);
    }
}

// ---- smoothing ----

struct UpdateValues {
    float goal_yaw, goal_pitch, goal_distance, goal_heading, goal_view; // before the game's smoothing
    float yaw, pitch, distance, heading, view;                          // after it
};

class CameraSmoothing : public CameraHooks {
protected:
    // Runs the camera update's three hooks around a smoothing step that produced `v`.
    void run_update(const UpdateValues& v, uint32_t flags = 1) {
        Call u(ram, kUpdateSp);
        u.args({kCameraRecord, flags, kEye, kTarget});
        quorix_mod_camera_update(ram, &u.ctx);
        u.ctx.r29 = sx(kUpdateFrame);
        u.ctx.r16 = sx(kCameraRecord);
        u.ctx.r17 = sx(flags);
        ram.set_f32(kUpdateFrame + 104, v.goal_yaw);
        ram.set_f32(kUpdateFrame + 108, v.goal_pitch);
        ram.set_f32(kUpdateFrame + 112, v.goal_distance);
        u.ctx.f24.fl = v.goal_heading;
        u.ctx.f22.fl = v.goal_view;
        quorix_mod_camera_smoothing_begin(ram, &u.ctx);
        ram.set_f32(kUpdateFrame + 168, v.yaw);
        ram.set_f32(kUpdateFrame + 172, v.pitch);
        ram.set_f32(kUpdateFrame + 176, v.distance);
        u.ctx.f26.fl = v.heading;
        u.ctx.f24.fl = v.view;
        quorix_mod_camera_smoothing_finish(ram, &u.ctx);
        heading = u.ctx.f26.fl;
        view = u.ctx.f24.fl;
    }
    // Rates of 1 to 5 make each scaled rate distinct: strength 0.3 gives 0.3 to 1.5.
    void set_rates() {
        for (int i = 0; i < 5; i++) ram.set_f32(kRates + 4 * i, 1.0f + i);
    }
    float heading = 0.0f;
    float view = 0.0f;
};

// With strength 0.3 each output moves 0.7 of the way to its goal, and angles go the short way
// round. For yaw 3.0 towards -3.0, remainder(-6, 2π) = 0.283, and 3.0 + 0.198 wraps to -3.085.
TEST_F(CameraSmoothing, StrengthMixesTheGameOutputsTowardsTheGoalsAndScalesTheRates) {
    camera::set_smoothing(0.3f);
    plain_frame(10.0f);
    set_rates();
    const UpdateValues v{-3.0f, 0.4f, 12.0f, 3.1f, -0.2f, 3.0f, 0.1f, 8.0f, -3.1f, 0.3f};
    run_update(v);

    auto mix = [](float now, float goal) { return now + 0.7f * (goal - now); };
    auto mix_angle = [](float now, float goal) {
        return std::remainder(now + 0.7f * std::remainder(goal - now, kTwoPi), kTwoPi);
    };
    // Yaw 3.0 towards -3.0 goes the short way round, across the half turn.
    EXPECT_NEAR(ram.f32(kUpdateFrame + 168), mix_angle(3.0f, -3.0f), 1e-5f);
    EXPECT_LT(ram.f32(kUpdateFrame + 168), -3.0f);
    EXPECT_NEAR(ram.f32(kUpdateFrame + 172), mix(0.1f, 0.4f), 1e-6f);
    EXPECT_NEAR(ram.f32(kUpdateFrame + 176), mix(8.0f, 12.0f), 1e-5f);
    EXPECT_NEAR(heading, mix_angle(-3.1f, 3.1f), 1e-5f);
    EXPECT_NEAR(view, mix(0.3f, -0.2f), 1e-6f);
    for (int i = 0; i < 5; i++) EXPECT_NEAR(ram.f32(kRates + 4 * i), 0.3f * (1.0f + i), 1e-6f) << i;
}

// Only a prepared camera with flags bit 1 set, a nonzero goal distance, finite outputs and a
// strength below 1 is changed. Strength 0 snaps to the goals and zeroes the rates.
TEST_F(CameraSmoothing, SmoothingIsLeftToTheGameUnlessArmedSavedAndUsable) {
    struct Case {
        const char* name;
        float smoothing;
        uint32_t flags;
        bool prepared;
        float goal_distance;
        float pitch;
        bool changed;
    };
    const Case cases[] = {
        {"strength zero takes the goals", 0.0f, 1, true, 12.0f, 0.1f, true},
        {"strength one", 1.0f, 1, true, 12.0f, 0.1f, false},
        {"no smoothing flag", 0.3f, 0x4, true, 12.0f, 0.1f, false},
        {"a camera the bridge does not drive", 0.3f, 1, false, 12.0f, 0.1f, false},
        {"no goal distance", 0.3f, 1, true, 0.0f, 0.1f, false},
        {"an output not a number", 0.3f, 1, true, 12.0f, NAN, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        camera::reset_hooks();
        camera::set_smoothing(k.smoothing);
        if (k.prepared) plain_frame(10.0f);
        set_rates();
        const UpdateValues v{0.5f, 0.4f, k.goal_distance, 0.2f, -0.2f, 0.1f, k.pitch, 8.0f, 0.0f, 0.3f};
        run_update(v, k.flags);
        EXPECT_EQ(ram.f32(kUpdateFrame + 176) != 8.0f, k.changed);
        EXPECT_EQ(ram.f32(kRates) != 1.0f, k.changed);
        EXPECT_EQ(view != 0.3f, k.changed);
        if (k.changed) {
            // Strength 0: exactly the unsmoothed goals, and no rate left behind.
            EXPECT_FLOAT_EQ(ram.f32(kUpdateFrame + 168), 0.5f);
            EXPECT_FLOAT_EQ(ram.f32(kUpdateFrame + 176), 12.0f);
            EXPECT_FLOAT_EQ(heading, 0.2f);
            EXPECT_FLOAT_EQ(ram.f32(kRates + 16), 0.0f);
        }
    }
}

// A second finish without a new begin leaves the rates as they were.
TEST_F(CameraSmoothing, TheSmoothingFrameIsUsedOnce) {
    camera::set_smoothing(0.5f);
    plain_frame(10.0f);
    set_rates();
    run_update({0.5f, 0.4f, 12.0f, 0.2f, -0.2f, 0.1f, 0.1f, 8.0f, 0.0f, 0.3f});
    const float rate = ram.f32(kRates);
    // A second finish at the same frame without a new begin changes nothing.
    Call u(ram, kUpdateFrame);
    u.ctx.r16 = sx(kCameraRecord);
    quorix_mod_camera_smoothing_finish(ram, &u.ctx);
    EXPECT_FLOAT_EQ(ram.f32(kRates), rate);
}

// ---- first person ----

TEST_F(CameraHooks, FirstPersonAnswerIsWrittenToThePlayerWithPitchNegatedAndClamped) {
    first_person_player();
    CapturedStdout captured;
    // An sp off the 16-byte grid: the record still lands on it.
    Call c(ram, kSearchSp + 12);
    c.ctx.r4 = sx(kPlayer);
    quorix_mod_camera_first_person(ram, &c.ctx);

    ASSERT_EQ(g_mod.first_person.size(), 1u);
    const FirstPersonSeen& seen = g_mod.first_person[0];
    EXPECT_EQ(seen.record, kRecord);
    EXPECT_EQ(seen.version, 1u);
    EXPECT_EQ(seen.size, 48u);
    EXPECT_FLOAT_EQ(seen.step, kStep);
    EXPECT_EQ(seen.reset, 1u);
    EXPECT_FLOAT_EQ(seen.yaw, 0.4f);
    EXPECT_FLOAT_EQ(seen.pitch, 0.2f);
    EXPECT_EQ(seen.answered, 0u);
    EXPECT_FLOAT_EQ(ram.f32(kPlayer + 0x2D8), 4.0f - kTwoPi);
    EXPECT_FLOAT_EQ(ram.f32(kPlayer + 0x2DC), -1.0f);
    EXPECT_TRUE(quorix::input::camera_input_owned());

    // Once per frame; the next frame continues without a reset.
    quorix_mod_camera_first_person(ram, &c.ctx);
    EXPECT_EQ(g_mod.first_person.size(), 1u);
    g_mod.look_pitch = -0.5f;
    set_time(10.0f + 0.05f);
    quorix_mod_camera_first_person(ram, &c.ctx);
    ASSERT_EQ(g_mod.first_person.size(), 2u);
    EXPECT_EQ(g_mod.first_person[1].reset, 0u);
    EXPECT_NEAR(g_mod.first_person[1].step, 0.05f, 1e-5f);
    EXPECT_FLOAT_EQ(g_mod.first_person[1].pitch, 1.0f);
    EXPECT_FLOAT_EQ(ram.f32(kPlayer + 0x2DC), 0.5f);
    EXPECT_EQ(count(captured.take(),
                    "[mods-camera] first-person analogue look uses the original camera view\n"),
              1u);
}

// Recenter reports yaw 1.0, the player's facing at +0x2BC, and pitch 0.15; without an answer the
// player's look stays at 0.4 and -0.2.
TEST_F(CameraHooks, FirstPersonRecenterLooksAlongTheFacing) {
    first_person_player();
    g_input.recenter = 1;
    g_mod.answer_first_person = false;
    Call c(ram, kSearchSp);
    c.ctx.r4 = sx(kPlayer);
    quorix_mod_camera_first_person(ram, &c.ctx);
    ASSERT_EQ(g_mod.first_person.size(), 1u);
    EXPECT_EQ(g_mod.first_person[0].recenter, 1u);
    EXPECT_FLOAT_EQ(g_mod.first_person[0].yaw, 1.0f);
    EXPECT_FLOAT_EQ(g_mod.first_person[0].pitch, 0.15f);
    // Without an answer the player keeps its look.
    EXPECT_FLOAT_EQ(ram.f32(kPlayer + 0x2D8), 0.4f);
    EXPECT_FLOAT_EQ(ram.f32(kPlayer + 0x2DC), -0.2f);
}

// Each case spoils one condition that first-person look needs; the hook must then neither raise
// the event nor change RAM.
TEST_F(CameraHooks, FirstPersonLookNeedsThePlayerInTheFirstPersonMode) {
    struct Case {
        const char* name;
        void (*spoil)(ConsoleRam&, Call&);
    };
    const Case cases[] = {
        {"first-person look not enabled", [](ConsoleRam&, Call&) { camera::set_first_person_enabled(false); }},
        {"another actor", [](ConsoleRam&, Call& c) { c.ctx.r4 = sx(kPlayer + 0x1000); }},
        {"first person not allowed", [](ConsoleRam& r, Call&) { r.set_word(kPlayer + 0x50C, 0); }},
        {"another camera mode", [](ConsoleRam& r, Call&) { r.set_word(kModePointer, 0x8009F2A0); }},
        {"state without look", [](ConsoleRam& r, Call&) { r.set_word(kPlayer + 0x3AC, 4); }},
        {"look yaw not a number", [](ConsoleRam& r, Call&) { r.set_f32(kPlayer + 0x2D8, NAN); }},
        {"misaligned player", [](ConsoleRam& r, Call& c) {
             r.set_word(kPlayerPointer, kPlayer + 2);
             c.ctx.r4 = sx(kPlayer + 2);
         }},
        {"player past console RAM", [](ConsoleRam& r, Call& c) {
             r.set_word(kPlayerPointer, 0x807FFC00);
             c.ctx.r4 = sx(0x807FFC00);
         }},
        {"misaligned stack", [](ConsoleRam&, Call& c) { c.ctx.r29 = sx(kSearchSp + 2); }},
        {"bridge not claimed", [](ConsoleRam&, Call&) { camera::set_claimed(false); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Claim and the player pointer are restored each time, because earlier cases spoil them.
        camera::reset_hooks();
        camera::set_claimed(true);
        ram.set_word(kPlayerPointer, kPlayer);
        first_person_player();
        Call c(ram, kSearchSp);
        c.ctx.r4 = sx(kPlayer);
        k.spoil(ram, c);
        std::vector<uint8_t> before(ram.rdram(), ram.rdram() + mivora::kConsoleRamSize);
        quorix_mod_camera_first_person(ram, &c.ctx);
        EXPECT_TRUE(g_mod.first_person.empty());
        EXPECT_EQ(std::memcmp(before.data(), ram.rdram(), before.size()), 0);
    }
}

// Unlike the orbit case, a first-person camera update keeps ownership even with the volume's eye
// and target. Strength 0 then sets the smoothed distance to the goal, 9.
TEST_F(CameraHooks, TheFirstPersonCameraUpdateKeepsTheInputAndArmsSmoothing) {
    first_person_player();
    camera::set_smoothing(0.0f);
    Call u(ram, kUpdateSp);
    u.args({kCameraRecord, 1, kVolumeEye, kVolumeTarget});
    quorix_mod_camera_update(ram, &u.ctx);
    EXPECT_TRUE(quorix::input::camera_input_owned());
    u.ctx.r29 = sx(kUpdateFrame);
    u.ctx.r16 = sx(kCameraRecord);
    u.ctx.r17 = 1;
    ram.set_f32(kUpdateFrame + 112, 9.0f);
    quorix_mod_camera_smoothing_begin(ram, &u.ctx);
    ram.set_f32(kUpdateFrame + 176, 4.0f);
    quorix_mod_camera_smoothing_finish(ram, &u.ctx);
    EXPECT_FLOAT_EQ(ram.f32(kUpdateFrame + 176), 9.0f);
}

// ---- camera volumes ----

class CameraVolumes : public CameraHooks {
protected:
    // Path record: +4 the camera record, +8 the volume. The eye is 3, 4, 2 from the target, giving
    // h = 5 and yaw atan2(4, 3) = 0.927; the scripted search settles at (90, 200, 13).
    void SetUp() override {
        CameraHooks::SetUp();
        ram.set_word(kPathRecord + 4, kCameraRecord);
        ram.set_word(kPathRecord + 8, kVolume);
        place(kVolumeEye, 103.0f, 204.0f, 12.0f); // 3, 4, 2 from the target: h = 5
        place(kVolumeTarget, 100.0f, 200.0f, 10.0f);
        g_search.result[0] = 90.0f;
        g_search.result[1] = 200.0f;
        g_search.result[2] = 13.0f;
    }
    void place(uint32_t at, float x, float y, float z) {
        ram.set_f32(at, x);
        ram.set_f32(at + 4, y);
        ram.set_f32(at + 8, z);
    }
    std::vector<float> read3(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    // The registers the volume update has set up for the camera update.
    void update_registers(Call& c, uint32_t flags = 0xD) {
        c.ctx.r4 = sx(kCameraRecord);
        c.ctx.r5 = sx(flags);
        c.ctx.r6 = sx(kVolumeEye);
        c.ctx.r7 = sx(kVolumeTarget);
        c.ctx.r17 = sx(kVolume);
        c.ctx.r20 = sx(kPathRecord);
    }
};

TEST_F(CameraVolumes, ThePathViewIsHandedToTheGameSearchAsAOneRowOrbit) {
    CapturedStdout captured;
    Call c(ram, kSearchSp);
    update_registers(c);
    quorix_mod_camera_volume_update(ram, &c.ctx);
    const std::string out = captured.take();

    // The search is called with the block, its settings at block+32, the step as float bits, the
    // eye, and the target as the fifth argument. Its caller sp is (kSearchSp - 1024) rounded down
    // to 16, which is 0x803FFC00.
    ASSERT_EQ(g_search.calls, 1);
    const uint32_t block = g_search.args[0];
    EXPECT_EQ(g_search.args[1], block + 32);
    EXPECT_EQ(g_search.args[2], bits(kStep));
    EXPECT_EQ(g_search.args[3], kVolumeEye);
    EXPECT_EQ(g_search.fifth, kVolumeTarget);
    EXPECT_EQ(g_search.sp + 0x108, (kSearchSp - 1024) & ~15u);
    EXPECT_EQ(ram.word(block + 4), kCameraRecord);
    EXPECT_FLOAT_EQ(ram.f32(block + 48), std::atan2(4.0f, 3.0f));
    // The one-row orbit block: 44 at +32, one row at +60, the row 5 across and 2 up at +64/+68,
    // and the target at +112.
    EXPECT_EQ(ram.word(block + 32), 44u);
    EXPECT_EQ(ram.word(block + 60), 1u);
    EXPECT_FLOAT_EQ(ram.f32(block + 64), 5.0f);
    EXPECT_FLOAT_EQ(ram.f32(block + 68), 2.0f);
    EXPECT_EQ(read3(block + 112), (std::vector<float>{100.0f, 200.0f, 10.0f}));
    // The region's own test does not push the orbit out of it.
    EXPECT_EQ(g_search.volume_check_out, 0u);
    EXPECT_EQ(count(out, "[mods-camera] active corridor region permits its own camera; geometry checks retained\n"), 1u);

    // The mod was asked with the path's view; heading lock carries the direction over.
    ASSERT_EQ(g_mod.camera.size(), 1u);
    // The mod is asked with the path's yaw 0.927 and distance hypot(5, 2) = 5.385.
    EXPECT_FLOAT_EQ(g_mod.camera[0].yaw, std::atan2(4.0f, 3.0f));
    EXPECT_FLOAT_EQ(g_mod.camera[0].distance, std::hypot(5.0f, 2.0f));
    EXPECT_EQ(count(out, "heading lock"), 0u);

    // The search's result stands; the heap is back where it was.
    EXPECT_EQ(read3(kVolumeEye), (std::vector<float>{90.0f, 200.0f, 13.0f}));
    // The search's result is written to the eye, and the heap top returns to where it was, with no
    // saved top left behind.
    EXPECT_EQ(g_heap_top, kHeapTop);
    EXPECT_TRUE(g_heap_saved.empty());
    EXPECT_EQ(count(out, "[mods-camera] camera-volume view uses analogue input and vanilla obstacle avoidance\n"), 1u);

    // The camera update that follows is the bridge's own.
    Call u(ram, kUpdateSp);
    u.args({kCameraRecord, 0xD, kVolumeEye, kVolumeTarget});
    CapturedStdout update_output;
    quorix_mod_camera_update(ram, &u.ctx);
    EXPECT_EQ(count(update_output.take(), "separate camera path"), 0u);
    EXPECT_TRUE(quorix::input::camera_input_owned());
}

// When no orbit fits or the mod does not answer, the eye and the target are restored; only the
// exhausted case logs the no-fit line.
TEST_F(CameraVolumes, ThePathViewIsRestoredWhenTheOrbitDoesNotFitOrTheModDoesNotAnswer) {
    struct Case {
        const char* name;
        bool exhausted;
        bool answer;
        size_t no_fit_lines;
    };
    const Case cases[] = {{"no orbit fits", true, true, 1}, {"no answer", false, false, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        camera::reset_hooks();
        place(kVolumeEye, 103.0f, 204.0f, 12.0f);
        g_search.exhausted = k.exhausted;
        g_mod.answer = k.answer;
        CapturedStdout captured;
        Call c(ram, kSearchSp);
        update_registers(c);
        quorix_mod_camera_volume_update(ram, &c.ctx);
        const std::string out = captured.take();
        EXPECT_EQ(read3(kVolumeEye), (std::vector<float>{103.0f, 204.0f, 12.0f}));
        EXPECT_EQ(read3(kVolumeTarget), (std::vector<float>{100.0f, 200.0f, 10.0f}));
        EXPECT_EQ(count(out, "[mods-camera] no orbit fits; using moving corridor view with analogue input retained\n"),
                  k.no_fit_lines);
        EXPECT_EQ(g_heap_top, kHeapTop);
    }
}

// Each spoil removes one thing the adaptation needs. The search must not run, nothing is
// allocated, and RAM stays untouched.
TEST_F(CameraVolumes, PathsTheBridgeCannotAdaptAreNotSearched) {
    struct Case {
        const char* name;
        void (*spoil)(ConsoleRam&, Call&);
    };
    const Case cases[] = {
        {"flags without obstacle avoidance", [](ConsoleRam&, Call& c) { c.ctx.r5 = 0x9; }},
        {"record of another volume", [](ConsoleRam& r, Call&) { r.set_word(kPathRecord + 8, kVolume + 4); }},
        {"misaligned path record", [](ConsoleRam&, Call& c) { c.ctx.r20 = sx(kPathRecord + 2); }},
        {"misaligned eye", [](ConsoleRam&, Call& c) { c.ctx.r6 = sx(kVolumeEye + 1); }},
        {"target outside console RAM", [](ConsoleRam&, Call& c) { c.ctx.r7 = sx(0x80800000); }},
        {"stack below 0x80003000", [](ConsoleRam&, Call& c) { c.ctx.r29 = sx(0x80002800); }},
        {"no followed object", [](ConsoleRam& r, Call&) { r.set_word(kCameraRecord + 0x1E4, 0); }},
        {"misaligned world word", [](ConsoleRam& r, Call&) { r.set_word(kWorldWord, kWorld + 2); }},
        {"eye straight above the target", [](ConsoleRam& r, Call&) {
             r.set_f32(kVolumeEye, 100.0f);
             r.set_f32(kVolumeEye + 4, 200.0f);
         }},
        {"eye too far", [](ConsoleRam& r, Call&) { r.set_f32(kVolumeEye, 3000.0f); }},
        {"another camera", [](ConsoleRam&, Call& c) { c.ctx.r4 = sx(kCameraRecord + 8); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // SetUp is rerun so every case starts from the base scene and the cleared scripts.
        SetUp();
        Call c(ram, kSearchSp);
        update_registers(c);
        k.spoil(ram, c);
        std::vector<uint8_t> before(ram.rdram(), ram.rdram() + mivora::kConsoleRamSize);
        quorix_mod_camera_volume_update(ram, &c.ctx);
        EXPECT_EQ(g_search.calls, 0);
        EXPECT_TRUE(g_alloc_sps.empty());
        EXPECT_EQ(std::memcmp(before.data(), ram.rdram(), before.size()), 0);
    }
}

// Outside a volume update, the volume check hook leaves the search's answer of 1 alone.
TEST_F(CameraVolumes, TheVolumeTestIsOnlyClearedForTheRegionBeingAdapted) {
    Call c(ram, kSearchSp);
    prepare(c);
    begin(c);
    c.ctx.r16 = sx(kVolume);
    c.ctx.r2 = 1;
    quorix_mod_camera_volume_check(ram, &c.ctx);
    EXPECT_EQ(c.ctx.r2, 1u);
}

// ---- live switching ----

TEST_F(CameraHooks, ALiveSwitchTakesEffectAtTheNextHook) {
    plain_frame(10.0f);
    ASSERT_TRUE(quorix::input::camera_input_owned());
    CapturedStdout captured;
    camera::set_requested(false);
    Call tick(ram, kSearchSp);
    tick.ctx.r4 = sx(kCameraRecord);
    quorix_mod_camera_tick(ram, &tick.ctx);
    EXPECT_FALSE(camera::enabled());
    EXPECT_FALSE(quorix::input::camera_runtime_enabled());
    EXPECT_FALSE(quorix::input::camera_actions_active());
    EXPECT_FALSE(quorix::input::camera_input_owned());

    // Switched off, the search keeps the game's own orbit.
    g_mod.camera.clear();
    set_time(10.0f + kStep);
    Call c(ram, kSearchSp);
    EXPECT_EQ(prepare(c), kRow);
    EXPECT_TRUE(g_mod.camera.empty());

    camera::set_requested(true);
    quorix_mod_camera_tick(ram, &tick.ctx);
    EXPECT_TRUE(camera::enabled());
    EXPECT_TRUE(quorix::input::camera_runtime_enabled());
    EXPECT_TRUE(quorix::input::camera_actions_active());
    const std::string out = captured.take();
    EXPECT_EQ(count(out, "[mods-camera] switched off during gameplay\n"), 1u);
    EXPECT_EQ(count(out, "[mods-camera] switched on during gameplay\n"), 1u);

    // The first orbit after switching on starts afresh.
    plain_frame(10.0f + 2 * kStep);
    ASSERT_EQ(g_mod.camera.size(), 1u);
    EXPECT_EQ(g_mod.camera[0].reset, 1u);
}

} // namespace
