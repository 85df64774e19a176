// The preset editors driven as a user drives them: the mouse is pointed at an item (found by the
// ID ImGui gives it), clicked or dragged, and text typed, all through ImGuiIO; what they show is
// read back from ImGui's log of the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "imgui_frame.h"
#include "quorix_test/scratch_folders.h"
#include "zentro/tools/draw_call_inspector.h"
#include "zentro/tools/file_dialog.h"
#include "zentro/tools/light_inspector.h"
#include "zentro/tools/material_inspector.h"
#include "zentro/tools/scene_inspector.h"

namespace {

using namespace Zentro;
using zentro_test::ImGuiFrames;

// Answers the library dialogs with scripted paths ("" is a cancel).
class ScriptedDialog : public FileDialogLayer {
public:
    // Answers are used from the front, in the order the test lists them; the tests check
    // afterwards that every answer was used.
    std::vector<std::string> answers;
    std::string pickFolder() override { return next(); }
    // Open and save dialogs must both ask for the single JSON filter; folder picks are not
    // checked.
    std::string openFile(const std::vector<FileFilter>& filters) override {
        checkFilters(filters);
        return next();
    }
    std::string saveFile(const std::vector<FileFilter>& filters) override {
        checkFilters(filters);
        return next();
    }

private:
    // ASSERT_EQ returns only from this helper, so the caller still gets its answer after a failed
    // filter check.
    static void checkFilters(const std::vector<FileFilter>& filters) {
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters[0].description, "JSON");
        EXPECT_EQ(filters[0].extensions, "json");
    }
    // An unexpected dialog fails the test but still returns an empty answer, which acts as a
    // cancel, so the code under test can go on.
    std::string next() {
        EXPECT_FALSE(answers.empty()) << "a dialog nobody expected";
        if (answers.empty()) return {};
        std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

// Installs the scripted dialog for the scope's lifetime. The destructor body clears the layer
// before the dialog member is destroyed, so the layer is never left pointing at a dead object.
struct DialogScope {
    ScriptedDialog dialog;
    DialogScope() { FileDialog::setLayer(&dialog); }
    ~DialogScope() { FileDialog::setLayer(nullptr); }
};

std::filesystem::path scratchFolder(const char* name) {
    return quorix_test::ScratchFolder("quorix-preset-inspector-", name);
}

// Whether a logged line holds `text` (items on one line are logged on one line).
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    // This is a substring match, so "Hash" also matches a line such as "{ 4242 } Hash".
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Two windows side by side: the library window (its list and bottom row) and the selection
// editor, as a host shows them.
struct Host {
    // The display is 1200 by 800: the library window takes x 0 to 560 and the selection window x
    // 580 to 1180, so the two never overlap.
    ImGuiFrames frames{1200.0f, 800.0f};
    // Subclasses set this before the first frame, because Begin names the window by it and
    // libraryWindow finds the window by it.
    const char* libraryTitle = "Library";
    std::function<void()> libraryPane;
    std::function<void()> selectionPane;
    // Position and size are forced every frame, so item rectangles stay where the click and drag
    // helpers expect them from one frame to the next.
    std::function<void()> draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(560, 780));
        ImGui::Begin(libraryTitle);
        // The log starts right after Begin, so everything either pane draws can be read back
        // through lines().
        ImGuiFrames::logWindow();
        // Either pane may be left empty; an empty std::function is skipped rather than called.
        if (libraryPane) libraryPane();
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(580, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 780));
        ImGui::Begin("Selection");
        ImGuiFrames::logWindow();
        if (selectionPane) selectionPane();
        ImGui::End();
    };

    void frame() { frames.frame(draw); }
    ImGuiWindow* libraryWindow() const { return ImGui::FindWindowByName(libraryTitle); }
    ImGuiWindow* selectionWindow() const { return ImGui::FindWindowByName("Selection"); }

    // Clicks an item of the library window's list (`row` is the preset's name).
    void clickRow(const char* listId, const std::string& row, const char* label) {
        // The item ID is made from the list window's ID stack with the preset name pushed before
        // the label, so equal labels on different rows stay distinct.
        ImGuiWindow* list = ImGuiFrames::window(listId);
        ASSERT_NE(list, nullptr) << listId;
        ASSERT_TRUE(frames.click(ImGuiFrames::itemId(list, {row, label}), list->Rect(), draw)) << row << " " << label;
    }
    // Clicks a button of the bottom row, in the window's last 80 pixels.
    void clickBottom(const char* label) {
        ImGuiWindow* w = libraryWindow();
        // The bottom row is the window's last 80 pixels: for this 780-pixel window, y 700 to 780.
        // The click is confined to that area.
        const ImRect bottom(w->Rect().Min.x, w->Rect().Max.y - 80.0f, w->Rect().Max.x, w->Rect().Max.y);
        ASSERT_TRUE(frames.click(ImGuiFrames::itemId(w, {label}), bottom, draw)) << label;
    }
    // Clicks an item of the selection editor, `path` under the selection window.
    void clickSelection(std::initializer_list<std::string_view> path, std::vector<std::string>* lines = nullptr) {
        ImGuiWindow* w = selectionWindow();
        ASSERT_TRUE(frames.click(ImGuiFrames::itemId(w, path), w->Rect(), draw, lines));
    }
    // Opens a combo of the selection editor and chooses an item of its list.
    void choose(std::initializer_list<std::string_view> combo, const char* item, std::vector<std::string>* lines = nullptr) {
        // The combo's popup opens on the click and shows in the following frame; ImGui names the
        // first combo popup "##Combo_00".
        clickSelection(combo);
        frame();
        ImGuiWindow* popup = ImGuiFrames::window("##Combo_00");
        ASSERT_NE(popup, nullptr);
        // Active means the popup was drawn in the last frame, which is what makes its items
        // clickable.
        ASSERT_TRUE(popup->Active);
        ASSERT_TRUE(frames.click(ImGuiFrames::itemId(popup, {item}), popup->Rect(), draw, lines)) << item;
    }
    // The modal popup of that name after a frame (a popup is sized in the frame after it appears).
    ImGuiWindow* popup(const char* name) {
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        // EXPECT rather than ASSERT lets the helper return the pointer even when it is null;
        // callers assert on it themselves.
        EXPECT_TRUE(w != nullptr && w->Active) << name << " is not open";
        return w;
    }
    // Confirms the open delete popup.
    void confirmDelete() {
        ImGuiWindow* w = popup("Delete preset");
        ASSERT_NE(w, nullptr);
        // The OK button carries a "##deletePopup" ID suffix, so its ID is looked up under that
        // full label.
        ASSERT_TRUE(frames.click(ImGuiFrames::itemId(w, {"OK##deletePopup"}), w->Rect(), draw));
    }
    // Types `text` into the open name popup, replacing what it holds, and presses OK.
    void nameAndOk(const char* text) {
        // A popup is sized in the frame after it appears.
        frame();
        ImGuiWindow* popup = ImGui::FindWindowByName("New preset name");
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->Active) << "the name popup is not open";
        // Clicking the text field first gives it keyboard focus, so the typing that follows goes
        // into it.
        ASSERT_TRUE(frames.click(ImGuiFrames::itemId(popup, {"##newPresetName"}), popup->Rect(), draw));
        typeReplacing(text);
        ASSERT_TRUE(frames.click(ImGuiFrames::itemId(popup, {"OK"}), popup->Rect(), draw));
        frame();
        // One frame after OK the popup is no longer active, which shows that the name was
        // accepted.
        EXPECT_FALSE(ImGui::FindWindowByName("New preset name")->Active);
    }
    // Ctrl+A is held for one frame to select the field's contents, then released; the text is
    // queued only after that, so it replaces the selection as plain typing.
    void typeReplacing(const char* text) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        // This uses the legacy KeysDown and KeyMap input arrays of ImGuiIO.
        io.KeysDown[io.KeyMap[ImGuiKey_A]] = true;
        frame();
        io.KeyCtrl = false;
        io.KeysDown[io.KeyMap[ImGuiKey_A]] = false;
        io.AddInputCharactersUTF8(text);
        frame();
    }
    // The lines logged by one frame of both windows.
    std::vector<std::string> lines() { return frames.loggedFrame(draw); }
};

