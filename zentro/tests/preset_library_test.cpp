/*
 * Tests for the preset libraries, each holding a name-to-preset map that it writes to JSON, reads
 * from JSON and saves or loads as a file. The tests check that presets are written in byte order
 * and read from either an array or an object, that a load replaces the map only on success, and
 * that a draw-call library forgets its cached material answers when it loads. They also check the
 * one-line error reports on standard error for failed loads and saves.
 */
#include "zentro/config/preset_draw_call.h"
#include "zentro/config/preset_library.h"
#include "zentro/config/preset_light.h"
#include "zentro/config/preset_material.h"
#include "zentro/config/preset_scene.h"
#include "atomicfile/atomic_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using json = nlohmann::json;
using namespace Zentro;
using zentro_test::TempDir;

// An empty library writes a null document rather than an empty "presets" array. Names are written
// in byte order, so "A" (0x41) comes before "b" (0x62) regardless of insertion order.
TEST(PresetLibrary, WritesPresetsInByteOrderAndAnEmptyLibraryAsNull) {
    PresetSceneLibrary library;
    json empty;
    library.writeJson(empty);
    EXPECT_TRUE(empty.is_null());
    library.presetMap["b"] = PresetScene();
    library.presetMap["A"] = PresetScene();
    json j;
    library.writeJson(j);
    ASSERT_EQ(j["presets"].size(), 2u);
    EXPECT_EQ(j["presets"][0]["name"], "A");
    EXPECT_EQ(j["presets"][1]["name"], "b");
}

TEST(PresetLibrary, ReadsArraysAndObjectsAndSkipsUnnamedOrDeclinedEntries) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // In the first case, the two "x" entries collapse to one. The empty name and the entry without
    // a description are skipped. In the second case, an object's keys are ignored and each entry's
    // own "name" is used.
    const Case cases[] = {
        {R"({"presets": [{"name": "x", "description": {"roughnessFactor": 1}},
                         {"name": "x", "description": {"roughnessFactor": 2}},
                         {"name": "", "description": {}},
                         {"name": "dropped"}]})",
         {"x"}},
        {R"({"presets": {"ignored-key": {"name": "y", "description": {}}}})", {"y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PresetMaterialLibrary library;
        library.presetMap["kept"] = PresetMaterial();
        library.readJson(json::parse(c.text));
        std::vector<std::string> names;
        for (const auto& [name, preset] : library.presetMap) {
            if (name != "kept") names.push_back(name);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(library.presetMap.count("kept"), 1u); // reading adds; other names stay
    }
    // With duplicate names, the later entry replaces the earlier one, so roughness 2 wins over 1.
    PresetMaterialLibrary library;
    library.readJson(json::parse(R"({"presets": [{"name": "x", "description": {"roughnessFactor": 1}},
                                                  {"name": "x", "description": {"roughnessFactor": 2}}]})"));
    EXPECT_EQ(library.presetMap["x"].description.roughnessFactor, 2.0f);
    // A name that is not a string is not skipped. The type_error propagates out of readJson.
    EXPECT_THROW(library.readJson(json::parse(R"({"presets": [{"name": 4}]})")), json::type_error);
}

