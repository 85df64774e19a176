// The projection, widescreen and culling hooks on a synthetic camera record, the settings
// mappings they rely on, and the launch's texture packs.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <cmath>
#include <numbers>

#include "presentation_fresh.h"
#include "presentation_private.h"
#include "quorix/graphics.h"
#include "quorix/launch_packs.h"
#include "quorix/presentation.h"
#include "quorix_test/console_ram.h"

// Tests the camera, frustum and widescreen hooks by writing a synthetic camera record into console
// RAM, passing its address and float arguments through context registers, and checking what the
// hooks leave in RAM and in those registers. The settings mappings those hooks use (aspect preset,
// FOV offset, draw distance) are checked directly. Hook cases start from fresh presentation state,
// and each frame step calls frame_begin, then camera_begin, then camera_end. The last two tests
// feed launch records to the texture pack loader, once through a recording sink and once through
// the texture cache adapter.
extern "C" void quorix_graphics_camera_begin(uint8_t* rdram, mivora_context* ctx);
extern "C" void quorix_graphics_camera_end(uint8_t* rdram, mivora_context* ctx);
extern "C" void quorix_graphics_frustum_begin(uint8_t* rdram, mivora_context* ctx);
extern "C" void quorix_widescreen_frustum_begin(uint8_t* rdram, mivora_context* ctx);

namespace {

using quorix_test::ConsoleRam;
// Address of the synthetic camera record; hooks receive it sign-extended in r4.
constexpr uint32_t kCamera = 0x80150000;
constexpr float kDegree = 0.017453292f;

// Sign-extends a 32-bit address into a 64-bit register value, so 0x80150000 becomes
// 0xFFFFFFFF80150000.
uint64_t sx(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }
// Puts the float's bits in the low 32 bits of a register with the upper bits zero; RegFloat reads
// only those low 32 bits back.
uint64_t FloatReg(float v) { return std::bit_cast<uint32_t>(v); }
float RegFloat(uint64_t r) { return std::bit_cast<float>(static_cast<uint32_t>(r)); }

void UseSettings(float fov_offset, float draw_distance, int32_t aspect_preset) {
    quorix::graphics::Settings s;
    s.fov_offset = fov_offset;
    s.draw_distance = draw_distance;
    s.aspect_preset = aspect_preset;
    quorix::graphics::set_settings(s, false);
}

// A camera at the origin looking down -z, vertical FOV `fov_deg`, aspect 4:3, with its four
// outward frustum plane normals and a camera matrix whose translation row is `x`.
void PutCamera(ConsoleRam& ram, float fov_deg, float x = 0.0f) {
    // Horizontal half-angle from the vertical one, tan h = aspect x tan v; at 60 degrees, v is 30,
    // tan v is 0.577, x 1.333 gives 0.770, so h is about 37.6 degrees.
    const float aspect = 4.0f / 3.0f, v = fov_deg * kDegree / 2.0f;
    const float h = std::atan(aspect * std::tan(v));
    // Right, left, top and bottom normals all have a positive z part, so a point ahead on -z, such
    // as (0, 0, -100), gives a negative dot product with each.
    const float planes[4][3] = {{std::cos(h), 0, std::sin(h)},
                                {-std::cos(h), 0, std::sin(h)},
                                {0, std::cos(v), std::sin(v)},
                                {0, -std::cos(v), std::sin(v)}};
    // Position (0x00 to 0x08) is zero and the direction at 0x0C to 0x14 is (0, 0, -1).
    for (uint32_t i = 0; i < 3; i++) ram.set_f32(kCamera + 4 * i, 0.0f);
    ram.set_f32(kCamera + 0x0C, 0), ram.set_f32(kCamera + 0x10, 0), ram.set_f32(kCamera + 0x14, -1);
    // Identity apart from elements 12 to 15, where `x` sets the translation that the cut detection
    // compares between frames.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
    for (uint32_t i = 0; i < 16; i++) ram.set_f32(kCamera + 0x30 + 4 * i, m[i]);
    // Four planes of three floats, 12 bytes each, from 0x70 to 0x9C.
    for (uint32_t p = 0; p < 4; p++) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(kCamera + 0x70 + 12 * p + 4 * k, planes[p][k]);
    }
    // FOV in radians at 0xA0 and aspect at 0xA4; 0xA8 (10) and 0xAC (20000) are the values the
    // begin hook divides and scales.
    ram.set_f32(kCamera + 0xA0, fov_deg * kDegree);
    ram.set_f32(kCamera + 0xA4, aspect);
    ram.set_f32(kCamera + 0xA8, 10.0f);
    ram.set_f32(kCamera + 0xAC, 20000.0f);
}