// ---------------------------------------------------------------------------------------------
// Draw-call presets

struct DrawCallEditor : Host {
    // The material library is shared by the selection editor's material combo and by the material
    // cache lookups.
    PresetDrawCallLibrary library;
    PresetMaterialLibrary materials;
    PresetDrawCallLibraryInspector inspector;

    DrawCallEditor() {
        // Using the inspector's own window name makes Host open the same window that the inspector
        // collapses and focuses.
        libraryTitle = inspector.windowName;
        libraryPane = [this] { inspector.inspectLibrary(library, nullptr, nullptr); };
        selectionPane = [this] { inspector.inspectSelection(library, materials); };
        PresetMaterial stone;
        // "stone" overrides the specular exponent with one attribute bit set, while "brick" keeps
        // every default, so the two materials are told apart.
        stone.description.specularExponent = 9.0f;
        stone.description.enabledAttributes = 1u << 8;
        materials.presetMap["stone"] = stone;
        materials.presetMap["brick"] = PresetMaterial();
        PresetDrawCall a; // zero key under every bit: matches the zero key
        a.mask = DrawCallMask::defaultAll();
        a.materialPresetName = "stone";
        library.presetMap["a"] = a;
        // Two frames: the first creates the windows and the second lays them out with their final
        // sizes, before any click looks for an item.
        frame();
        frame();
    }

    // Asks the library for the zero key's materials, so the cache holds an answer and a copy.
    void fillCache() {
        // A default DrawCallKey matches preset "a" (zero key, full mask), so the lookup finds
        // "stone" and fills both maps.
        library.findMaterialsInCache(DrawCallKey(), materials);
        ASSERT_FALSE(library.materialCache.empty());
        ASSERT_FALSE(library.keyMaterials.empty());
    }
    // The cache counts as empty only when both the answer cache and the key copies are empty.
    bool cacheEmpty() const { return library.materialCache.empty() && library.keyMaterials.empty(); }
};

