// The camera mod's launch wiring: the included package in a fresh mod library, the launch
// record read into the camera bridge and the mod loader's paths, the front end's events,
// exports and protected game functions, and the game-ready event with its live handlers. Each
// case runs in its own process (the library, the bridge and the runtime's tables are
// process-wide), on a throw-away configuration folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "camera_bridge.h"
#include "launch_wiring.h"
#include "mivora/mods.h"
#include "mivora/patches.h"
#include "mods/camera_package.h"
#include "mods/library.h"
#include "mods/runtime.h"
#include "quorix/input.h"

namespace {

namespace fs = std::filesystem;
using quorix::mods::Json;
using quorix::mods::library;
using quorix::mods::camera::kCameraModId;

constexpr const char* kRuntimeVersion = "1.0.1";

class LaunchWiring : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id, so two test processes running at once never
        // share a configuration folder.
        root = fs::path(::testing::TempDir()) / ("quorix-launch-wiring-" + std::to_string(::getpid()));
        // Anything left from an earlier run that had the same process id is removed first, so each
        // case starts from an empty folder.
        fs::remove_all(root);
        fs::create_directories(root);
        // The process-wide library is opened only after the folder exists. Every case therefore
        // starts with the library rooted in its own folder.
        library().open(root, kRuntimeVersion);
    }
    void TearDown() override {
        // This overload takes an error code, so a failed clean-up is ignored instead of throwing
        // out of TearDown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // This is the digest of the package bytes compiled into the program. Stored hashes, file names
    // under mod-library and live toggles are all compared against it.
    static std::string camera_hash() { return quorix::mods::sha256(quorix::generated::kCameraMod); }

    // Puts `record` in place of a staged launch, as if the launcher had staged it already.
    void stage_record(const Json& record) {
        auto& mods = library();
        // The four fields are written together under the library's mutex. prepare_runtime then
        // finds `staged` set and uses the record without building one of its own.
        std::lock_guard lock(mods.mutex);
        mods.launch_record = record;
        mods.staged = true;
        // profile_save_directory is later expected to equal this folder, so the cases can check
        // that the save path reaches the loader.
        mods.save_path = root / "saves";
    }

    static mivora_context with_a0(uint32_t a0) {
        mivora_context ctx{};
        // The 32-bit argument is sign-extended into the 64-bit r4 register. For example,
        // 0x80400000 becomes 0xFFFFFFFF80400000, and 0xFFFFFFFF becomes all ones.
        ctx.r4 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a0)));
        return ctx;
    }
    static void call_export(const char* name, uint32_t a0 = 0) {
        mivora_func_t* export_function = mivora::overlays::get_base_export(name);
        // In a void helper, ASSERT_NE only returns from the helper. The case carries on, with the
        // failure already recorded.
        ASSERT_NE(export_function, nullptr) << name;
        mivora_context ctx = with_a0(a0);
        // The export is called with no memory pointer and a context whose r4 holds the argument.
        export_function(nullptr, &ctx);
    }

    fs::path root;
};

// --- the included package in the library ---

TEST_F(LaunchWiring, ConfigureLibraryStoresNothingWhenNoProfileUsesThePreviousRelease) {
    // Nothing is staged and no profile names the camera mod. The expectations are that the library
    // folder stays empty, no profiles file is written, and no package is listed. The camera id is
    // still registered as a live toggle with the included package's hash.
    quorix::mods::configure_library();

    EXPECT_TRUE(fs::is_empty(root / "mod-library"));
    EXPECT_FALSE(fs::exists(root / "mod-profiles.json"));
    auto& mods = library();
    std::lock_guard lock(mods.mutex);
    ASSERT_EQ(mods.live_toggles.count(std::string(kCameraModId)), 1u);
    EXPECT_EQ(mods.live_toggles.at(std::string(kCameraModId)), camera_hash());
    EXPECT_TRUE(mods.packages.empty());
}

