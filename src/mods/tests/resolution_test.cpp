/*
 * Tests dependency resolution on its own. Each case installs data mods, builds a profile JSON by
 * hand, and calls resolve_locked under the library mutex, then compares the ordered package ids
 * and error messages. The cases cover ordering, the original profile, missing, disabled or too-old
 * dependencies, cycles, two versions of one id, exclusive resources, conflicts and adventures, and
 * manifests edited after install. Resolution reports problems in its errors list and still returns
 * the packages it could place.
 */
#include "mod_fixtures.h"

namespace quorix::mods::test {
namespace {

class ModResolution : public ::testing::Test {
protected:
    void SetUp() override { library.open(root.path(), "1.0.1"); }

    // Installs a data mod and returns its hash.
    std::string install(const std::string& id, const std::string& version = "1.0.0", Json extra = Json::object(),
                        Json quorix = Json()) {
        // A non-null quorix becomes the package's quorix.json, which carries exclusive resources,
        // conflicts and the adventure flag.
        const auto bytes = data_mod(manifest(id, version, std::move(extra)), quorix);
        library.install_bytes(bytes, ".zvk");
        return sha256(bytes);
    }

    static Json entry(const std::string& id, const std::string& hash, bool enabled = true) {
        // The hash selects which installed version of the id the entry means; settings start
        // empty.
        return Json{{"id", id}, {"hash", hash}, {"enabled", enabled}, {"settings", Json::object()}};
    }
    static Json profile(Json mods) { return Json{{"id", "p"}, {"name", "P"}, {"mods", std::move(mods)}}; }

    Resolution resolve(const Json& mods) {
        // resolve_locked expects the mutex held, so the helper holds it for the call.
        std::lock_guard lock(library.mutex);
        return library.resolve_locked(profile(mods));
    }