// Several nonzero fields make this key differ from the zero key, so equality checks show that the
// picked key, not the template's, was stored.
DrawCallKey pickedKey() {
    DrawCallKey key;
    key.tmemHashes[0] = 0x1122334455667788ull;
    key.tmemHashes[1] = 0x99;
    key.combineL = 0x00127E24;
    key.combineH = 0xFFFFF3F9;
    key.otherModeL = 0x30;
    key.otherModeH = 0x80000;
    key.geometryMode = 0x20400;
    return key;
}

TEST(DrawCallInspector, PromptForNewThenOkCreatesThePresetFromThePickedKey) {
    DrawCallEditor editor;
    // A selection and a template with "brick" and enabled false are set up first, so the test can
    // check that the prompt clears the one and keeps the other.
    editor.inspector.selectedPresetName = "a";
    editor.inspector.newPreset.materialPresetName = "brick";
    editor.inspector.newPreset.enabled = false;
    // The window is collapsed and another has the focus when the debugger asks for a preset.
    ImGui::SetWindowCollapsed(editor.inspector.windowName, true);
    editor.frames.frame([&] {
        editor.draw();
        ImGui::Begin("Other");
        ImGui::End();
        ImGui::SetWindowFocus("Other");
    });
    // The cache is filled before the prompt, so the cache check at the end shows that creating the
    // preset emptied it.
    editor.fillCache();

    // promptForNew runs inside a frame after the windows are drawn, as the debugger calls it.
    editor.frames.frame([&] {
        editor.draw();
        editor.inspector.promptForNew(pickedKey());
    });
    ImGuiWindow* window = editor.libraryWindow();
    EXPECT_FALSE(window->Collapsed);
    EXPECT_EQ(GImGui->NavWindow, window);
    // One more frame lets the name popup open and size itself.
    editor.frame();
    // The popup is open, empty, with nothing selected: OK creates.
    EXPECT_TRUE(ImGui::FindWindowByName("New preset name")->Active);
    EXPECT_TRUE(editor.inspector.selectedPresetName.empty());
    EXPECT_STREQ(editor.inspector.newPresetName, "");
    // The prompt flag is already cleared, so the request is handled once, not every frame.
    EXPECT_FALSE(editor.inspector.promptNewPreset);

    editor.nameAndOk("sky");
    ASSERT_EQ(editor.library.presetMap.count("sky"), 1u);
    const PresetDrawCall& sky = editor.library.presetMap.at("sky");
    EXPECT_EQ(sky.key, pickedKey());
    // The new preset takes its mask and its other fields from the template; only the key comes
    // from the pick.
    EXPECT_EQ(sky.mask, DrawCallMask::defaultAll());
    EXPECT_EQ(sky.mask.attribute, ~0ull);
    EXPECT_FALSE(sky.enabled);
    EXPECT_EQ(sky.materialPresetName, "brick");
    EXPECT_TRUE(editor.inspector.selectedPresetName.empty());
    // The bottom reported the change: the template's key is back to zero, its mask stays.
    EXPECT_EQ(editor.inspector.newPreset.key, DrawCallKey());
    EXPECT_EQ(editor.inspector.newPreset.mask, DrawCallMask::defaultAll());
    EXPECT_TRUE(editor.cacheEmpty());
}

