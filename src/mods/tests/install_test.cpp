/*
 * Drives the mod Library end to end against temporary folders: installing single packages and ZIP
 * bundles into the hash-named store under mod-library, the profiles document with its atomic write
 * and .previous copy, recovery from damaged documents and records, profile creation, import and
 * export with their limits, and memory use while installing. Most tests use the ModLibraryInstall
 * fixture, which opens a fresh Library on a new TempFolder before each test and clears the atomic
 * write hook afterwards. The other tests build their own folder so they can place files before
 * open runs. Many checks compare exact error texts and then confirm that the refused step left the
 * disk unchanged.
 */
#include "library_private.h"
#include "mod_fixtures.h"

#include <functional>
#include <set>

#include <sys/resource.h>
#include <unistd.h>

namespace quorix::mods::test {
namespace {

// The fixture gives each test its own empty root folder and a Library opened on it with runtime
// version 1.0.1. Tests that need an older or newer runtime compare against that value.
class ModLibraryInstall : public ::testing::Test {
protected:
    // open creates the mod-library folder at once, as the first test checks, but writes no
    // profiles document yet.
    void SetUp() override { library.open(root.path(), "1.0.1"); }
    // atomic_write_step is a global hook in detail, so a hook one test installs must be cleared
    // here or it would interrupt writes in the tests that follow.
    void TearDown() override { detail::atomic_write_step = nullptr; }

    fs::path library_folder() const { return root.path() / "mod-library"; }
    // A multiset keeps a count for each extension, because every stored package should leave
    // exactly one .zvk package file and one .json record file.
    std::multiset<std::string> library_extensions() const {
        std::multiset<std::string> out;
        for (const auto& item : fs::directory_iterator(library_folder())) {
            out.insert(item.path().extension().string());
        }
        return out;
    }
    // Reads the profiles document from disk rather than from the snapshot, so tests can check what
    // was actually written.
    Json profiles_on_disk() const { return Json::parse(read_text(root.path() / "mod-profiles.json")); }

    // Declared before library, so the library is constructed after the folder and destroyed before
    // it.
    TempFolder root;
    Library library;
};

// The built-in "Original Game" profile exists only in memory until something changes, so opening
// an empty folder writes no profiles file.
TEST_F(ModLibraryInstall, FreshFolderHasOnlyTheOriginalProfileAndWritesNothing) {
    EXPECT_TRUE(fs::is_directory(library_folder()));
    EXPECT_FALSE(fs::exists(root.path() / "mod-profiles.json"));
    const Snapshot state = library.snapshot();
    ASSERT_EQ(state.profiles.size(), 1u);
    EXPECT_EQ(state.selected_profile["id"], "original");
    EXPECT_EQ(state.selected_profile["name"], "Original Game");
    EXPECT_TRUE(state.selected_profile["mods"].empty());
    EXPECT_FALSE(state.recovery);
    EXPECT_TRUE(state.packages.empty());
}

// The original profile must keep an empty mods list (the open tests treat anything else as
// damage), so the first install creates and selects a new "My Mods" profile instead. The package
// is stored under its sha256 plus ".zvk", and the profile entry records id, hash, enabled true and
// empty settings.
TEST_F(ModLibraryInstall, InstallingWhileOriginalIsSelectedCreatesMyMods) {
    const auto bytes = code_mod(manifest("camera"));
    EXPECT_EQ(library.install_bytes(bytes, ".zvk"), std::vector<std::string>{"camera"});
    const Snapshot state = library.snapshot();
    EXPECT_EQ(state.selected_profile["name"], "My Mods");
    EXPECT_EQ(state.selected_profile["mods"],
              Json::parse(R"([{"id":"camera","hash":")" + sha256(bytes) + R"(","enabled":true,"settings":{}}])"));
    ASSERT_EQ(state.packages.size(), 1u);
    EXPECT_EQ(state.packages[0].path, library_folder() / (sha256(bytes) + ".zvk"));
    EXPECT_EQ(profiles_on_disk()["selected"], state.selected_profile["id"]);
    EXPECT_EQ(read_text(state.packages[0].path).size(), bytes.size());
}

// The source name "Camera.ZVK" is upper case, yet the stored file is "<hash>.zvk". Because storage
// is keyed by content hash, the second install adds no package file, no record and no second
// profile entry.
TEST_F(ModLibraryInstall, TheSameFileInstalledTwiceIsStoredOnce) {
    const auto bytes = code_mod(manifest("camera"));
    const fs::path file = root.path() / "download" / "Camera.ZVK";
    write_file(file, bytes);
    library.install(file);
    library.install(file);
    EXPECT_EQ(library_extensions().count(".zvk"), 1u);
    EXPECT_EQ(library_extensions().count(".json"), 1u);
    EXPECT_EQ(library.snapshot().packages.size(), 1u);
    EXPECT_EQ(library.snapshot().selected_profile["mods"].size(), 1u);
}

// A new version with the same id updates the existing profile entry in place: the hash moves to
// the new package, and the enabled flag set to false earlier is kept. The older package stays in
// the store, so two packages are listed.
TEST_F(ModLibraryInstall, ASecondVersionReplacesTheHashAndKeepsSettings) {
    library.install_bytes(data_mod(manifest("demo", "1.0.0")), ".zvk");
    library.set_enabled("demo", false);
    const auto newer = data_mod(manifest("demo", "1.1.0"));
    library.install_bytes(newer, ".zvk");
    const Json mods = library.snapshot().selected_profile["mods"];
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0]["hash"], sha256(newer));
    EXPECT_EQ(mods[0]["enabled"], false);
    EXPECT_EQ(library.snapshot().packages.size(), 2u);
}

