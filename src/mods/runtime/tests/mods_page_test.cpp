// The Mods page over a real library in a throw-away configuration folder, drawn by a headless
// ImGui context. What the page drew is read back through ImGui's text log; buttons are pressed
// by moving the mouse onto the rectangle the page reported for them and clicking.
#include "mods_page_private.h"

#include "camera_bridge.h"
#include "mods/camera_package.h"

#include "../../tests/mod_fixtures.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace quorix::mods::ui {
namespace {

using namespace quorix::mods::test;

// One ImGui context drawing the page in a full-screen window.
class Screen {
public:
    Screen() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // The display is tall, so the page's rows stay inside the one full-screen window and their
        // rectangles can be clicked.
        io.DisplaySize = ImVec2(1440.0f, 2400.0f);
        io.DeltaTime = 1.0f / 60.0f;
        // With no ini file name, ImGui neither reads nor writes window settings on disk.
        io.IniFilename = nullptr;
        // ImGui takes a plain function pointer here, so the capture-free lambda reaches the screen
        // through the static current_.
        io.SetClipboardTextFn = [](void*, const char* text) { current_->text_ += text; };
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // Building the font atlas is required before ImGui's first NewFrame.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        current_ = this;
        detail::item_observer = [](std::string_view label) {
            // Each labelled item the page reports records its rectangle under its label. If a
            // label is drawn twice in one frame, the later rectangle wins.
            current_->rects_[std::string(label)] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        };
    }
    ~Screen() {
        // The observer is cleared before the context goes, so no later draw writes into a
        // destroyed screen.
        detail::item_observer = nullptr;
        current_ = nullptr;
        ImGui::DestroyContext(context_);
    }

    // Draws one frame of `body` (the page by default) and returns the text it drew.
    std::string frame(const std::function<void()>& body = draw) {
        // The rectangles are cleared every frame, so drew() and rect() describe only the last
        // frame.
        rects_.clear();
        ImGui::NewFrame();
        // The window is placed at the origin with the display's size and no decoration, so the
        // page fills the screen.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("mods", nullptr, ImGuiWindowFlags_NoDecoration);
        // The log goes to the "clipboard", which is this screen's text: a modal popup's end
        // finishes the log early, and a clipboard log hands over its text when it finishes.
        text_.clear();
        ImGui::LogToClipboard();
        body();
        ImGui::LogFinish();
        ImGui::End();
        // Rendering completes the frame. Without it, the next NewFrame would start on an
        // unfinished frame.
        ImGui::Render();
        return text_;
    }

    // Presses the button (or tab) drawn with `label` in the last frame, over three frames.
    void press(const std::string& label) {
        // A frame first, so that items shown for the first time (a new tab, a popup that
        // measures itself) have their settled place.
        frame();
        // ASSERT in a void helper only returns from press. The message lists what was drawn, to
        // show why the label was missing.
        ASSERT_TRUE(rects_.count(label)) << "no item labelled " << label << " in:\n" << text_;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = rects_[label].GetCenter();
        // One frame with the mouse over the item lets it become hovered. One frame with the button
        // down makes it active, and the frame with the button released completes the click.
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }

    bool drew(const std::string& label) const { return rects_.count(label) != 0; }
    // A label not drawn in the last frame gives an empty rectangle instead of adding a map entry.
    ImRect rect(const std::string& label) const { return rects_.count(label) ? rects_.at(label) : ImRect(); }

private:
    // This is static so ImGui's capture-free callbacks can reach the live screen. Only one Screen
    // may exist at a time.
    static inline Screen* current_ = nullptr;
    ImGuiContext* context_ = nullptr;
    std::map<std::string, ImRect> rects_;
    std::string text_;
};