TEST_F(LaunchWiring, PreviousReleaseDigestCannotNameTheIncludedPackage) {
    const std::string previous(quorix::mods::camera::kPreviousCameraRelease);
    // The previous release digest must be 64 lowercase hex digits, the shape of a SHA-256 digest.
    // It must also differ from the included package's digest, so a migration can never rewrite an
    // entry to the same hash.
    EXPECT_EQ(previous.size(), 64u);
    EXPECT_EQ(previous.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(previous, camera_hash());
}

TEST_F(LaunchWiring, ConfigureLibraryMovesProfilesOffThePreviousRelease) {
    const std::string previous(quorix::mods::camera::kPreviousCameraRelease);
    auto& mods = library();
    mods.create_profile("Mine", false);
    {
        std::lock_guard lock(mods.mutex);
        Json& profile = mods.profile_locked();
        // The camera entry is pinned to the previous release, with its switch off and a
        // non-default setting. The migration must carry the switch and the setting across.
        profile["mods"].push_back(Json{{"id", kCameraModId}, {"hash", previous}, {"enabled", false},
                                       {"settings", Json{{"momentum", 40}}}});
        // Another mod that happens to share the hash is not the camera mod and stays as it is.
        profile["mods"].push_back(Json{{"id", "other_mod"}, {"hash", previous}, {"enabled", true},
                                       {"settings", Json::object()}});
        // The entries are written to the profiles file, so configure_library reads them as a
        // restart would.
        mods.persist_locked();
    }

    quorix::mods::configure_library();

    const std::string current = camera_hash();
    // Adopting the included package writes both its package file and its record into mod-library,
    // each named by the current hash.
    EXPECT_TRUE(fs::exists(root / "mod-library" / (current + ".zvk")));
    EXPECT_TRUE(fs::exists(root / "mod-library" / (current + ".json")));
    const quorix::mods::Snapshot state = mods.snapshot();
    const Json& entries = state.selected_profile.at("mods");
    ASSERT_EQ(entries.size(), 2u);
    // Only the first entry (the camera id) moves to the current hash; enabled=false and momentum
    // 40 come through unchanged. The second entry keeps the previous hash because its id differs.
    EXPECT_EQ(entries[0].at("hash"), current);
    EXPECT_EQ(entries[0].at("enabled"), false);
    EXPECT_EQ(entries[0].at("settings"), (Json{{"momentum", 40}}));
    EXPECT_EQ(entries[1].at("hash"), previous);
    ASSERT_EQ(state.packages.size(), 1u);
    EXPECT_EQ(state.packages[0].id, kCameraModId);

    // The next start finds nothing left to move and stores nothing again.
    const auto written = fs::last_write_time(root / "mod-profiles.json");
    quorix::mods::configure_library();
    // An unchanged modification time shows that the second call wrote nothing to the profiles
    // file.
    EXPECT_EQ(fs::last_write_time(root / "mod-profiles.json"), written);
}

TEST_F(LaunchWiring, ConfigureLibraryRefusesADamagedInstalledCameraPackage) {
    const std::string previous(quorix::mods::camera::kPreviousCameraRelease);
    auto& mods = library();
    mods.create_profile("Mine", false);
    {
        std::lock_guard lock(mods.mutex);
        mods.profile_locked()["mods"].push_back(
            Json{{"id", kCameraModId}, {"hash", previous}, {"enabled", true}, {"settings", Json::object()}});
        mods.persist_locked();
    }
    // A file that has the current hash's name but wrong contents stands in the library before the
    // migration tries to adopt it.
    std::ofstream(root / "mod-library" / (camera_hash() + ".zvk"), std::ios::binary) << "not the package";

    try {
        quorix::mods::configure_library();
        FAIL() << "a damaged package was adopted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The installed release camera package is damaged. Reinstall it from Browse.");
    }
    // After the throw, the profile entry still names the previous release, so a refused adoption
    // leaves the profile as it was.
    EXPECT_EQ(mods.snapshot().selected_profile.at("mods")[0].at("hash"), previous);
}

// --- the launch record read by prepare_runtime ---