TEST(DrawCallInspector, EveryChangeClearsTheMaterialCache) {
    const auto folder = scratchFolder("draw-calls");
    {
        // The stream is closed at the end of the block, so the file is complete on disk before
        // "load" reads it.
        std::ofstream file(folder / "saved.json");
        file << R"({"presets": [{"name": "a", "enabled": true, "materialPresetName": "stone"}]})";
    }
    struct Case {
        const char* name;
        std::function<void(DrawCallEditor&, ScriptedDialog&)> act;
        std::function<void(DrawCallEditor&)> check;
    };
    const Case cases[] = {
        {"create",
         [](DrawCallEditor& e, ScriptedDialog&) {
             e.clickBottom("New preset");
             e.nameAndOk("made");
         },
         [](DrawCallEditor& e) { EXPECT_EQ(e.library.presetMap.count("made"), 1u); }},
        {"rename",
         [](DrawCallEditor& e, ScriptedDialog&) {
             e.clickRow("##drawCallPresets", "a", "Rename##preset");
             // Rename fills the name buffer with the current name before the popup opens.
             EXPECT_STREQ(e.inspector.newPresetName, "a");
             e.nameAndOk("renamed");
         },
         [](DrawCallEditor& e) {
             EXPECT_EQ(e.library.presetMap.count("a"), 0u);
             EXPECT_EQ(e.library.presetMap.at("renamed").materialPresetName, "stone");
             EXPECT_EQ(e.inspector.selectedPresetName, "renamed");
         }},
        {"delete",
         [](DrawCallEditor& e, ScriptedDialog&) {
             // Selecting "a" first shows that deleting the selected preset also clears the
             // selection.
             e.inspector.selectedPresetName = "a";
             e.clickRow("##drawCallPresets", "a", "Delete##preset");
             e.confirmDelete();
         },
         [](DrawCallEditor& e) {
             EXPECT_TRUE(e.library.presetMap.empty());
             EXPECT_TRUE(e.inspector.selectedPresetName.empty());
         }},
        {"load",
         [&](DrawCallEditor& e, ScriptedDialog& d) {
             // The file holds only preset "a", so after loading the library has exactly one
             // preset.
             d.answers = {(folder / "saved.json").string()};
             e.clickBottom("Load library");
         },
         [](DrawCallEditor& e) { EXPECT_EQ(e.library.presetMap.size(), 1u); }},
        {"save",
         [&](DrawCallEditor& e, ScriptedDialog& d) {
             d.answers = {(folder / "out.json").string()};
             e.clickBottom("Save library");
         },
         [&](DrawCallEditor&) { EXPECT_TRUE(std::filesystem::exists(folder / "out.json")); }},
        {"row checkbox",
         [](DrawCallEditor& e, ScriptedDialog&) { e.clickRow("##drawCallPresets", "a", "##enabled"); },
         [](DrawCallEditor& e) { EXPECT_FALSE(e.library.presetMap.at("a").enabled); }},
        {"mask checkbox",
         [](DrawCallEditor& e, ScriptedDialog&) {
             e.inspector.selectedPresetName = "a";
             // A frame after choosing the selection lets the selection pane lay out its fields
             // before anything is clicked or logged.
             e.frame();
             EXPECT_TRUE(contains(e.lines(), "Hash"));
             e.clickSelection({"a", "Texture hashes", "##Checkbox"});
         },
         [](DrawCallEditor& e) {
             EXPECT_EQ(e.library.presetMap.at("a").mask.attribute & DrawCallMask::AttributeTexture, 0u);
             // The hash fields hide with the bit, and come back with their stored values.
             EXPECT_FALSE(contains(e.lines(), "Hash"));
             EXPECT_TRUE(contains(e.lines(), "Combine"));
             // The stored hash is changed while the fields are hidden; seeing 4242 after the box
             // is ticked again shows that hiding keeps the values.
             e.library.presetMap.at("a").key.tmemHashes[1] = 4242;
             e.clickSelection({"a", "Texture hashes", "##Checkbox"});
             EXPECT_NE(e.library.presetMap.at("a").mask.attribute & DrawCallMask::AttributeTexture, 0u);
             EXPECT_TRUE(contains(e.lines(), "{ 4242 } Hash"));
         }},
        {"value field",
         [](DrawCallEditor& e, ScriptedDialog&) {
             e.inspector.selectedPresetName = "a";
             e.frame();
             ImGuiWindow* w = e.selectionWindow();
             // Dragging the combine field 40 pixels to the right raises it from zero.
             ASSERT_TRUE(e.frames.drag(ImGuiFrames::itemId(w, {"a", "##colorCombinerL"}), w->Rect(), 40.0f, e.draw));
         },
         [](DrawCallEditor& e) { EXPECT_GT(e.library.presetMap.at("a").key.combineL, 0u); }},
        {"material chosen",
         [](DrawCallEditor& e, ScriptedDialog&) {
             e.inspector.selectedPresetName = "a";
             e.frame();
             e.choose({"a", "Material preset"}, "brick");
         },
         [](DrawCallEditor& e) { EXPECT_EQ(e.library.presetMap.at("a").materialPresetName, "brick"); }},
        // "Clear" empties the name and the cache, so the old material stops applying at once.
        {"material cleared",
         [](DrawCallEditor& e, ScriptedDialog&) {
             e.inspector.selectedPresetName = "a";
             e.frame();
             e.choose({"a", "Material preset"}, "Clear");
         },
         [](DrawCallEditor& e) {
             EXPECT_TRUE(e.library.presetMap.at("a").materialPresetName.empty());
             // With the name cleared, "a" no longer names a material, so even a fresh lookup for
             // the zero key returns nothing.
             EXPECT_TRUE(e.library.findMaterialsInCache(DrawCallKey(), e.materials).empty());
         }},
    };
    for (const Case& c : cases) {
        // The case name is attached to every failure inside this loop pass.
        SCOPED_TRACE(c.name);
        // A new dialog scope per case keeps one case's scripted answers from leaking into the
        // next.
        DialogScope dialogs;
        DrawCallEditor editor;
        editor.fillCache();
        // Pointing around and drawing alone change nothing.
        editor.frames.find(0xFFFFFFFFu, ImRect(0, 0, 560, 60), editor.draw);
        ASSERT_FALSE(editor.cacheEmpty());
        c.act(editor, dialogs.dialog);
        // Every case, whatever it changes, must leave both cache maps empty.
        EXPECT_TRUE(editor.cacheEmpty());
        c.check(editor);
        // No scripted answer may be left over: each case uses exactly the dialogs it scripted.
        EXPECT_TRUE(dialogs.dialog.answers.empty());
    }
}