TEST(GraphicsMappings, SelectedAspectAndEffectiveFov) {
    UseSettings(0, 1, 2);
    EXPECT_FLOAT_EQ(quorix::graphics::selected_aspect(2.0f), 2.0f);
    // Preset 2 turns a 4:3 aspect into 16:9 but leaves an aspect already wider, such as 2.0,
    // unchanged.
    EXPECT_FLOAT_EQ(quorix::graphics::selected_aspect(4.0f / 3.0f), 1.7777778f);
    EXPECT_TRUE(quorix::graphics::widescreen_active(4.0f / 3.0f));
    UseSettings(0, 1, 0);
    EXPECT_FLOAT_EQ(quorix::graphics::selected_aspect(2.0f), 2.0f);
    EXPECT_FLOAT_EQ(quorix::graphics::effective_fov_radians(0.9f), 0.9f); // no offset
    UseSettings(40, 1, 0);
    // 0.9 rad is 51.566 degrees, and the 40 degree offset makes 91.566.
    EXPECT_NEAR(quorix::graphics::effective_fov_radians(0.9f) / kDegree, 91.566f, 0.01f);
    // 3.1 rad, about 177.6 degrees, comes back unchanged.
    EXPECT_FLOAT_EQ(quorix::graphics::effective_fov_radians(3.1f), 3.1f);
    UseSettings(-20, 1, 0);
    // The expected result is 25 degrees, not the 20 that 40 minus 20 would give, compared bit for
    // bit.
    EXPECT_EQ(quorix::graphics::effective_fov_radians(40.0f * kDegree), 0.43633232f); // exactly 25 degrees
}

// The hooks read and write the presentation layer's process-wide state: each case starts from a
// fresh one, as in a process of its own.
class CameraHooks : public ::testing::Test {
protected:
    void SetUp() override { quorix_test::FreshPresentationState(); }
};
// Same fresh state per case, kept under a name of its own for the frustum hooks.
class FrustumHooks : public CameraHooks {};

TEST_F(CameraHooks, BeginWidensAndEndRestores) {
    ConsoleRam ram;
    mivora_context ctx{};
    UseSettings(10, 3, 2);
    PutCamera(ram, 60);
    ctx.r4 = sx(kCamera);
    quorix_graphics_camera_begin(ram, &ctx);
    // 60 plus the 10 degree offset.
    EXPECT_NEAR(ram.f32(kCamera + 0xA0) / kDegree, 70.0f, 0.01f);
    EXPECT_FLOAT_EQ(ram.f32(kCamera + 0xAC), 32767.0f); // 20000 x 3, held to 32767
    // Growth of the vertical tangent, tan 35 / tan 30, about 1.213; widened by 1.7778 / 1.3333 it
    // is about 1.617, so the 0xA8 value drops from 10 to about 6.18.
    const float k = std::tan(35 * kDegree) / std::tan(30 * kDegree);
    EXPECT_NEAR(ram.f32(kCamera + 0xA8), 10.0f / std::max(k, 1.7777778f * k / (4.0f / 3.0f)), 1e-4f);
    // A nonzero token marks a camera being recorded between begin and end.
    EXPECT_NE(quorix::presentation::detail::state().recording_camera_token, 0u);
    quorix_graphics_camera_end(ram, &ctx);
    // End puts back the exact values begin found.
    EXPECT_EQ(ram.f32(kCamera + 0xA0), 60 * kDegree);
    EXPECT_EQ(ram.f32(kCamera + 0xA8), 10.0f);
    EXPECT_EQ(ram.f32(kCamera + 0xAC), 20000.0f);

    // A FOV the game changed in between is the game's own and stays.
    quorix_graphics_camera_begin(ram, &ctx);
    ram.set_f32(kCamera + 0xA0, 0.5f);
    quorix_graphics_camera_end(ram, &ctx);
    EXPECT_EQ(ram.f32(kCamera + 0xA0), 0.5f);
    // The 0xA8 value is restored even when the FOV is kept.
    EXPECT_EQ(ram.f32(kCamera + 0xA8), 10.0f);
}

