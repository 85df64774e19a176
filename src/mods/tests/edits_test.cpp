/*
 * Tests how a Library edits the selected profile: enabling, reordering, choosing versions and
 * changing settings. Each edit is checked through a snapshot, through the saved mod-profiles.json,
 * and for settings through the live option handler. The fixture installs two versions of cam and
 * the data mod extra, then leaves only the profile "original", so the first enabling edit creates
 * a second profile at index 1 of the saved list. The last test takes snapshots on one thread while
 * another thread edits.
 */
#include "mod_fixtures.h"

#include <set>
#include <thread>

namespace quorix::mods::test {
namespace {

// Three settings, one of each type the tests use: a Number bounded to 0..4, an Enum whose value
// reaches the game as its index, and a String.
Json schema() {
    return Json{{"options",
                 {{{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}, {"min", 0}, {"max", 4}, {"default", 1}},
                  {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"Low", "Mid", "High"}}, {"default", "Low"}},
                  {{"id", "label"}, {"name", "Label"}, {"type", "String"}, {"default", ""}}}}};
}

class ModProfileEdits : public ::testing::Test {
protected:
    void SetUp() override {
        library.open(root.path(), "1.0.1");
        // Installed straight into the store, so the profile "original" stays selected.
        for (const auto& bytes : {code_mod(manifest("cam", "1.0.0", {{"config_schema", schema()}})),
                                  code_mod(manifest("cam", "1.1.0", {{"config_schema", schema()}})),
                                  data_mod(manifest("extra"))}) {
            // hashes keeps the install order: [0] is cam 1.0.0, [1] is cam 1.1.0 and [2] is extra.
            library.install_bytes(bytes, ".zvk");
            hashes.push_back(sha256(bytes));
        }
        library.select_profile("original");
        // Drop the profile the installs created, so every test starts from "original" alone.
        std::lock_guard lock(library.mutex);
        library.profiles["profiles"].erase(1);
        library.persist_locked();
    }
    // Reads through a fresh snapshot, so each call sees the selected profile's mod list as it is
    // at that moment.
    Json mods() const { return library.snapshot().selected_profile["mods"]; }
    // The saved state, used to check that an edit reached disk and not only memory.
    Json on_disk() const { return Json::parse(read_text(root.path() / "mod-profiles.json")); }

    TempFolder root;
    Library library;
    std::vector<std::string> hashes;
};

TEST_F(ModProfileEdits, EnablingWhileOriginalIsSelectedCreatesMyModsWithTheNewestVersion) {
    // Enabling picks the newest installed version, hashes[1] (1.1.0 rather than 1.0.0), and stores
    // no settings yet.
    library.set_enabled("cam", true);
    const Snapshot state = library.snapshot();
    EXPECT_EQ(state.selected_profile["name"], "My Mods");
    EXPECT_EQ(mods(), Json::parse(R"([{"id":"cam","hash":")" + hashes[1] + R"(","enabled":true,"settings":{}}])"));
    EXPECT_EQ(on_disk()["selected"], state.selected_profile["id"]);
    // Disabling a mod that is not yet in the profile still records it, appended after cam with
    // enabled set to false.
    library.set_enabled("extra", false);
    EXPECT_EQ(mods()[1]["id"], "extra");
    EXPECT_EQ(mods()[1]["enabled"], false);
    EXPECT_EQ(error_of([&] { library.set_enabled("ghost", true); }), "Mod is not installed.");
}

TEST_F(ModProfileEdits, MovesPinsAndRefuses) {
    library.set_enabled("cam", true);
    library.set_enabled("extra", true);
    // Recorded so the test can show that the refused move does not rewrite the file.
    const auto written = fs::last_write_time(root.path() / "mod-profiles.json");
    library.move("ghost", -1);
    EXPECT_EQ(fs::last_write_time(root.path() / "mod-profiles.json"), written) << "nothing written";
    // cam is already first, so moving it up leaves it in place rather than wrapping it to the end.
    library.move("cam", -1);
    EXPECT_EQ(mods()[0]["id"], "cam");
    // Moving cam down one place swaps it with extra; in the saved list, original is at index 0 and
    // the edited profile is at index 1.
    library.move("cam", 1);
    EXPECT_EQ(mods()[0]["id"], "extra");
    EXPECT_EQ(on_disk()["profiles"][1]["mods"][0]["id"], "extra");

    // cam now sits at index 1, so the older hash appears there.
    library.select_version("cam", hashes[0]);
    EXPECT_EQ(mods()[1]["hash"], hashes[0]);
    EXPECT_EQ(error_of([&] { library.select_version("cam", std::string(64, '0')); }), "This package version is not installed.");
    // cam is not enabled in original, so choosing its version there is refused and does not enable
    // it.
    library.select_profile("original");
    EXPECT_EQ(error_of([&] { library.select_version("cam", hashes[0]); }), "Enable the mod in this profile first.");
}

