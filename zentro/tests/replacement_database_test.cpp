/*
 * Checks how the replacement database reads and writes its JSON form, keeps its hash lookup in
 * step with its texture list, parses and prints hashes, matches wildcards and resolves operations
 * and shifts through filters. Reading goes through nlohmann::json's get_to and writing through
 * conversion to json, so shape errors surface as that library's type_error and out_of_range
 * exceptions. A table of text-and-check cases drives the read tests. Each of these cases parses
 * its text into a fresh database and hands the result to a lambda with its own expectations.
 */
#include "zentro/textures/replacement_database.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
using namespace Zentro;
using DB = ReplacementDatabase;

// One read case: its name labels the instantiated test, its text is parsed as a whole database
// file, and its check runs against the result.
struct ReadCase {
    std::string name;
    std::string text;
    std::function<void(const DB&)> check;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class DatabaseRead : public testing::TestWithParam<ReadCase> {};

TEST_P(DatabaseRead, ReadsTheFileForm) {
    DB db;
    json::parse(GetParam().text).get_to(db);
    GetParam().check(db);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DatabaseRead,
    testing::Values(
        ReadCase{"EmptyObject", "{}",
                 [](const DB& db) {
                     EXPECT_EQ(db.configuration.autoPath, ReplacementAutoPath::Zentro);
                     EXPECT_EQ(db.configuration.defaultOperation, ReplacementOperation::Stream);
                     EXPECT_EQ(db.configuration.defaultShift, ReplacementShift::Half);
                     // With no configuration object at all, every field keeps its in-code default,
                     // including hash version 5.
                     EXPECT_EQ(db.configuration.configurationVersion, 3u);
                     EXPECT_EQ(db.configuration.hashVersion, 5u);
                     EXPECT_TRUE(db.textures.empty() && db.operationFilters.empty() && db.shiftFilters.empty() &&
                                 db.extraFiles.empty());
                 }},
        ReadCase{"EmptyConfigurationIsVersionOne", R"({"configuration": {}})",
                 [](const DB& db) {
                     EXPECT_EQ(db.configuration.hashVersion, 1u);
                     EXPECT_EQ(db.configuration.defaultShift, ReplacementShift::None);
                     EXPECT_EQ(db.configuration.defaultOperation, ReplacementOperation::Stream);
                     EXPECT_EQ(db.configuration.configurationVersion, 3u);
                 }},
        ReadCase{"VersionTwoWithoutShiftMeansNone", R"({"configuration": {"configurationVersion": 2}})",
                 [](const DB& db) { EXPECT_EQ(db.configuration.defaultShift, ReplacementShift::None); }},
        ReadCase{"VersionThreeWithoutShiftMeansHalf", R"({"configuration": {"configurationVersion": 3}})",
                 [](const DB& db) { EXPECT_EQ(db.configuration.defaultShift, ReplacementShift::Half); }},
        ReadCase{"ExplicitShiftWins", R"({"configuration": {"configurationVersion": 2, "defaultShift": "auto"}})",
                 [](const DB& db) { EXPECT_EQ(db.configuration.defaultShift, ReplacementShift::Auto); }},
        ReadCase{"BooleanVersionReadsAsOne", R"({"configuration": {"hashVersion": true}})",
                 [](const DB& db) { EXPECT_EQ(db.configuration.hashVersion, 1u); }},
        ReadCase{"LegacyHashKeyAlone", R"({"textures": [{"hashes": {"zentrov1": "00000000000000ab"}}]})",
                 [](const DB& db) {
                     ASSERT_EQ(db.textures.size(), 1u);
                     EXPECT_EQ(db.textures[0].hashes.zentro, "00000000000000ab");
                     const json written = db;
                     EXPECT_EQ(written["textures"][0]["hashes"], json::parse(R"({"rice": "", "zentro": "00000000000000ab"})"));
                 }},
        ReadCase{"CurrentHashKeyWins", R"({"textures": [{"hashes": {"zentrov1": "1", "zentro": "2"}}]})",
                 [](const DB& db) { EXPECT_EQ(db.textures[0].hashes.zentro, "2"); }},
        ReadCase{"PathOnlyEntry", R"({"textures": [{"path": "ui\\icons\\a.png"}]})",
                 [](const DB& db) {
                     const ReplacementTexture& t = db.textures[0];
                     EXPECT_EQ(t.path, "ui\\icons\\a.png");
                     EXPECT_EQ(t.operation, ReplacementOperation::Auto);
                     EXPECT_EQ(t.shift, ReplacementShift::Auto);
                     const json written = t;
                     EXPECT_EQ(written, json::parse(R"({"hashes": {"rice": "", "zentro": ""}, "path": "ui\\icons\\a.png"})"));
                 }},
        ReadCase{"UnknownStringsReadAsFirstValue",
                 R"({"configuration": {"autoPath": "other", "defaultOperation": "Stream"},
                    "textures": [{"operation": "Stream", "shift": 1}]})",
                 [](const DB& db) {
                     EXPECT_EQ(db.configuration.autoPath, ReplacementAutoPath::Zentro);
                     EXPECT_EQ(db.configuration.defaultOperation, ReplacementOperation::Preload);
                     EXPECT_EQ(db.textures[0].operation, ReplacementOperation::Preload);
                     EXPECT_EQ(db.textures[0].shift, ReplacementShift::None);
                 }},
        ReadCase{"FilterDefaultsAndSlashes",
                 R"({"operationFilters": [{"wildcard": "ui\\*.png"}], "shiftFilters": [{"wildcard": "a\\b"}]})",
                 [](const DB& db) {
                     EXPECT_EQ(db.operationFilters[0].wildcard, "ui/*.png");
                     EXPECT_EQ(db.operationFilters[0].operation, ReplacementOperation::Stream);
                     EXPECT_EQ(db.shiftFilters[0].wildcard, "a/b");
                     EXPECT_EQ(db.shiftFilters[0].shift, ReplacementShift::Half);
                 }},
        ReadCase{"LaterEntryOfAHashIsInTheMap",
                 R"({"textures": [{"path": "a", "hashes": {"zentro": "1f"}}, {"path": "b", "hashes": {"zentro": "1F"}}]})",
                 [](const DB& db) {
                     EXPECT_EQ(db.getReplacement(uint64_t(31)).path, "b");
                     EXPECT_EQ(db.getReplacement(std::string("0x1f")).path, "b");
                 }}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Each case pairs a wrong JSON shape with the library's error id and message: 302 for a value of
// the wrong type, 306 for value() on something that is not an object. A quoted "5" is refused
// rather than converted.
TEST(ReplacementDatabase, WrongShapesRaiseTheLibrarysTypeErrors) {
    struct Case {
        const char* text;
        int id;
        const char* message;
    };
    const Case cases[] = {
        {R"({"textures": {}})", 302, "type must be array, but is object"},
        {R"({"textures": [1, 2]})", 306, "cannot use value() with number"},
        {R"({"configuration": {"hashVersion": "5"}})", 302, "type must be number, but is string"},
        {"[]", 306, "cannot use value() with array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DB db;
        try {
            json::parse(c.text).get_to(db);
            ADD_FAILURE() << "no error";
        } catch (const json::type_error& e) {
            EXPECT_EQ(e.id, c.id);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The versions are read with a range check: a number neither field can hold (both are unsigned
// 32-bit) refuses the database with out_of_range naming the field, where a cast used to wrap it
// into another version (1e300 into 2147483648, 4294967297 into 1). Whole numbers in range read,
// written as floating point too.
TEST(ReplacementDatabase, AVersionItsFieldCannotHoldIsRefusedNamingTheField) {
    // Six values are tried for each field: too large, too negative, beyond 32 bits, negative, and
    // fractional. Each must throw out_of_range 406 with the field's name in quotes in the message.
    for (const char* field : {"configurationVersion", "hashVersion"}) {
        for (const char* value : {"1e300", "-1e300", "1e28", "4294967297", "-1", "4.5"}) {
            SCOPED_TRACE(std::string(field) + " = " + value);
            const json file = {{"configuration", {{field, json::parse(value)}}}};
            DB db;
            try {
                file.get_to(db);
                ADD_FAILURE() << "read as " << db.configuration.hashVersion;
            } catch (const json::out_of_range& e) {
                EXPECT_EQ(e.id, 406);
                EXPECT_NE(std::string(e.what()).find(std::string("\"") + field + "\""), std::string::npos) << e.what();
            }
        }
    }
    DB db;
    // 4.0 is whole, so it reads as 4. 4294967295 is the largest unsigned 32-bit value and is
    // accepted.
    json::parse(R"({"configuration": {"hashVersion": 4.0, "configurationVersion": 4294967295}})").get_to(db);
    EXPECT_EQ(db.configuration.hashVersion, 4u);
}

// Output keys come out alphabetically at every level, because nlohmann::json's default object
// keeps its keys sorted.
TEST(ReplacementDatabase, WritesEveryMemberInSortedOrder) {
    DB db;
    db.configuration.autoPath = ReplacementAutoPath::Rice;
    db.configuration.hashVersion = 4;
    // Set to 1 here but written as 3 below: the written configurationVersion does not follow the
    // field.
    db.configuration.configurationVersion = 1;
    ReplacementTexture texture;
    texture.path = "a.png";
    texture.hashes.zentro = "00000000000000ff";
    texture.operation = ReplacementOperation::Preload;
    db.textures.push_back(texture);
    db.shiftFilters.push_back({"ui/*", ReplacementShift::None});
    // 9 names no operation, and it is written as "preload", the enum's first value, just as
    // unknown text reads.
    db.operationFilters.push_back({"x", static_cast<ReplacementOperation>(9)});
    db.extraFiles.push_back("credits.txt");
    const std::string expected = R"({
    "configuration": {
        "autoPath": "rice",
        "configurationVersion": 3,
        "defaultOperation": "stream",
        "defaultShift": "half",
        "hashVersion": 4
    },
    "extraFiles": [
        "credits.txt"
    ],
    "operationFilters": [
        {
            "operation": "preload",
            "wildcard": "x"
        }
    ],
    "shiftFilters": [
        {
            "shift": "none",
            "wildcard": "ui/*"
        }
    ],
    "textures": [
        {
            "hashes": {
                "rice": "",
                "zentro": "00000000000000ff"
            },
            "operation": "preload",
            "path": "a.png"
        }
    ]
})";
    EXPECT_EQ(json(db).dump(4), expected);
    // A shift filter keeps its shift through a round trip.
    DB read;
    json::parse(json(db).dump()).get_to(read);
    EXPECT_EQ(read.shiftFilters[0].shift, ReplacementShift::None);
    // An empty database still writes its full configuration and empty arrays for every list.
    EXPECT_EQ(json(DB()).dump(), R"({"configuration":{"autoPath":"zentro","configurationVersion":3,"defaultOperation":"stream","defaultShift":"half","hashVersion":5},"extraFiles":[],"operationFilters":[],"shiftFilters":[],"textures":[]})");
}

TEST(ReplacementDatabase, EntryOperationsKeepTheMapInStep) {
    DB db;
    ReplacementTexture a;
    a.hashes.zentro = DB::hashToString(uint64_t(0xabc));
    a.path = "a";
    // addReplacement returns the entry's index in textures.
    EXPECT_EQ(db.addReplacement(a), 0u);
    a.path = "a2";
    // Adding a hash that is already present overwrites that entry in place and returns its old
    // index, so the list does not grow.
    EXPECT_EQ(db.addReplacement(a), 0u); // same hash: overwritten
    ReplacementTexture b;
    b.hashes.zentro = "def";
    EXPECT_EQ(db.addReplacement(b), 1u);
    EXPECT_EQ(db.getReplacement(uint64_t(0xabc)).path, "a2");
    // Looking up a hash with no entry returns a default texture: empty hash, Auto operation and
    // shift.
    const ReplacementTexture unknown = db.getReplacement(uint64_t(1));
    EXPECT_TRUE(unknown.hashes.zentro.empty());
    EXPECT_EQ(unknown.operation, ReplacementOperation::Auto);
    EXPECT_EQ(unknown.shift, ReplacementShift::Auto);

    ReplacementTexture moved = b;
    moved.hashes.zentro = "123";
    // fixReplacement finds the entry by its old hash text, replaces it and re-keys the lookup, so
    // the old hash no longer resolves and the new one does.
    db.fixReplacement("def", moved);
    EXPECT_TRUE(db.getReplacement(uint64_t(0xdef)).hashes.zentro.empty());
    EXPECT_EQ(db.getReplacement(uint64_t(0x123)).hashes.zentro, "123");
    db.fixReplacement("999", a); // unknown old hash: nothing
    EXPECT_EQ(db.textures.size(), 2u);
}

TEST(ReplacementDatabase, TextHelpers) {
    // Parsing skips leading spaces, accepts an optional 0x, and ignores letter case.
    for (const char* text : {"1f", "1F", "0x1f", " 0x1F", "  1f"}) EXPECT_EQ(DB::stringToHash(text), 31u) << text;
    EXPECT_EQ(DB::stringToHash(""), 0u);
    // Eighteen hex digits overflow 64 bits, and the result saturates to UINT64_MAX instead of
    // wrapping.
    EXPECT_EQ(DB::stringToHash("ffffffffffffffffff"), UINT64_MAX);
    EXPECT_EQ(DB::hashToString(uint64_t(0xab)), "00000000000000ab");
    // The output width follows the argument's type: 16 lowercase digits for 64-bit, 8 for 32-bit.
    EXPECT_EQ(DB::hashToString(uint32_t(0xab)), "000000ab");
    // Only the last known extension is stripped, matched without regard to case. An unknown
    // extension, or one with no dot before it, leaves the name unchanged.
    EXPECT_EQ(DB::removeKnownExtension("UI/Icon.PNG"), "UI/Icon");
    EXPECT_EQ(DB::removeKnownExtension("a.DDS"), "a");
    EXPECT_EQ(DB::removeKnownExtension("a.dds.png"), "a.dds");
    EXPECT_EQ(DB::removeKnownExtension("a.bmp"), "a.bmp");
    EXPECT_EQ(DB::removeKnownExtension("apng"), "apng");
    EXPECT_TRUE(DB::isExtensionKnown(".dds"));
    // isExtensionKnown, unlike removeKnownExtension, is case-sensitive and expects the leading
    // dot.
    EXPECT_FALSE(DB::isExtensionKnown(".PNG"));
    EXPECT_TRUE(DB::endsWith("abc", "bc"));
    EXPECT_FALSE(DB::endsWith("c", "bc"));
    EXPECT_EQ(DB::toLower("AbC"), "abc");
}

TEST(ReplacementWildcard, MatchesStarsAndQuestionMarks) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // '*' spans any run, including '/' and nothing at all. '?' needs exactly one character, and
    // letters match case-sensitively.
    const Case cases[] = {
        {"*", "", true},          {"*", "any/path.png", true}, {"?", "", false},  {"a*b", "ab", true},
        {"a*b", "a/x/yb", true},  {"a*b", "a/x/yc", false},    {"A*", "a", false}, {"ui/*.png", "ui/x/y.png", true},
        {"*.png", "x.dds", false}, {"a?c", "abc", true},       {"**", "x", true},  {"*x*", "aaxbb", true},
    };
    for (const Case& c : cases) EXPECT_EQ(replacementWildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(ReplacementDatabase, OperationsAndShiftsResolveThroughFiltersInOrder) {
    DB db;
    db.configuration.defaultOperation = ReplacementOperation::Stall;
    db.operationFilters = {{"ui/*", ReplacementOperation::Preload}, {"*.png", ReplacementOperation::Stream}};
    db.shiftFilters = {{"*.dds", ReplacementShift::None}};
    // ui/a.png matches both filters and gets Stream, so a later matching filter wins over an
    // earlier one. An explicit non-Auto operation skips the filters entirely, and no match falls
    // back to the default.
    EXPECT_EQ(db.resolveOperation("ui/a.png", ReplacementOperation::Auto), ReplacementOperation::Stream);
    EXPECT_EQ(db.resolveOperation("ui/a.dds", ReplacementOperation::Auto), ReplacementOperation::Preload);
    EXPECT_EQ(db.resolveOperation("world/a.dds", ReplacementOperation::Auto), ReplacementOperation::Stall);
    EXPECT_EQ(db.resolveOperation("ui/a.png", ReplacementOperation::Preload), ReplacementOperation::Preload);
    EXPECT_EQ(db.resolveShift("a.dds", ReplacementShift::Auto), ReplacementShift::None);
    // No shift filter matches a.png, so it takes the configuration's default shift, Half.
    EXPECT_EQ(db.resolveShift("a.png", ReplacementShift::Auto), ReplacementShift::Half);

    std::unordered_map<uint64_t, ReplacementResolvedPath> map;
    // Entry 1 asks for Auto and is re-resolved to the new Preload default, since no filter matches
    // world/. Entry 2's explicit Stall is kept.
    map[1] = {0, 1, "world/a.dds", ReplacementOperation::Stall, ReplacementOperation::Auto};
    map[2] = {0, 2, "world/b.dds", ReplacementOperation::Stall, ReplacementOperation::Stall};
    db.configuration.defaultOperation = ReplacementOperation::Preload;
    db.resolveOperations(map);
    EXPECT_EQ(map[1].operation, ReplacementOperation::Preload);
    EXPECT_EQ(map[2].operation, ReplacementOperation::Stall);
    db.configuration.defaultShift = ReplacementShift::None;
    db.shiftFilters.clear();
    db.resolveShifts(map);
    // With the filters cleared, the Auto entry's shift follows the configuration default, None.
    EXPECT_EQ(map[1].shift, ReplacementShift::None);
}

} // namespace
