// The embedded camera package installed in a mods folder and loaded by the runtime's own mod
// loader: the settings come from the real configuration exports (the schema's defaults and the
// values set through the mod API), the front end's events reach the handlers through the
// runtime's event dispatch, and the front end's camera exports are test functions that record
// what the mod asks for. Each test runs in its own process (the runtime is process-wide).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "mivora/mods.h"
#include "mivora/overlays.h"
#include "mivora/patches.h"
#include "mivora/rdram.h"
#include "mods/camera_package.h"
#include "n64mivora/live_generator.h"
#include "quorix_test/call.h"
#include "quorix_test/scratch_folders.h"

namespace {

using namespace mivora::mods;
namespace fs = std::filesystem;

constexpr uint32_t kRecord = 0x80300000u;
constexpr float kStep = 1.0f / 30.0f;

// The front end's events, in the order it registers them (index = position).
enum Event : uint32_t { kGameReady, kCameraUpdate, kMouseLook, kFirstPerson };

std::vector<std::string> calls;
std::vector<uint32_t> smoothing;
void claim(uint8_t*, mivora_context*) { calls.push_back("claim"); }
void enable_mouse(uint8_t*, mivora_context*) { calls.push_back("mouse"); }
void enable_first_person(uint8_t*, mivora_context*) { calls.push_back("first_person"); }
void set_smoothing(uint8_t*, mivora_context* ctx) { smoothing.push_back(static_cast<uint32_t>(ctx->r4)); }

// An empty game section, so that the runtime's section tables exist.
SectionTableEntry game_sections[] = {{0x1000, 0x80000400, 0x100, nullptr, 0, nullptr, 0, 0}};
const int32_t no_overlays[] = {-1};

class CameraModLoad : public testing::Test {
protected:
    void SetUp() override {
        rdram = mivora::reserve_console_ram();
        ASSERT_NE(rdram, nullptr);
        mivora::overlays::register_overlays({game_sections, 1, 1}, {no_overlays, 1});
        mivora::overlays::init_overlays();
        static const char* const events[] = {"quorix_on_game_ready", "quorix_on_camera_update", "quorix_on_mouse_look",
                                              "quorix_on_first_person_update", nullptr};
        mivora::overlays::register_base_events(events);
        mivora::overlays::register_base_export("quorix_claim_analogue_camera", &claim);
        mivora::overlays::register_base_export("quorix_enable_mouse_look", &enable_mouse);
        mivora::overlays::register_base_export("quorix_enable_first_person_look", &enable_first_person);
        mivora::overlays::register_base_export("quorix_set_camera_smoothing", &set_smoothing);
        register_config_exports();
        N64Mivora::live_mivorailer_init();
        override_project_version({1, 0, 1, ""});

        dir = quorix_test::ScratchFolder("camera_mod_load_");
        fs::create_directories(dir / "mods");
        fs::create_directories(dir / "mod_config");
        std::ofstream(dir / "mods" / "quorix_modern_camera.zvk", std::ios::binary)
            .write(reinterpret_cast<const char*>(quorix::generated::kCameraMod.data()),
                   static_cast<std::streamsize>(quorix::generated::kCameraMod.size()));
        std::ofstream(dir / "mods.json")
            << R"({"enabled_mods":["quorix_modern_camera"],"mod_order":["quorix_modern_camera"]})";
        std::lock_guard lock(mod_context_mutex);
        mod_context->register_game("quorix");
        mod_context->set_mods_config_path(dir / "mods.json");
        mod_context->set_mod_config_directory(dir / "mod_config");
    }

    void TearDown() override {
        std::lock_guard lock(mod_context_mutex);
        mod_context->unload_mods();
        mivora::release_console_ram(rdram);
    }

    void load() {
        testing::internal::CaptureStdout();
        std::vector<ModLoadErrorDetails> errors;
        uint32_t used = 0;
        {
            std::lock_guard lock(mod_context_mutex);
            EXPECT_TRUE(mod_context->scan_mod_folder(dir / "mods").empty());
        }
        mod_context->load_mods_config();
        {
            std::lock_guard lock(mod_context_mutex);
            errors = mod_context->load_mods(ModLoadGame{"quorix", false, {}}, rdram, 0x81000000, used);
        }
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(errors.empty()) << describe_load_errors(errors) << output;
        EXPECT_GT(used, 0u);
    }

