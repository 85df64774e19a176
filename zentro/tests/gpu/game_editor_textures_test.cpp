// The "Game editor" window's Textures tab on a real texture cache: packs chosen through a
// scripted file dialog are loaded by the cache itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "game_editor_fixture.h"
#include "gpu_test_support.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/textures/replacement_database.h"
#include "zentro/textures/texture_cache.h"
#include "zentro/tools/file_dialog.h"

namespace Zentro {
namespace {

namespace fs = std::filesystem;

// Answers the open-file dialog from a script; an exhausted script is a cancelled dialog.
class ScriptedDialogs final : public FileDialogLayer {
public:
    std::string pickFolder() override { return next(); }
    // Records each filter list before answering, so the test can check that every open-file
    // dialog, the cancelled one included, asked with the same filter.
    std::string openFile(const std::vector<FileFilter>& filters) override {
        filterLists.push_back(filters);
        return next();
    }
    std::string saveFile(const std::vector<FileFilter>&) override { return next(); }
    // Counts every question in asked, including those after the script runs out; an exhausted
    // script answers with an empty string, which is the cancelled dialog, so a caller that asks
    // until cancelled stops at the first question past the last scripted answer.
    std::string next() {
        ++asked;
        if (answers.empty()) return "";
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::string> answers;
    // One entry per openFile call, in the order the calls came.
    std::vector<std::vector<FileFilter>> filterLists;
    int asked = 0;
};

class GameEditorTexturesTest : public testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        // The folder name carries the process id so that test processes running at once never
        // remove each other's packs; remove_all also clears what an earlier run with the same id
        // left behind.
        root = fs::temp_directory_path() / ("zentro_editor_packs_" + std::to_string(::getpid()));
        fs::remove_all(root);
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", brevin::RenderCommandListType::GRAPHICS);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", brevin::RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, library.get());
        // 64u << 20 is 67,108,864 bytes, a 64 MiB replacement pool.
        cache->setReplacementPoolMaxSize(64u << 20);
        // From here on, the editor's dialogs are answered from the script rather than by a real
        // dialog.
        FileDialog::setLayer(&dialogs);
    }
    void TearDown() override {
        // The layer is cleared first so that no dialog reaches dialogs during teardown; the editor
        // goes before the cache because the test hands the editor a raw pointer to the cache.
        FileDialog::setLayer(nullptr);
        editor.reset();
        cache.reset();
        copy.reset();
        direct.reset();
        library.reset();
        fs::remove_all(root);
        GpuTest::TearDown();
    }
    // A folder pack with an empty database.
    fs::path pack(const std::string& name) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        nlohmann::json json;
        to_json(json, ReplacementDatabase());
        // The folder's zentro.json holds a default-constructed ReplacementDatabase, written with a
        // four-space indent, which is enough for the cache to load the folder as a pack.
        std::ofstream(folder / "zentro.json") << json.dump(4);
        return folder;
    }

    fs::path root;
    ScriptedDialogs dialogs;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
    std::unique_ptr<zentro_test::EditorFixture> editor;
};

TEST_F(GameEditorTexturesTest, LoadPacksAsksUntilCancelledAndLoadsEveryChosenPackInOneCall) {
    editor = std::make_unique<zentro_test::EditorFixture>();
    editor->editor->ext.textureCache = cache.get();
    const fs::path first = pack("first"), second = pack("second");
    // A pack loaded before: a load of one pack at a time would end with only the last one.
    ASSERT_TRUE(cache->loadReplacementDirectory({pack("earlier"), ""}));
    // Two scripted answers: the third question finds the script empty and is cancelled.
    dialogs.answers = {first.string(), second.string()};
    editor->openTab("Textures");
    ASSERT_TRUE(editor->click(ImHashStr("Load packs", 0, editor->tabId("Textures"))));
    EXPECT_EQ(dialogs.asked, 3); // two packs, then the cancelled third dialog
    for (const auto& filters : dialogs.filterLists) {
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters[0].description, "ZTX Files");
        EXPECT_EQ(filters[0].extensions, "ztx");
    }
    const std::vector<ReplacementDirectory> loaded = cache->getReplacementDirectories();
    // Two and not three: the earlier pack is gone, so the click replaced the whole loaded set with
    // both chosen packs together in one call.
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].path, first);
    EXPECT_EQ(loaded[1].path, second);
    EXPECT_FALSE(cache->isSingleReplacementDirectory());
    // The tab lists what is loaded.
    const std::vector<std::string> lines = editor->inspect();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Texture replacement path: " + first.string()), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Properties can only be edited when loading a texture pack as a single directory."),
              lines.end());
}

} // namespace
} // namespace Zentro
