/*
 * Exercises the library's launch path. Each fixture opens a Library over a fresh temporary root
 * and installs packages built as zips. It then calls prepare_launch, which stages a run folder
 * holding mods, mod_config, mods.json and launch.json, and writes mod-session.json at the root.
 * Staging is refused for stored bytes that changed, settings out of range, disabled dependencies,
 * or a second launch before finish_session. finish_session removes the session file and the run
 * folder, while a session left unfinished puts the next opened Library into recovery. Live-toggle
 * packages must be registered before launch and are then switched through a handler while the
 * session runs.
 */
#include "library_private.h"
#include "mod_fixtures.h"

#include <sys/stat.h>

namespace quorix::mods::test {
namespace {

// Two options: a Number speed bounded 0 to 4 with default 1, and an Enum mode over Low, Mid and
// High; later steps store speed 3 and mode High inside these bounds, and speed 9 to break them.
Json speed_schema() {
    return Json{{"options",
                 {{{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}, {"min", 0}, {"max", 4}, {"default", 1}},
                  {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"Low", "Mid", "High"}}, {"default", "Low"}}}}};
}

class ModLaunch : public ::testing::Test {
protected:
    // Each case opens a new library over its own empty root with runtime version 1.0.1, which
    // meets the minimum of 1.0.0 that the fixture manifests ask for.
    void SetUp() override { library.open(root.path(), "1.0.1"); }

    // Returns the SHA-256 of the installed bytes, which the checks use as the package's identity:
    // the stored file is mod-library/<hash><extension> and launch records carry it as hash.
    std::string install(const std::vector<std::byte>& bytes, const std::string& extension = ".zvk") {
        library.install_bytes(bytes, extension);
        return sha256(bytes);
    }
    Json read_json(const fs::path& path) const { return Json::parse(read_text(path)); }

    // Declared before library, so members are destroyed in reverse order: the library goes first
    // and the root folder is removed after it.
    TempFolder root;
    Library library;
};

// Both routes to a mod-free run are checked: passing true, and selecting the original profile then
// passing false; either way the installed camera mod is absent and the record names the original
// profile with no packages.
TEST_F(ModLaunch, ALaunchWithoutModsStagesAnEmptyRun) {
    install(code_mod(manifest("camera")));
    for (bool without_mods : {true, false}) {
        if (!without_mods) {
            library.select_profile("original");
        }
        const fs::path run = library.prepare_launch(without_mods);
        EXPECT_TRUE(fs::is_empty(run / "mods"));
        EXPECT_TRUE(fs::is_empty(run / "mod_config"));
        // Compared as raw text, so the two-space indentation and key order that staging writes are
        // fixed by this check.
        EXPECT_EQ(read_text(run / "mods.json"), "{\n  \"enabled_mods\": [],\n  \"mod_order\": []\n}");
        const Json record = read_json(run / "launch.json");
        EXPECT_EQ(record, (Json{{"profile", "original"}, {"name", "Original Game"}, {"packages", Json::array()},
                                {"runtime", run.generic_string()}}));
        // The root's mod-session.json holds exactly the same record as the run's launch.json.
        EXPECT_EQ(read_json(root.path() / "mod-session.json"), record);
        // The original profile saves into the plain saves folder, which staging creates; a modded
        // profile uses mod-saves/<profile id> instead.
        EXPECT_EQ(library.active_save_path(), root.path() / "saves");
        EXPECT_TRUE(fs::is_directory(root.path() / "saves"));
        EXPECT_TRUE(library.snapshot().staged);
        // While a run is staged, a second prepare_launch throws instead of staging again, whatever
        // flag is passed.
        EXPECT_EQ(error_of([&] { library.prepare_launch(without_mods); }), "Restart Quorix-M to apply package changes.");
        library.finish_session();
        EXPECT_FALSE(fs::exists(root.path() / "mod-session.json"));
        EXPECT_FALSE(fs::exists(run)) << "a finished run's folder is removed";
        // finish_session clears the files, but the snapshot still reports the last launch record.
        EXPECT_EQ(library.snapshot().launch_record, record);
    }
    // A second finish_session with no session file left must not throw.
    library.finish_session(); // no session file: still fine
}