// A library opened on a fresh configuration folder. The library is one per process, so each
// test puts it back to its unopened state first.
class ModsPage : public ::testing::Test {
protected:
    void SetUp() override {
        reopen();
        // The page's state is process-wide like the library, so each case starts it afresh.
        detail::state() = detail::PageState{};
        // The included bytes are set to an empty span here and again in TearDown, so no case sees
        // the bytes another case supplied.
        detail::use_included_bytes_for_testing({});
        // The Add mods picker opens in the home folder and lists it: a home of the test's own,
        // so the page never reads the real user's.
        const char* home = std::getenv("HOME");
        saved_home_ = home ? std::optional<std::string>(home) : std::nullopt;
        fs::create_directories(files_.path() / "home");
        // HOME is overwritten for the whole process. TearDown puts back the saved value, or unsets
        // HOME if there was none.
        setenv("HOME", (files_.path() / "home").c_str(), 1);
    }
    void TearDown() override {
        detail::use_included_bytes_for_testing({});
        if (saved_home_) {
            setenv("HOME", saved_home_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

    // Puts the library back to its unopened state and opens it on the configuration folder, as
    // the next start of the program would.
    void reopen() {
        Library& lib = library();
        {
            std::lock_guard lock(lib.mutex);
            // Every field of the library is emptied under its mutex. open is called only after the
            // lock is released.
            lib.root.clear();
            lib.save_path.clear();
            lib.profiles = Json::object();
            lib.launch_record = Json::object();
            lib.packages.clear();
            lib.staged = false;
            lib.recovery = false;
            lib.option_handler = nullptr;
            lib.toggle_handler = nullptr;
            lib.live_toggles.clear();
        }
        // This passes the same runtime version string the launch wiring cases use.
        lib.open(config_.path(), "1.0.1");
    }

    fs::path package_file(const std::string& name, std::span<const std::byte> bytes) {
        const fs::path path = files_.path() / name;
        write_file(path, bytes);
        return path;
    }
    std::string install(const std::string& name, std::span<const std::byte> bytes) {
        library().install(package_file(name, bytes));
        // The returned digest of the bytes is the name the library stores the package's record
        // under.
        return sha256(bytes);
    }
    static void type_path(const fs::path& path) {
        // snprintf copies the path into the fixed buffer the page reads, truncating a longer path
        // and always ending with a NUL.
        std::snprintf(detail::state().picker_path, sizeof detail::state().picker_path, "%s", path.c_str());
    }
    static bool contains(const std::string& text, const std::string& snippet) { return text.find(snippet) != std::string::npos; }

    TempFolder config_;
    TempFolder files_;
    std::optional<std::string> saved_home_;
};

Json named(const std::string& id, const std::string& display, const std::string& version = "1.0.0") {
    Json m = manifest(id, version);
    m["display_name"] = display;
    return m;
}

TEST_F(ModsPage, RowsFollowProfileThenLibraryAndSkipEntriesWhosePackageIsGone) {
    const std::string gone_hash = install("gone.zvk", code_mod(named("gone_mod", "Vanished Mod")));
    install("kept.zvk", code_mod(named("kept_mod", "Kept Mod")));
    install("outside.zvk", code_mod(named("outside_mod", "Outside Mod")));
    {
        // The package of "gone_mod" leaves the library while the profile still names it, and
        // "outside_mod" is installed but left out of the profile.
        Library& lib = library();
        std::lock_guard lock(lib.mutex);
        // Removing the record makes the library drop the package, while the profile still names
        // gone_mod.
        fs::remove(config_.path() / "mod-library" / (gone_hash + ".json"));
        Json& mods = lib.profile_locked()["mods"];
        for (auto it = mods.begin(); it != mods.end(); ++it) {
            if ((*it)["id"] == "outside_mod") {
                // The loop stops right after the erase, since the iterator is no longer valid.
                mods.erase(it);
                break;
            }
        }
        lib.persist_locked();
        // refresh_locked rereads the library folder, so the snapshot no longer lists gone_mod.
        lib.refresh_locked();
    }
    const Snapshot snapshot = library().snapshot();
    // row_ids lists the profile's entries first, then installed ids the profile leaves out.
    // visible_rows then skips any whose package is gone.
    EXPECT_EQ(detail::row_ids(snapshot), (std::vector<std::string>{"gone_mod", "kept_mod", "outside_mod"}));
    std::vector<std::string> shown;
    for (const auto& row : detail::visible_rows(snapshot, "")) {
        shown.push_back(row.id);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"kept_mod", "outside_mod"}));

    Screen screen;
    // The text is read from the second frame, after a first frame has laid the page out.
    screen.frame();
    const std::string text = screen.frame();
    EXPECT_FALSE(contains(text, "Vanished Mod"));
    EXPECT_TRUE(contains(text, "[x] Kept Mod")) << text;
    EXPECT_TRUE(contains(text, "[ ] Outside Mod")) << text;
    // Each row's detail line shows the mod's category and version.
    EXPECT_TRUE(contains(text, "Gameplay  |  v1.0.0")) << text;
    EXPECT_FALSE(detail::state().error) << detail::state().status;
}

TEST_F(ModsPage, RowPackageIsTheProfilesHashElseTheLastInstalledVersion) {
    const std::string old_hash = install("a1.zvk", code_mod(named("multi", "Multi", "1.9.0")));
    const std::string new_hash = install("a2.zvk", code_mod(named("multi", "Multi", "1.10.0")));
    library().select_version("multi", old_hash);
    Snapshot snapshot = library().snapshot();
    ASSERT_NE(detail::row_package(snapshot, "multi"), nullptr);
    // When the profile names a hash, the row shows that package even though a newer one is
    // installed.
    EXPECT_EQ(detail::row_package(snapshot, "multi")->hash, old_hash);

    // Without a profile entry the row shows the last package of the id in library order, and
    // the byte-string order puts 1.9.0 after 1.10.0.
    snapshot.selected_profile["mods"] = Json::array();
    ASSERT_NE(detail::row_package(snapshot, "multi"), nullptr);
    EXPECT_EQ(detail::row_package(snapshot, "multi")->version, "1.9.0");
    // The two installs have different hashes, so two packages of the id really exist.
    EXPECT_NE(new_hash, old_hash);
}

TEST_F(ModsPage, SearchMatchesDisplayNameAndIdWithoutRegardToCase) {
    install("cam.zvk", code_mod(named("free_look", "Modern Camera")));
    install("other.zvk", code_mod(named("speedrun_timer", "Speedrun Timer")));
    struct Case {
        const char* search;
        std::vector<std::string> rows;
    } cases[] = {
        {"CAMERA", {"free_look"}},
        {"", {"free_look", "speedrun_timer"}},
        {"FREE_", {"free_look"}},
        {"camera free", {"free_look"}}, // display name, a space, then the id
        {"nothing", {}},
    };
    const Snapshot snapshot = library().snapshot();
    for (const Case& c : cases) {
        std::vector<std::string> shown;
        for (const auto& row : detail::visible_rows(snapshot, c.search)) {
            shown.push_back(row.id);
        }
        EXPECT_EQ(shown, c.rows) << c.search;
    }

    Screen screen;
    // The search buffer is set directly. The page reads it on the next frame, as if it had been
    // typed.
    std::snprintf(detail::state().search, sizeof detail::state().search, "CAMERA");
    screen.frame();
    const std::string text = screen.frame();
    EXPECT_TRUE(contains(text, "Modern Camera")) << text;
    EXPECT_FALSE(contains(text, "Speedrun Timer")) << text;
}

TEST_F(ModsPage, ExportWritesTheSelectedProfileUnderExportedProfiles) {
    install("m.zvk", code_mod(named("some_mod", "Some Mod")));
    const std::string id = library().snapshot().selected_profile.at("id");
    Screen screen;
    screen.frame();
    // The export button is on the Profiles tab, so the tab is pressed first.
    screen.press("Profiles");
    ASSERT_TRUE(screen.drew("EXPORT SELECTED PROFILE"));
    screen.press("EXPORT SELECTED PROFILE");

    // The file name is the profile id followed by ".quorix-profile.json", placed under
    // exported-profiles in the configuration folder.
    const fs::path expected = config_.path() / "exported-profiles" / (id + ".quorix-profile.json");
    ASSERT_TRUE(fs::exists(expected));
    const Json exported = Json::parse(read_text(expected));
    EXPECT_EQ(exported.at("profile").at("id"), id);
    EXPECT_EQ(exported.at("profile").at("mods").at(0).at("id"), "some_mod");
    EXPECT_EQ(detail::state().status, "Saved profile to " + expected.string());
    EXPECT_FALSE(detail::state().error);
    // The status is still drawn on the next frame and is not an error.
    EXPECT_TRUE(contains(screen.frame(), "Saved profile to " + expected.string()));
}

TEST_F(ModsPage, OpenBrowsesAFolderAndKeepsThePickerOpenOnADamagedPackage) {
    const fs::path folder = files_.path() / "incoming";
    fs::create_directories(folder / "nested");
    const fs::path damaged = package_file("incoming/broken.zvk", std::as_bytes(std::span("not a zip", 9)));
    // The message install gives for the broken file is taken first. The page must show exactly
    // this message.
    const std::string message = error_of([&] { library().install(damaged); });
    ASSERT_FALSE(message.empty());

    Screen screen;
    screen.frame();
    screen.press("ADD MODS");
    screen.frame();
    ASSERT_TRUE(screen.drew("OPEN"));
    // It opens in the home folder (where a player's downloads are).
    EXPECT_EQ(detail::state().picker_folder, files_.path() / "home");

    type_path(folder);
    // Opening a folder browses into it and does not install anything.
    screen.press("OPEN");
    EXPECT_EQ(detail::state().picker_folder, folder);
    std::string text = screen.frame();
    // The listing shows the hint line, the subfolder with its "[Folder] " prefix, and the package
    // file.
    EXPECT_TRUE(contains(text, "Choose an .zvk, .ztx or mod bundle .zip.")) << text;
    EXPECT_TRUE(contains(text, "[Folder] nested")) << text;
    EXPECT_TRUE(contains(text, "broken.zvk")) << text;

    type_path(damaged);
    // A failed install keeps the picker open and puts the install's own message in the status.
    screen.press("OPEN");
    EXPECT_TRUE(detail::state().error);
    EXPECT_EQ(detail::state().status, message);
    text = screen.frame();
    EXPECT_TRUE(contains(text, "Choose an .zvk, .ztx or mod bundle .zip.")) << "picker closed:\n" << text;
    EXPECT_TRUE(screen.drew("OPEN"));

    // A good package closes the picker and lands in the profile.
    type_path(package_file("good.zvk", code_mod(named("good_mod", "Good Mod"))));
    screen.press("OPEN");
    EXPECT_EQ(detail::state().status, "Added to your selected profile.");
    screen.frame();
    // The closed popup's items are gone by the second frame.
    text = screen.frame();
    EXPECT_FALSE(screen.drew("OPEN")) << text;
    EXPECT_TRUE(contains(text, "Good Mod"));

    // "UP" goes to the parent folder.
    detail::state().picker_folder = folder / "nested";
    // Going up from nested lands back in its parent folder.
    detail::picker_up();
    EXPECT_EQ(detail::state().picker_folder, folder);
}

TEST_F(ModsPage, PickerListsFoldersAndPackagesSortedAndHidesOtherFiles) {
    const fs::path folder = files_.path() / "listing";
    // The .txt and .png files stand in the folder but must not be listed. Matching of the other
    // extensions ignores case, as A.ZTX shows.
    for (const char* name : {"b.zvk", "A.ZTX", "c.zip", "profile.quorix-profile.json", "notes.txt", "image.png"}) {
        write_text(folder / name, "x");
    }
    fs::create_directories(folder / "zz");
    fs::create_directories(folder / "mods");
    const detail::FolderListing listing = detail::list_folder(folder);
    EXPECT_TRUE(listing.error.empty());
    std::vector<std::string> labels;
    for (const auto& entry : listing.entries) {
        labels.push_back(entry.label);
        EXPECT_EQ(entry.path, folder / entry.path.filename());
    }
    // Entries are sorted by name without regard to case, with folders mixed among the files.
    EXPECT_EQ(labels, (std::vector<std::string>{"A.ZTX", "b.zvk", "c.zip", "[Folder] mods", "profile.quorix-profile.json", "[Folder] zz"}));

    const detail::FolderListing missing = detail::list_folder(folder / "absent");
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_FALSE(missing.error.empty());
    Screen screen;
    screen.frame();
    screen.press("ADD MODS");
    detail::state().picker_folder = folder / "absent";
    const std::string text = screen.frame();
    // A folder that cannot be listed gives no entries, and the page shows its error after a fixed
    // prefix.
    EXPECT_TRUE(contains(text, "Cannot browse this folder: " + missing.error)) << text;
}

TEST_F(ModsPage, ImportFileSendsProfilesToProfileImportAndEverythingElseToInstall) {
    const fs::path package = package_file("x.zvk", code_mod(named("x_mod", "X Mod")));
    import_file(package);
    EXPECT_EQ(detail::state().status, "Added to your selected profile.");
    EXPECT_FALSE(detail::state().error);
    ASSERT_EQ(ids_of(library().snapshot().packages), (std::vector<std::string>{"x_mod"}));

    const fs::path exported = files_.path() / "mine.quorix-profile.json";
    library().export_profile(exported);
    const size_t before = library().snapshot().profiles.size();
    detail::state().status.clear();
    // A .quorix-profile.json file adds one profile instead of being installed as a package.
    import_file(exported);
    EXPECT_EQ(detail::state().status, "Added to your selected profile.");
    EXPECT_EQ(library().snapshot().profiles.size(), before + 1);

    // A ".json" that is not a profile fails as a profile, not as a package.
    const fs::path other = files_.path() / "other.json";
    write_text(other, "{}");
    import_file(other);
    EXPECT_TRUE(detail::state().error);
    // Any other .json file is still read as a profile, so it fails with the profile message.
    EXPECT_EQ(detail::state().status, "This is not a Quorix mod profile.");

    // A path that does not exist also ends in an error status. The case does not check the
    // message.
    import_file(files_.path() / "missing.zvk");
    EXPECT_TRUE(detail::state().error);
    EXPECT_FALSE(detail::state().status.empty());
}

TEST_F(ModsPage, PrepareLaunchStagesOnceAndReportsTheSecondAttempt) {
    install("x.zvk", code_mod(named("x_mod", "X Mod")));
    detail::state().status = "old";
    EXPECT_TRUE(prepare_launch());
    // A successful staging clears any earlier status.
    EXPECT_EQ(detail::state().status, "");
    EXPECT_FALSE(detail::state().error);
    const Snapshot staged = library().snapshot();
    EXPECT_TRUE(staged.staged);
    EXPECT_EQ(staged.launch_record.at("packages").size(), 1u);

    // A second staging is refused with the restart message, and the first launch record stays.
    EXPECT_FALSE(prepare_launch());
    EXPECT_TRUE(detail::state().error);
    EXPECT_EQ(detail::state().status, "Restart Quorix-M to apply package changes.");

    // While playing, the page says so and offers only next-launch changes for this mod.
    Screen screen;
    screen.frame();
    const std::string text = screen.frame();
    // While a launch is staged, the page names the running profile and offers changes for the next
    // launch.
    EXPECT_TRUE(contains(text, "Playing: " + staged.launch_record.at("name").get<std::string>() + ". Supported mods")) << text;
    EXPECT_TRUE(contains(text, "[x] Enabled next launch")) << text;
    EXPECT_TRUE(contains(text, "Running this session: v1.0.0")) << text;
    // The session started here is ended, so nothing staged is left behind.
    library().finish_session();
}

TEST_F(ModsPage, PrepareLaunchAfterAnUncleanExitRunsWithoutMods) {
    install("x.zvk", code_mod(named("x_mod", "X Mod")));
    library().recovery = true;
    // With recovery set, staging still succeeds, but the launch record carries no packages.
    EXPECT_TRUE(prepare_launch());
    EXPECT_TRUE(library().snapshot().launch_record.at("packages").empty());
    library().finish_session();
}

// A stored record whose manifest lost a field the page shows is named with its reason above
// the rows; the other mods still list and nothing of the JSON library reaches the page.
TEST_F(ModsPage, ARecordThatFailsInspectionIsNamedAndTheOtherModsStillList) {
    install("kept.zvk", code_mod(named("kept_mod", "Kept Mod")));
    const std::string hash = install("lost.zvk", code_mod(named("lost_mod", "Lost Mod", "2.1.0")));
    const fs::path record = config_.path() / "mod-library" / (hash + ".json");
    Json spoiled = Json::parse(read_text(record));
    spoiled["manifest"].erase("display_name");
    // The edited record is written back, and reopen reads it as the next start would.
    write_text(record, spoiled.dump());
    reopen();

    Screen screen;
    screen.frame();
    const std::string text = screen.frame();
    // The notice names the id and version and gives the reason, without any of the JSON library's
    // exception text.
    EXPECT_TRUE(contains(text, "lost_mod v2.1.0 is not listed: mod.json: \"display_name\" is missing. Add its package again to "
                               "repair it."))
        << text;
    EXPECT_TRUE(contains(text, "[x] Kept Mod")) << text;
    EXPECT_FALSE(contains(text, "json.exception")) << text;
    EXPECT_FALSE(contains(text, "No mods installed yet")) << text;
    EXPECT_FALSE(detail::state().error) << detail::state().status;

    // With every record unlisted, the page still names them rather than saying nothing is there.
    fs::remove(config_.path() / "mod-library" / (install("kept.zvk", code_mod(named("kept_mod", "Kept Mod"))) + ".json"));
    reopen();
    const std::string alone = screen.frame();
    EXPECT_TRUE(contains(alone, "lost_mod v2.1.0 is not listed")) << alone;
    EXPECT_FALSE(contains(alone, "No mods installed yet")) << alone;
}

// A record the store cannot read at all is named by its file name, and one without a sound
// version by its id alone; nothing of the JSON library reaches the page.
TEST_F(ModsPage, RecordsThatFailTheStoresOwnChecksAreNamedByWhatTheyStillTell) {
    install("kept.zvk", code_mod(named("kept_mod", "Kept Mod")));
    const std::string torn = install("torn.zvk", code_mod(named("torn_mod", "Torn Mod")));
    const std::string unversioned = install("odd.zvk", code_mod(named("odd_mod", "Odd Mod", "2.1.0")));
    // Text that does not parse is named by its file name. A record missing its version is named by
    // its id.
    write_text(config_.path() / "mod-library" / (torn + ".json"), "{torn");
    const fs::path odd = config_.path() / "mod-library" / (unversioned + ".json");
    Json spoiled = Json::parse(read_text(odd));
    spoiled.erase("version");
    write_text(odd, spoiled.dump());
    reopen();

    Screen screen;
    screen.frame();
    const std::string text = screen.frame();
    EXPECT_TRUE(contains(text, torn + ".json is not listed: Its stored record could not be read. Add its package again "
                                      "to repair it."))
        << text;
    EXPECT_TRUE(contains(text, "odd_mod is not listed: Its stored record has no readable \"version\". Add its package "
                               "again to repair it."))
        << text;
    EXPECT_TRUE(contains(text, "[x] Kept Mod")) << text;
    EXPECT_FALSE(contains(text, "json.exception")) << text;
}

// A damaged profiles document is told for what it is: where the file was set aside and what the
// library uses now, on the page and in the launcher's summary, never as an unclean exit.
TEST_F(ModsPage, ADamagedProfilesFileIsToldWhereItWentAndWhatIsUsedNow) {
    install("kept.zvk", code_mod(named("kept_mod", "Kept Mod")));
    struct Case {
        const char* what;
        // Each case builds its files afresh, then reopens the library on them.
        bool previous;    // a good ".previous" copy is there
        bool session;     // the last session did not finish either
        const char* uses; // what the page says the library uses now
    };
    const Case cases[] = {
        {"with its previous copy", true, false, "Quorix-M now uses your profiles as they were before your last change."},
        {"without a previous copy", false, false,
         "Quorix-M now uses a new profile list with only Original Game; your mods stay installed."},
        {"after an unfinished session", true, true, "Quorix-M now uses your profiles as they were before your last change."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path previous = config_.path() / "mod-profiles.json.previous";
        // A ".previous" file from the last pass is removed first, so only cases that want one have
        // it.
        fs::remove(previous);
        if (c.previous) {
            write_text(previous, R"({"schema":1,"selected":"mine","profiles":[{"id":"original","name":"Original Game","mods":[]},)"
                                 R"({"id":"mine","name":"Mine","mods":[]}]})");
        }
        // A session file left behind marks the last session as unfinished.
        if (c.session) write_text(config_.path() / "mod-session.json", "{}");
        // The profiles file is cut off mid-array, so it cannot be parsed.
        write_text(config_.path() / "mod-profiles.json", "{\"schema\": 1, \"profiles\": [");
        reopen();
        const fs::path aside = library().snapshot().damaged_profiles.set_aside;
        ASSERT_EQ(aside.parent_path(), config_.path());
        // The set-aside copy sits in the configuration folder and keeps the damaged bytes as they
        // were.
        EXPECT_EQ(read_text(aside), "{\"schema\": 1, \"profiles\": [");

        Screen screen;
        screen.frame();
        const std::string text = screen.frame();
        EXPECT_TRUE(contains(text, "Your mod profiles file was damaged. It was set aside as " + aside.string() + ". " + c.uses +
                                       " The next launch will skip mods and use the original save folder."))
            << text;
        // The unclean-exit sentence appears only when the session file is there, independent of
        // the damage notice.
        EXPECT_EQ(contains(text, "did not close normally"), c.session) << text;
        const std::string summary = screen.frame(launch_summary);
        EXPECT_TRUE(contains(summary, "Your mod profiles file was damaged and has been set aside. Your next launch will use "
                                      "Original Game. Open Mods to review your profile."))
            << summary;
        EXPECT_EQ(contains(summary, "The last session did not close normally"), c.session) << summary;

        // The notice's button clears it. The session file is then removed so the next case starts
        // with a clean exit.
        screen.press("TRY MY MODS AGAIN");
        EXPECT_FALSE(contains(screen.frame(), "mod profiles file was damaged"));
        fs::remove(config_.path() / "mod-session.json");
    }
}

TEST_F(ModsPage, LaunchSummaryNamesTheProfileTheRecoveryAndOnlyErrors) {
    Screen screen;
    std::string text = screen.frame(launch_summary);
    EXPECT_TRUE(contains(text, "Profile: Original Game")) << text;
    EXPECT_FALSE(contains(text, "did not close normally"));

    detail::state().status = "Saved profile to somewhere";
    detail::state().error = false;
    text = screen.frame(launch_summary);
    // The launch summary shows the status only when it is an error.
    EXPECT_FALSE(contains(text, "Saved profile")) << text;

    library().recovery = true;
    detail::state().status = "Broken package.";
    detail::state().error = true;
    text = screen.frame(launch_summary);
    EXPECT_TRUE(contains(text, "The last session did not close normally. Your next launch will use Original Game. Open Mods to review your profile."));
    EXPECT_TRUE(contains(text, "Broken package."));

    // The page shows the notice with its way out.
    screen.frame();
    screen.press("TRY MY MODS AGAIN");
    // The page's button turns recovery off in the library.
    EXPECT_FALSE(library().snapshot().recovery);
}

TEST_F(ModsPage, SessionTextFollowsTheLaunchRecordAndTheCameraState) {
    Snapshot snapshot;
    snapshot.staged = true;
    snapshot.launch_record = Json{{"profile", "p"},
                                  {"name", "P"},
                                  {"packages", Json::array({Json{{"id", "live"}, {"version", "2.1.0"}, {"live_toggle", true}},
                                                            Json{{"id", "fixed"}, {"version", "1.2.3"}, {"live_toggle", false}}})}};
    struct Case {
        const char* id;
        bool enabled;
        CameraStatus camera;
        const char* text;
    } cases[] = {
        {"live", true, {false, false, false}, "Loading: v2.1.0"},
        {"live", true, {true, true, false}, "Switching: v2.1.0"},
        {"live", true, {true, true, true}, "On this session: v2.1.0"},
        {"live", false, {true, false, false}, "Off, ready in standby: v2.1.0"},
        {"fixed", true, {}, "Running this session: v1.2.3"},
        {"fixed", false, {}, "Running this session: v1.2.3. It will turn off after a restart."},
        {"absent", true, {}, "Not running this session. Restart Quorix-M to load it."},
        {"absent", false, {}, "Not running this session."},
    };
    for (const Case& c : cases) {
        // Entries marked live_toggle take their text from the camera status the callback returns.
        // Fixed entries show the running version and add a restart note when switched off. Ids not
        // in the record say they are not running, adding the restart hint when enabled.
        EXPECT_EQ(detail::session_text(snapshot, c.id, c.enabled, [&] { return c.camera; }), c.text) << c.id;
    }
}

TEST_F(ModsPage, LiveSettingsNoteDependsOnDeclarationRunningPackageAndProfile) {
    Package package;
    package.id = "opt";
    package.hash = std::string(64, 'a');
    package.manifest = Json{{"config_schema", Json{{"options", Json::array()}}}};
    package.metadata = Json{{"live_settings", true}};
    Snapshot snapshot;
    snapshot.staged = true;
    snapshot.selected_profile = Json{{"id", "mine"}};
    snapshot.launch_record = Json{{"profile", "mine"}, {"packages", Json::array({Json{{"id", "opt"}, {"hash", package.hash}}})}};
    const std::string later = "These options are saved for your next launch. Select the running profile and package to adjust it live.";
    // The three texts are for the declared, running package of the selected profile, with the two
    // flags in three combinations.
    EXPECT_EQ(detail::live_settings_text(snapshot, package, true, false),
              "Options apply as soon as you change them and are saved to this profile.");
    EXPECT_EQ(detail::live_settings_text(snapshot, package, false, true),
              "Options are saved now and will be used when you switch this mod on.");
    EXPECT_EQ(detail::live_settings_text(snapshot, package, false, false), later);

    Snapshot other_profile = snapshot;
    other_profile.selected_profile["id"] = "theirs";
    // Another profile or another running hash gives the next-launch text, whatever the flags.
    EXPECT_EQ(detail::live_settings_text(other_profile, package, true, true), later);
    Snapshot other_package = snapshot;
    other_package.launch_record["packages"][0]["hash"] = std::string(64, 'b');
    EXPECT_EQ(detail::live_settings_text(other_package, package, true, true), later);

    Package undeclared = package;
    undeclared.metadata = Json::object();
    EXPECT_EQ(detail::live_settings_text(snapshot, undeclared, true, true),
              "This mod has not declared live settings support. Restart to apply its options.");
    Snapshot idle = snapshot;
    idle.staged = false;
    // With nothing staged, no note is shown.
    EXPECT_EQ(detail::live_settings_text(idle, package, true, true), "");
}

TEST_F(ModsPage, SettingsEditorShowsEachOptionAndTheDetails) {
    Json m = named("tuned", "Tuned Mod");
    m["description"] = "Long description.";
    m["config_schema"] = Json{{"options", Json::array({
                                              Json{{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}, {"min", 0}, {"max", 10}, {"default", 2.5}},
                                              Json{{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"calm", "wild"}}, {"default", "calm"}},
                                              Json{{"id", "tag"}, {"name", "Tag"}, {"type", "String"}, {"default", "hello"}},
                                          })}};
    install("t.zvk", code_mod(m));
    // The stored "wild" has to show instead of the default "calm".
    library().set_option("tuned", "mode", Json("wild"));
    Screen screen;
    screen.frame();
    const std::string text = screen.frame(); // logging opens the details node
    for (const char* snippet : {"Long description.", "By Tester", "tuned", "Speed", "2.50", "Mode", "wild", "Tag", "hello",
                             "MOVE UP", "MOVE DOWN", "Installed version", "SHA-256: "}) {
        EXPECT_TRUE(contains(text, snippet)) << snippet << " missing in:\n" << text;
    }

    // A click in the middle of the 0..10 slider writes about 5 as a number into the profile.
    screen.press("Speed");
    const Json speed = library().snapshot().selected_profile.at("mods").at(0).at("settings").at("speed");
    // The slider stores a floating-point number, not an integer.
    ASSERT_TRUE(speed.is_number_float()) << speed;
    EXPECT_NEAR(speed.get<double>(), 5.0, 0.6);
    EXPECT_FALSE(detail::state().error) << detail::state().status;
}

TEST_F(ModsPage, IncludedCameraOffersItsOwnReleaseInRowsAndBrowse) {
    const auto old_release = code_mod(named(detail::kIncludedId, "Camera Old", "1.0.0"));
    const auto included = code_mod(named(detail::kIncludedId, "Camera New", "2.0.0"));
    // The included package is the 2.0.0 build. The installed one below is 1.0.0, which makes the
    // update path show.
    detail::use_included_bytes_for_testing(included);
    ASSERT_TRUE(detail::included().available);

    Screen screen;
    screen.frame();
    // With nothing installed, Browse offers to install the included release.
    screen.press("Browse");
    std::string text = screen.frame();
    EXPECT_TRUE(contains(text, "REZUVE RIVUVUDA ZERARU")) << text;
    EXPECT_TRUE(contains(text, "v2.0.0  |  Included with Quorix-M"));
    EXPECT_TRUE(screen.drew("INSTALL CAMERA MOD")) << text;

    install("old.zvk", old_release);
    screen.frame();
    // Once an older release is installed, the same place offers an update.
    EXPECT_TRUE(screen.drew("UPDATE CAMERA MOD"));

    screen.press("Installed");
    text = screen.frame();
    EXPECT_TRUE(contains(text, "Included with this build: v2.0.0")) << text;
    // Using the included release changes the profile entry's hash to the included package's
    // digest. The status says settings were kept.
    screen.press("USE INCLUDED v2.0.0");
    EXPECT_EQ(detail::state().status, "Camera mod updated. Your profile and settings were kept. Restart the game to use it.");
    EXPECT_EQ(library().snapshot().selected_profile.at("mods").at(0).at("hash"), sha256(included));
    text = screen.frame();
    EXPECT_FALSE(screen.drew("USE INCLUDED v2.0.0")) << text;

    screen.press("Browse");
    screen.frame();
    // After the update, Browse shows the disabled installed label.
    EXPECT_TRUE(screen.drew("INCLUDED VERSION INSTALLED"));
}

// In the launcher's style (21-pixel font, frame padding 16) the disabled button keeps its whole
// label, the longest of the three it can show.
TEST_F(ModsPage, TheIncludedVersionButtonFitsItsLabelInTheLaunchersStyle) {
    const auto included = code_mod(named(detail::kIncludedId, "Camera New", "2.0.0"));
    detail::use_included_bytes_for_testing(included);
    install("included.zvk", included);
    Screen screen;
    // The launcher's padding and font scale are applied before any frame, so the layout is
    // measured in that style.
    ImGui::GetStyle().FramePadding = ImVec2(16.0f, 11.0f);
    ImGui::GetIO().FontGlobalScale = 21.0f / 13.0f;
    screen.frame();
    screen.press("Browse");
    float needed = 0.0f;
    // The width is measured inside the frame, after the page is drawn, so the style's scale and
    // padding apply to the measurement.
    screen.frame([&] {
        draw();
        needed = ImGui::CalcTextSize("INCLUDED VERSION INSTALLED").x + 2.0f * ImGui::GetStyle().FramePadding.x;
    });
    ASSERT_TRUE(screen.drew("INCLUDED VERSION INSTALLED"));
    EXPECT_GT(needed, 300.0f); // the label is wider than the button's usual width here
    // The drawn button is at least as wide as its label plus padding on both sides.
    EXPECT_GE(screen.rect("INCLUDED VERSION INSTALLED").GetWidth(), needed);
}

// Add mods browses from the player's home folder (where downloads are), centred on the screen.
TEST_F(ModsPage, AddModsOpensCentredInTheHomeFolder) {
    const fs::path home = files_.path() / "home";
    Screen screen;
    screen.frame();
    screen.press("ADD MODS");
    screen.frame();
    // The popup's centre must be within 2 pixels of the display's centre on both axes.
    screen.frame(); // an auto-sized popup takes its size, and its centred place, over two frames
    EXPECT_EQ(detail::state().picker_folder, home);
    ImGuiWindow* popup = ImGui::FindWindowByName("Add mods");
    ASSERT_NE(popup, nullptr);
    EXPECT_NEAR(popup->Pos.x + popup->Size.x / 2, ImGui::GetIO().DisplaySize.x / 2, 2.0f);
    EXPECT_NEAR(popup->Pos.y + popup->Size.y / 2, ImGui::GetIO().DisplaySize.y / 2, 2.0f) << popup->Pos.y << " " << popup->Size.y;
}

TEST_F(ModsPage, ADamagedProfileEntryBecomesTheStatusInsteadOfAnException) {
    install("x.zvk", code_mod(named("x_mod", "X Mod")));
    {
        Library& lib = library();
        std::lock_guard lock(lib.mutex);
        // An entry with no id is added without being saved, so only the page's snapshot sees it.
        lib.profile_locked()["mods"].push_back(Json{{"enabled", true}});
    }
    Screen screen;
    // The page catches the failure while drawing and turns it into an error status.
    EXPECT_NO_THROW(screen.frame());
    EXPECT_TRUE(detail::state().error);
    EXPECT_FALSE(detail::state().status.empty());
}

TEST_F(ModsPage, TheShippedCameraModInstallsFromBrowseAndIsFoundBySearch) {
    const detail::IncludedPackage& shipped = detail::included();
    ASSERT_TRUE(shipped.available);
    const Package inspected = inspect_package(quorix::generated::kCameraMod, ".zvk");
    EXPECT_EQ(shipped.package.id, detail::kIncludedId);
    // The Browse entry's hash matches the digest of the bytes compiled in, so it is the shipped
    // package.
    EXPECT_EQ(shipped.package.hash, inspected.hash);

    Screen screen;
    screen.frame();
    screen.press("Browse");
    EXPECT_TRUE(contains(screen.frame(), "v" + inspected.version + "  |  Included with Quorix-M"));
    screen.press("INSTALL CAMERA MOD");
    EXPECT_EQ(detail::state().status, "Camera mod installed. Your existing settings were kept.");
    EXPECT_FALSE(detail::state().error);
    screen.frame();
    EXPECT_TRUE(screen.drew("INCLUDED VERSION INSTALLED"));
    // Pressing the disabled button leaves the install status unchanged.
    screen.press("INCLUDED VERSION INSTALLED"); // disabled: nothing happens
    EXPECT_EQ(detail::state().status, "Camera mod installed. Your existing settings were kept.");

    install("other.zvk", code_mod(named("speedrun_timer", "Speedrun Timer")));
    // The search is set before the Installed tab opens. Only the camera row is then shown, with
    // its controls block in the details.
    std::snprintf(detail::state().search, sizeof detail::state().search, "CAMERA");
    screen.press("Installed");
    const std::string text = screen.frame();
    const std::string display = inspected.manifest.at("display_name");
    EXPECT_TRUE(contains(text, display)) << text;
    EXPECT_FALSE(contains(text, "Speedrun Timer")) << text;
    // The included release is the one installed, so no button offers to switch to it.
    EXPECT_FALSE(screen.drew("USE INCLUDED v" + inspected.version));
    EXPECT_TRUE(contains(text, "CAMERA CONTROLS")) << text; // the front end's block inside the details
}

TEST_F(ModsPage, ALiveCameraSwitchesInGameAndKeepsTheProfileInStep) {
    ASSERT_TRUE(detail::install_included("installed"));
    const std::string hash = detail::included().package.hash;
    // allow_live_toggle makes the included hash a live toggle. The staged record then marks the
    // camera entry live.
    library().allow_live_toggle(detail::kIncludedId, hash);
    ASSERT_TRUE(prepare_launch());
    // reset_switches clears the camera's switches, so the row reads "Loading". This is the same
    // case where session_text has no claim yet.
    quorix::mods::camera::reset_switches();

    // No game side yet: the row offers the running switch and the profile's switch apart.
    Screen screen;
    screen.frame();
    std::string text = screen.frame();
    EXPECT_TRUE(contains(text, "[x] Active in this game")) << text;
    EXPECT_TRUE(contains(text, "[x] Enabled next launch in selected profile")) << text;
    EXPECT_TRUE(contains(text, "Loading: v" + detail::included().package.version)) << text;

    std::vector<std::pair<std::string, bool>> toggles;
    // Once a live handler is set, the row shows only the running switch, and the profile's switch
    // moves with it.
    library().set_live_toggle_handler([&](const std::string& id, bool on) { toggles.emplace_back(id, on); });
    text = screen.frame();
    EXPECT_FALSE(screen.drew("Enabled next launch in selected profile")) << text;
    screen.press("Active in this game");
    EXPECT_EQ(detail::state().status, "Camera off. Original controls restored.");
    ASSERT_EQ(toggles.size(), 1u);
    // Switching off calls the handler once with the camera id and false. It also writes
    // enabled=false into the profile.
    EXPECT_EQ(toggles[0], std::make_pair(std::string(detail::kIncludedId), false));
    EXPECT_EQ(library().snapshot().selected_profile.at("mods").at(0).at("enabled"), false);
    screen.press("Active in this game");
    EXPECT_EQ(detail::state().status, "Camera on.");
    // The session is ended, so no staged launch outlives the case.
    library().finish_session();
}

} // namespace
} // namespace quorix::mods::ui