TEST_F(LaunchWiring, PrepareRuntimeStagesALaunchAndPointsTheLoaderAtIt) {
    // Every switch is set to the opposite of what prepare_runtime leaves behind, so each later
    // expectation shows that the call reset it.
    quorix::mods::camera::set_claimed(true);
    quorix::mods::camera::set_enabled(false);
    quorix::mods::camera::set_requested(false);
    quorix::mods::camera::set_first_person_enabled(true);
    quorix::mods::camera::set_smoothing(0.25f);
    quorix::input::set_camera_runtime_enabled(true);
    quorix::input::set_camera_actions_active(true);
    quorix::input::set_camera_mouse_supported(true);
    quorix::input::set_camera_input_owned(true);

    ::testing::internal::CaptureStdout();
    // Nothing was staged, so this call stages a launch of its own: the selected Original Game
    // profile with no packages. It also points the loader at a new run folder under mod-runs.
    quorix::mods::prepare_runtime(true);
    const std::string out = ::testing::internal::GetCapturedStdout();

    const quorix::mods::Snapshot state = library().snapshot();
    ASSERT_TRUE(state.staged);
    const fs::path run_folder = state.launch_record.at("runtime").get<std::string>();
    EXPECT_EQ(run_folder.parent_path(), root / "mod-runs");
    EXPECT_EQ(mivora::mods::get_mods_directory(), run_folder / "mods");
    EXPECT_EQ(mivora::mods::profile_save_directory(), root / "saves");
    // The summary line names the profile and the package count.
    EXPECT_NE(out.find("[mods] profile: Original Game; packages: 0\n"), std::string::npos) << out;

    const quorix::mods::CameraStatus status = quorix::mods::camera_status();
    // After staging, the claim is cleared and smoothing is back at 1.0. Every input-layer flag is
    // off, while the camera is marked enabled and requested.
    EXPECT_FALSE(status.claimed);
    EXPECT_TRUE(status.enabled);
    EXPECT_TRUE(status.requested);
    EXPECT_FALSE(quorix::mods::camera::first_person_enabled());
    EXPECT_FLOAT_EQ(quorix::mods::camera::smoothing(), 1.0f);
    EXPECT_FALSE(quorix::input::camera_runtime_enabled());
    EXPECT_FALSE(quorix::input::camera_actions_active());
    EXPECT_FALSE(quorix::input::camera_mouse_supported());
    EXPECT_FALSE(quorix::input::camera_input_owned());
    // Staging a launch also registers the front end's API.
    EXPECT_NE(mivora::overlays::get_base_export("quorix_claim_analogue_camera"), nullptr);
}

TEST_F(LaunchWiring, PrepareRuntimeTakesAStagedLaunchAsItIs) {
    const fs::path run_folder = root / "mod-runs" / "run_1";
    stage_record(Json{{"profile", "mine"},
                      {"name", "Mine"},
                      {"runtime", run_folder.generic_string()},
                      {"packages", Json::array({Json{{"id", "helper_mod"}, {"enabled", true}, {"live_toggle", false}},
                                                Json{{"id", kCameraModId}, {"enabled", false}, {"live_toggle", true}},
                                                Json{{"id", "texture_pack"}}})}});

    ::testing::internal::CaptureStdout();
    // The staged record is used as it is. Its runtime path is not replaced, and the entry without
    // any flags still counts toward "packages: 3".
    quorix::mods::prepare_runtime(false);
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "[mods] profile: Mine; packages: 3\n");
    // The camera entry is a live toggle switched off, so the camera is not requested.
    EXPECT_FALSE(quorix::mods::camera_status().requested);
    EXPECT_EQ(mivora::mods::get_mods_directory(), run_folder / "mods");
    EXPECT_EQ(mivora::mods::profile_save_directory(), root / "saves");
    EXPECT_EQ(library().snapshot().launch_record.at("runtime"), run_folder.generic_string());
}

