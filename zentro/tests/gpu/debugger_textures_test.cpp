// The Debugger tab's texture actions on a real texture cache: "Dump TMEM" writes the cached
// texture's TMEM bytes through the save dialog and the dump side file, and a texture tile's
// replacement editor replaces the texture from a file of the single folder pack, or says why it
// cannot.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include "gpu_test_support.h"
#include "imgui_frame.h"
#include "zentro/render/vi.h"
#include "zentro/render/workload.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/textures/replacement_database.h"
#include "zentro/textures/texture_cache.h"
#include "zentro/tools/debugger_inspector.h"
#include "zentro/tools/file_dialog.h"

namespace Zentro {
namespace {

namespace fs = std::filesystem;
using zentro_test::ImGuiFrames;

// This is the tile hash shared by the workload's one tile and the cache's entries. The dump test
// switches the tile to kHash + 1 to get a hash the cache does not hold.
constexpr uint64_t kHash = 0x0123456789ABCDEFull;

// Answers every dialog from a script; an exhausted script is a cancelled dialog.
class ScriptedDialogs final : public FileDialogLayer {
public:
    std::string pickFolder() override { return next({}); }
    std::string openFile(const std::vector<FileFilter>& filters) override { return next(filters); }
    std::string saveFile(const std::vector<FileFilter>& filters) override { return next(filters); }
    // Every dialog call records its filter list before answering, cancelled ones included. The
    // tests count filterLists to learn whether a dialog was asked for at all.
    std::string next(const std::vector<FileFilter>& filters) {
        filterLists.push_back(filters);
        if (answers.empty()) return "";
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::string> answers;
    std::vector<std::vector<FileFilter>> filterLists;
};

// These rebuild ImGui item IDs the way the ID stack hashes an integer or a label against a seed.
// Tests can then name nested items without finding them on screen.
ImGuiID idOf(ImGuiID seed, int n) { return ImHashData(&n, sizeof(n), seed); }
ImGuiID idOf(ImGuiID seed, const char* label) { return ImHashStr(label, 0, seed); }

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// This writes a 4 x 4 RGBA image with a 16-byte row stride. Only the first texel is opaque red,
// since the rest of the array is zero-initialised.
void writePNG(const fs::path& path) {
    const uint8_t texels[4 * 4 * 4] = {255, 0, 0, 255};
    ASSERT_NE(stbi_write_png(path.c_str(), 4, 4, 4, texels, 16), 0);
}

class DebuggerTexturesTest : public testing::GpuTest {
protected:
    // The draw lambda places the window at (0, 0) with this size every frame. The mouse positions
    // that click scans therefore fall inside the window.
    static constexpr float kWidth = 1280.0f, kHeight = 2400.0f;

    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        // The process id keeps parallel runs in separate folders. remove_all first clears anything
        // left by an earlier run with the same id.
        root = fs::temp_directory_path() / ("zentro_debugger_textures_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", brevin::RenderCommandListType::GRAPHICS);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", brevin::RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, library.get());
        // The replacement pool limit is 64 MiB, written as 64 shifted left by 20 bytes.
        cache->setReplacementPoolMaxSize(64u << 20);
        // From here on, every FileDialog call goes to the scripted answers. TearDown puts back a
        // null layer before anything else is destroyed.
        FileDialog::setLayer(&dialogs);

        // One perspective call with one bilinear tile of the hash.
        workload.workloadId = 3;
        // The workload holds one framebuffer pair with one perspective projection and one game
        // call, and that call has a single tile hashed as kHash.
        workload.fbPairs.resize(1);
        workload.fbPairCount = 1;
        workload.fbPairs[0].projections.resize(1);
        workload.fbPairs[0].projectionCount = 1;
        workload.fbPairs[0].projections[0].type = Projection::Type::Perspective;
        GameCall call;
        call.callDesc.triangleCount = 1;
        call.callDesc.tileCount = 1;
        call.callDesc.otherModeH = 2u << 12;
        workload.fbPairs[0].projections[0].addGameCall(call);
        workload.gameCallCount = 1;
        DrawCallTile tile;
        tile.tmemHashOrID = kHash;
        workload.drawData.callTiles.push_back(tile);

        frames = std::make_unique<ImGuiFrames>(kWidth, kHeight);
        // The first frame creates the window. The second, after a selection is marked pending,
        // makes the inspector show call {0, 0, 0}.
        frames->frame(draw);
        inspector.selectedCall = {0, 0, 0};
        inspector.selectionPending = true;
        frames->frame(draw);
        // This is the "Texture tile" tree node's ID, nested under four integer IDs of 0 inside the
        // debugger window. Storing 1 under it in the window's state opens the node, so its buttons
        // are drawn from the next frame on.
        tileNode = idOf(idOf(idOf(idOf(idOf(ImGuiFrames::window("##debugger")->ID, 0), 0), 0), 0), "Texture tile");
        ImGuiFrames::window("##debugger")->StateStorage.SetInt(tileNode, 1);
    }
    void TearDown() override {
        FileDialog::setLayer(nullptr);
        frames.reset();
        // The cache goes before the workers and the shader library because it was built with
        // pointers to them.
        cache.reset();
        copy.reset();
        direct.reset();
        library.reset();
        fs::remove_all(root);
        GpuTest::TearDown();
    }