// Builds a ZIP holding count uncompressed packages under pack/ plus a readme.txt that is not a
// package, so bundle install has to skip non-package entries. For example, bundle_of(2, ".ZVK")
// yields pack/mod0.ZVK, pack/mod1.ZVK and readme.txt, which also tests case-insensitive extension
// matching.
std::vector<std::byte> bundle_of(int count, const std::string& extension = ".zvk") {
    ZipBuilder bundle;
    for (int i = 0; i < count; ++i) {
        const auto package = data_mod(manifest("mod" + std::to_string(i)));
        bundle.add("pack/mod" + std::to_string(i) + extension,
                   std::string(reinterpret_cast<const char*>(package.data()), package.size()), zip::Method::Stored);
    }
    return bundle.add("readme.txt", "hello").bytes();
}

TEST_F(ModLibraryInstall, BundlesInstallEveryPackageUpToThirtyTwo) {
    // Ids come back in bundle order, and both packages are added to the selected profile.
    EXPECT_EQ(library.install_bytes(bundle_of(2, ".ZVK"), ".zip"), (std::vector<std::string>{"mod0", "mod1"}));
    EXPECT_EQ(library.snapshot().selected_profile["mods"].size(), 2u);

    // A second, untouched library lets each refusal be checked against a folder that must stay
    // empty: 33 packages are refused before any of them is stored.
    TempFolder other;
    Library fresh;
    fresh.open(other.path(), "1.0.1");
    EXPECT_EQ(error_of([&] { fresh.install_bytes(bundle_of(33), ".zip"); }), "A bundle may contain at most 32 packages.");
    EXPECT_TRUE(fs::is_empty(other.path() / "mod-library"));
    EXPECT_FALSE(fs::exists(other.path() / "mod-profiles.json"));
    // A ZIP with no package entry at all gets its own message rather than an empty install.
    EXPECT_EQ(error_of([&] { fresh.install_bytes(ZipBuilder().add("a.txt", "x").bytes(), ".zip"); }),
              "This ZIP does not contain an .zvk or .ztx mod.");

    // Two versions that share the id "same" make the whole bundle fail, so neither version is
    // stored.
    const auto v1 = data_mod(manifest("same", "1.0.0"));
    const auto v2 = data_mod(manifest("same", "2.0.0"));
    const auto twice = ZipBuilder()
                           .add("a.zvk", std::string(reinterpret_cast<const char*>(v1.data()), v1.size()))
                           .add("b.zvk", std::string(reinterpret_cast<const char*>(v2.data()), v2.size()))
                           .bytes();
    EXPECT_EQ(error_of([&] { fresh.install_bytes(twice, ".zip"); }), "Bundle contains the same mod ID twice.");
    EXPECT_TRUE(fs::is_empty(other.path() / "mod-library"));
}

// An empty package in a bundle is read as no bytes (nothing copied from an empty buffer) and
// refused as the unreadable archive it is; nothing of the bundle is installed.
TEST_F(ModLibraryInstall, AnEmptyPackageInABundleIsRefused) {
    const auto good = data_mod(manifest("good"));
    const auto bundle = ZipBuilder()
                            .add("good.zvk", std::string(reinterpret_cast<const char*>(good.data()), good.size()))
                            .add("empty.zvk", "", zip::Method::Stored)
                            .bytes();
    EXPECT_EQ(error_of([&] { library.install_bytes(bundle, ".zip"); }), "This is not a readable ZIP package.");
    // The good package that comes before the empty one is not kept either.
    EXPECT_TRUE(fs::is_empty(library_folder()));
}

// The manifest asks for runtime 1.0.2, but the fixture opened the library as 1.0.1.
TEST_F(ModLibraryInstall, RefusesPackagesForANewerRuntimeAndOversizedFiles) {
    Json m = manifest("future");
    m["minimum_mivora_version"] = "1.0.2";
    EXPECT_EQ(error_of([&] { library.install_bytes(data_mod(m), ".zvk"); }), "Mod future needs a newer Quorix-M.");

    const fs::path huge = root.path() / "huge.zvk";
    { std::ofstream(huge, std::ios::binary).put('x'); }
    fs::resize_file(huge, 268435457u); // sparse: costs no disk
    // install(path) rejects the file by its size, which the sparse file reports without its data
    // ever being written to disk.
    EXPECT_EQ(error_of([&] { library.install(huge); }), "File exceeds the supported size limit.");
    EXPECT_TRUE(fs::is_empty(library_folder()));
}