TEST(DrawCallInspector, DuplicateCallsListPresetsOfEqualKeyAndAClickSelectsAndScrolls) {
    DrawCallEditor editor;
    editor.library.presetMap.clear();
    // Presets made here differ only in combineL, so equal combine values mean equal keys.
    const auto keyed = [](uint32_t combine) {
        PresetDrawCall preset;
        preset.key.combineL = combine;
        return preset;
    };
    // Eight bytes hold "p29" and its terminator with room to spare.
    char name[8];
    // The 60 filler presets p00..p29 and y00..y29 each get their own key, so none of them is a
    // duplicate, and they push x_c well down the list.
    for (uint32_t i = 0; i < 30; ++i) {
        std::snprintf(name, sizeof(name), "p%02u", i);
        editor.library.presetMap[name] = keyed(i + 1);
        std::snprintf(name, sizeof(name), "y%02u", i);
        editor.library.presetMap[name] = keyed(i + 100);
    }
    // "a", "x_b" and "x_c" share key 999; "x_d" has 1000 and must not be listed.
    editor.library.presetMap["a"] = keyed(999);
    editor.library.presetMap["x_b"] = keyed(999);
    editor.library.presetMap["x_c"] = keyed(999);
    editor.library.presetMap["x_d"] = keyed(1000);
    editor.inspector.selectedPresetName = "a";
    editor.frame();

    const auto lines = editor.lines();
    // The heading is found by matching the whole line, and the duplicates follow it in name order.
    const auto heading = std::find(lines.begin(), lines.end(), "Duplicate calls:");
    ASSERT_NE(heading, lines.end());
    ASSERT_GE(lines.end() - heading, 3);
    EXPECT_EQ(heading[1], "x_b");
    EXPECT_EQ(heading[2], "x_c");
    EXPECT_EQ(std::find(heading, lines.end(), "x_d"), lines.end());
    EXPECT_EQ(std::find(heading, lines.end(), "a"), lines.end()); // not listed as its own duplicate

    ImGuiWindow* list = ImGuiFrames::window("##drawCallPresets");
    ASSERT_NE(list, nullptr);
    // The list starts at the top, so any scroll seen later comes from the click.
    EXPECT_EQ(list->Scroll.y, 0.0f);
    // x_c is clicked in the duplicates list of a's editor, not in the library list.
    editor.clickSelection({"a", "x_c"});
    EXPECT_EQ(editor.inspector.selectedPresetName, "x_c");
    editor.frame();
    // Two frames: one for the list to apply the scroll request, one to settle, after which the
    // request flag is cleared.
    editor.frame();
    EXPECT_FALSE(editor.inspector.scrollToSelection);
    // x_c is row 32 (a, p00..p29, x_b, x_c): the list scrolled it to its top.
    const float rowHeight = ImGui::GetFrameHeightWithSpacing();
    // Rows are a (0), p00..p29 (1 to 30), x_b (31) and x_c (32), since "x" sorts before "y"; the
    // check allows one row of slack.
    EXPECT_NEAR(list->Scroll.y, 32.0f * rowHeight, rowHeight);
    // x_c's editor lists a and x_b.
    const auto after = editor.lines();
    const auto again = std::find(after.begin(), after.end(), "Duplicate calls:");
    ASSERT_GE(after.end() - again, 3);
    // The editor for x_c lists the other two presets with its key, in name order, and leaves
    // itself out.
    EXPECT_EQ(again[1], "a");
    EXPECT_EQ(again[2], "x_b");
}

TEST(DrawCallInspector, SelectionOfAMissingPresetDrawsNothing) {
    DrawCallEditor editor;
    editor.inspector.selectedPresetName = "gone";
    const auto lines = editor.lines();
    EXPECT_FALSE(contains(lines, "Texture hashes"));
    EXPECT_FALSE(contains(lines, "Material preset"));
}

// ---------------------------------------------------------------------------------------------
// The shared frame's name popup and dialogs