    // Clicks an item of the window, looking for it down columns from `x` rightwards.
    bool click(ImGuiID id, float x) {
        // The scan moves right in 40-pixel columns up to x = 700. It stops at the first column
        // where the item is hovered and clicked.
        for (float column = x; column < 700.0f; column += 40.0f) {
            if (clickInColumn(id, column)) return true;
        }
        return false;
    }
    bool clickInColumn(ImGuiID id, float x) {
        // Each 4-pixel probe renders a frame, so HoveredId reflects the new mouse position.
        // Pressing and releasing on two further frames completes a click.
        for (float y = 2.0f; y < 1600.0f; y += 4.0f) {
            frames->setMouse(x, y);
            frames->frame(draw);
            if (GImGui->HoveredId == id) {
                frames->setButton(0, true);
                frames->frame(draw);
                frames->setButton(0, false);
                frames->frame(draw);
                return true;
            }
        }
        return false;
    }
    // The name of the open modal, or empty.
    static std::string openModal() {
        // The open modal is taken to be the top of ImGui's popup stack. An empty stack, or an
        // entry without a window, gives an empty name.
        const ImGuiContext& g = *GImGui;
        return g.OpenPopupStack.Size > 0 && g.OpenPopupStack.back().Window != nullptr
                   ? std::string(g.OpenPopupStack.back().Window->Name)
                   : std::string();
    }
    // A folder pack with a database of the given hash version, loaded as the one pack.
    fs::path loadPack(const std::string& name, uint32_t hashVersion) {
        // This writes a zentro.json holding only the given hash version and loads the folder as
        // the single replacement directory. A failed load is recorded but the test goes on.
        const fs::path folder = root / name;
        fs::create_directories(folder / "textures");
        ReplacementDatabase database;
        database.configuration.hashVersion = hashVersion;
        nlohmann::json json;
        to_json(json, database);
        std::ofstream(folder / "zentro.json") << json.dump(4);
        EXPECT_TRUE(cache->loadReplacementDirectory({folder, ""}));
        return folder;
    }
    std::optional<ReplacementResolvedPath> resolved() {
        // The map is read under the cache's mutex. The first resolved path map holding kHash gives
        // the answer, and nullopt means no map holds it.
        std::lock_guard lock(cache->textureMapMutex);
        for (const auto& map : cache->textureMap.replacementMap.resolvedPathMaps) {
            const auto found = map.find(kHash);
            if (found != map.end()) return found->second;
        }
        return std::nullopt;
    }