TEST_F(LaunchWiring, LaunchRecordShapeDecidesTheCameraRequest) {
    struct Case {
        const char* what;
        Json camera_entry;
        bool requested;
    };
    const std::vector<Case> cases = {
        {"live toggle, switched off", Json{{"id", kCameraModId}, {"live_toggle", true}, {"enabled", false}}, false},
        {"live toggle, switched on", Json{{"id", kCameraModId}, {"live_toggle", true}, {"enabled", true}}, true},
        {"live toggle, no enabled key", Json{{"id", kCameraModId}, {"live_toggle", true}}, true},
        {"not live, switched off", Json{{"id", kCameraModId}, {"live_toggle", false}, {"enabled", false}}, true},
        {"no live toggle key", Json{{"id", kCameraModId}, {"enabled", false}}, true},
        {"id not a string", Json{{"id", 7}, {"live_toggle", true}, {"enabled", false}}, true},
    };
    for (const Case& c : cases) {
        // Each pass overwrites the previous staged record, so every case is read on its own.
        stage_record(Json{{"name", "P"}, {"runtime", (root / "run").generic_string()},
                          {"packages", Json::array({c.camera_entry})}});
        ::testing::internal::CaptureStdout();
        quorix::mods::prepare_runtime(false);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(quorix::mods::camera_status().requested, c.requested) << c.what;
    }
}

TEST_F(LaunchWiring, MalformedLaunchRecordsThrowTheJsonErrors) {
    // The good record passes as it is. Each case below removes one key from it or spoils one flag
    // of its camera entry.
    const Json good{{"name", "P"},
                    {"runtime", (root / "run").generic_string()},
                    {"packages", Json::array({Json{{"id", kCameraModId}, {"live_toggle", true}, {"enabled", true}}})}};
    enum class Error { OutOfRange, Type, None };
    struct Case {
        const char* what;
        Json record;
        Error error;
    };
    std::vector<Case> cases;
    auto without = [&](const char* key) {
        Json record = good;
        record.erase(key);
        return record;
    };
    auto with_camera = [&](const char* key, Json value) {
        Json record = good;
        record["packages"][0][key] = std::move(value);
        return record;
    };
    // A missing top-level key surfaces as the JSON library's out_of_range error, which is what
    // `at` throws.
    cases.push_back({"no packages", without("packages"), Error::OutOfRange});
    cases.push_back({"no runtime", without("runtime"), Error::OutOfRange});
    cases.push_back({"no name", without("name"), Error::OutOfRange});
    // A camera flag of the wrong JSON type surfaces as type_error. This includes a null "enabled".
    cases.push_back({"live_toggle a string", with_camera("live_toggle", "yes"), Error::Type});
    cases.push_back({"enabled a number", with_camera("enabled", 1), Error::Type});
    cases.push_back({"enabled null", with_camera("enabled", nullptr), Error::Type});
    Json other = good;
    // A second mod with flags of the wrong type does not throw, because only the camera entry's
    // flags are read.
    other["packages"].push_back(Json{{"id", "other_mod"}, {"live_toggle", "yes"}, {"enabled", 1}});
    cases.push_back({"another mod's odd flags are not read", other, Error::None});

    for (const Case& c : cases) {
        stage_record(c.record);
        ::testing::internal::CaptureStdout();
        switch (c.error) {
        case Error::OutOfRange: EXPECT_THROW(quorix::mods::prepare_runtime(false), Json::out_of_range) << c.what; break;
        case Error::Type: EXPECT_THROW(quorix::mods::prepare_runtime(false), Json::type_error) << c.what; break;
        case Error::None: EXPECT_NO_THROW(quorix::mods::prepare_runtime(false)) << c.what; break;
        }
        ::testing::internal::GetCapturedStdout();
    }
}

// --- the camera mod from install to claim, through a real staged launch ---

class ClaimAfterLaunch : public LaunchWiring, public ::testing::WithParamInterface<bool> {};