TEST(PresetFrame, NamePopupRefusesEmptyAndTakenNamesAndRenamingToItselfChangesNothing) {
    DialogScope dialogs;
    DrawCallEditor editor;
    // Adding "b" gives the library two presets and a name that is taken.
    editor.library.presetMap["b"] = PresetDrawCall();
    editor.frame();
    editor.clickBottom("New preset");
    ImGuiWindow* popup = editor.popup("New preset name");
    ASSERT_NE(popup, nullptr);
    // The empty name is refused as soon as the popup opens.
    EXPECT_TRUE(contains(editor.lines(), "Please enter a valid name."));
    // OK does nothing while the name is empty or taken.
    const ImGuiID ok = ImGuiFrames::itemId(popup, {"OK"});
    ASSERT_TRUE(editor.frames.click(ok, popup->Rect(), editor.draw));
    EXPECT_TRUE(popup->Active);
    ASSERT_TRUE(editor.frames.click(ImGuiFrames::itemId(popup, {"##newPresetName"}), popup->Rect(), editor.draw));
    editor.typeReplacing("b");
    EXPECT_TRUE(contains(editor.lines(), "That name is already being used."));
    ASSERT_TRUE(editor.frames.click(ok, popup->Rect(), editor.draw));
    EXPECT_TRUE(popup->Active);
    // A refused OK adds nothing: the library still holds "a" and "b".
    EXPECT_EQ(editor.library.presetMap.size(), 2u);
    ASSERT_TRUE(editor.frames.click(ImGuiFrames::itemId(popup, {"Cancel"}), popup->Rect(), editor.draw));
    editor.frame();
    EXPECT_FALSE(popup->Active);

    // Rename "a" to "a": the popup closes, nothing changes, the cache stays.
    editor.fillCache();
    editor.clickRow("##drawCallPresets", "a", "Rename##preset");
    EXPECT_TRUE(editor.cacheEmpty()); // the Rename press itself counts as a change
    editor.fillCache();
    // The rename prefilled "a", so OK renames "a" to itself.
    ASSERT_TRUE(editor.frames.click(ok, popup->Rect(), editor.draw));
    editor.frame();
    EXPECT_FALSE(popup->Active);
    EXPECT_EQ(editor.library.presetMap.size(), 2u);
    EXPECT_EQ(editor.inspector.selectedPresetName, "a");
    // Renaming a preset to its own name leaves the cache filled, unlike every real change.
    EXPECT_FALSE(editor.cacheEmpty());

    // Cancelled dialogs: no change, the library and cache as they were.
    dialogs.dialog.answers = {"", ""};
    editor.clickBottom("Load library");
    editor.clickBottom("Save library");
    // lastPath stays empty, since neither cancelled dialog gave a path.
    EXPECT_TRUE(editor.inspector.lastPath.empty());
    EXPECT_EQ(editor.library.presetMap.size(), 2u);
    EXPECT_FALSE(editor.cacheEmpty());
}

TEST(PresetFrame, RenameOfALongNameFillsTheFieldWithItsFirst255Bytes) {
    DrawCallEditor editor;
    // A 300-byte name is longer than the field can hold.
    const std::string longName(300, 'q');
    editor.library.presetMap[longName] = PresetDrawCall();
    editor.frame();
    editor.clickRow("##drawCallPresets", longName, "Rename##preset");
    // The field gets the first 255 bytes, while the selection keeps the full 300-byte name.
    EXPECT_EQ(std::string(editor.inspector.newPresetName), longName.substr(0, 255));
    EXPECT_EQ(editor.inspector.selectedPresetName, longName);
}

TEST(PresetFrame, AFileThatCannotBeReadKeepsTheLibraryAndSaysSo) {
    DialogScope dialogs;
    DrawCallEditor editor;
    const auto folder = scratchFolder("unreadable");
    // missing.json is never created, so opening it fails.
    dialogs.dialog.answers = {(folder / "missing.json").string()};
    editor.fillCache();
    // stderr is captured so the test can check the message reported for the failed open.
    testing::internal::CaptureStderr();
    editor.clickBottom("Load library");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to open file at " + (folder / "missing.json").string() + "."), std::string::npos) << err;
    // Kept rather than emptied: presets not yet saved are not lost to a bad pick.
    EXPECT_EQ(editor.library.presetMap.count("a"), 1u);
    EXPECT_TRUE(editor.cacheEmpty()); // still counts as a change
}

// ---------------------------------------------------------------------------------------------
// Material presets

struct MaterialEditor : Host {
    PresetMaterialLibrary library;
    PresetLightsLibrary lights;
    PresetMaterialLibraryInspector inspector;
    // This holds only what inspectSelection returned in the most recent frame.
    bool selectionChanged = false;

    MaterialEditor() {
        libraryPane = [this] { inspector.inspectLibrary(library, nullptr); };
        selectionPane = [this] { selectionChanged = inspector.inspectSelection(library, lights); };
        // One light preset with one light gives the material's light combo an item to choose.
        lights.presetMap["room"].lights["lamp"] = {};
        frame();
        frame();
    }
};

