// The library's JSON files, byte for byte: two-space indentation, keys in byte order, no
// trailing newline. Parts that change from run to run (the folder, times in ids) are replaced by
// placeholders before comparing.
#include "mod_fixtures.h"

#include <regex>

namespace quorix::mods::test {
namespace {

// Expected files are read from the folder that QUORIX_MODS_GOLDEN_DIR names.
std::string golden(const std::string& name) { return read_text(fs::path(QUORIX_MODS_GOLDEN_DIR) / name); }

// Replaces each occurrence of the temporary folder, in its generic form with '/' separators, by
// @ROOT@. It then replaces the digits after profile_ and after run_ by @N@, so files written in
// different runs compare equal.
std::string normalised(std::string text, const fs::path& root) {
    const std::string folder = root.generic_string();
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
        text.replace(at, folder.size(), "@ROOT@");
    }
    text = std::regex_replace(text, std::regex("profile_[0-9]+"), "profile_@N@");
    return std::regex_replace(text, std::regex("run_[0-9]+"), "run_@N@");
}

TEST(ModLibraryGoldenFiles, LibraryJsonIsWrittenExactly) {
    TempFolder root;
    Library library;
    library.open(root.path(), "1.0.1");
    // The non-ASCII text in the schema name and in the description fixes how such characters are
    // written into the files.
    const Json schema{{"options",
                       {{{"id", "zoom"}, {"name", "Zoom \u00e9"}, {"type", "Number"}, {"min", 0}, {"max", 10}, {"default", 5}}}}};
    const auto camera = code_mod(manifest("camera", "1.2.0", {{"config_schema", schema}, {"description", "Caf\u00e9 view"}}),
                                 Json{{"schema", 1}, {"category", "Camera"}, {"live_settings", true}});
    library.install_bytes(camera, ".zvk");
    library.set_option("camera", "zoom", 7);
    const std::string hash = sha256(camera);
    // The returned run folder holds mods.json, the per-mod settings file and launch.json, all of
    // which are compared below.
    const fs::path run = library.prepare_launch(false);
    library.export_profile(root.path() / "mine.quorix-profile.json");

    struct File {
        fs::path path;
        const char* golden;
    };
    // mod-session.json must hold the same bytes as the run's launch.json, so both are compared
    // with one golden file.
    const File files[] = {
        {root.path() / "mod-library" / (hash + ".json"), "package_record.json"},
        {root.path() / "mod-profiles.json", "mod-profiles.json"},
        {run / "mods.json", "mods.json"},
        {run / "mod_config" / "camera.json", "camera_settings.json"},
        {run / "launch.json", "launch.json"},
        {root.path() / "mod-session.json", "launch.json"},
        {root.path() / "mine.quorix-profile.json", "exported_profile.json"},
    };
    for (const File& file : files) {
        std::string expected = golden(file.golden);
        // Only golden files that embed the package hash contain @HASH@; the real hash is put in
        // its place before comparing.
        const size_t at = expected.find("@HASH@");
        if (at != std::string::npos) {
            expected = std::regex_replace(expected, std::regex("@HASH@"), hash);
        }
        EXPECT_EQ(normalised(read_text(file.path), root.path()), expected) << file.golden;
    }
}

} // namespace
} // namespace quorix::mods::test