// Each case writes a damaged main document, and possibly a .previous copy, into a new folder and
// then opens it. The expected result is a recovery notice, exactly one mod-profiles.corrupt-* file
// holding the main bytes, and a rewritten main document whose selection is p1 when the previous
// copy was usable and "original" otherwise.
TEST(ModLibraryOpen, SetsADamagedProfilesDocumentAsideAndUsesThePreviousOne) {
    struct Case {
        const char* what;
        std::string main;
        std::string previous; // empty: none
        const char* expected_selected;
    };
    const std::string good_previous =
        R"({"schema":1,"selected":"p1","profiles":[{"id":"original","name":"Original Game","mods":[]},{"id":"p1","name":"Mine","mods":[]}]})";
    // "schema 2" and "original not empty" both parse as JSON, which shows that a document counts
    // as damaged not only when parsing fails: an unknown schema, or mods inside the original
    // profile, count too.
    const Case cases[] = {
        {"unparsable", "{not json", good_previous, "p1"},
        {"schema 2", R"({"schema":2,"selected":"original","profiles":[]})", good_previous, "p1"},
        {"original not empty",
         R"({"schema":1,"selected":"original","profiles":[{"id":"original","name":"O","mods":[{"id":"a","hash":"0000000000000000000000000000000000000000000000000000000000000000","enabled":true,"settings":{}}]}]})",
         good_previous, "p1"},
        {"both damaged", "{not json", "[1,2", "original"},
        {"damaged without previous", "\x01\x02", "", "original"},
    };
    for (const Case& c : cases) {
        TempFolder root;
        write_text(root.path() / "mod-profiles.json", c.main);
        if (!c.previous.empty()) {
            write_text(root.path() / "mod-profiles.json.previous", c.previous);
        }
        Library library;
        library.open(root.path(), "1.0.1");
        const Snapshot state = library.snapshot();
        EXPECT_TRUE(state.recovery) << c.what;
        EXPECT_EQ(state.selected_profile["id"], c.expected_selected) << c.what;
        int corrupt = 0;
        for (const auto& item : fs::directory_iterator(root.path())) {
            const std::string name = item.path().filename().string();
            // rfind with start position 0 only matches at the beginning of the name, which makes
            // this a starts-with test.
            if (name.rfind("mod-profiles.corrupt-", 0) == 0) {
                ++corrupt;
                EXPECT_EQ(read_text(item.path()), c.main) << c.what;
                // What the pages tell: the file was damaged, where it lies now and what is used.
                EXPECT_EQ(state.damaged_profiles.set_aside, item.path()) << c.what;
            }
        }
        EXPECT_EQ(corrupt, 1) << c.what;
        EXPECT_TRUE(state.damaged_profiles.damaged) << c.what;
        // damaged_profiles.previous is expected to be true exactly when the previous copy was
        // used, and that is the only case where p1 is selected.
        EXPECT_EQ(state.damaged_profiles.previous, std::string(c.expected_selected) == "p1") << c.what;
        EXPECT_FALSE(state.unfinished_session) << c.what;
        EXPECT_EQ(Json::parse(read_text(root.path() / "mod-profiles.json"))["selected"], c.expected_selected) << c.what;
    }
}

// A mod-session.json found at open marks an unfinished session: recovery is set while
// damaged_profiles stays false, and dismiss_recovery clears the notice.
TEST(ModLibraryOpen, AnUnfinishedSessionSetsTheRecoveryNotice) {
    TempFolder root;
    write_text(root.path() / "mod-session.json", "{}");
    Library library;
    library.open(root.path(), "1.0.1");
    EXPECT_TRUE(library.snapshot().recovery);
    EXPECT_TRUE(library.snapshot().unfinished_session);
    EXPECT_FALSE(library.snapshot().damaged_profiles.damaged);
    library.dismiss_recovery();
    EXPECT_FALSE(library.snapshot().recovery);
    // open rejects a runtime version with two parts, and the message names the rejected text.
    EXPECT_EQ(error_of([&] { Library().open(root.path(), "1.0"); }), "Invalid version: 1.0");
}

// A crash after any step of the atomic write leaves a document the next start reads: the new
// one once it replaced the file, else the old one, and never the recovery path.
TEST_F(ModLibraryInstall, AWriteInterruptedAtAnyStepLeavesAReadableDocument) {
    library.install_bytes(data_mod(manifest("demo")), ".zvk");
    const Json before = profiles_on_disk();
    // The hook receives a step number and throws at the chosen one. The test expects the new
    // profile to be visible after reopening only when the throw happens at step 4, and the old
    // document at steps 2 and 3.
    for (int step : {2, 3, 4}) {
        detail::atomic_write_step = [step](int at) {
            if (at == step) {
                throw std::runtime_error("crash");
            }
        };
        // The thrown "crash" leaves create_profile unchanged, so error_of returns that text.
        EXPECT_EQ(error_of([&] { library.create_profile("Crash " + std::to_string(step), false); }), "crash");
        // Cleared before reopening, so the reopened library's own writes are not interrupted.
        detail::atomic_write_step = nullptr;

        Library reopened;
        reopened.open(root.path(), "1.0.1");
        const Snapshot state = reopened.snapshot();
        EXPECT_FALSE(state.recovery) << step;
        const Json names = [&] {
            Json out = Json::array();
            for (const auto& p : state.profiles) {
                out.push_back(p["name"]);
            }
            return out;
        }();
        const bool has_new = std::find(names.begin(), names.end(), Json("Crash " + std::to_string(step))) != names.end();
        EXPECT_EQ(has_new, step == 4) << step;
    }
    (void)before;
}

TEST_F(ModLibraryInstall, TheDocumentIsReadFromPreviousWhenTheFileIsMissing) {
    library.install_bytes(data_mod(manifest("demo")), ".zvk");
    // The state a write interrupted between keeping and replacing leaves where the file
    // system cannot keep a second name for the file.
    fs::rename(root.path() / "mod-profiles.json", root.path() / "mod-profiles.json.previous");
    // With the main file missing and only .previous present, open reads .previous as the current
    // document, without setting the recovery notice.
    Library reopened;
    reopened.open(root.path(), "1.0.1");
    EXPECT_FALSE(reopened.snapshot().recovery);
    EXPECT_EQ(reopened.snapshot().selected_profile["name"], "My Mods");
}