TEST(MaterialInspector, Bit17SurvivesEditingAndSaving) {
    DialogScope dialogs;
    MaterialEditor editor;
    const auto folder = scratchFolder("materials");
    {
        std::ofstream file(folder / "in.json");
        // 131072 is 1 << 17. rspLightDiffuseMix has no edit in this test, so it must reach the
        // saved file unchanged.
        file << R"({"presets": [{"name": "m", "enabled": true,
                   "description": {"enabledAttributes": 131072, "rspLightDiffuseMix": 0.75}}]})";
    }
    // The load dialog uses the first answer and the save dialog the second.
    dialogs.dialog.answers = {(folder / "in.json").string(), (folder / "out.json").string()};
    editor.clickBottom("Load library");
    ASSERT_EQ(editor.library.presetMap.count("m"), 1u);
    editor.clickRow("##materialPresets", "m", "m");
    EXPECT_EQ(editor.inspector.selectedPresetName, "m");

    // Tick "Roughness factor" and drag it.
    editor.clickSelection({"m", "Roughness factor", "##enabled"});
    const interop::ExtraParams& d = editor.library.presetMap.at("m").description;
    // Ticking "Roughness factor" adds bit 4 and leaves the loaded bit 17 in place.
    EXPECT_EQ(d.enabledAttributes, (1u << 17) | (1u << 4));
    ImGuiWindow* w = editor.selectionWindow();
    ASSERT_TRUE(editor.frames.drag(ImGuiFrames::itemId(w, {"m", "Roughness factor", "##value"}), w->Rect(), 60.0f, editor.draw));
    EXPECT_GT(d.roughnessFactor, 0.0f);
    // Untick: the bit clears, the value stays.
    const float roughness = d.roughnessFactor;
    editor.clickSelection({"m", "Roughness factor", "##enabled"});
    EXPECT_EQ(d.enabledAttributes, 1u << 17);
    EXPECT_EQ(d.roughnessFactor, roughness);
    // Ticking once more sets bit 4 again, so the saved file should hold both bits.
    editor.clickSelection({"m", "Roughness factor", "##enabled"});

    editor.clickBottom("Save library");
    std::ifstream saved(folder / "out.json");
    const nlohmann::json j = nlohmann::json::parse(saved);
    const nlohmann::json& description = j.at("presets").at(0).at("description");
    EXPECT_EQ(description.at("enabledAttributes").get<uint32_t>(), (1u << 17) | (1u << 4));
    EXPECT_EQ(description.at("rspLightDiffuseMix").get<float>(), 0.75f);
    // The dragged value is written to the file unchanged.
    EXPECT_EQ(description.at("roughnessFactor").get<float>(), roughness);
}

TEST(MaterialInspector, ClearHidesTheFiveLightRowsAndReportsAChange) {
    MaterialEditor editor;
    editor.library.presetMap["m"].lightPresetName = "room";
    editor.inspector.selectedPresetName = "m";
    const char* rows[] = {"Light scale", "Light prim color tint", "Light prim alpha attenuation", "Light env color tint",
                          "Light env alpha attenuation"};
    const auto before = editor.lines();
    for (const char* row : rows) EXPECT_TRUE(contains(before, row)) << row;
    // Drawing alone reports no change.
    EXPECT_FALSE(editor.selectionChanged);

    editor.frame();
    // CursorMaxPos.y records how far the selection window's layout reached while the five rows
    // were shown.
    const float laidOutWithRows = editor.selectionWindow()->DC.CursorMaxPos.y;
    editor.choose({"m", "Light preset"}, "Clear");
    // The frame in which "Clear" was chosen (the last the click ran) already lays out five rows
    // fewer and reports the change. (ImGui stops logging when the combo's popup ends, so what
    // the frame laid out is measured rather than logged.)
    EXPECT_TRUE(editor.selectionChanged);
    EXPECT_FLOAT_EQ(laidOutWithRows - editor.selectionWindow()->DC.CursorMaxPos.y, 5.0f * ImGui::GetFrameHeightWithSpacing());
    const auto after = editor.lines();
    for (const char* row : rows) EXPECT_FALSE(contains(after, row)) << row;
    EXPECT_TRUE(contains(after, "Interpolation"));
    EXPECT_TRUE(editor.library.presetMap.at("m").lightPresetName.empty());
    editor.frame();
    // A later frame with no edit reports no change, because the flag reflects only the last frame.
    EXPECT_FALSE(editor.selectionChanged);

    // Choosing "room" again sets the name back, so the combo works in both directions.
    editor.choose({"m", "Light preset"}, "room");
    EXPECT_EQ(editor.library.presetMap.at("m").lightPresetName, "room");
}

TEST(MaterialInspector, DragsStopAtTheirRanges) {
    MaterialEditor editor;
    PresetMaterial m;
    m.description.enabledAttributes = (1u << 11) | (1u << 5);
    editor.library.presetMap["m"] = m;
    editor.inspector.selectedPresetName = "m";
    editor.frame();
    interop::ExtraParams& d = editor.library.presetMap.at("m").description;
    ImGuiWindow* w = editor.selectionWindow();
    struct Case {
        const char* label;
        float* field;
        float start, dx, stop;
    };
    // Each case starts half a unit inside a limit and drags far past it; the value must stop
    // exactly at the limit, ±10000 for the bias and 0 to 2 for refraction.
    const Case cases[] = {
        {"Depth order bias", &d.depthOrderBias, 9999.5f, 300.0f, 10000.0f},
        {"Depth order bias", &d.depthOrderBias, -9999.5f, -300.0f, -10000.0f},
        {"Refraction factor", &d.refractionFactor, 1.5f, 150.0f, 2.0f},
        {"Refraction factor", &d.refractionFactor, 0.3f, -150.0f, 0.0f},
    };
    for (const Case& c : cases) {
        *c.field = c.start;
        ASSERT_TRUE(editor.frames.drag(ImGuiFrames::itemId(w, {"m", c.label, "##value"}), w->Rect(), c.dx, editor.draw));
        EXPECT_EQ(*c.field, c.stop) << c.label << " from " << c.start;
    }
}