    fs::path root;
    ScriptedDialogs dialogs;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
    Workload workload;
    DebuggerInspector inspector;
    VI vi;
    DrawCallKey key;
    bool createPreset = false;
    ImGuiID tileNode = 0;
    std::unique_ptr<ImGuiFrames> frames;
    std::function<void()> draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
        ImGui::Begin("Game editor");
        ImGuiFrames::logWindow();
        inspector.inspect(vi, workload, nullptr, cache.get(), key, createPreset);
        ImGui::End();
    };
};

TEST_F(DebuggerTexturesTest, DumpTMEMWritesTheCachedTexturesBytesThroughTheDumpSideFile) {
    // The pattern i * 7 + 3 fills the buffer with varying bytes, so a wrong or shifted dump is
    // seen in the comparison.
    std::string bytes(TextureCache::kTMEMBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 3);
    ASSERT_TRUE(cache->queueGPUUploadTMEM(kHash, 1, reinterpret_cast<const uint8_t*>(bytes.data()),
                                          int32_t(bytes.size()), 32, 32, 0, LoadTile{}, false));
    // The upload must finish before the click, or the inspector would find no cached texture for
    // kHash to dump.
    cache->waitForGPUUploads();
    const ImGuiID dump = idOf(tileNode, "Dump TMEM");

    dialogs.answers = {(root / "tmem.bin").string()};
    ASSERT_TRUE(click(dump, 110.0f));
    EXPECT_EQ(readAll(root / "tmem.bin"), bytes);
    // Exactly one save dialog was asked, offering a single "bin" filter.
    ASSERT_EQ(dialogs.filterLists.size(), 1u);
    ASSERT_EQ(dialogs.filterLists[0].size(), 1u);
    EXPECT_EQ(dialogs.filterLists[0][0].description, "BIN File");
    EXPECT_EQ(dialogs.filterLists[0][0].extensions, "bin");

    // A path that cannot be written is reported, and nothing is left there.
    const fs::path missing = root / "missing" / "tmem.bin";
    // The path's parent folder was never created, so the write fails. The failure must be logged
    // and leave no file behind.
    dialogs.answers = {missing.string()};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(click(dump, 110.0f));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Unable to write the dump to " + missing.string()), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(missing));

    // A hash the cache does not hold asks for no file.
    workload.drawData.callTiles[0].tmemHashOrID = kHash + 1;
    // Clicking with a hash the cache lacks must leave the count of dialog requests unchanged.
    const size_t asked = dialogs.filterLists.size();
    ASSERT_TRUE(click(dump, 110.0f));
    EXPECT_EQ(dialogs.filterLists.size(), asked);
}

TEST_F(DebuggerTexturesTest, ReplaceSaysWhyItCannotOrAddsAFileOfTheSingleFolderPack) {
    const ImGuiID replace = idOf(tileNode, "Replace");
    // The modal's button is clicked by its ID within the modal's rectangle, and afterwards no
    // modal may remain open.
    const auto closeModal = [&](const char* button) {
        // A new modal fits itself to its content over its first frames.
        for (int settle = 0; settle < 3; ++settle) frames->frame(draw);
        ImGuiWindow* modal = GImGui->OpenPopupStack.back().Window;
        ASSERT_NE(modal, nullptr);
        ASSERT_TRUE(frames->click(ImGuiFrames::itemId(modal, {button}), modal->Rect(), draw));
        EXPECT_EQ(openModal(), "");
    };

    // No pack loaded as a single folder.
    ASSERT_TRUE(click(replace, 200.0f));
    // With no single-folder pack loaded, Replace opens an explaining modal and asks for no file.
    EXPECT_NE(openModal().find("Replace directory only"), std::string::npos) << openModal();
    EXPECT_TRUE(dialogs.filterLists.empty());
    closeModal("Close##replaceDirectoryOnly");

    // A database of hash version 4.
    loadPack("old", 4);
    // A database of hash version 4 makes Replace open the outdated modal, again without a file
    // dialog.
    ASSERT_TRUE(click(replace, 200.0f));
    EXPECT_NE(openModal().find("Replace outdated"), std::string::npos) << openModal();
    EXPECT_TRUE(dialogs.filterLists.empty());
    closeModal("Close##replaceOutdated");

    // A current pack: a file outside it is refused, a file inside it becomes the replacement.
    const fs::path pack = loadPack("current", 5);
    // Both files are valid PNGs. Only their location, inside or outside the loaded pack, decides
    // whether the replacement is accepted.
    writePNG(root / "outside.png");
    writePNG(pack / "textures" / "stone.png");
    dialogs.answers = {(root / "outside.png").string()};
    ASSERT_TRUE(click(replace, 200.0f));
    ASSERT_EQ(dialogs.filterLists.size(), 1u);
    ASSERT_EQ(dialogs.filterLists[0].size(), 1u);
    EXPECT_EQ(dialogs.filterLists[0][0].description, "Image Files");
    EXPECT_EQ(dialogs.filterLists[0][0].extensions, "dds,png");
    EXPECT_NE(openModal().find("Replace error"), std::string::npos) << openModal();
    // The refused file must leave no resolved path for kHash.
    EXPECT_FALSE(resolved());
    closeModal("Close##replaceError");

    dialogs.answers = {(pack / "textures" / "stone.png").string()};
    ASSERT_TRUE(click(replace, 200.0f));
    EXPECT_EQ(openModal(), "");
    const std::optional<ReplacementResolvedPath> added = resolved();
    ASSERT_TRUE(added);
    // The stored path is relative to the pack root and uses forward slashes.
    EXPECT_EQ(added->relativePath, "textures/stone.png");
    EXPECT_EQ(added->declaredShift, ReplacementShift::Auto); // a bilinear tile's default
    const std::vector<std::string> lines = frames->loggedFrame(draw);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Replacement: textures/stone.png"), lines.end());

    // The shift combo edits the pack's entry.
    ASSERT_TRUE(click(idOf(tileNode, "Shift"), 110.0f));
    // The combo's popup window needs a few frames to settle before its items can be located.
    for (int settle = 0; settle < 3; ++settle) frames->frame(draw);
    ImGuiWindow* combo = ImGuiFrames::window("##Combo_00");
    ASSERT_NE(combo, nullptr);
    // ImGui's combo puts each item under the item's number.
    const ImGuiID half = ImHashStr("Half", 0, idOf(combo->ID, 1));
    // Index 1 is the "Half" item's ID seed, and selecting it must change the pack's declared shift
    // for kHash.
    ASSERT_TRUE(frames->click(half, combo->Rect(), draw));
    EXPECT_EQ(resolved()->declaredShift, ReplacementShift::Half);
}

} // namespace
} // namespace Zentro