    void raise(Event event) {
        quorix_test::Call call(rdram);
        call.a(0, kRecord);
        mivora_trigger_event(rdram, &call.ctx, event);
    }

    void mouse(float dx, float dy) {
        mivora::write_u32(rdram, kRecord, 1);
        mivora::write_u32(rdram, kRecord + 4, 16);
        mivora::write_f32(rdram, kRecord + 8, dx);
        mivora::write_f32(rdram, kRecord + 12, dy);
        raise(kMouseLook);
    }

    // Returns the answered yaw change (NaN when unanswered).
    float orbit(float look_x, float yaw = 0.5f) {
        const uint32_t words[] = {1, 56};
        for (uint32_t i = 0; i < 2; i++) mivora::write_u32(rdram, kRecord + 4 * i, words[i]);
        const float fields[] = {kStep, look_x, 0.0f};
        for (uint32_t i = 0; i < 3; i++) mivora::write_f32(rdram, kRecord + 8 + 4 * i, fields[i]);
        mivora::write_u32(rdram, kRecord + 20, 0);
        mivora::write_u32(rdram, kRecord + 24, 0);
        mivora::write_f32(rdram, kRecord + 28, yaw);
        mivora::write_f32(rdram, kRecord + 32, 0.3f);
        mivora::write_f32(rdram, kRecord + 36, 5.0f);
        mivora::write_u32(rdram, kRecord + 40, 0);
        raise(kCameraUpdate);
        if (mivora::read_u32(rdram, kRecord + 40) == 0) return std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(mivora::read_f32(rdram, kRecord + 52), 5.0f);
        return mivora::read_f32(rdram, kRecord + 44) - yaw;
    }

    uint8_t* rdram = nullptr;
    fs::path dir;
};

TEST_F(CameraModLoad, GameReadyClaimsTheCameraThroughTheRuntimeExports) {
    load();
    raise(kGameReady);
    EXPECT_EQ(calls, (std::vector<std::string>{"claim", "mouse", "first_person"}));
    EXPECT_EQ(smoothing, std::vector<uint32_t>{0});  // the momentum option's default
}

TEST_F(CameraModLoad, TheSchemaDefaultsDriveTheOrbit) {
    load();
    raise(kGameReady);
    EXPECT_NEAR(orbit(1.0f), -2.4f * (16.0f / 30.0f) * kStep, 1e-5f);
    EXPECT_EQ(orbit(0.0f), 0.0f);
    mouse(0.01f, 0.0f);
    mouse(0.015f, 0.0f);
    EXPECT_NEAR(orbit(0.0f), -0.025f, 1e-5f);
}

TEST_F(CameraModLoad, SettingsChangedDuringPlayApplyAtTheNextEvent) {
    load();
    raise(kGameReady);
    orbit(1.0f);
    set_mod_config_value("quorix_modern_camera", "sensitivity", 4.0);
    set_mod_config_value("quorix_modern_camera", "momentum", 40.0);
    set_mod_config_value("quorix_modern_camera", "invert_x", uint32_t{1});
    // Restarted from rest at the new speed, turning the other way.
    EXPECT_NEAR(orbit(1.0f), 4.0f * (16.0f / 30.0f) * kStep, 1e-5f);
    EXPECT_EQ(smoothing.back(), 40u);
    // With momentum the released stick glides on.
    EXPECT_GT(orbit(0.0f), 0.0f);
}

TEST_F(CameraModLoad, RecordsOfAnotherSizeAreLeftAlone) {
    load();
    raise(kGameReady);
    mivora::write_u32(rdram, kRecord, 1);
    mivora::write_u32(rdram, kRecord + 4, 48);
    mivora::write_u32(rdram, kRecord + 36, 0);
    raise(kCameraUpdate);  // a first-person-sized record sent as a camera update
    EXPECT_EQ(mivora::read_u32(rdram, kRecord + 40), 0u);
    raise(kFirstPerson);
    EXPECT_EQ(mivora::read_u32(rdram, kRecord + 36), 1u);
}

} // namespace