// After two atomic writes, the file holds v 2 and .previous holds v 1. A torn main file falls back
// to .previous; with neither copy readable, reading throws and names the file; with both copies
// absent, the given default is returned.
TEST(ModLibraryJsonFiles, AnUnparsableFileFallsBackToItsPreviousCopy) {
    TempFolder root;
    const fs::path file = root.path() / "settings.json";
    write_json_atomic(file, Json{{"v", 1}});
    write_json_atomic(file, Json{{"v", 2}});
    EXPECT_EQ(read_json_file(file, Json())["v"], 2);
    write_text(file, "{torn");
    EXPECT_EQ(read_json_file(file, Json())["v"], 1);
    // Only the torn main file is left now, so there is nothing to fall back to.
    fs::remove(file.string() + ".previous");
    EXPECT_EQ(error_of([&] { read_json_file(file, Json()); }), "Could not read settings: settings.json");
    fs::remove(file);
    EXPECT_EQ(read_json_file(file, Json("fallback")), "fallback");
}

// Packages are listed by id, and within an id the newest version comes first. Versions compare
// numerically, so 1.10.0 comes before 1.9.0, and a release comes before its -beta. find_locked
// with an empty hash returns that newest entry, with a hash returns the exact one, and returns
// nullptr for an unknown id.
TEST_F(ModLibraryInstall, RefreshListsOnlySoundRecords) {
    const auto v9 = data_mod(manifest("demo", "1.9.0"));
    const auto v10 = data_mod(manifest("demo", "1.10.0"));
    const auto beta = data_mod(manifest("other", "1.0.0-beta"));
    const auto release = data_mod(manifest("other", "1.0.0"));
    for (const auto* bytes : {&v9, &v10, &beta, &release}) {
        library.install_bytes(*bytes, ".zvk");
    }
    // Direct reads of packages and calls to the _locked methods are made while holding
    // library.mutex.
    std::lock_guard lock(library.mutex);
    EXPECT_EQ(ids_of(library.packages), (std::vector<std::string>{"demo", "demo", "other", "other"}));
    EXPECT_EQ(library.packages[0].version, "1.10.0");
    EXPECT_EQ(library.find_locked("demo", "")->version, "1.10.0");
    EXPECT_EQ(library.find_locked("demo", sha256(v9))->version, "1.9.0");
    EXPECT_EQ(library.packages[2].version, "1.0.0");
    EXPECT_EQ(library.find_locked("other", "")->version, "1.0.0");
    EXPECT_EQ(library.find_locked("missing", ""), nullptr);

    // Spoiled records: upper-case file name, missing package file, a record that is a link.
    const std::string h9 = sha256(v9);
    // Three records are spoiled: v9's record names its file in upper-case hex, beta's package file
    // is deleted, and v10's record is replaced by a symlink. Only the 1.0.0 release of "other"
    // survives the refresh.
    Json record = Json::parse(read_text(library_folder() / (h9 + ".json")));
    std::string upper = h9;
    for (char& c : upper) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    record["filename"] = upper + ".zvk";
    write_text(library_folder() / (h9 + ".json"), record.dump());
    fs::remove(library_folder() / (sha256(beta) + ".zvk"));
    const std::string h10 = sha256(v10);
    fs::rename(library_folder() / (h10 + ".json"), root.path() / "elsewhere.json");
    fs::create_symlink(root.path() / "elsewhere.json", library_folder() / (h10 + ".json"));
    library.refresh_locked();
    ASSERT_EQ(library.packages.size(), 1u);
    EXPECT_EQ(library.packages[0].hash, sha256(release));
}