TEST_F(CameraHooks, OutOfRangeFovIsLeftAlone) {
    ConsoleRam ram;
    mivora_context ctx{};
    UseSettings(10, 3, 2);
    PutCamera(ram, 60);
    // 3.1 rad is outside the range the begin hook widens, so every field stays as written.
    ram.set_f32(kCamera + 0xA0, 3.1f);
    ctx.r4 = sx(kCamera);
    quorix_graphics_camera_begin(ram, &ctx);
    EXPECT_EQ(ram.f32(kCamera + 0xA0), 3.1f);
    EXPECT_EQ(ram.f32(kCamera + 0xAC), 20000.0f);
    EXPECT_EQ(ram.f32(kCamera + 0xA8), 10.0f);
    EXPECT_EQ(quorix::presentation::detail::state().camera_continuity.token, 0u); // no cut detection ran
}

// Each frame a camera epoch token: kept across steady motion, new after a jump of the camera's
// translation beyond 24 units of its linear prediction (2 x current - previous).
TEST_F(CameraHooks, TranslationJumpIsACut) {
    ConsoleRam ram;
    mivora_context ctx{};
    UseSettings(0, 1, 0);
    ctx.r4 = sx(kCamera);
    // After 0, 1, 2 the prediction is 2 x 2 - 1 = 3, and 26.5 is 23.5 off, so no cut; the next
    // prediction is 2 x 26.5 - 2 = 51, and 75.5 is 24.5 off, so a cut.
    const struct {
        float x;
        bool cut;
    } frames[] = {{0, false}, {1, false}, {2, false}, {3 + 23.5f, false}, {51 + 24.5f, true}};
    uint32_t token = 0;
    for (const auto& f : frames) {
        // Each frame is opened before its camera is written and recorded.
        quorix_presentation_frame_begin(ram, &ctx);
        PutCamera(ram, 60, f.x);
        quorix_graphics_camera_begin(ram, &ctx);
        const uint32_t now = quorix::presentation::detail::state().recording_camera_token;
        quorix_graphics_camera_end(ram, &ctx);
        // The first frame has no earlier token to compare with.
        if (token != 0) EXPECT_EQ(now != token, f.cut) << f.x;
        token = now;
    }
}

// The distance goes in and out through r7 as float bits.
TEST_F(FrustumHooks, RenderDistanceScales) {
    ConsoleRam ram;
    mivora_context ctx{};
    // Draw distance 3: 100 becomes 300, 3.2e38 x 3 would overflow and is held at the largest
    // float, and -1 and 0 pass through unscaled.
    UseSettings(0, 3, 0);
    const struct {
        float in, out;
    } cases[] = {{100, 300}, {3.2e38f, 3.4028235e38f}, {-1, -1}, {0, 0}};
    for (const auto& c : cases) {
        ctx.r7 = FloatReg(c.in);
        quorix_graphics_frustum_begin(ram, &ctx);
        EXPECT_FLOAT_EQ(RegFloat(ctx.r7), c.out) << c.in;
    }
}

TEST_F(FrustumHooks, WidescreenGuard) {
    ConsoleRam ram;
    mivora_context ctx{};
    // Preset 2 widens the 4:3 camera to 16:9, whose horizontal half-angle, atan(1.7778 x tan 30),
    // is about 45.7 degrees against the game's 37.6.
    UseSettings(0, 1, 2);
    PutCamera(ram, 60);
    constexpr uint32_t kPosition = 0x80160000;
    // Component of a point 100 units away at 45 degrees right of -z, which lies between the game's
    // edge and the widened one.
    const float d45 = 100.0f * std::numbers::sqrt2_v<float> / 2.0f;
    const struct {
        float x, z;
        const char* what;
        bool widened;
    } cases[] = {{0, -100, "inside keeps its radius", false},
                 {d45, -d45, "just outside gets a passing radius", true},
                 {94.0f, -34.2f, "beyond the widened view stays culled", false}};
    for (const auto& c : cases) {
        ram.set_f32(kPosition, c.x), ram.set_f32(kPosition + 4, 0), ram.set_f32(kPosition + 8, c.z);
        ctx.r4 = sx(kCamera);
        ctx.r5 = sx(kPosition);
        // r4 holds the camera, r5 the position, r6 the radius and r7 a float the hook leaves at
        // 500.
        ctx.r6 = FloatReg(1.0f);
        ctx.r7 = FloatReg(500.0f);
        quorix_widescreen_frustum_begin(ram, &ctx);
        const float radius = RegFloat(ctx.r6);
        if (!c.widened) {
            EXPECT_EQ(radius, 1.0f) << c.what;
            continue;
        }
        // The game's test against its own right plane now passes, with the margin.
        const float h = std::atan(4.0f / 3.0f * std::tan(30 * kDegree));
        // Signed distance to the game's right plane; at 45 degrees it is 70.71 x (0.792 - 0.610),
        // about 12.9, so the expected radius is about 13.6.
        const float distance = c.x * std::cos(h) + c.z * std::sin(h);
        EXPECT_GT(distance, 1.0f) << c.what;
        EXPECT_NEAR(radius, distance + 0.75f, 1e-3f) << c.what;
        EXPECT_EQ(RegFloat(ctx.r7), 500.0f);
    }
}