TEST_F(ModProfileEdits, SettingsAreCheckedStoredAndForwardedToTheRunningGame) {
    // A setting can only be changed once the mod is enabled in the selected profile.
    EXPECT_EQ(error_of([&] { library.set_option("cam", "speed", 2); }), "Enable the mod before changing its settings.");
    library.set_enabled("cam", true);
    // 5 is above the schema's max of 4, and a refused value leaves the settings empty.
    EXPECT_EQ(error_of([&] { library.set_option("cam", "speed", 5); }), "Setting is outside its allowed range.");
    EXPECT_EQ(mods()[0]["settings"], Json::object());
    EXPECT_EQ(error_of([&] { library.set_option("cam", "nope", 1); }), "Unknown mod setting.");

    // Preparing a launch makes this profile the running one; only edits to that profile reach the
    // handler.
    library.prepare_launch(false);
    std::vector<OptionUpdate> updates;
    library.set_live_option_handler([&](const OptionUpdate& u) { updates.push_back(u); });
    library.set_option("cam", "mode", "High");
    library.set_option("cam", "speed", 2.5);
    library.set_option("cam", "label", "hi");
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].mod_id, "cam");
    EXPECT_EQ(updates[0].option_id, "mode");
    // Enum values arrive as their index in the option list: Low is 0, Mid is 1, High is 2.
    EXPECT_EQ(std::get<unsigned>(updates[0].value), 2u);
    // Numbers arrive as the double alternative and texts as the std::string alternative.
    EXPECT_EQ(std::get<double>(updates[1].value), 2.5);
    EXPECT_EQ(std::get<std::string>(updates[2].value), "hi");
    // The launch record keeps the enum as its name, not its index.
    EXPECT_EQ(library.snapshot().launch_record["packages"][0]["settings"]["mode"], "High");
    EXPECT_EQ(on_disk()["profiles"][1]["mods"][0]["settings"], (Json{{"mode", "High"}, {"speed", 2.5}, {"label", "hi"}}));

    // Edits of another profile than the running one are stored but not sent.
    library.create_profile("Other", true);
    library.set_option("cam", "speed", 1);
    EXPECT_EQ(updates.size(), 3u);
}

// The graphics thread edits while the main thread takes snapshots: every snapshot sees a whole
// profile, never one half-changed.
TEST_F(ModProfileEdits, SnapshotsOnAnotherThreadSeeWholeStates) {
    library.set_enabled("cam", true);
    library.set_enabled("extra", true);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < 40; ++i) {
            // Even passes move cam down and enable extra; odd passes move it back up and disable
            // extra. Every finished state therefore holds both entries.
            library.move("cam", i % 2 == 0 ? 1 : -1);
            library.set_enabled("extra", i % 2 == 0);
        }
        done = true;
    });
    int seen = 0;
    while (!done) {
        const Snapshot state = library.snapshot();
        // A half-applied move could show a duplicated or a lost entry; checking both the size and
        // the id set rules out each of these.
        ASSERT_EQ(state.selected_profile["mods"].size(), 2u);
        std::set<std::string> ids;
        for (const Json& entry : state.selected_profile["mods"]) {
            ids.insert(entry["id"].get<std::string>());
        }
        EXPECT_EQ(ids, (std::set<std::string>{"cam", "extra"}));
        ++seen;
    }
    editor.join();
    EXPECT_GT(seen, 0);
    // The last pass (i = 39) moves cam up and disables extra, and the saved profile must match
    // that final state in memory.
    EXPECT_EQ(on_disk()["profiles"][1], library.snapshot().selected_profile);
}

} // namespace
} // namespace quorix::mods::test