// A stored record whose manifest fails one of inspection's checks is left out of the list and
// named with the check's text; the other packages still list, and the package file stays.
TEST_F(ModLibraryInstall, RecordsWhoseManifestFailsInspectionAreNamedAndTheRestStillList) {
    const auto good = data_mod(manifest("good"));
    const auto broken = data_mod(manifest("broken", "1.2.0"));
    library.install_bytes(good, ".zvk");
    library.install_bytes(broken, ".zvk");
    const fs::path record_file = library_folder() / (sha256(broken) + ".json");
    const Json record = Json::parse(read_text(record_file));
    // Each case changes one field of the manifest or metadata, and the reason text shown is the
    // message of the check that failed.
    const struct {
        const char* what;
        std::function<void(Json&)> spoil;
        const char* reason;
    } cases[] = {
        {"no display name", [](Json& r) { r["manifest"].erase("display_name"); }, "mod.json: \"display_name\" is missing"},
        {"display name not a text", [](Json& r) { r["manifest"]["display_name"] = 7; },
         "mod.json: \"display_name\" must be a string"},
        {"display name too long", [](Json& r) { r["manifest"]["display_name"] = std::string(161, 'n'); }, "Invalid mod name."},
        {"no authors", [](Json& r) { r["manifest"].erase("authors"); }, "mod.json: \"authors\" is missing"},
        {"another game", [](Json& r) { r["manifest"]["game_id"] = "other"; }, "This mod is for another game."},
        {"manifest not an object", [](Json& r) { r["manifest"] = 5; }, "Invalid JSON object: mod.json"},
        {"setting outside its range",
         [](Json& r) {
             // A default of 5 lies outside min 0 and max 4, so the option check fails while the
             // record is being read.
             r["manifest"]["config_schema"] = {{"options", {{{"id", "speed"}, {"name", "Speed"}, {"type", "Number"},
                                                              {"min", 0}, {"max", 4}, {"default", 5}}}}};
         },
         "Setting is outside its allowed range."},
        {"metadata for a newer API", [](Json& r) { r["metadata"] = {{"schema", 1}, {"api", 2}}; },
         "This mod requires a newer Quorix API."},
        {"metadata not an object", [](Json& r) { r["metadata"] = Json::array({1}); }, "Its stored record is damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the unspoiled record, so exactly one check fails at a time.
        Json spoiled = record;
        c.spoil(spoiled);
        write_text(record_file, spoiled.dump());
        // A new Library reads the records from disk, so the spoiled record is inspected at open.
        Library reopened;
        reopened.open(root.path(), "1.0.1");
        const Snapshot state = reopened.snapshot();
        EXPECT_EQ(ids_of(state.packages), std::vector<std::string>{"good"});
        ASSERT_EQ(state.unlisted.size(), 1u);
        EXPECT_EQ(state.unlisted[0].id, "broken");
        EXPECT_EQ(state.unlisted[0].version, "1.2.0");
        EXPECT_EQ(state.unlisted[0].reason, c.reason);
        EXPECT_TRUE(fs::exists(library_folder() / (sha256(broken) + ".zvk")));
    }
    // Installing the package again writes its record afresh, and it lists again.
    library.install_bytes(broken, ".zvk");
    // The repaired record lists again, in id order before "good".
    EXPECT_EQ(ids_of(library.snapshot().packages), (std::vector<std::string>{"broken", "good"}));
    EXPECT_TRUE(library.snapshot().unlisted.empty());
}

// A stored record that fails the store's own checks is named too, with its reason: by its id and
// version while they are sound, else by the record's file name. The other packages still list,
// the package file stays, and installing the package again repairs the record.
TEST_F(ModLibraryInstall, RecordsThatFailTheStoresOwnChecksAreNamedAndTheRestStillList) {
    const auto good = data_mod(manifest("good"));
    const auto broken = data_mod(manifest("broken", "1.2.0"));
    library.install_bytes(good, ".zvk");
    library.install_bytes(broken, ".zvk");
    const std::string hash = sha256(broken);
    const fs::path record_file = library_folder() / (hash + ".json");
    const fs::path package_file = library_folder() / (hash + ".zvk");
    const Json record = Json::parse(read_text(record_file));
    // spoil_record turns an edit of a JSON copy into an action that writes the edited copy;
    // write_record writes raw text. Both capture record and record_file by reference, and those
    // stay alive across the whole loop.
    auto spoil_record = [&](std::function<void(Json&)> spoil) {
        return [&record, &record_file, spoil] {
            Json spoiled = record;
            spoil(spoiled);
            write_text(record_file, spoiled.dump());
        };
    };
    auto write_record = [&](std::string text) { return [&record_file, text] { write_text(record_file, text); }; };
    const struct {
        const char* what;
        std::function<void()> spoil;
        const char* id;      // "" where the record is named by its file name
        const char* version; // "" where it is named by its id alone
        const char* reason;
    } cases[] = {
        {"not JSON at all", write_record("{torn"), "", "", "Its stored record could not be read."},
        {"JSON but not an object", write_record("[1,2]"), "", "", "Its stored record is not a JSON object."},
        {"no id", spoil_record([](Json& r) { r.erase("id"); }), "", "", "Its stored record has no readable \"id\"."},
        {"id not a text", spoil_record([](Json& r) { r["id"] = 7; }), "", "", "Its stored record has no readable \"id\"."},
        {"id that is no mod id", spoil_record([](Json& r) { r["id"] = "Broken/../x"; }), "", "",
         "Its stored record has an invalid mod ID."},
        {"no version", spoil_record([](Json& r) { r.erase("version"); }), "broken", "",
         "Its stored record has no readable \"version\"."},
        {"unreadable version", spoil_record([](Json& r) { r["version"] = "1.x"; }), "broken", "",
         "Its stored record has an invalid version."},
        {"no hash", spoil_record([](Json& r) { r.erase("hash"); }), "broken", "1.2.0",
         "Its stored record has no readable \"hash\"."},
        {"hash not hexadecimal", spoil_record([](Json& r) { r["hash"] = std::string(64, 'z'); }), "broken", "1.2.0",
         "Its stored record has an invalid package hash."},
        {"no file name", spoil_record([](Json& r) { r.erase("filename"); }), "broken", "1.2.0",
         "Its stored record has no readable \"filename\"."},
        {"file name of another package", spoil_record([](Json& r) { r["filename"] = std::string(64, 'a') + ".zvk"; }),
         "broken", "1.2.0", "Its stored record names no package file of the library."},
        {"file name leaving the folder", spoil_record([](Json& r) { r["filename"] = "../x.zvk"; }), "broken", "1.2.0",
         "Its stored record names no package file of the library."},
        {"no kind", spoil_record([](Json& r) { r.erase("kind"); }), "broken", "1.2.0",
         "Its stored record has no readable \"kind\"."},
        {"kind not a text", spoil_record([](Json& r) { r["kind"] = Json::array(); }), "broken", "1.2.0",
         "Its stored record has no readable \"kind\"."},
        {"no manifest", spoil_record([](Json& r) { r.erase("manifest"); }), "broken", "1.2.0",
         "Its stored record has no \"manifest\"."},
        {"package file gone", [&] { fs::remove(package_file); }, "broken", "1.2.0", "Its package file is missing."},
        {"record that is a link",
         [&] {
             fs::rename(record_file, root.path() / "elsewhere.json");
             fs::create_symlink(root.path() / "elsewhere.json", record_file);
         },
         "", "", "Its stored record is a link, which is not followed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is removed before rewriting it because the link case replaces it with a
        // symlink, and writing through that link would change elsewhere.json instead of the
        // record.
        fs::remove(record_file);
        write_text(record_file, record.dump());
        // Restores the package file, which the "package file gone" case deleted.
        write_file(package_file, broken);
        c.spoil();
        Library reopened;
        reopened.open(root.path(), "1.0.1");
        const Snapshot state = reopened.snapshot();
        EXPECT_EQ(ids_of(state.packages), std::vector<std::string>{"good"});
        ASSERT_EQ(state.unlisted.size(), 1u);
        EXPECT_EQ(state.unlisted[0].id, c.id);
        EXPECT_EQ(state.unlisted[0].version, c.version);
        // The record's file name is reported in every case, even when id and version are also
        // known.
        EXPECT_EQ(state.unlisted[0].record, hash + ".json");
        EXPECT_EQ(state.unlisted[0].reason, c.reason);
    }
    // Installing the package again writes its record afresh, and it lists again.
    fs::remove(record_file);
    // Even over a torn record, installing the package again writes a sound one.
    write_text(record_file, "{torn");
    library.install_bytes(broken, ".zvk");
    EXPECT_EQ(ids_of(library.snapshot().packages), (std::vector<std::string>{"broken", "good"}));
    EXPECT_TRUE(library.snapshot().unlisted.empty());
}

// The texture pack's record is edited to claim minimum version 1.1.0, above the runtime 1.0.1.
// Refresh rewrites it back to 1.0.1 on disk and in memory, but only when that field is the sole
// difference, so the record renamed to "Renamed" is left as written.
TEST_F(ModLibraryInstall, RepairsTexturePackRecordsWrittenWithATooHighMinimumVersion) {
    const auto pack = texture_pack("a");
    library.install_bytes(pack, ".ztx");
    const std::string hash = sha256(pack);
    const fs::path record_path = library_folder() / (hash + ".json");
    Json record = Json::parse(read_text(record_path));
    record["manifest"]["minimum_mivora_version"] = "1.1.0";
    write_text(record_path, record.dump());
    // A second record of the same version whose manifest differs otherwise stays as it is.
    const auto other = texture_pack("b");
    library.install_bytes(other, ".ztx");
    const fs::path other_path = library_folder() / (sha256(other) + ".json");
    Json other_record = Json::parse(read_text(other_path));
    other_record["manifest"]["minimum_mivora_version"] = "1.1.0";
    other_record["manifest"]["display_name"] = "Renamed";
    write_text(other_path, other_record.dump());

    std::lock_guard lock(library.mutex);
    library.refresh_locked();
    EXPECT_EQ(Json::parse(read_text(record_path))["manifest"]["minimum_mivora_version"], "1.0.1");
    // A texture pack's id is "texture_" followed by the first 16 hex digits of its package hash.
    EXPECT_EQ(library.find_locked("texture_" + hash.substr(0, 16), "")->manifest["minimum_mivora_version"], "1.0.1");
    EXPECT_EQ(Json::parse(read_text(other_path)), other_record);
}

// migrate_bundled_package takes the new release bytes and the old release's hash. When no profile
// refers to that hash it stores nothing. Otherwise it stores the new package and moves every
// matching profile entry to the new hash, both in memory and in the document.
TEST_F(ModLibraryInstall, MigratesProfilesFromThePreviousIncludedRelease) {
    const auto old_release = code_mod(manifest("camera", "1.0.0"));
    const auto new_release = code_mod(manifest("camera", "1.1.0"));
    // No profile refers to the old release: nothing is written.
    library.migrate_bundled_package(new_release, sha256(old_release));
    EXPECT_TRUE(fs::is_empty(library_folder()));

    library.install_bytes(old_release, ".zvk");
    library.migrate_bundled_package(new_release, sha256(old_release));
    EXPECT_EQ(library.snapshot().selected_profile["mods"][0]["hash"], sha256(new_release));
    // profiles[0] is the original game profile, so index 1 is the "My Mods" profile the install
    // created.
    EXPECT_EQ(profiles_on_disk()["profiles"][1]["mods"][0]["hash"], sha256(new_release));
    EXPECT_TRUE(fs::exists(library_folder() / (sha256(new_release) + ".zvk")));

    // A damaged existing file of the included release is not adopted.
    Library other;
    TempFolder second;
    other.open(second.path(), "1.0.1");
    other.install_bytes(old_release, ".zvk");
    write_text(second.path() / "mod-library" / (sha256(new_release) + ".zvk"), "tampered");
    EXPECT_EQ(error_of([&] { other.migrate_bundled_package(new_release, sha256(old_release)); }),
              "The installed release camera package is damaged. Reinstall it from Browse.");
    EXPECT_EQ(other.snapshot().selected_profile["mods"][0]["hash"], sha256(old_release));
}

TEST_F(ModLibraryInstall, ProfilesAreCreatedSelectedExportedAndImported) {
    std::string wide;
    for (int i = 0; i < 96; ++i) {
        wide += "\xC3\xA9"; // 96 characters, 192 bytes
    }
    EXPECT_EQ(error_of([&] { library.create_profile(wide, false); }),
              "Choose a profile name with 1\u201396 characters.");
    // An empty name fails the same length check as the too-long one.
    EXPECT_EQ(error_of([&] { library.create_profile("", false); }), "Choose a profile name with 1\u201396 characters.");
    library.install_bytes(data_mod(manifest("demo")), ".zvk");
    const fs::path exchange = root.path() / "mine.quorix-profile.json";
    // The exported file wraps the profile with schema 1 and game "quorix", and import checks both
    // fields.
    library.export_profile(exchange);
    const Json exported = Json::parse(read_text(exchange));
    EXPECT_EQ(exported["schema"], 1);
    EXPECT_EQ(exported["game"], "quorix");
    const std::string old_id = library.snapshot().selected_profile["id"];
    // Importing adds the profile under a new id with the same name and mods, and selects it.
    library.import_profile(exchange);
    const Snapshot state = library.snapshot();
    EXPECT_NE(state.selected_profile["id"], old_id);
    EXPECT_EQ(state.selected_profile["name"], "My Mods");
    EXPECT_EQ(state.selected_profile["mods"], exported["profile"]["mods"]);
    library.select_profile("original");
    EXPECT_EQ(profiles_on_disk()["selected"], "original");
    EXPECT_EQ(error_of([&] { library.select_profile("nope"); }), "Profile not found.");

    write_text(root.path() / "bad.json", R"({"schema":1,"game":"other","profile":{}})");
    EXPECT_EQ(error_of([&] { library.import_profile(root.path() / "bad.json"); }), "This is not a Quorix mod profile.");

    // Keeps adding profiles until there are 64, the limit; after that, create_profile and
    // import_profile each refuse with their own message.
    while (library.snapshot().profiles.size() < 64) {
        library.create_profile("P", false);
    }
    EXPECT_EQ(error_of([&] { library.create_profile("One more", false); }), "There are already 64 profiles.");
    EXPECT_EQ(error_of([&] { library.import_profile(exchange); }), "Invalid profile name or profile limit reached.");
}

// error_of returns an empty string when the call does not throw. A Number value that is not whole
// is refused with the range message even when the option has no min or max. An Enum value must be
// one of the listed option names, a String value may not exceed 4096 characters, and an unknown
// type asks for a newer runtime.
TEST(ModSettingCheck, FollowsTheOptionType) {
    const Json number{{"type", "Number"}, {"name", "Speed"}};
    EXPECT_EQ(error_of([&] { detail::check_option(number, 0); }), "");
    EXPECT_EQ(error_of([&] { detail::check_option(number, 0.5); }), "Setting is outside its allowed range.");
    EXPECT_EQ(error_of([&] { detail::check_option(number, "0"); }), "Expected a number for Speed");
    const Json ranged{{"type", "Number"}, {"name", "Speed"}, {"min", 0}, {"max", 4}};
    EXPECT_EQ(error_of([&] { detail::check_option(ranged, 4); }), "");
    EXPECT_EQ(error_of([&] { detail::check_option(ranged, 5); }), "Setting is outside its allowed range.");
    const Json choice{{"type", "Enum"}, {"name", "Mode"}, {"options", {"Low", "High"}}};
    EXPECT_EQ(error_of([&] { detail::check_option(choice, "High"); }), "");
    EXPECT_EQ(error_of([&] { detail::check_option(choice, "Mid"); }), "Unknown setting option.");
    EXPECT_EQ(error_of([&] { detail::check_option(choice, 1); }), "Expected an option name.");
    const Json text{{"type", "String"}, {"name", "Label"}};
    EXPECT_EQ(error_of([&] { detail::check_option(text, std::string(4097, 'x')); }), "Setting text is too long.");
    EXPECT_EQ(error_of([&] { detail::check_option(Json{{"type", "Color"}}, 1); }), "This setting type needs a newer Quorix-M.");
}


// Bundles of 32 mods named from `first`.
std::vector<std::byte> numbered_bundle(int first, int count) {
    // Unlike bundle_of, entries sit at the ZIP root and there is no extra file. For example,
    // numbered_bundle(32, 32) holds mod32.zvk through mod63.zvk.
    ZipBuilder bundle;
    for (int i = first; i < first + count; ++i) {
        const auto package = data_mod(manifest("mod" + std::to_string(i)));
        bundle.add("mod" + std::to_string(i) + ".zvk", std::string(reinterpret_cast<const char*>(package.data()), package.size()),
                   zip::Method::Stored);
    }
    return bundle.bytes();
}

TEST_F(ModLibraryInstall, AProfileNeverGrowsPastTwoHundredFiftySixMods) {
    // Eight bundles of 32 fill the selected profile to exactly 256 mods.
    for (int first = 0; first < 256; first += 32) {
        library.install_bytes(numbered_bundle(first, 32), ".zip");
    }
    ASSERT_EQ(library.snapshot().selected_profile["mods"].size(), 256u);
    const std::string document = read_text(root.path() / "mod-profiles.json");
    const auto before = library_extensions();

    EXPECT_EQ(error_of([&] { library.install_bytes(data_mod(manifest("one_more")), ".zvk"); }),
              "A profile can hold at most 256 mods.");
    // The package is refused before anything reaches the store, and the document stays byte for
    // byte the same.
    EXPECT_EQ(library_extensions(), before) << "nothing of the refused package is stored";
    EXPECT_EQ(read_text(root.path() / "mod-profiles.json"), document);

    // A mod installed into another profile, then enabled in the full one.
    const std::string full = library.snapshot().selected_profile["id"];
    library.create_profile("Other", false);
    library.install_bytes(data_mod(manifest("elsewhere")), ".zvk");
    library.select_profile(full);
    const std::string selected_full = read_text(root.path() / "mod-profiles.json");
    // Enabling "elsewhere" in the full profile would add a 257th entry, so the call is refused and
    // neither the file nor the in-memory profile changes.
    EXPECT_EQ(error_of([&] { library.set_enabled("elsewhere", true); }), "A profile can hold at most 256 mods.");
    EXPECT_EQ(read_text(root.path() / "mod-profiles.json"), selected_full);
    EXPECT_EQ(library.snapshot().selected_profile["mods"].size(), 256u) << "the refused edit is undone in memory too";

    // The next start reads the document as it is: no damaged copy is set aside.
    Library reopened;
    reopened.open(root.path(), "1.0.1");
    EXPECT_FALSE(reopened.snapshot().recovery);
    EXPECT_EQ(reopened.snapshot().selected_profile["mods"].size(), 256u);
}

// The profile carries 24 settings of 100000 characters each, about 2.4 MB. One import fits, but a
// second would bring the document to about 4.8 MB, past 4 MiB (4194304 bytes), so it is refused
// before anything is written. Reopening then finds a readable document and no corrupt copy.
TEST_F(ModLibraryInstall, AnImportThatWouldOutgrowTheReadLimitIsRefused) {
    library.install_bytes(data_mod(manifest("demo")), ".zvk");
    Json settings = Json::object();
    for (int i = 0; i < 24; ++i) {
        settings["text" + std::to_string(i)] = std::string(100000, 'a' + (i % 26));
    }
    Json profile{{"name", "Big"},
                 {"mods", Json::array({Json{{"id", "demo"}, {"hash", std::string(64, 'a')}, {"enabled", true},
                                            {"settings", settings}}})}};
    const fs::path exchange = root.path() / "big.quorix-profile.json";
    write_text(exchange, Json{{"schema", 1}, {"game", "quorix"}, {"profile", profile}}.dump());
    library.import_profile(exchange);  // about 2.4 MB: fits
    const std::string document = read_text(root.path() / "mod-profiles.json");
    const size_t profiles_before = library.snapshot().profiles.size();

    EXPECT_EQ(error_of([&] { library.import_profile(exchange); }),
              "The mod profiles would grow past 4 MiB. Remove mods, settings or profiles first.");
    EXPECT_EQ(read_text(root.path() / "mod-profiles.json"), document);
    EXPECT_EQ(library.snapshot().profiles.size(), profiles_before);

    Library reopened;
    reopened.open(root.path(), "1.0.1");
    EXPECT_FALSE(reopened.snapshot().recovery);
    for (const auto& item : fs::directory_iterator(root.path())) {
        EXPECT_EQ(item.path().filename().string().find("corrupt"), std::string::npos) << item.path();
    }
}

// Seeds the leftovers an interrupted write can leave: a .partial package, a .json.new record,
// mod-profiles.json.new and a .zvk copy's .new side file, plus an unrelated notes.txt. After open
// and an install, every side file is gone while notes.txt and the new package remain.
TEST(ModLibraryOpen, RemovesSideFilesAnInterruptedWriteLeft) {
    TempFolder root;
    const auto package = data_mod(manifest("kept"));
    write_text(root.path() / "mod-library" / (std::string(64, 'b') + ".partial"), "half a package");
    write_text(root.path() / "mod-library" / (std::string(64, 'b') + ".json.new"), "{");
    write_text(root.path() / "mod-profiles.json.new", "{");
    write_text(root.path() / "mod-library" / (std::string(64, 'c') + ".zvk.Qx7Zp2Lm.new"), "the side file of a copy");
    write_text(root.path() / "mod-library" / "notes.txt", "kept");
    Library library;
    library.open(root.path(), "1.0.1");
    library.install_bytes(package, ".zvk");
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root.path())) {
        names.insert(item.path().filename().string());
    }
    EXPECT_FALSE(names.contains(std::string(64, 'b') + ".partial"));
    EXPECT_FALSE(names.contains(std::string(64, 'b') + ".json.new"));
    EXPECT_FALSE(names.contains("mod-profiles.json.new"));
    // side_files_in finds no side file left in the library folder.
    EXPECT_TRUE(quorix::files::side_files_in(root.path() / "mod-library").empty());
    EXPECT_TRUE(names.contains("notes.txt"));
    EXPECT_TRUE(names.contains(sha256(package) + ".zvk"));
}