TEST_P(ClaimAfterLaunch, ClaimReportsAndRoutesTheProfilesChoice) {
    const bool enabled_in_profile = GetParam();
    quorix::mods::configure_library();
    auto& mods = library();
    // The included bytes go into the library, and the profile's switch follows the test parameter.
    mods.install_bytes(quorix::generated::kCameraMod, ".zvk");
    mods.set_enabled(std::string(kCameraModId), enabled_in_profile);

    ::testing::internal::CaptureStdout();
    quorix::mods::prepare_runtime(false);
    ::testing::internal::GetCapturedStdout();

    const quorix::mods::Snapshot state = mods.snapshot();
    const Json& packages = state.launch_record.at("packages");
    ASSERT_EQ(packages.size(), 1u);
    // The launch record marks the camera entry as a live toggle and copies the profile's switch.
    // That switch alone decides whether the camera is requested.
    EXPECT_EQ(packages[0].at("live_toggle"), true);
    EXPECT_EQ(packages[0].at("enabled"), enabled_in_profile);
    EXPECT_EQ(quorix::mods::camera_status().requested, enabled_in_profile);
    // The staged run folder holds the package under the mod id as its file name.
    EXPECT_TRUE(fs::exists(mivora::mods::get_mods_directory() / (std::string(kCameraModId) + ".zvk")));

    ::testing::internal::CaptureStdout();
    // Claiming prints the ready line with "(on)" or "(standby)". The camera's enabled flag and the
    // input layer's runtime and actions flags follow the profile's choice, while camera input
    // stays unowned.
    call_export("quorix_claim_analogue_camera");
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, enabled_in_profile ? "[mods] analogue camera ready (on)\n" : "[mods] analogue camera ready (standby)\n");
    const quorix::mods::CameraStatus status = quorix::mods::camera_status();
    EXPECT_TRUE(status.claimed);
    EXPECT_EQ(status.enabled, enabled_in_profile);
    EXPECT_EQ(quorix::input::camera_runtime_enabled(), enabled_in_profile);
    EXPECT_EQ(quorix::input::camera_actions_active(), enabled_in_profile);
    EXPECT_FALSE(quorix::input::camera_input_owned());
}