TEST_F(ModLaunch, StagesPackagesSettingsAndTheRecord) {
    const std::string lib = install(data_mod(manifest("lib", "1.0.0", {{"config_schema", speed_schema()}})));
    const std::string app = install(code_mod(manifest("app", "2.0.0", {{"dependencies", {"lib:1.0.0"}}})));
    const std::string pack = install(texture_pack(), ".ztx");
    // A texture pack's id is texture_ followed by the first 16 hex digits of its hash; this id
    // names its mods.json entry and its mod_config file.
    const std::string pack_id = "texture_" + pack.substr(0, 16);
    library.set_option("lib", "speed", 3);
    library.set_option("lib", "mode", "High");
    library.set_enabled("lib", false); // pulled in by app all the same
    // Moving lib to index 1 puts it after app in the profile, yet mods.json still lists lib first
    // because a dependency is placed before its user.
    library.move("lib", 1);
    // A stored setting for an option the package no longer has is dropped.
    {
        // profile_locked needs the library mutex held; after the move, entry 1 of the profile is
        // lib, so the stale key lands in lib's settings.
        std::lock_guard lock(library.mutex);
        library.profile_locked()["mods"][1]["settings"]["gone"] = 1;
    }

    // "lib" is disabled but needed: resolution reports it, so enable it for the launch.
    EXPECT_EQ(error_of([&] { library.prepare_launch(false); }), "Enable lib to use app.");
    library.set_enabled("lib", true);
    // The refused call above left nothing staged, so this call proceeds.
    const fs::path run = library.prepare_launch(false);

    EXPECT_EQ(read_json(run / "mods.json"),
              (Json{{"enabled_mods", {"lib", "app", pack_id}}, {"mod_order", {"lib", "app", pack_id}}}));
    // Code packages are linked into "mods"; texture packs are not.
    EXPECT_TRUE(fs::exists(run / "mods" / "lib.zvk"));
    EXPECT_TRUE(fs::exists(run / "mods" / "app.zvk"));
    EXPECT_FALSE(fs::exists(run / "mods" / (pack_id + ".ztx")));
    // equivalent shows the staged code package is a link to the stored library file, not a
    // separate copy, when both share one file system.
    EXPECT_TRUE(fs::equivalent(run / "mods" / "app.zvk", root.path() / "mod-library" / (app + ".zvk")));

    // Each mod_config file pairs id and version with the runtime version given to open and the
    // profile's settings; the stale gone key does not appear.
    EXPECT_EQ(read_json(run / "mod_config" / "lib.json"),
              (Json{{"mod_id", "lib"}, {"mod_version", "1.0.0"}, {"mivora_version", "1.0.1"},
                    {"storage", {{"speed", 3}, {"mode", "High"}}}}));
    // A texture pack has no schema, so its storage is an empty object.
    EXPECT_EQ(read_json(run / "mod_config" / (pack_id + ".json"))["storage"], Json::object());

    const Json record = read_json(run / "launch.json");
    const Snapshot state = library.snapshot();
    EXPECT_EQ(record["profile"], state.selected_profile["id"]);
    EXPECT_EQ(record["name"], "My Mods");
    // packages follows the resolved order lib, app, pack, so index 0 is lib and index 2 the
    // texture pack.
    ASSERT_EQ(record["packages"].size(), 3u);
    EXPECT_EQ(record["packages"][0], (Json{{"id", "lib"}, {"hash", lib}, {"version", "1.0.0"}, {"kind", "Data"},
                                          {"path", (root.path() / "mod-library" / (lib + ".zvk")).generic_string()},
                                          {"settings", {{"speed", 3}, {"mode", "High"}}}, {"enabled", true},
                                          {"live_toggle", false}}));
    EXPECT_EQ(record["packages"][2]["kind"], "Textures");
    // A modded profile's saves live in mod-saves under the profile id rather than in the plain
    // saves folder.
    EXPECT_EQ(library.active_save_path(), root.path() / "mod-saves" / state.selected_profile["id"].get<std::string>());
}