TEST(LaunchPacks, OnlyExactZtxPathsLoad) {
    std::vector<std::string> loaded;
    uint64_t limit = 0;
    // The first callback receives the pool limit and the second the pack paths, returning whether
    // they loaded.
    quorix::renderer::TexturePackSink sink{[&](uint64_t bytes) { limit = bytes; },
                                          [&](const std::vector<std::string>& packs) {
                                              loaded = packs;
                                              return true;
                                          }};
    nlohmann::json record = {{"packages", {{{"path", "/run/mods/a.zvk"}}, {{"path", "/run/mods/hd.ztx"}}}}};
    testing::internal::CaptureStderr();
    // Only the exact lowercase .ztx path is passed on; the .zvk one is dropped.
    EXPECT_EQ(quorix::renderer::load_launch_texture_packs(record, sink), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[mods] Loaded 1 replacement texture packs.\n");
    EXPECT_EQ(loaded, std::vector<std::string>{"/run/mods/hd.ztx"});
    // 0x20000000 is 512 MiB.
    EXPECT_EQ(limit, 0x20000000u);

    // An empty object, an uppercase extension, no .ztx path, and a null record.
    const nlohmann::json untouched[] = {nlohmann::json::object(),
                                        {{"packages", {{{"path", "/run/mods/HD.ZTX"}}}}},
                                        {{"packages", {{{"path", "/run/mods/a.zvk"}}}}},
                                        nlohmann::json()};
    for (const auto& r : untouched) {
        limit = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(quorix::renderer::load_launch_texture_packs(r, sink), 0u) << r.dump();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // With nothing to load, no line is printed and the limit callback is never called.
        EXPECT_EQ(limit, 0u);
    }

    // Packages as an object's values; an element without a string path is skipped with one line.
    record = {{"packages", {{"a", {{"path", 7}}}, {"b", {{"path", "x.ztx"}}}, {"c", {{"name", "y"}}}}}};
    // Path 7 is not a string and "c" has no path, so each prints a skip line before the one load.
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix::renderer::load_launch_texture_packs(record, sink), 1u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[mods] Skipping a launch package without a path.\n"
                   "[mods] Skipping a launch package without a path.\n"
                   "[mods] Loaded 1 replacement texture packs.\n");

    testing::internal::CaptureStderr();
    // A loader returning false gives the failure line in place of the count line.
    quorix::renderer::load_launch_texture_packs({{"packages", {{{"path", "x.ztx"}}}}},
                                                {nullptr, [](const std::vector<std::string>&) { return false; }});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[mods] One or more replacement texture packs could not load.\n");
}

// The texture cache's side of the hand-over, with a cache that records its calls.
TEST(LaunchPacks, TextureCacheReceivesPackRootsAndThePoolLimit) {
    // Holds the two fields the cache adapter fills for each pack.
    struct Directory {
        std::filesystem::path path;
        std::string zipBasePath;
    };
    struct Cache {
        uint64_t limit = 0;
        std::vector<Directory> loaded;
        void setReplacementPoolMaxSize(uint64_t bytes) { limit = bytes; }
        bool loadReplacementDirectories(const std::vector<Directory>& directories) {
            loaded = directories;
            return true;
        }
    } cache;
    testing::internal::CaptureStderr();
    const nlohmann::json record = {{"packages", {{{"path", "/p/one.ztx"}}, {{"path", "/p/two.ztx"}}}}};
    // texture_cache_sink adapts the cache's two methods into a sink.
    EXPECT_EQ(quorix::renderer::load_launch_texture_packs(record, quorix::renderer::texture_cache_sink<Directory>(cache)), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[mods] Loaded 2 replacement texture packs.\n");
    // 512 shifted by 20 is the same 0x20000000 limit.
    EXPECT_EQ(cache.limit, 512ull << 20);
    ASSERT_EQ(cache.loaded.size(), 2u);
    EXPECT_EQ(cache.loaded[1].path, "/p/two.ztx");
    EXPECT_EQ(cache.loaded[1].zipBasePath, "");
}

} // namespace