INSTANTIATE_TEST_SUITE_P(ProfileChoice, ClaimAfterLaunch, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// --- the front end's API ---

TEST_F(LaunchWiring, RegisterApiPublishesEventsExportsAndProtection) {
    quorix::mods::register_api();

    const char* const events[] = {"quorix_on_game_ready", "quorix_on_camera_update", "quorix_on_mouse_look",
                                  "quorix_on_first_person_update"};
    // The four events get indexes 0 to 3 in this order. Game-ready is index 0, and the game-ready
    // case relies on that index.
    EXPECT_EQ(mivora::overlays::num_base_events(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(mivora::overlays::get_base_event_index(events[i]), i) << events[i];
    }
    for (const char* name : {"quorix_claim_analogue_camera", "quorix_enable_mouse_look",
                             "quorix_enable_first_person_look", "quorix_set_camera_smoothing"}) {
        EXPECT_NE(mivora::overlays::get_base_export(name), nullptr) << name;
    }
    // The registered functions carrying the front end's hooks, by name, and the whole generated
    // list; the rest of the front end's functions get protected as their code is registered.
    for (const uint32_t address : {0x8003C764u /* frustum_test */, 0x800476CCu /* load_translation_mtx */}) {
        EXPECT_TRUE(mivora::mods::is_game_function_protected(address)) << std::hex << address;
    }
    for (const uint32_t address : quorix::generated::kModProtectedFunctions) {
        // A zero in the generated list would be a hole, so each entry is checked to be non-zero as
        // well as protected.
        EXPECT_NE(address, 0u);
        EXPECT_TRUE(mivora::mods::is_game_function_protected(address)) << std::hex << address;
    }
    // Neighbours of protected functions stay open to mods.
    EXPECT_FALSE(mivora::mods::is_game_function_protected(0x80046D58));
    // This address is four bytes past frustum_test's address, so an address just inside a
    // protected function does not count as protected.
    EXPECT_FALSE(mivora::mods::is_game_function_protected(0x8003C768));
    // Address zero is never protected.
    EXPECT_FALSE(mivora::mods::is_game_function_protected(0));
}

TEST_F(LaunchWiring, ExportsSetTheBridgeAndTheInputLayer) {
    quorix::mods::register_api();
    struct Case {
        uint32_t a0;
        float smoothing;
    };
    // The argument acts as a percentage. 30 gives 0.3, 0 gives 0.0, and 100 gives 1.0. Values
    // above 100 give 1.0, and so do 0xFFFFFFFF and 0x80000000, which are negative as signed 32-bit
    // numbers.
    for (const Case& c : {Case{250, 1.0f}, Case{30, 0.3f}, Case{0, 0.0f}, Case{100, 1.0f}, Case{0xFFFFFFFFu, 1.0f},
                          Case{0x80000000u, 1.0f}}) {
        call_export("quorix_set_camera_smoothing", c.a0);
        EXPECT_FLOAT_EQ(quorix::mods::camera::smoothing(), c.smoothing) << c.a0;
    }

    // Each of the other two exports switches on a single flag.
    EXPECT_FALSE(quorix::input::camera_mouse_supported());
    call_export("quorix_enable_mouse_look");
    EXPECT_TRUE(quorix::input::camera_mouse_supported());

    EXPECT_FALSE(quorix::mods::camera::first_person_enabled());
    call_export("quorix_enable_first_person_look");
    EXPECT_TRUE(quorix::mods::camera::first_person_enabled());
}

// --- game ready and the live handlers ---

std::atomic<int> g_ready_calls{0};
std::atomic<uint64_t> g_ready_a0{0};
std::atomic<int> g_other_calls{0};

void on_game_ready(uint8_t*, mivora_context* ctx) {
    g_ready_calls++;
    // The callback records the sign-extended a0 so the case can see what reached it.
    g_ready_a0 = ctx->r4;
    // The case afterwards checks that the caller's r2 is still 7.
    ctx->r2 = 0xBAD; // lost: every callback and the caller keep their registers
}
void on_camera_update(uint8_t*, mivora_context*) { g_other_calls++; }

TEST_F(LaunchWiring, GameReadyRaisesItsEventToTheCallbacksThatExist) {
    quorix::mods::register_api();
    // A table of four events is set up. The game-ready callback goes in slot 0 and a camera-update
    // callback in slot 1. Only slot 0 may run.
    mivora::mods::setup_events(4);
    mivora::mods::register_event_callback(0, 0, &on_game_ready);
    mivora::mods::register_event_callback(1, 0, &on_camera_update);

    mivora_context ctx = with_a0(0x80400000);
    ctx.r2 = 7;
    ::testing::internal::CaptureStdout();
    quorix::mods::game_ready(nullptr, &ctx);
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(g_ready_calls.load(), 1);
    // This is 0x80400000 after the sign extension done by with_a0.
    EXPECT_EQ(g_ready_a0.load(), 0xFFFFFFFF80400000ull);
    EXPECT_EQ(g_other_calls.load(), 0);
    EXPECT_EQ(ctx.r2, 7u);
    EXPECT_EQ(out, "[mods] game-ready callbacks completed\n");
    std::lock_guard lock(library().mutex);
    // Raising game-ready also installs the library's option and toggle handlers. The later cases
    // call these handlers.
    EXPECT_TRUE(static_cast<bool>(library().option_handler));
    EXPECT_TRUE(static_cast<bool>(library().toggle_handler));
}

TEST_F(LaunchWiring, LiveToggleSwitchesOnlyTheCameraMod) {
    quorix::mods::configure_library();
    auto& mods = library();
    mods.install_bytes(quorix::generated::kCameraMod, ".zvk");
    ::testing::internal::CaptureStdout();
    quorix::mods::prepare_runtime(false);
    call_export("quorix_claim_analogue_camera");
    // No mod was loaded here, so the runtime has no event table: the event has nobody to reach.
    mivora_context ctx{};
    quorix::mods::game_ready(nullptr, &ctx);
    ::testing::internal::GetCapturedStdout();
    // The claim switched the input layer on, because the profile enables the camera by default.
    ASSERT_TRUE(quorix::input::camera_runtime_enabled());

    {
        std::lock_guard lock(mods.mutex);
        ::testing::internal::CaptureStdout();
        // The handler is called with the library's mutex held. For an id other than the camera mod
        // it changes nothing and prints nothing.
        mods.toggle_handler("other_mod", false);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_TRUE(quorix::mods::camera_status().requested);
    EXPECT_TRUE(quorix::input::camera_runtime_enabled());

    // Through the library's own live switch, as the Mods page does it during play.
    ::testing::internal::CaptureStdout();
    // Switching off during play prints the line, drops the request, and turns the input layer off
    // at once.
    mods.set_active_enabled(std::string(kCameraModId), false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[mods-camera] requested off during gameplay\n");
    EXPECT_FALSE(quorix::mods::camera_status().requested);
    EXPECT_FALSE(quorix::input::camera_runtime_enabled());

    ::testing::internal::CaptureStdout();
    mods.set_active_enabled(std::string(kCameraModId), true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[mods-camera] requested on during gameplay\n");
    EXPECT_TRUE(quorix::mods::camera_status().requested);
    // The camera hooks turn the input layer back on at their next call, not the switch itself.
    EXPECT_FALSE(quorix::input::camera_runtime_enabled());
}

TEST_F(LaunchWiring, LiveOptionUpdatesReachTheRunningModsSettings) {
    const fs::path run_folder = root / "run";
    const auto bytes = quorix::generated::kCameraMod;
    fs::create_directories(run_folder / "mods");
    // The included package is written straight into the run folder's mods folder, so the loader
    // can scan it without a staged launch.
    std::ofstream(run_folder / "mods" / "quorix_modern_camera.zvk", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    mivora::mods::configure_profile_paths(run_folder, root / "saves");
    {
        // Registering the game, the config paths and the folder scan all happen under the loader's
        // own mutex.
        std::lock_guard lock(mivora::mods::mod_context_mutex);
        mivora::mods::mod_context->register_game("quorix");
        mivora::mods::mod_context->set_mods_config_path(run_folder / "mods.json");
        mivora::mods::mod_context->set_mod_config_directory(run_folder / "mod_config");
        ::testing::internal::CaptureStdout();
        const auto errors = mivora::mods::mod_context->scan_mod_folder(mivora::mods::get_mods_directory());
        ::testing::internal::GetCapturedStdout();
        // The streamed message is only evaluated when the assertion fails. errors[0] is therefore
        // read only when there is an error to read.
        ASSERT_TRUE(errors.empty()) << errors[0].error_param;
    }

    mivora_context ctx{};
    ::testing::internal::CaptureStdout();
    // game_ready installs option_handler, the handler the updates below go through.
    quorix::mods::game_ready(nullptr, &ctx);
    ::testing::internal::GetCapturedStdout();

    using quorix::mods::OptionUpdate;
    const std::string id(kCameraModId);
    {
        auto& mods = library();
        std::lock_guard lock(mods.mutex);
        // A double and an unsigned value land as the same variant kinds. The case checks them back
        // as 3.5 and uint32_t 1.
        mods.option_handler(OptionUpdate{id, "sensitivity", 3.5});
        mods.option_handler(OptionUpdate{id, "invert_y", 1u});
        // A value of the wrong kind for its option is left to the loader to refuse.
        mods.option_handler(OptionUpdate{id, "momentum", std::string("lots")});
        // An update for a mod the loader has not loaded is passed on without an error.
        mods.option_handler(OptionUpdate{"not_loaded", "sensitivity", 1.0});
    }
    EXPECT_EQ(mivora::mods::get_mod_config_value(id, "sensitivity"), mivora::mods::ConfigValueVariant(3.5));
    EXPECT_EQ(mivora::mods::get_mod_config_value(id, "invert_y"), mivora::mods::ConfigValueVariant(uint32_t{1}));
    // The string sent for momentum is refused, and momentum reads 0.0 afterwards.
    EXPECT_EQ(mivora::mods::get_mod_config_value(id, "momentum"), mivora::mods::ConfigValueVariant(0.0));
}

} // namespace