// Real memory pressure: the child's address space is capped at what it uses plus 1.2 times
// the package, so installing only succeeds when the package is never held twice.
TEST(ModLibraryInstallMemory, InstallingAFileStreamsThePackage) {
    // A forked copy of this process would end through the mod library's static state, which
    // waits for a thread only the parent has; the child runs the program again instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder root;
    const fs::path file = root.path() / "download" / "big.zvk";
    // 64 MiB of asset data, stored without compression, so the package file is at least that
    // large.
    const uint64_t size = 64u << 20;
    {
        std::string big(size, '\0');
        for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
        write_file(file, ZipBuilder().json("mod.json", manifest("big")).add("assets/big.bin", big, zip::Method::Stored).bytes());
    }
    Library library;
    library.open(root.path(), "1.0.1");
    // The child reads its current program size from the first field of /proc/self/statm, in pages,
    // and caps its address space at that size plus 1.2 times the asset data: 64 MiB plus about
    // 12.8 MiB. Exit code 3 means the cap could not be set, 2 means the install failed or the
    // stored size differs, and 0 means success. The bracketed error printed to stderr must be
    // empty to match "\[\]".
    EXPECT_EXIT(
        {
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                               static_cast<rlim_t>(size + size / 5);
            rlimit limit;
            limit.rlim_cur = cap;
            limit.rlim_max = cap;
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
            const std::string error = error_of([&] { library.install(file); });
            std::fprintf(stderr, "[%s]\n", error.c_str());
            std::exit(error.empty() && fs::file_size(library.snapshot().packages.at(0).path) == fs::file_size(file) ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "\\[\\]");
}

} // namespace
} // namespace quorix::mods::test
