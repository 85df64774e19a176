/*
 * Checks package inspection, and the mod loader, against one set of rules. It covers crafted
 * archives that must be refused with a fixed text and leave the library unwritten, manifest rules,
 * package descriptions, and version and identifier rules. It also covers cases where
 * inspect_package and the loader's own parse_manifest or open_mod_from_path must reach the same
 * verdict. Each table pairs a label, a builder of package bytes and the expected text, where an
 * empty text means accepted. Builders start from a valid package and change one thing, so the
 * expected text follows from that change.
 */
#include "mod_fixtures.h"

#include "mivora/mod_manifest.h"
#include "mivora/mods.h"

#include <cstring>
#include <functional>

namespace quorix::mods::test {
namespace {

// One refusal case: a label that becomes the test name, a builder of the archive bytes, and the
// text that both inspection and installation must throw.
struct Hostile {
    const char* what;
    std::function<std::vector<std::byte>()> build;
    const char* message;
};

// Lets gtest print a failing case by its label rather than as raw bytes.
void PrintTo(const Hostile& c, std::ostream* os) { *os << c.what; }

class ModHostilePackage : public ::testing::TestWithParam<Hostile> {};

// Each crafted archive is refused with its message, by inspection and by installation, and an
// installation attempt leaves the library untouched.
TEST_P(ModHostilePackage, IsRefusedAndNothingIsWritten) {
    // Built once, so inspection and installation receive identical bytes.
    const auto bytes = GetParam().build();
    EXPECT_EQ(error_of([&] { inspect_package(bytes, ".zvk"); }), GetParam().message);

    TempFolder root;
    Library library;
    library.open(root.path(), "1.0.1");
    EXPECT_EQ(error_of([&] { library.install_bytes(bytes, ".zvk"); }), GetParam().message);
    // open creates mod-library, so the folder must exist and still be empty after the refused
    // install; fs::is_empty would throw if the folder were absent.
    EXPECT_TRUE(fs::is_empty(root.path() / "mod-library"));
    EXPECT_FALSE(fs::exists(root.path() / "mod-profiles.json"));
}

// A code mod that inspection accepts, with entries 0 mod.json, 1 mod_binary.bin and 2
// mod_syms.bin. Hostile cases append to it, so a refusal comes from the added entry, and the size
// patches below count entries from these indexes.
ZipBuilder valid_code_zip() {
    ZipBuilder zip;
    zip.json("mod.json", manifest("good")).add("mod_binary.bin", "code").add("mod_syms.bin", "syms");
    return zip;
}

// Name cases: "Mod.json" counts as a duplicate of "mod.json" because names are compared without
// regard to case. The NUL name is built with an explicit length of 3 so the NUL is kept. "a\x01"
// "b" is split because a hex escape takes every following hex digit, so "\x01b" would be one
// character. A missing mod.json and an oversized one share a text, and so do an empty archive and
// one with too many entries.
INSTANTIATE_TEST_SUITE_P(
    Archives, ModHostilePackage,
    ::testing::Values(
        Hostile{"duplicate names regardless of case",
                [] { return valid_code_zip().json("Mod.json", manifest("other")).bytes(); },
                "Package contains duplicate filenames."},
        Hostile{"dot dot component", [] { return valid_code_zip().add("sub/../mod.json", "{}").bytes(); },
                "Package paths must stay inside the archive."},
        Hostile{"dot component", [] { return valid_code_zip().add("./x", "{}").bytes(); },
                "Package paths must stay inside the archive."},
        Hostile{"drive letter", [] { return valid_code_zip().add("C:x", "x").bytes(); },
                "Package contains an unsafe filename."},
        Hostile{"backslash", [] { return valid_code_zip().add("a\\b", "x").bytes(); },
                "Package contains an unsafe filename."},
        Hostile{"absolute", [] { return valid_code_zip().add("/abs", "x").bytes(); },
                "Package contains an unsafe filename."},
        Hostile{"nul in name", [] { return valid_code_zip().add(std::string("a\0b", 3), "x").bytes(); },
                "Package contains an unsafe filename."},
        Hostile{"long name", [] { return valid_code_zip().add(std::string(241, 'n'), "x").bytes(); },
                "Package contains an unsafe filename."},
        Hostile{"control character", [] { return valid_code_zip().add("a\x01" "b", "x").bytes(); },
                "Package filename contains control characters."},
        Hostile{"symbolic link", [] { return valid_code_zip().symlink("escape", "/etc/passwd").bytes(); },
                "Symbolic links are not supported in mods."},
        Hostile{"oversized mod.json",
                [] {
                    // A 300000-character description makes mod.json too large to read, which gives
                    // the same text as having no mod.json at all.
                    Json big = manifest("good");
                    big["description"] = std::string(300000, 'd');
                    return ZipBuilder().json("mod.json", big).bytes();
                },
                "Missing or oversized file: mod.json"},
        Hostile{"missing mod.json", [] { return ZipBuilder().add("readme.txt", "hi").bytes(); },
                "Missing or oversized file: mod.json"},
        Hostile{"unsupported compression method",
                [] { return ZipBuilder().add("mod.json", manifest("good").dump(), zip::Method::Zstd).bytes(); },
                "Damaged package file: mod.json"},
        Hostile{"not a zip", [] { return std::vector<std::byte>(1000, std::byte{'x'}); },
                "This is not a readable ZIP package."},
        Hostile{"unreadable directory record",
                [] {
                    // Overwrites four bytes at the offset central_record gives for entry 1, so
                    // that entry's directory record no longer reads.
                    auto bytes = valid_code_zip().bytes();
                    std::memset(bytes.data() + central_record(bytes, 1), 'x', 4);
                    return bytes;
                },
                "Invalid package directory."},
        Hostile{"empty archive", [] { return ZipBuilder().bytes(); }, "Package contains too many files or is empty."},
        Hostile{"too many entries",
                [] {
                    // 16385 empty stored entries, so only the number of entries can cause the
                    // refusal.
                    ZipBuilder zip;
                    for (int i = 0; i < 16385; ++i) {
                        zip.add("f" + std::to_string(i), "", zip::Method::Stored);
                    }
                    return zip.bytes();
                },
                "Package contains too many files or is empty."},
        Hostile{"entry expands past 256 MiB",
                [] {
                    // big.bin is entry 3 and holds one byte. Its recorded size is raised to
                    // 268435457, one byte past 256 MiB (268435456), so the limit is applied to the
                    // recorded size.
                    auto bytes = valid_code_zip().add("big.bin", "x", zip::Method::Stored).bytes();
                    patch_uncompressed_size(bytes, 3, 268435457u);
                    return bytes;
                },
                "Package expands beyond the supported memory limit."},
        Hostile{"entries expand past 512 MiB together",
                [] {
                    // Entries 3 to 5 each claim 200 MiB. Each one is under 256 MiB, but together
                    // they claim 600 MiB, which is past 512 MiB.
                    auto bytes = valid_code_zip().add("a.bin", "x").add("b.bin", "x").add("c.bin", "x").bytes();
                    for (size_t i = 3; i < 6; ++i) {
                        patch_uncompressed_size(bytes, i, 200u << 20);
                    }
                    return bytes;
                },
                "Package expands beyond the supported memory limit."},
        Hostile{"archive above 256 MiB", [] { return std::vector<std::byte>(268435457u); },
                "Package exceeds the 256 MiB import limit."},
        Hostile{"native payload", [] { return valid_code_zip().add("lib/helper.SO", "ELF").bytes(); },
                "Native executable payloads are not supported."},
        Hostile{"size recorded smaller than the data",
                [] {
                    // mod.json, entry 0, claims 10 bytes while it holds the whole manifest, so
                    // reading it fails as damaged.
                    auto bytes = valid_code_zip().bytes();
                    patch_uncompressed_size(bytes, 0, 10);
                    return bytes;
                },
                "Damaged package file: mod.json"},
        // An empty entry is read as no bytes: nothing is copied from the empty buffer's null pointer.
        Hostile{"empty mod.json", [] { return ZipBuilder().add("mod.json", "", zip::Method::Stored).bytes(); },
                "Invalid JSON object: mod.json"},
        Hostile{"deeply nested mod.json",
                [] { return ZipBuilder().add("mod.json", std::string(100000, '[') + std::string(100000, ']')).bytes(); },
                "Invalid JSON object: mod.json"}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_'. The cast keeps isalnum from receiving a negative char.
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

// One manifest rule case; most builders change a single field of an otherwise valid data mod.
struct ManifestCase {
    const char* what;
    std::function<std::vector<std::byte>()> build;
    const char* message; // empty: accepted
};

void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.what; }

class ModManifestRules : public ::testing::TestWithParam<ManifestCase> {};

// Only inspection is checked here; agreement with the loader is tested further down.
TEST_P(ModManifestRules, AreApplied) { EXPECT_EQ(error_of([&] { inspect_package(GetParam().build(), ".zvk"); }), GetParam().message); }

// A data mod "demo" 1.0.0 with extra merged into its manifest.
std::vector<std::byte> with(Json extra) { return data_mod(manifest("demo", "1.0.0", std::move(extra))); }

// data_mod's second argument holds Quorix metadata, which needs schema 1 and refuses api 2.
// "base:" fails with "Invalid version: " followed by the empty version text. native_libraries
// passes only as an empty object, and an empty authors list passes while a plain string does not.
// 65536 is one above 65535, the largest component ModVersionRule accepts.
INSTANTIATE_TEST_SUITE_P(
    Manifests, ModManifestRules,
    ::testing::Values(
        ManifestCase{"array manifest", [] { return ZipBuilder().json("mod.json", Json::array()).bytes(); },
                     "Invalid JSON object: mod.json"},
        ManifestCase{"code without symbols",
                     [] { return ZipBuilder().json("mod.json", manifest("demo")).add("mod_binary.bin", "c").bytes(); },
                     "Code mod is missing its code or symbols."},
        ManifestCase{"upper-case id", [] { return data_mod(manifest("Demo")); },
                     "Mod ID must use lowercase letters, numbers or underscores, starting with a letter or underscore."},
        ManifestCase{"hyphenated id the loader could not depend on", [] { return data_mod(manifest("my-mod")); },
                     "Mod ID must use lowercase letters, numbers or underscores, starting with a letter or underscore."},
        ManifestCase{"leading digit id", [] { return data_mod(manifest("2mod")); },
                     "Mod ID must use lowercase letters, numbers or underscores, starting with a letter or underscore."},
        ManifestCase{"leading zero version", [] { return data_mod(manifest("demo", "1.02.0")); },
                     "Version has a leading zero."},
        ManifestCase{"version above the loader's range", [] { return data_mod(manifest("demo", "1.0.65536")); },
                     "Version component is too large."},
        ManifestCase{"other game", [] { return with({{"game_id", "other"}}); }, "This mod is for another game."},
        ManifestCase{"long display name", [] { return with({{"display_name", std::string(161, 'n')}}); },
                     "Invalid mod name."},
        ManifestCase{"authors as string", [] { return with({{"authors", "me"}}); },
                     "mod.json: \"authors\" must be a list of texts"},
        ManifestCase{"empty authors", [] { return with({{"authors", Json::array()}}); }, ""},
        ManifestCase{"native libraries empty object", [] { return with({{"native_libraries", Json::object()}}); }, ""},
        ManifestCase{"native libraries false", [] { return with({{"native_libraries", false}}); },
                     "mod.json: \"native_libraries\" must be an object"},
        ManifestCase{"native libraries named", [] { return with({{"native_libraries", {{"helper", Json::array()}}}}); },
                     "Native libraries are not accepted by this build."},
        ManifestCase{"dependency with version", [] { return with({{"dependencies", {"base:2.0.0"}}}); }, ""},
        ManifestCase{"dependency with bare colon", [] { return with({{"dependencies", {"base:"}}}); },
                     "Invalid version: "},
        ManifestCase{"dependency upper case", [] { return with({{"dependencies", {"Base"}}}); },
                     "Invalid dependency ID."},
        ManifestCase{"newer api",
                     [] { return data_mod(manifest("demo"), Json{{"schema", 1}, {"api", 2}}); },
                     "This mod requires a newer Quorix API."},
        ManifestCase{"metadata without schema", [] { return data_mod(manifest("demo"), Json::object()); },
                     "Unsupported Quorix metadata version."},
        ManifestCase{"conflicts not a list",
                     [] { return data_mod(manifest("demo"), Json{{"schema", 1}, {"conflicts", "x"}}); },
                     "Invalid conflict declaration."},
        ManifestCase{"adventure not a bool",
                     [] { return data_mod(manifest("demo"), Json{{"schema", 1}, {"adventure", 1}}); },
                     "Invalid adventure declaration."},
        ManifestCase{"setting default out of range",
                     [] {
                         // A default of 5 is outside min 0 and max 4, so the schema itself is
                         // refused, not only later edits.
                         return with({{"config_schema",
                                       {{"options", {{{"id", "speed"}, {"name", "Speed"}, {"type", "Number"},
                                                      {"min", 0}, {"max", 4}, {"default", 5}}}}}}});
                     },
                     "Setting is outside its allowed range."},
        ManifestCase{"settings schema without options", [] { return with({{"config_schema", Json::object()}}); },
                     "Invalid settings schema."},
        ManifestCase{"duplicate setting id",
                     [] {
                         // The same option is added twice, giving two entries with the id "s".
                         Json option{{"id", "s"}, {"name", "S"}, {"type", "String"}, {"default", ""}};
                         return with({{"config_schema", {{"options", {option, option}}}}});
                     },
                     "Invalid or duplicate setting ID."}),
    [](const auto& info) {
        // The same naming rule as in the hostile table.
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST(ModPackageInspection, DescribesCodeDataAndTexturePackages) {
    const auto code = code_mod(manifest("camera", "1.2.0"), Json{{"schema", 1}, {"category", "Camera"}});
    // Inspection works on bytes alone, so path stays empty; kind comes from the metadata's
    // category.
    const Package package = inspect_package(code, ".zvk");
    EXPECT_EQ(package.id, "camera");
    EXPECT_EQ(package.version, "1.2.0");
    EXPECT_EQ(package.kind, "Camera");
    EXPECT_EQ(package.hash, sha256(code));
    EXPECT_EQ(package.filename, package.hash + ".zvk");
    EXPECT_TRUE(package.path.empty());
    EXPECT_EQ(package.metadata["category"], "Camera");

    // A mod with no code and no category is described as Data.
    EXPECT_EQ(inspect_package(data_mod(manifest("data")), ".zvk").kind, "Data");

    const auto pack = texture_pack();
    const Package textures = inspect_package(pack, ".ztx");
    EXPECT_EQ(textures.kind, "Textures");
    // A texture pack carries no manifest of its own. Its id, version and display name are derived
    // from the hash, so inspecting the same bytes again gives the same id.
    EXPECT_EQ(textures.id, "texture_" + textures.hash.substr(0, 16));
    EXPECT_EQ(textures.version, "1.0.0");
    EXPECT_EQ(textures.manifest["display_name"], "Texture pack " + textures.hash.substr(0, 8));
    EXPECT_EQ(inspect_package(pack, ".ztx").id, textures.id);
    // A .ztx archive must contain zentro.json.
    EXPECT_EQ(error_of([] { inspect_package(ZipBuilder().add("a", "b").bytes(), ".ztx"); }),
              "Texture pack is missing zentro.json.");
    // The .txt extension is refused however valid the bytes are.
    EXPECT_EQ(error_of([&] { inspect_package(pack, ".txt"); }), "Choose an .zvk, .ztx or distribution .zip file.");
}

TEST(ModPackageInspection, KnowsTheSha256OfKnownTexts) {
    // Lowercase hex digests of "abc" and of no bytes at all.
    const std::string abc = "abc";
    EXPECT_EQ(sha256(std::as_bytes(std::span(abc.data(), abc.size()))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

struct VersionCase {
    const char* text;
    const char* message;
};

TEST(ModVersionRule, AcceptsWellFormedVersionsAndRefusesTheRest) {
    // 65535 is the largest component accepted. A label after '-' and build text after '+' are
    // allowed, but a label may not be empty, hold an empty part, or use '_'.
    const VersionCase cases[] = {
        {"1.2.3", ""},
        {"0.0.0", ""},
        {"1.2.3-rc.1", ""},
        {"1.2.3+build.5", ""},
        {"65535.0.0", ""},
        {"1.02.0", "Version has a leading zero."},
        {"1.2", "Invalid version: 1.2"},
        {"1.2.3.4", "Invalid version: 1.2.3.4"},
        {"1.2.x", "Invalid version: 1.2.x"},
        {"123456789.0.0", "Version component is too large."},
        {"65536.0.0", "Version component is too large."},
        {"1.2.3-", "Invalid version label."},
        {"1.2.3-a..b", "Invalid version label."},
        {"1.2.3-a_b", "Invalid version label."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { check_version(c.text); }), c.message) << c.text;
    }
    // Components compare as numbers, so 9 is less than 10; the -beta label does not change the
    // result.
    EXPECT_LT(compare_versions("1.9.0", "1.10.0"), 0);
    EXPECT_EQ(compare_versions("1.0.0", "1.0.0-beta"), 0);
}

TEST(ModIdentifierRule, SeparatesProfileIdsFromModIds) {
    // valid_id allows hyphens and up to 96 characters, and refuses empty text and "..".
    // valid_mod_id allows only lowercase letters, digits and '_', and may not start with a digit.
    EXPECT_TRUE(valid_id("my-profile_2"));
    EXPECT_FALSE(valid_id(""));
    EXPECT_FALSE(valid_id(".."));
    EXPECT_FALSE(valid_id(std::string(97, 'a')));
    EXPECT_TRUE(valid_id(std::string(96, 'a')));
    EXPECT_TRUE(valid_mod_id("camera_mod2"));
    EXPECT_TRUE(valid_mod_id("_private"));
    EXPECT_FALSE(valid_mod_id("my-mod"));
    EXPECT_FALSE(valid_mod_id("2fast"));
}

// One rule set: inspection reads mod.json with the loader's own reader, so a package the library
// installs is one the loader opens, and a type error reads as the system's text naming the key.
struct LoaderAgreementCase {
    const char* what;
    Json extra;        // merged into a valid manifest
    const char* message;  // inspection's text, empty: accepted
};

TEST(ModManifestRules, WhatTheLibraryInstallsTheLoaderOpens) {
    // precision is given as the text "2", which both readers take as the wrong type.
    const Json number_option{{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}, {"min", 0}, {"max", 4},
                             {"default", 1}, {"precision", "2"}};
    // The option list holds the number 1, so not every option is a text.
    const Json enum_option{{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {1, "b"}}, {"default", "b"}};
    const LoaderAgreementCase cases[] = {
        {"native libraries as an empty list", {{"native_libraries", Json::array()}},
         "mod.json: \"native_libraries\" must be an object"},
        {"native libraries as null", {{"native_libraries", nullptr}}, "mod.json: \"native_libraries\" must be an object"},
        {"native libraries as an empty object", {{"native_libraries", Json::object()}}, ""},
        {"enabled_by_default as a text", {{"enabled_by_default", "yes"}},
         "mod.json: \"enabled_by_default\" must be true or false"},
        {"enabled_by_default false", {{"enabled_by_default", false}}, ""},
        {"precision as a text", {{"config_schema", {{"options", {number_option}}}}},
         "mod.json: a setting's \"precision\" has the wrong type"},
        {"enum options that are not texts", {{"config_schema", {{"options", {enum_option}}}}},
         "mod.json: a setting's \"options\" has the wrong type"},
        {"id as a number", {{"id", 5}}, "mod.json: \"id\" must be a string"},
        {"version missing", {{"version", nullptr}}, "mod.json: \"version\" must be a string"},
        {"dependency id with the digit 0", {{"dependencies", {"mod10:1.0.0"}}}, ""},
        {"dependency that is not a text", {{"dependencies", {7}}}, "mod.json: \"dependencies\" must be a list of texts"},
        {"both descriptions", {{"description", "Long text\nwith lines"}, {"short_description", "Short"}}, ""},
    };
    for (const LoaderAgreementCase& c : cases) {
        SCOPED_TRACE(c.what);
        Json mod_json = manifest("demo");
        // Each key in extra overwrites the manifest's value; a null replaces the value but leaves
        // the key in place.
        for (auto& [key, value] : c.extra.items()) mod_json[key] = value;
        EXPECT_EQ(error_of([&] { inspect_package(data_mod(mod_json), ".zvk"); }), c.message);
        // The loader reads the same manifest text and must accept it exactly when inspection does;
        // on a mismatch, param carries the loader's detail into the failure message.
        const std::string text = mod_json.dump();
        ::mivora::mods::ModManifest opened;
        std::string param;
        const auto loader = ::mivora::mods::parse_manifest(opened, std::vector<char>(text.begin(), text.end()), param);
        EXPECT_EQ(loader == ::mivora::mods::ModOpenError::Good, std::string(c.message).empty()) << param;
    }
}

TEST(ModManifestRules, AManifestFlaggedAsAFolderIsNotTheManifest) {
    const std::string manifest_text = manifest("demo").dump();
    EXPECT_EQ(error_of([&] {
                  // Mode 040755 is the Unix directory type with 0755 permissions. A mod.json entry
                  // flagged this way is not taken as the file, so the manifest counts as missing.
                  inspect_package(ZipBuilder().add("mod.json", manifest_text, zip::Method::Stored, 040755).bytes(), ".zvk");
              }),
              "Missing or oversized file: mod.json");
}

// The code files (symbols, code binary, native libraries) through both paths: inspection, and the
// loader's open of the same package written as a file. An entry flagged as a folder is not the
// file of its name, so a package that names code without holding it as files is refused by both
// with one text; one that holds both files opens as a code mod in both.
struct CodeFileCase {
    const char* what;
    std::function<ZipBuilder()> build;
    const char* message; // "" when both accept
    bool code;           // accepted as a code mod (else a data mod)
};

TEST(ModManifestRules, LoaderAndInspectionGiveOneVerdictForEveryKindOfCodeEntry) {
    constexpr uint32_t kFolder = 040755;
    const std::string code(16, 'c'), symbols(16, 's');
    // Each case starts from the manifest alone and then adds its own entries.
    const auto with_manifest = [] { return ZipBuilder().json("mod.json", manifest("demo")); };
    const char* missing = "Code mod is missing its code or symbols.";
    const char* native = "Native executable payloads are not supported.";
    // Native names are refused even when flagged as folders, and that text wins over the
    // missing-code text. A name ending in '/' is a folder without any mode flag. A folder with the
    // same name as the symbols file makes the symbols count as missing.
    const CodeFileCase cases[] = {
        {"both files", [&] { return with_manifest().add("mod_binary.bin", code).add("mod_syms.bin", symbols); }, "", true},
        {"no code at all", [&] { return with_manifest().add("readme.txt", "data"); }, "", false},
        {"symbols flagged as a folder",
         [&] { return with_manifest().add("mod_binary.bin", code).add("mod_syms.bin", "", zip::Method::Stored, kFolder); },
         missing, false},
        {"code binary flagged as a folder",
         [&] { return with_manifest().add("mod_binary.bin", "", zip::Method::Stored, kFolder).add("mod_syms.bin", symbols); },
         missing, false},
        {"both flagged as folders",
         [&] {
             return with_manifest()
                 .add("mod_binary.bin", "", zip::Method::Stored, kFolder)
                 .add("mod_syms.bin", "", zip::Method::Stored, kFolder);
         },
         missing, false},
        {"symbols flagged as a folder, no code binary",
         [&] { return with_manifest().add("mod_syms.bin", "", zip::Method::Stored, kFolder); }, missing, false},
        {"code binary flagged as a folder, no symbols",
         [&] { return with_manifest().add("mod_binary.bin", "", zip::Method::Stored, kFolder); }, missing, false},
        {"symbols as a folder named with a slash",
         [&] { return with_manifest().add("mod_binary.bin", code).add("mod_syms.bin/", "", zip::Method::Stored); }, missing,
         false},
        {"symbols beside a folder of the same name",
         [&] {
             return with_manifest()
                 .add("mod_binary.bin", code)
                 .add("mod_syms.bin", symbols)
                 .add("mod_syms.bin/", "", zip::Method::Stored, kFolder);
         },
         missing, false},
        {"symbols without a code binary", [&] { return with_manifest().add("mod_syms.bin", symbols); }, missing, false},
        {"native library flagged as a folder",
         [&] {
             return with_manifest()
                 .add("mod_binary.bin", code)
                 .add("mod_syms.bin", symbols)
                 .add("libhelper.so", "", zip::Method::Stored, kFolder);
         },
         native, false},
        {"versioned native library flagged as a folder, nested",
         [&] { return with_manifest().add("lib/libhelper.so.1", "", zip::Method::Stored, kFolder); }, native, false},
        {"native library as a file",
         [&] { return with_manifest().add("mod_binary.bin", code).add("mod_syms.bin", symbols).add("helper.dll", "MZ"); },
         native, false},
    };
    // Each case writes its own file, named after its label, into one shared folder.
    TempFolder folder;
    for (const CodeFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::byte> bytes = c.build().bytes();
        std::string kind;
        const std::string inspected = error_of([&] { kind = inspect_package(bytes, ".zvk").kind; });

        const fs::path file = folder.path() / (std::string(c.what) + ".zvk");
        write_file(file, bytes);
        ::mivora::mods::ModContext loader;
        loader.register_game("quorix");
        std::string param;
        const auto opened = loader.open_mod_from_path(file, param, {}, true);
        // The loader's result is turned into text so it can be compared word for word with
        // inspection's message.
        const std::string loaded = opened == ::mivora::mods::ModOpenError::Good ? "" : ::mivora::mods::error_to_string(opened);

        EXPECT_EQ(inspected, c.message);
        EXPECT_EQ(loaded, inspected);
        if (inspected.empty()) {
            // A code mod with no category metadata is described as Gameplay.
            EXPECT_EQ(kind, c.code ? "Gameplay" : "Data");
            // Code content cannot be switched at run time; a data mod's can.
            const auto details = loader.get_details_for_mod("demo");
            ASSERT_TRUE(details.has_value());
            EXPECT_EQ(details->runtime_toggleable, !c.code);
        }
    }
}

TEST(ModManifestRules, NativePayloadsAnywhereInAPath) {
    // Native extensions are matched in any case and with version suffixes, and also as a folder
    // component such as win.dll.
    for (const char* name : {"lib/libhelper.so.1", "libx.SO.1.2", "plugins/tool.exe", "win.dll/readme.txt", "a.dylib"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of([&] { inspect_package(valid_code_zip().add(name, "x").bytes(), ".zvk"); }),
                  "Native executable payloads are not supported.");
    }
    // Names that merely contain "so", or whose extension only starts with it, are accepted.
    for (const char* name : {"docs/so.txt", "notes.so1", "readme.solution"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of([&] { inspect_package(valid_code_zip().add(name, "x").bytes(), ".zvk"); }), "");
    }
}

TEST(ModManifestRules, NamesShownToTheUserCannotCarryTerminalEscapes) {
    Json mod_json = manifest("demo");
    // The escape bytes, the BEL, the trailing two-byte sequence and the carriage return each
    // become one r, and the text around them stays. The newline in the description is kept.
    mod_json["display_name"] = "Evil\x1b[2J\x1b]0;owned\x07 mod\xc2\x9b";
    mod_json["authors"] = {"Me\rYou"};
    mod_json["description"] = "Line one\nLine two\x1b[31m";
    const Package package = inspect_package(data_mod(mod_json), ".zvk");
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(package.manifest["display_name"], "Evil" + r + "[2J" + r + "]0;owned" + r + " mod" + r);
    EXPECT_EQ(package.manifest["authors"][0], "Me" + r + "You");
    EXPECT_EQ(package.manifest["description"], "Line one\nLine two" + r + "[31m");
    // The loader's own parse yields the same display name, so both paths show the replaced text.
    const std::string text = mod_json.dump();
    ::mivora::mods::ModManifest opened;
    std::string param;
    ASSERT_EQ(::mivora::mods::parse_manifest(opened, std::vector<char>(text.begin(), text.end()), param),
              ::mivora::mods::ModOpenError::Good);
    EXPECT_EQ(opened.display_name, package.manifest["display_name"].get<std::string>());
}

} // namespace
} // namespace quorix::mods::test