TEST(PresetLibrary, SavedFileLoadsBackAndAnEmptyLibraryRoundTrips) {
    TempDir temp;
    PresetLightsLibrary library;
    PresetLights torches;
    torches.lights["t1"].description.pointRadius = 15.0f;
    library.presetMap["torches"] = torches;
    ASSERT_TRUE(library.saveFile(temp / "lights.json"));
    const std::string text = zentro_test::readFile(temp / "lights.json");
    // The saved file opens with a four-space indent and ends with a newline.
    EXPECT_EQ(text.rfind("{\n    \"presets\": [\n", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    // The atomic save must leave no side files next to the target once it succeeds.
    EXPECT_TRUE(quorix::files::side_files_in(temp.path()).empty());

    PresetLightsLibrary loaded;
    loaded.presetMap["old"] = PresetLights();
    ASSERT_TRUE(loaded.loadFile(temp / "lights.json"));
    EXPECT_EQ(loaded.presetMap.count("old"), 0u); // a load replaces the library
    EXPECT_EQ(loaded.presetMap.at("torches").lights, torches.lights);

    PresetLightsLibrary empty;
    ASSERT_TRUE(empty.saveFile(temp / "empty.json"));
    EXPECT_EQ(zentro_test::readFile(temp / "empty.json"), "null\n");
    // Loading a file that holds only null succeeds and leaves the library empty.
    ASSERT_TRUE(loaded.loadFile(temp / "empty.json"));
    EXPECT_TRUE(loaded.presetMap.empty());
}

TEST(PresetLibrary, FailedLoadKeepsThePresetsAndSaysWhyOnOneLine) {
    TempDir temp;
    zentro_test::writeFile(temp / "broken.json", "{\"presets\": [");
    zentro_test::writeFile(temp / "wrong.json", R"({"presets": [{"name": "a", "enabled": 3}]})");
    const std::string missing = (temp / "missing.json").string();
    struct Case {
        std::string path;
        std::string linePrefix;
    };
    const Case cases[] = {
        {(temp / "broken.json").string(), "Unable to load the library at " + (temp / "broken.json").string() + ": "},
        {(temp / "wrong.json").string(), "Unable to load the library at " + (temp / "wrong.json").string() + ": "},
        {missing, "Unable to open file at " + missing + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PresetDrawCallLibrary library;
        library.presetMap["mine"].materialPresetName = "m";
        // Standard error is captured so the test can check that each failure prints exactly one
        // line and that the line starts with the expected prefix for its cause.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.loadFile(c.path));
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_EQ(line.rfind(c.linePrefix, 0), 0u) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        // A failed load must leave the existing preset untouched, so the map is replaced only
        // after a successful parse.
        EXPECT_EQ(library.presetMap.at("mine").materialPresetName, "m");
    }
}

TEST(PresetLibrary, LoadingADrawCallLibraryForgetsItsCachedAnswers) {
    TempDir temp;
    PresetMaterialLibrary materials;
    materials.presetMap["m"] = PresetMaterial();
    PresetDrawCallLibrary library;
    library.presetMap["p"].materialPresetName = "m";
    // The first lookup succeeds because "p" names material "m", which exists. This fills the cache
    // that the load must clear.
    EXPECT_EQ(library.findMaterialsInCache(DrawCallKey(), materials).size(), 1u);
    PresetDrawCallLibrary other;
    other.presetMap["q"].materialPresetName = "none";
    ASSERT_TRUE(other.saveFile(temp / "calls.json"));
    ASSERT_TRUE(library.loadFile(temp / "calls.json"));
    EXPECT_TRUE(library.keyMaterials.empty());
    // After the load, only "q" remains, and it names a material that does not exist, so an answer
    // still held in the cache would show up here as a stale hit.
    EXPECT_TRUE(library.findMaterialsInCache(DrawCallKey(), materials).empty());
}

// A save the system refuses prints "Error when saving file to <path>." and, on the next line,
// the system's reason, and leaves what was there. A read-only folder refuses only a process that
// lacks the right to override it (not root): there a path below a regular file, which refuses
// everyone, stands for it as well.
TEST(PresetLibrary, SaveFailuresPrintTheirLineAndTheSystemsReason) {
    TempDir temp;
    zentro_test::writeFile(temp / "file", "kept");
    std::filesystem::create_directory(temp / "locked");
    zentro_test::writeFile(temp / "locked" / "lights.json", "kept");
    // Removing owner write permission makes the folder read-only for an ordinary user. The access
    // check below tells whether this process can still write there.
    std::filesystem::permissions(temp / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool lockedRefuses = access((temp / "locked").c_str(), W_OK) != 0;
    struct Case {
        const char* name;
        std::filesystem::path path;
        int reason; // errno
        bool runs;
    };
    const Case cases[] = {
        {"a missing folder", temp / "no" / "such.json", ENOENT, true},
        {"a path below a regular file", temp / "file" / "lights.json", ENOTDIR, true},
        {"a read-only folder", temp / "locked" / "lights.json", EACCES, lockedRefuses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.runs) {
            std::printf("[ NOTE ] %s: this process may write there (root); the row below a regular file covers it\n", c.name);
            continue;
        }
        PresetSceneLibrary library;
        library.presetMap["a"] = PresetScene();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.saveFile(c.path));
        const std::string printed = testing::internal::GetCapturedStderr();
        const std::string first = "Error when saving file to " + c.path.string() + ".\n";
        ASSERT_EQ(printed.rfind(first, 0), 0u) << printed;
        const std::string reason = printed.substr(first.size());
        EXPECT_NE(reason.find(std::strerror(c.reason)), std::string::npos) << reason;
        EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
    }
    // Write permission is restored so that the files can be read back and the temporary folder can
    // be removed.
    std::filesystem::permissions(temp / "locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(zentro_test::readFile(temp / "locked" / "lights.json"), "kept");
    EXPECT_EQ(zentro_test::readFile(temp / "file"), "kept");
}

} // namespace