TEST_F(ModLaunch, RefusesAPackageChangedOnDiskAndOutOfRangeSettings) {
    const std::string hash = install(data_mod(manifest("demo", "1.0.0", {{"config_schema", speed_schema()}})));
    const fs::path file = root.path() / "mod-library" / (hash + ".zvk");
    const std::string original = read_text(file);
    // Replaces the stored file's bytes while keeping its hash-derived name; staging hashes the
    // file again and refuses it.
    write_file(file, data_mod(manifest("demo", "1.0.1")));
    EXPECT_EQ(error_of([&] { library.prepare_launch(false); }), "Package changed on disk: demo");
    EXPECT_FALSE(library.snapshot().staged);

    // With the original bytes back the hash check passes, so the next refusal comes from the
    // settings check alone.
    write_text(file, original);
    {
        std::lock_guard lock(library.mutex);
        // Entry 0 is demo, the only package; 9 lies above the schema's max of 4.
        library.profile_locked()["mods"][0]["settings"]["speed"] = 9;
    }
    EXPECT_EQ(error_of([&] { library.prepare_launch(false); }), "Setting is outside its allowed range.");
}

// A stored texture pack replaced after it was installed by one whose entry declares more than a
// package entry may hold (as a hostile pack does, to size the renderer's buffer) is inspected
// again at launch and refused with the installer's reason; nothing is staged for the renderer.
TEST_F(ModLaunch, AStoredTexturePackReplacedByAnOversizedOneIsRefusedAtLaunch) {
    const std::string hash = install(texture_pack(), ".ztx");
    std::vector<std::byte> hostile = texture_pack();
    // Only the recorded uncompressed size of entry 0 in the central directory changes; the entry
    // data and the stored file name stay those of the installed pack.
    patch_uncompressed_size(hostile, 0, 268435457u);
    write_file(root.path() / "mod-library" / (hash + ".ztx"), hostile);
    EXPECT_EQ(error_of([&] { library.prepare_launch(false); }), "Package expands beyond the supported memory limit.");
    EXPECT_FALSE(library.snapshot().staged);
}