    TempFolder root;
    Library library;
};

TEST_F(ModResolution, OrdersDependenciesFirstAndKeepsProfileOrderOtherwise) {
    const std::string lib = install("lib");
    const std::string app = install("app", "1.0.0", {{"dependencies", {"lib:1.0.0"}}});
    const std::string solo = install("solo");
    // Profile order is solo, app, lib; lib moves ahead of app because app depends on it, while
    // solo keeps first place.
    const Resolution r = resolve(Json::array({entry("solo", solo), entry("app", app), entry("lib", lib)}));
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_EQ(ids_of(r.packages), (std::vector<std::string>{"solo", "lib", "app"}));
}

TEST_F(ModResolution, OriginalResolvesToNothingWhateverItHolds) {
    std::lock_guard lock(library.mutex);
    // The original profile yields neither packages nor errors, even when it lists a package that
    // is not installed.
    const Resolution r = library.resolve_locked(
        Json{{"id", "original"}, {"name", "O"}, {"mods", Json::array({entry("ghost", std::string(64, 'a'))})}});
    EXPECT_TRUE(r.packages.empty());
    EXPECT_TRUE(r.errors.empty());
}

TEST_F(ModResolution, ReportsEachProblemWithItsMessage) {
    const std::string a = install("a", "1.0.0", {{"dependencies", {"b"}}});
    const std::string b = install("b", "1.0.0", {{"dependencies", {"a"}}});
    const std::string low = install("low", "1.9.9");
    const std::string needs = install("needs", "1.0.0", {{"dependencies", {"low:2.0.0"}}});
    const std::string fine = install("fine", "1.0.0", {{"dependencies", {"low:1.9.9"}}});
    const std::string disabled_user = install("user", "1.0.0", {{"dependencies", {"helper"}}});
    const std::string helper = install("helper");

    struct Case {
        const char* what;
        Json mods;
        std::vector<std::string> errors;
        std::vector<std::string> packages;
    };
    // In the cycle case only a is listed, yet b is pulled in and placed first. id:version is a
    // minimum: low 1.9.9 fails 2.0.0 but meets 1.9.9. A disabled dependency is still placed but
    // reported, while a disabled entry with no users is left out.
    const Case cases[] = {
        {"cycle", Json::array({entry("a", a)}), {"Dependency cycle involving a"}, {"b", "a"}},
        {"version too low", Json::array({entry("needs", needs)}), {"low needs version 2.0.0 or later."}, {"needs"}},
        {"version enough", Json::array({entry("fine", fine)}), {}, {"low", "fine"}},
        {"missing package", Json::array({entry("ghost", std::string(64, 'f'))}), {"Install the required package: ghost"}, {}},
        {"disabled dependency", Json::array({entry("helper", helper, false), entry("user", disabled_user)}),
         {"Enable helper to use user."}, {"helper", "user"}},
        {"disabled entry alone", Json::array({entry("helper", helper, false)}), {}, {}},
    };
    for (const Case& c : cases) {
        const Resolution r = resolve(c.mods);
        // The case name labels any failure.
        EXPECT_EQ(r.errors, c.errors) << c.what;
        EXPECT_EQ(ids_of(r.packages), c.packages) << c.what;
    }
}

TEST_F(ModResolution, TwoVersionsOfOneIdClash) {
    const std::string old_lib = install("lib", "1.0.0");
    const std::string new_lib = install("lib", "2.0.0");
    const std::string app = install("app", "1.0.0", {{"dependencies", {"lib"}}});
    // A dependency missing from the profile takes the newest version.
    Resolution r = resolve(Json::array({entry("app", app)}));
    // app plus the lib chosen for it; that lib comes first as app's dependency.
    ASSERT_EQ(r.packages.size(), 2u);
    EXPECT_EQ(r.packages[0].hash, new_lib);
    // A hand-made profile naming one id twice with different hashes.
    r = resolve(Json::array({entry("lib", new_lib), entry("lib", old_lib)}));
    EXPECT_EQ(r.errors, std::vector<std::string>{"Two versions of lib were selected."});
}

TEST_F(ModResolution, AppliesConflictsExclusiveResourcesAndOneAdventure) {
    const Json claims_r{{"schema", 1}, {"exclusive_resources", {"R"}}};
    const std::string a = install("a", "1.0.0", Json::object(), claims_r);
    const std::string b = install("b", "1.0.0", Json::object(), claims_r);
    const std::string c = install("c", "1.0.0", Json::object(), claims_r);
    Resolution r = resolve(Json::array({entry("a", a), entry("b", b), entry("c", c)}));
    // Each neighbouring pair sharing R is reported once, later package first: b with a, then c
    // with b; a and c get no message of their own.
    EXPECT_EQ(r.errors, (std::vector<std::string>{"b and a both replace R", "c and b both replace R"}));

    const Json adventure{{"schema", 1}, {"adventure", true}};
    const std::string x = install("x", "1.0.0", Json::object(), adventure);
    const std::string y = install("y", "1.0.0", Json::object(), adventure);
    r = resolve(Json::array({entry("x", x), entry("y", y)}));
    EXPECT_EQ(r.errors, std::vector<std::string>{"Choose one adventure: x or y"});

    const std::string early = install("early", "1.0.0", Json::object(), Json{{"schema", 1}, {"conflicts", {"late"}}});
    const std::string late = install("late");
    r = resolve(Json::array({entry("early", early), entry("late", late)}));
    // Only early declares the conflict, and the message names early first.
    EXPECT_EQ(r.errors, std::vector<std::string>{"early conflicts with late"});
}

TEST_F(ModResolution, ReportsPackagesForANewerRuntimeAndBrokenMetadata) {
    // Records can hold what inspection would refuse today; resolution reports, never throws.
    const std::string demo = install("demo");
    {
        std::lock_guard lock(library.mutex);
        for (Package& p : library.packages) {
            if (p.id == "demo") {
                // 1.0.2 is above the 1.0.1 given to open, so demo asks for a newer runtime.
                p.manifest["minimum_mivora_version"] = "1.0.2";
            }
        }
    }
    EXPECT_EQ(resolve(Json::array({entry("demo", demo)})).errors,
              std::vector<std::string>{"demo requires a newer Quorix-M."});
    {
        std::lock_guard lock(library.mutex);
        // packages[0] is demo, the only install; without the version key the metadata is reported
        // invalid instead of throwing.
        library.packages[0].manifest.erase("minimum_mivora_version");
    }
    const Resolution r = resolve(Json::array({entry("demo", demo)}));
    ASSERT_EQ(r.errors.size(), 1u);
    // rfind at position 0 checks that the message starts with the prefix; the rest is not fixed.
    EXPECT_EQ(r.errors[0].rfind("Invalid profile or package metadata: ", 0), 0u) << r.errors[0];
}

TEST_F(ModResolution, ResolveUsesTheSelectedProfile) {
    install("demo");
    // With no argument, resolve uses the selected profile, and the fresh install appears in it
    // enabled.
    const Resolution r = library.resolve();
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(ids_of(r.packages), std::vector<std::string>{"demo"});
}

} // namespace
} // namespace quorix::mods::test