TEST(MaterialInspector, NoSelectionDrawsNothingAndReportsNoChange) {
    MaterialEditor editor;
    editor.library.presetMap["m"] = PresetMaterial();
    const auto lines = editor.lines();
    EXPECT_FALSE(editor.selectionChanged);
    // With nothing selected, none of the editor's rows is logged.
    EXPECT_FALSE(contains(lines, "Interpolation"));
    // New preset makes a new material preset: enabled, overriding nothing.
    editor.clickBottom("New preset");
    editor.nameAndOk("fresh");
    const PresetMaterial& fresh = editor.library.presetMap.at("fresh");
    EXPECT_TRUE(fresh.enabled);
    EXPECT_EQ(fresh.description, interop::ExtraParams{});
    EXPECT_EQ(fresh.lightScale, 1.0f);
    EXPECT_TRUE(fresh.interpolationEnabled);
}

// ---------------------------------------------------------------------------------------------
// Scene presets and the light library's frame

TEST(SceneInspector, NewPresetHasTheDefaultsAndTheEditorFollowsEstimateAmbient) {
    PresetSceneLibrary scenes;
    PresetSceneLibraryInspector inspector;
    Host host;
    host.libraryPane = [&] { inspector.inspectLibrary(scenes, nullptr); };
    host.selectionPane = [&] { inspector.inspectSelection(scenes); };
    host.frame();
    host.clickBottom("New preset");
    host.nameAndOk("dusk");
    ASSERT_EQ(scenes.presetMap.count("dusk"), 1u);
    // A new scene preset equals a default-built PresetScene.
    EXPECT_TRUE(scenes.presetMap.at("dusk") == PresetScene());

    // Clicking the row's own label selects the preset.
    host.clickRow("##scenePresets", "dusk", "dusk");
    auto lines = host.lines();
    // While the ambient light is estimated, intensity is shown and the fixed colours are hidden.
    EXPECT_TRUE(contains(lines, "Ambient Intensity"));
    EXPECT_FALSE(contains(lines, "Ambient Base Color"));
    // Unticking "Estimate Ambient" swaps intensity for the two colour fields.
    host.clickSelection({"dusk", "Estimate Ambient"});
    EXPECT_FALSE(scenes.presetMap.at("dusk").estimateAmbientLight);
    lines = host.lines();
    EXPECT_FALSE(contains(lines, "Ambient Intensity"));
    EXPECT_TRUE(contains(lines, "Ambient Base Color"));
    EXPECT_TRUE(contains(lines, "Ambient No GI Color"));

    // "Exposure" stops at 20, "Eye Adaption Minimum" at -20.
    PresetScene& dusk = scenes.presetMap.at("dusk");
    // Both values start half a unit inside their limits, and a 150-pixel drag must stop exactly at
    // ±20.
    dusk.tonemapExposure = 19.5f;
    dusk.minLuminance = -19.5f;
    ImGuiWindow* w = host.selectionWindow();
    ASSERT_TRUE(host.frames.drag(ImGuiFrames::itemId(w, {"dusk", "Exposure"}), w->Rect(), 150.0f, host.draw));
    EXPECT_EQ(dusk.tonemapExposure, 20.0f);
    ASSERT_TRUE(host.frames.drag(ImGuiFrames::itemId(w, {"dusk", "Eye Adaption Minimum"}), w->Rect(), -150.0f, host.draw));
    EXPECT_EQ(dusk.minLuminance, -20.0f);
}

TEST(LightInspector, TheLibraryFrameCreatesRenamesAndDeletesPresets) {
    PresetLightsLibrary lights;
    PresetLightsLibraryInspector inspector;
    Overlay3D overlay;
    Host host;
    // Only the library pane is drawn, since this test uses only the shared create, rename and
    // delete frame.
    host.libraryPane = [&] { inspector.inspectLibrary(lights, overlay); };
    host.frame();
    host.clickBottom("New preset");
    host.nameAndOk("room");
    ASSERT_EQ(lights.presetMap.count("room"), 1u);
    EXPECT_TRUE(lights.presetMap.at("room").enabled);
    EXPECT_TRUE(lights.presetMap.at("room").lights.empty());

    // A light is added before the rename, to show that the rename moves the preset's lights with
    // it.
    lights.presetMap["room"].lights["lamp"] = {};
    host.clickRow("##lightPresets", "room", "Rename##preset");
    host.nameAndOk("hall");
    ASSERT_EQ(lights.presetMap.count("hall"), 1u);
    EXPECT_EQ(lights.presetMap.at("hall").lights.count("lamp"), 1u);
    // The rename also selects the preset under its new name.
    EXPECT_EQ(inspector.selectedPresetName, "hall");

    host.clickRow("##lightPresets", "hall", "Delete##preset");
    host.confirmDelete();
    EXPECT_TRUE(lights.presetMap.empty());
    EXPECT_TRUE(inspector.selectedPresetName.empty());
}

} // namespace