TEST_F(ModLaunch, CopiesPackagesWhereTheRunFolderCannotLinkToTheLibrary) {
    struct stat here {}, shm {};
    // Skips unless /dev/shm is on a different device from the temporary root, since a hard link
    // cannot cross file systems.
    if (::stat(root.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    TempFolder elsewhere("/dev/shm");
    // Making mod-runs a symlink into /dev/shm places run folders on the other device.
    fs::create_directory_symlink(elsewhere.path(), root.path() / "mod-runs");
    const std::string hash = install(code_mod(manifest("camera")));
    const fs::path run = library.prepare_launch(false);
    const fs::path staged = run / "mods" / "camera.zvk";
    ASSERT_TRUE(fs::is_regular_file(staged));
    EXPECT_FALSE(fs::equivalent(staged, root.path() / "mod-library" / (hash + ".zvk")));
    EXPECT_EQ(read_text(staged), read_text(root.path() / "mod-library" / (hash + ".zvk")));
    // A link count of 1 shows no hard link was made to the stored file, so the staged file is a
    // copy with the same bytes.
    EXPECT_EQ(fs::hard_link_count(root.path() / "mod-library" / (hash + ".zvk")), 1u);
}

TEST(ModVerifiedCopy, RefusesBytesThatNoLongerMatchTheirHash) {
    TempFolder root;
    const fs::path from = root.path() / "a.zvk";
    const fs::path to = root.path() / "b.zvk";
    write_text(from, "package bytes");
    const std::string text = "package bytes";
    const std::string hash = sha256(std::as_bytes(std::span(text.data(), text.size())));
    detail::copy_verified(from, to, hash, "changed");
    EXPECT_EQ(read_text(to), "package bytes");
    // A hash that differs from the bytes' own makes copy_verified throw the message passed in, and
    // no file remains at the destination, not even the one the first call wrote.
    EXPECT_EQ(error_of([&] { detail::copy_verified(from, to, std::string(64, '0'), "changed"); }), "changed");
    EXPECT_FALSE(fs::exists(to));
    // sha256_file hashes the file on disk and agrees with sha256 over the same bytes in memory.
    EXPECT_EQ(detail::sha256_file(from), hash);
}

TEST_F(ModLaunch, AnUnfinishedSessionMakesTheNextLaunchRunWithoutMods) {
    install(code_mod(manifest("camera")));
    const fs::path crashed_run = library.prepare_launch(false);
    // The process dies here: no finish_session.
    Library next;
    next.open(root.path(), "1.0.1");
    const Snapshot state = next.snapshot();
    ASSERT_TRUE(state.recovery);
    // Passing the recovery flag as the without-mods argument stages the mod-free run.
    const fs::path run = next.prepare_launch(state.recovery);
    EXPECT_EQ(next.snapshot().launch_record["profile"], "original");
    EXPECT_TRUE(next.snapshot().launch_record["packages"].empty());
    EXPECT_EQ(next.active_save_path(), root.path() / "saves");
    EXPECT_FALSE(fs::exists(crashed_run)) << "the crashed run's folder is cleared by the next launch";
    next.finish_session();
    EXPECT_FALSE(fs::exists(root.path() / "mod-session.json"));
    EXPECT_FALSE(fs::exists(run));
    // Once the recovery session is finished, a later open reports no recovery.
    Library after;
    after.open(root.path(), "1.0.1");
    EXPECT_FALSE(after.snapshot().recovery);
}

TEST_F(ModLaunch, StagesRegisteredLiveTogglePackagesAndSwitchesThemWhileRunning) {
    const std::string live = install(data_mod(manifest("live")));
    const std::string base = install(data_mod(manifest("base")));
    const std::string user = install(data_mod(manifest("user", "1.0.0", {{"dependencies", {"base"}}})));
    library.set_enabled("live", false);
    // allow_live_toggle takes the id and the installed hash; live is registered while it is
    // disabled.
    library.allow_live_toggle("live", live);
    library.allow_live_toggle("base", base);
    const fs::path run = library.prepare_launch(false);
    // Registration is closed once a run is staged.
    EXPECT_EQ(error_of([&] { library.allow_live_toggle("x", live); }), "Live toggle packages must be registered before launch.");

    const Json record = library.snapshot().launch_record;
    std::map<std::string, Json> by_id;
    for (const Json& entry : record["packages"]) {
        by_id[entry["id"]] = entry;
    }
    ASSERT_TRUE(by_id.count("live"));
    EXPECT_EQ(by_id["live"]["enabled"], false);
    EXPECT_EQ(by_id["live"]["live_toggle"], true);
    EXPECT_EQ(by_id["base"]["live_toggle"], false) << "another package depends on it";

    // Before a handler is set, no live session counts as ready, so switching throws.
    EXPECT_EQ(error_of([&] { library.set_active_enabled("live", true); }), "No live mod session is ready.");
    std::vector<std::pair<std::string, bool>> calls;
    library.set_live_toggle_handler([&](const std::string& id, bool enabled) { calls.emplace_back(id, enabled); });
    EXPECT_TRUE(library.can_toggle_live("live", live));
    EXPECT_FALSE(library.can_toggle_live("base", base));
    // base was registered, but user depends on it, so can_toggle_live is false and switching it
    // asks for a restart.
    EXPECT_EQ(error_of([&] { library.set_active_enabled("base", false); }), "This running package requires a restart.");
    // ghost is not in the launch record, so it is refused as not loaded.
    EXPECT_EQ(error_of([&] { library.set_active_enabled("ghost", false); }), "This mod is not loaded in the current game.");
    library.set_active_enabled("live", true);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, bool>>{{"live", true}}));
    // The switch is written to mod-profiles.json as well as sent to the handler.
    EXPECT_EQ(Json::parse(read_text(root.path() / "mod-profiles.json"))["profiles"][1]["mods"][0]["enabled"], true);

    // Disabling through the profile edit reaches the game too.
    library.set_enabled("live", false);
    // set_enabled on a live-toggle package during the session also forwards the change to the
    // handler.
    EXPECT_EQ(calls.back(), (std::pair<std::string, bool>{"live", false}));
    library.finish_session();
    // After finish_session no package can be toggled live.
    EXPECT_FALSE(library.can_toggle_live("live", live));
    (void)run;
    (void)user;
}

} // namespace
} // namespace quorix::mods::test
