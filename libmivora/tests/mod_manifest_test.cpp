// Versions, dependency strings, "mod.json" and its option schema, and the error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mivora/mod_errors.h"
#include "mivora/mod_manifest.h"

namespace {

using namespace mivora;
using namespace mivora::mods;

// Copies the text into a byte vector, the form parse_manifest takes; no terminating zero is added.
std::vector<char> bytes(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

// One row of the version table: the input text, whether from_string must accept it, and, for
// accepted rows, the expected numbers and suffix; rejected rows carry zeros that are never
// checked.
struct VersionCase {
    const char* text;
    bool ok;
    int major, minor, patch;
    const char* suffix;
};

// Accepted rows show each number may reach 65535 and a suffix must begin with '-' or '+' right
// after the patch number; two or four parts, an empty part, a leading sign or space, a number of
// 65536 or empty text must all fail.
TEST(ModManifest, VersionTextsReadAsTheTableSays) {
    const VersionCase cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"0.0.0", true, 0, 0, 0, ""},
        {"65535.65535.65535", true, 65535, 65535, 65535, ""},
        {"1.2.3-beta.1", true, 1, 2, 3, "-beta.1"},
        {"1.2.3+build", true, 1, 2, 3, "+build"},
        {"1.0", false, 0, 0, 0, ""},
        {"1.2.", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3beta", false, 0, 0, 0, ""},
        {"+1.2.3", false, 0, 0, 0, ""},
        {" 1.2.3", false, 0, 0, 0, ""},
        {"1.2.65536", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const VersionCase& c : cases) {
        // Starting from 7.7.7 with suffix "keep" lets the failure branch prove from_string writes
        // nothing when it rejects; a zeroed start could not tell an untouched version from one
        // reset to zeros.
        Version v{7, 7, 7, "keep"};
        EXPECT_EQ(Version::from_string(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.major, c.major) << c.text;
            EXPECT_EQ(v.minor, c.minor) << c.text;
            EXPECT_EQ(v.patch, c.patch) << c.text;
            EXPECT_EQ(v.suffix, c.suffix) << c.text;
        } else {
            // to_string joins the numbers with dots and appends the suffix with no separator,
            // hence "7.7.7keep".
            EXPECT_EQ(v.to_string(), "7.7.7keep") << "a failed read leaves the version alone: " << c.text;
        }
    }
    // A default-constructed Version prints -1 for every part, so it cannot be mistaken for 0.0.0.
    EXPECT_EQ(Version().to_string(), "-1.-1.-1");
    EXPECT_EQ((Version{1, 2, 3, "-rc1"}).to_string(), "1.2.3-rc1");
    // Ordering is numeric, not textual: minor 2 is below minor 10 although "10" sorts before "2"
    // as a string.
    EXPECT_TRUE((Version{1, 2, 0, ""}) < (Version{1, 10, 0, ""}));
    // Only the one direction is pinned: a suffixed 1.2.0-x must not count as less than plain
    // 1.2.0.
    EXPECT_FALSE((Version{1, 2, 0, "-x"}) < (Version{1, 2, 0, ""}));
}

// A dependency row: the text, whether parse_dependency accepts it, and the id and version expected
// when it does.
struct DependencyCase {
    const char* text;
    bool ok;
    const char* id;
    Version version;
};

// Ids may start with a letter or underscore and contain digits after that, and "*" and "." pass as
// whole ids; a leading digit, a hyphen, an empty id or version, a two-part version or a second
// colon fail. Without a colon the version reads as 0.0.0.
TEST(ModManifest, DependencyStringsReadAsTheTableSays) {
    const DependencyCase cases[] = {
        {"base_mod", true, "base_mod", {0, 0, 0, ""}},
        {"base_mod:1.2.0", true, "base_mod", {1, 2, 0, ""}},
        {"Mod2:1.0.0-beta", true, "Mod2", {1, 0, 0, "-beta"}},
        {"*", true, "*", {0, 0, 0, ""}},
        {".:1.0.0", true, ".", {1, 0, 0, ""}},
        {"_x9", true, "_x9", {0, 0, 0, ""}},
        {"mod10:1.0.0", true, "mod10", {1, 0, 0, ""}},
        {"a0", true, "a0", {0, 0, 0, ""}},
        {"2mod", false, "", {}},
        {"my-mod", false, "", {}},
        {"", false, "", {}},
        {":1.0.0", false, "", {}},
        {"base_mod:", false, "", {}},
        {"base_mod:1.2", false, "", {}},
        {"a:b:1.0.0", false, "", {}},
    };
    for (const DependencyCase& c : cases) {
        Dependency d;
        EXPECT_EQ(parse_dependency(c.text, d), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(d.mod_id, c.id);
            // Comparing through to_string checks the suffix together with the three numbers in one
            // assertion.
            EXPECT_EQ(d.version.to_string(), c.version.to_string()) << c.text;
        }
        // Inside a manifest, a bad string is reported whole.
        ModManifest manifest;
        std::string param;
        // The row text is spliced into the JSON unescaped; this stays well formed only because no
        // row contains a quote or backslash.
        const std::string json = R"({"game_id":"g","id":"m","display_name":"M","version":"1.0.0","authors":[],)"
                                 R"("minimum_mivora_version":"1.0.0","dependencies":[")" + std::string(c.text) + R"("]})";
        const ModOpenError error = parse_manifest(manifest, bytes(json), param);
        EXPECT_EQ(error, c.ok ? ModOpenError::Good : ModOpenError::InvalidDependencyString) << c.text;
        if (!c.ok) {
            // param receives the whole dependency string, not just the failing part, e.g.
            // "base_mod:1.2" rather than "1.2".
            EXPECT_EQ(param, c.text);
        }
    }
}

// Holds every required key but lacks the closing brace, so with() can append more keys before
// closing the object.
const char* kMinimal = R"({"game_id":"quorix","id":"m","display_name":"Mod","version":"1.2.3",)"
                       R"("authors":["a"],"minimum_mivora_version":"1.0.0")";

// An empty extra closes the object at once; otherwise a comma joins it, so with(R"("a":1)") ends
// in "1.0.0","a":1}.
std::string with(const std::string& extra) { return std::string(kMinimal) + (extra.empty() ? "" : "," + extra) + "}"; }

struct ManifestCase {
    std::string json;
    ModOpenError error;
    const char* param;
};

// Each row pins both the error and what lands in param: the key name for missing or mistyped
// fields, the offending value for bad version strings, and nothing for syntax or top-level shape
// errors. Of the several keys missing from {"id":"m"}, game_id is the one named; lowercase
// "number" is rejected as a type, an Enum default absent from its options fails on "default", and
// a numeric percent fails as a type.
TEST(ModManifest, ManifestFailuresNameTheirKey) {
    const ManifestCase cases[] = {
        {with(""), ModOpenError::Good, ""},
        {"{", ModOpenError::FailedToParseManifest, ""},
        {"[1]", ModOpenError::InvalidManifestSchema, ""},
        {R"({"id":"m"})", ModOpenError::MissingManifestField, "game_id"},
        {R"({"game_id":3})", ModOpenError::IncorrectManifestFieldType, "game_id"},
        {R"({"game_id":"g","id":"m","display_name":"M","version":"1.0","authors":[],"minimum_mivora_version":"1.0.0"})",
         ModOpenError::InvalidVersionString, "1.0"},
        {R"({"game_id":"g","id":"m","display_name":"M","version":1,"authors":[],"minimum_mivora_version":"1.0.0"})",
         ModOpenError::IncorrectManifestFieldType, "version"},
        {R"({"game_id":"g","id":"m","display_name":"M","version":"1.0.0","authors":"me","minimum_mivora_version":"1.0.0"})",
         ModOpenError::IncorrectManifestFieldType, "authors"},
        {R"({"game_id":"g","id":"m","display_name":"M","version":"1.0.0","authors":[]})", ModOpenError::MissingManifestField,
         "minimum_mivora_version"},
        {R"({"game_id":"g","id":"m","display_name":"M","version":"1.0.0","authors":[],"minimum_mivora_version":"x"})",
         ModOpenError::InvalidMinimumVersionString, "x"},
        {with(R"("enabled_by_default":"yes")"), ModOpenError::IncorrectManifestFieldType, "enabled_by_default"},
        {with(R"("description":5)"), ModOpenError::IncorrectManifestFieldType, "description"},
        {with(R"("native_libraries":{"lib":[1]})"), ModOpenError::IncorrectManifestFieldType, "native_libraries"},
        {with(R"("config_schema":{})"), ModOpenError::MissingConfigSchemaField, "options"},
        {with(R"("config_schema":{"options":{}})"), ModOpenError::IncorrectManifestFieldType, "options"},
        {with(R"("config_schema":{"options":[{"name":"n","type":"Number"}]})"), ModOpenError::MissingConfigSchemaField, "id"},
        {with(R"("config_schema":{"options":[{"id":"o","name":"n","type":"number"}]})"), ModOpenError::IncorrectConfigSchemaType, "type"},
        {with(R"("config_schema":{"options":[{"id":"o","name":"n","type":"Enum","options":["Low","Medium","High"],"default":"High2"}]})"),
         ModOpenError::InvalidConfigSchemaDefault, "default"},
        {with(R"("config_schema":{"options":[{"id":"o","name":"n","type":"Number","percent":1}]})"),
         ModOpenError::IncorrectConfigSchemaType, "percent"},
    };
    // param is fresh for every row, so an expected "" really shows nothing was written.
    for (const ManifestCase& c : cases) {
        ModManifest manifest;
        std::string param;
        EXPECT_EQ(parse_manifest(manifest, bytes(c.json), param), c.error) << c.json;
        EXPECT_EQ(param, c.param) << c.json;
    }
}

// With only the required keys, game_id becomes a one-element game_ids list, enabled_by_default
// comes out true, and description, dependencies and options stay empty.
TEST(ModManifest, AMinimalManifestTakesItsDefaults) {
    ModManifest manifest;
    std::string param;
    ASSERT_EQ(parse_manifest(manifest, bytes(with("")), param), ModOpenError::Good);
    EXPECT_EQ(manifest.game_ids, std::vector<std::string>{"quorix"});
    EXPECT_EQ(manifest.version.to_string(), "1.2.3");
    EXPECT_TRUE(manifest.description.empty());
    EXPECT_TRUE(manifest.enabled_by_default);
    EXPECT_TRUE(manifest.dependencies.empty());
    EXPECT_TRUE(manifest.config_schema.options.empty());
}

// Required dependencies are listed before optional ones, which puts "y" at index 2 after both "x"
// entries. Native libraries come out with "alpha" first although "zeta" is written first.
TEST(ModManifest, DependenciesAndLibrariesKeepTheirOrder) {
    ModManifest manifest;
    std::string param;
    ASSERT_EQ(parse_manifest(manifest,
                             bytes(with(R"("dependencies":["x:1.0.0","x:2.0.0"],"optional_dependencies":["y"],)"
                                        R"("native_libraries":{"zeta":["f"],"alpha":["g","h"]})")),
                             param),
              ModOpenError::Good);
    ASSERT_EQ(manifest.dependencies.size(), 3u);
    // Both "x" entries stay in the list; only the id-to-index map resolves the repeat, and it
    // points at index 0.
    EXPECT_EQ(manifest.dependencies_by_id.at("x"), 0u) << "a repeated id keeps its first entry";
    EXPECT_TRUE(manifest.dependencies[2].optional);
    ASSERT_EQ(manifest.native_libraries.size(), 2u);
    EXPECT_EQ(manifest.native_libraries[0].name, "alpha");
    EXPECT_EQ(manifest.native_libraries[0].exports, (std::vector<std::string>{"g", "h"}));
}

// An Enum default given as text is stored as its index in options, so "Medium" becomes 1; an Enum
// with no options gets an empty list rather than an error, and the repeated id "n" with another
// type is accepted.
TEST(ModManifest, OptionSchemasTakeTheirDefaults) {
    ModManifest manifest;
    std::string param;
    ASSERT_EQ(parse_manifest(manifest,
                             bytes(with(R"("config_schema":{"options":[)"
                                        R"({"id":"n","name":"N","type":"Number"},)"
                                        R"({"id":"e","name":"E","type":"Enum","options":["Low","Medium","High"],"default":"Medium"},)"
                                        R"({"id":"e0","name":"E0","type":"Enum"},)"
                                        R"({"id":"s","name":"S","type":"String","default":"hi"},)"
                                        R"({"id":"n","name":"again","type":"String"},)"
                                        R"({"id":"p","name":"P","type":"Number","precision":2.9,"min":-1,"max":1.5,"step":0.25,"percent":true,"default":0.5}]})")),
                             param),
              ModOpenError::Good)
        << param;
    const ConfigSchema& schema = manifest.config_schema;
    // Six options, the duplicate "n" included, so repeated ids are not dropped from the list.
    ASSERT_EQ(schema.options.size(), 6u);
    const auto& n = std::get<ConfigOptionNumber>(schema.options[0].variant);
    // A Number given no fields gets min, default and precision of 0 and percent false.
    EXPECT_EQ(n.min, 0.0);
    EXPECT_EQ(n.default_value, 0.0);
    EXPECT_EQ(n.precision, 0);
    EXPECT_FALSE(n.percent);
    EXPECT_EQ(std::get<ConfigOptionEnum>(schema.options[1].variant).default_value, 1u);
    EXPECT_TRUE(std::get<ConfigOptionEnum>(schema.options[2].variant).options.empty());
    EXPECT_EQ(std::get<ConfigOptionString>(schema.options[3].variant).default_value, "hi");
    EXPECT_EQ(schema.options_by_id.at("n"), 0u) << "a repeated option id finds the first";
    const auto& p = std::get<ConfigOptionNumber>(schema.options[5].variant);
    // A precision of 2.9 is stored as 2, so fractions are truncated, not rounded.
    EXPECT_EQ(p.precision, 2);
    EXPECT_TRUE(p.percent);
    EXPECT_EQ(p.step, 0.25);
}

// Out-of-range values differ by enum: ModOpenError adds a colon before the number, ModLoadError
// has none and prints negatives such as -3 with their sign, and an unknown CodeModLoadError such
// as 99 yields the unsupported-API-version text instead of an unknown text.
TEST(ModManifest, ErrorTextsIncludingUnknownValues) {
    EXPECT_EQ(error_to_string(ModOpenError::NoManifest), "Mod is missing a mod.json");
    EXPECT_EQ(error_to_string(ModOpenError::WrongGame), "Mod is for a different game");
    EXPECT_EQ(error_to_string(static_cast<ModOpenError>(42)), "Unknown mod opening error: 42");
    EXPECT_EQ(error_to_string(ModLoadError::FailedToLoadPatch), "Invalid ROM patch");
    EXPECT_EQ(error_to_string(static_cast<ModLoadError>(8)), "Unknown mod loading error 8");
    EXPECT_EQ(error_to_string(static_cast<ModLoadError>(-3)), "Unknown mod loading error -3");
    EXPECT_EQ(error_to_string(CodeModLoadError::InvalidImport), "Imported function not found");
    EXPECT_EQ(error_to_string(static_cast<CodeModLoadError>(99)), "Mod DLL has an unsupported API version");
}

// Setting enabled_by_default both to false and to true shows the key is read rather than left at
// its true default.
TEST(ModManifest, EveryFieldKeepsItsOwnValue) {
    ModManifest manifest;
    std::string param;
    ASSERT_EQ(parse_manifest(manifest,
                             bytes(with(R"("description":"The long one","short_description":"Short",)"
                                        R"("enabled_by_default":false)")),
                             param),
              ModOpenError::Good)
        << param;
    EXPECT_EQ(manifest.description, "The long one");
    EXPECT_EQ(manifest.short_description, "Short");
    EXPECT_FALSE(manifest.enabled_by_default);

    ModManifest enabled;
    ASSERT_EQ(parse_manifest(enabled, bytes(with(R"("enabled_by_default":true)")), param), ModOpenError::Good);
    EXPECT_TRUE(enabled.enabled_by_default);
}

// Control characters in display texts become U+FFFD, whose UTF-8 bytes are EF BF BD: ESC, U+0085
// and BEL are replaced while the printable "[31m" after ESC stays. A newline is replaced in
// authors but kept in description.
TEST(ModManifest, DisplayTextsArePrintable) {
    ModManifest manifest;
    std::string param;
    const std::string json = R"({"game_id":"quorix","id":"m","display_name":"A\u001b[31mB\u0085","version":"1.2.3",)"
                             R"("authors":["x\ny"],"minimum_mivora_version":"1.0.0","description":"one\ntwo\u0007"})";
    ASSERT_EQ(parse_manifest(manifest, bytes(json), param), ModOpenError::Good) << param;
    EXPECT_EQ(manifest.display_name, "A\xEF\xBF\xBD[31mB\xEF\xBF\xBD");
    EXPECT_EQ(manifest.authors, std::vector<std::string>{"x\xEF\xBF\xBDy"});
    EXPECT_EQ(manifest.description, "one\ntwo\xEF\xBF\xBD");
}

} // namespace
