// Stored settings: values against the schema, the settings file format, the one-second
// debounce of the writing thread, and the enabled list and load order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "mivora/mods.h"
#include "quorix_test/scratch_folders.h"

namespace {

using namespace mivora::mods;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The schema is a JSON member fragment, not a whole object, so manifest() can splice it in as an
// extra member. It has one Number, one Enum and one String option; the Enum's default "Medium" is
// index 1.
const char* kSchema = R"("config_schema":{"options":[)"
                      R"({"id":"speed","name":"Speed","type":"Number","default":1.5},)"
                      R"({"id":"mode","name":"Mode","type":"Enum","options":["Low","Medium","High"],"default":"Medium"},)"
                      R"({"id":"label","name":"Label","type":"String","default":"none"}]})";

// Builds a minimal mod.json for the "quorix" game. A non-empty extra member is appended after a
// comma before the closing brace.
std::string manifest(const std::string& id, const std::string& extra = "") {
    return R"({"game_id":"quorix","id":")" + id + R"(","display_name":")" + id +
           R"(","version":"1.2.3","authors":[],"minimum_mivora_version":"0.0.0")" + (extra.empty() ? "" : "," + extra) + "}";
}

void write_file(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

nlohmann::json read_json(const fs::path& path) {
    std::ifstream in(path);
    // With no callback and exceptions off, unparsable input yields a discarded value instead of
    // throwing.
    return nlohmann::json::parse(in, nullptr, false);
}

class ModSettings : public ::testing::Test {
protected:
    void SetUp() override {
        context.reset(); // a previous context writes what it still holds before the folder is reset
        dir = quorix_test::ScratchFolder("mod_settings_");
        fs::create_directories(dir / "mods");
        fs::create_directories(dir / "mod_config");
        // Each test gets a new context with the game registered and both settings locations inside
        // the scratch folder, so writes never land elsewhere.
        context = std::make_unique<ModContext>();
        context->register_game("quorix");
        context->set_mod_config_directory(dir / "mod_config");
        context->set_mods_config_path(dir / "mods.json");
    }

    void open(const std::string& id, const std::string& extra = "") {
        write_file(dir / "mods" / id / "mod.json", manifest(id, extra));
        std::string param;
        // On failure, param carries the error detail and is printed with the assertion.
        ASSERT_EQ(context->open_mod_from_path(dir / "mods" / id, param, {}, true), ModOpenError::Good) << param;
    }

    fs::path dir;
    std::unique_ptr<ModContext> context;
};

TEST_F(ModSettings, ValuesFollowTheSchemaAndItsDefaults) {
    open("m", kSchema);
    EXPECT_EQ(std::get<double>(context->get_mod_config_value(0, "speed")), 1.5);
    // An Enum value is held as the option's index, so "Medium" reads as 1u.
    EXPECT_EQ(std::get<uint32_t>(context->get_mod_config_value(0, "mode")), 1u);
    EXPECT_EQ(std::get<std::string>(context->get_mod_config_value(0, "label")), "none");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(context->get_mod_config_value(0, "nothing")));
    // An unknown option name and an index with no opened mod both give monostate.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(context->get_mod_config_value(5, "speed")));

    context->set_mod_config_value(0, "speed", 0.5);
    context->set_mod_config_value(0, "mode", uint32_t{3});      // out of range: unchanged
    context->set_mod_config_value(0, "label", 2.0);             // wrong kind: unchanged
    // Values can also be addressed by mod id instead of by opening index.
    context->set_mod_config_value("m", "label", std::string("x"));
    EXPECT_EQ(std::get<double>(context->get_mod_config_value(0, "speed")), 0.5);
    EXPECT_EQ(std::get<uint32_t>(context->get_mod_config_value(0, "mode")), 1u);
    EXPECT_EQ(std::get<std::string>(context->get_mod_config_value("m", "label")), "x");
}

TEST_F(ModSettings, TheSettingsFileRoundTripsAndIgnoresForeignOrBadValues) {
    open("m", kSchema);
    ConfigStorage storage;
    storage.value_map["speed"] = 2.0;
    storage.value_map["mode"] = uint32_t{2};
    storage.value_map["gone"] = 1.0; // names no option: left out
    const ConfigSchema& schema = context->get_mod_config_schema("m");
    // The version {1, 2, 3, ""} is written as "1.2.3" in mod_version.
    ASSERT_TRUE(save_mod_config_storage(dir / "mod_config" / "m.json", "m", {1, 2, 3, ""}, storage, schema));
    const nlohmann::json written = read_json(dir / "mod_config" / "m.json");
    EXPECT_EQ(written["mod_id"], "m");
    EXPECT_EQ(written["mod_version"], "1.2.3");
    // 2.0 stays a JSON float even though it is integral, so it reads back as a double.
    EXPECT_TRUE(written["storage"]["speed"].is_number_float());
    EXPECT_EQ(written["storage"]["speed"].get<double>(), 2.0);
    EXPECT_EQ(written["storage"]["mode"], "High") << "an Enum value is stored as its text";
    EXPECT_FALSE(written["storage"].contains("gone"));

    ConfigStorage read;
    ASSERT_TRUE(parse_mod_config_storage(dir / "mod_config" / "m.json", "m", read, schema));
    EXPECT_EQ(std::get<double>(read.value_map.at("speed")), 2.0);
    EXPECT_EQ(std::get<uint32_t>(read.value_map.at("mode")), 2u);

    ConfigStorage foreign;
    // The file names mod "m", so asking for "other" fails and leaves the storage untouched.
    EXPECT_FALSE(parse_mod_config_storage(dir / "mod_config" / "m.json", "other", foreign, schema));
    EXPECT_TRUE(foreign.value_map.empty());

    // "Ultra" is not one of the Enum's options and "fast" is not a Number; both are dropped and
    // only "label" survives. The parse still succeeds.
    write_file(dir / "mod_config" / "bad.json", R"({"mod_id":"m","storage":{"mode":"Ultra","speed":"fast","label":"ok"}})");
    ConfigStorage partial;
    ASSERT_TRUE(parse_mod_config_storage(dir / "mod_config" / "bad.json", "m", partial, schema));
    EXPECT_EQ(partial.value_map.size(), 1u);
    EXPECT_EQ(std::get<std::string>(partial.value_map.at("label")), "ok");
}

TEST_F(ModSettings, NothingStoredWritesANullStorage) {
    open("m", kSchema);
    // An empty storage is written as null, and parsing such a file returns false with nothing
    // filled.
    ASSERT_TRUE(save_mod_config_storage(dir / "mod_config" / "m.json", "m", {1, 0, 0, ""}, ConfigStorage{},
                                        context->get_mod_config_schema("m")));
    EXPECT_TRUE(read_json(dir / "mod_config" / "m.json")["storage"].is_null());
    ConfigStorage read;
    EXPECT_FALSE(parse_mod_config_storage(dir / "mod_config" / "m.json", "m", read, context->get_mod_config_schema("m")));
    EXPECT_TRUE(read.value_map.empty());
}

TEST_F(ModSettings, ADamagedFileFallsBackToItsBackup) {
    open("m", kSchema);
    write_file(dir / "mod_config" / "m.json.bak", R"({"mod_id":"m","storage":{"speed":4.0}})");
    // The main file cannot be parsed, so the reader uses the backup beside it, which holds speed
    // 4.0.
    write_file(dir / "mod_config" / "m.json", "{ damaged");
    ConfigStorage read;
    ASSERT_TRUE(parse_mod_config_storage(dir / "mod_config" / "m.json", "m", read, context->get_mod_config_schema("m")));
    EXPECT_EQ(std::get<double>(read.value_map.at("speed")), 4.0);
}

TEST_F(ModSettings, FiveQuickChangesGiveOneWriteAboutASecondAfterTheLast) {
    open("m", kSchema);
    const fs::path file = dir / "mod_config" / "m.json";
    Clock::time_point last_change;
    // Five changes 100 ms apart span about 400 ms. The debounce restarts on each change, so the
    // write should come about a second after the last one.
    for (int i = 0; i < 5; i++) {
        context->set_mod_config_value(0, "speed", static_cast<double>(i));
        last_change = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Each write renames a new file into place; count distinct inodes while waiting.
    std::set<ino_t> inodes;
    Clock::time_point first_seen{};
    // Watching for 3 seconds past the last change also catches a second, unwanted write.
    while (Clock::now() - last_change < std::chrono::milliseconds(3000)) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0) {
            if (inodes.empty()) {
                first_seen = Clock::now();
            }
            inodes.insert(st.st_ino);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A single inode means a single write.
    ASSERT_EQ(inodes.size(), 1u);
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(first_seen - last_change).count();
    // The bounds leave room on both sides of one second for thread scheduling.
    EXPECT_GE(delay, 800);
    EXPECT_LE(delay, 2500);
    // The last loop pass set speed to 4.0, and only that value should be on disk.
    EXPECT_EQ(read_json(file)["storage"]["speed"].get<double>(), 4.0);
}

TEST_F(ModSettings, AChangeJustBeforeExitIsStillWritten) {
    open("m", kSchema);
    context->set_mod_config_value(0, "label", std::string("last"));
    context.reset(); // joins the writing thread
    EXPECT_EQ(read_json(dir / "mod_config" / "m.json")["storage"]["label"], "last");
}

TEST_F(ModSettings, ModIdsThatLeaveTheFolderAreNeverUsedAsFileNames) {
    write_file(dir / "mods" / "evil" / "mod.json",
               R"({"game_id":"quorix","id":"../escaped","display_name":"e","version":"1.0.0","authors":[],"minimum_mivora_version":"0.0.0",)" +
                   std::string(kSchema) + "}");
    std::string param;
    ASSERT_EQ(context->open_mod_from_path(dir / "mods" / "evil", param, {}, true), ModOpenError::Good);
    context->set_mod_config_value(0, "speed", 9.0);
    // Destroying the context flushes the pending write, so any file it would make exists by the
    // check.
    context.reset();
    EXPECT_FALSE(fs::exists(dir / "escaped.json"));
}

TEST_F(ModSettings, WithoutModsJsonManifestDefaultsDecideAndOpeningOrderStands) {
    open("a");
    open("b", R"("enabled_by_default":false)");
    open("c");
    context->load_mods_config();
    EXPECT_TRUE(context->is_mod_enabled("a"));
    EXPECT_FALSE(context->is_mod_enabled("b"));
    EXPECT_TRUE(context->is_mod_enabled("c"));
    // Disabled "b" still holds index 1, so "c" is at 2: the order follows opening, not enablement.
    EXPECT_EQ(context->get_mod_order_index("a"), 0u);
    EXPECT_EQ(context->get_mod_order_index("c"), 2u);
}

TEST_F(ModSettings, SavedOrderPutsNewModsFirstAndListedModsKeepTheirChoice) {
    // Only "b" is enabled and the saved order is b, a. Unlisted "c" is placed first, and its
    // manifest default decides whether it is enabled.
    write_file(dir / "mods.json", R"({"enabled_mods":["b"],"mod_order":["b","a"]})");
    open("a");
    open("b");
    open("c");
    context->load_mods_config();
    const auto all = context->get_all_mod_details("");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].mod_id, "c");
    EXPECT_EQ(all[1].mod_id, "b");
    EXPECT_EQ(all[2].mod_id, "a");
    EXPECT_FALSE(context->is_mod_enabled("a")) << "listed in the order but not enabled";
    EXPECT_TRUE(context->is_mod_enabled("b"));
    EXPECT_TRUE(context->is_mod_enabled("c")) << "not listed: its manifest decides";
}

TEST_F(ModSettings, RequiredDependenciesAreAutoEnabledAlongTheChain) {
    open("a", R"("dependencies":["b"],"optional_dependencies":["c"])");
    open("b", R"("dependencies":["d"])");
    open("c");
    open("d");
    // Required dependencies are auto-enabled along the whole chain a → b → d; optional "c" is not.
    // Auto-enabled is tracked apart from enabled, so "b" itself stays not enabled. Disabling "a"
    // clears both auto-enabled marks.
    context->enable_mod("a", true, false);
    EXPECT_TRUE(context->is_mod_enabled("a"));
    EXPECT_TRUE(context->is_mod_auto_enabled("b"));
    EXPECT_TRUE(context->is_mod_auto_enabled("d"));
    EXPECT_FALSE(context->is_mod_auto_enabled("c"));
    EXPECT_FALSE(context->is_mod_enabled("b"));
    context->enable_mod("a", false, false);
    EXPECT_FALSE(context->is_mod_auto_enabled("b"));
    EXPECT_FALSE(context->is_mod_auto_enabled("d"));
}

struct MoveCase {
    const char* mod;
    size_t index;
    const char* expected;
};

TEST_F(ModSettings, SetModIndexMovesToThePositionOrLast) {
    // Each case starts from ABCD. Moving A to 2 removes it (BCD) and inserts it at 2, giving BCAD.
    // An index past the end, like 9, puts the mod last. Moving C to its own index changes nothing.
    const MoveCase cases[] = {{"A", 2, "BCAD"}, {"D", 0, "DABC"}, {"B", 3, "ACDB"}, {"B", 9, "ACDB"}, {"C", 2, "ABCD"}};
    for (const MoveCase& c : cases) {
        // Calling SetUp again gives each case a fresh folder and context; SetUp resets the
        // previous context first, so its pending writes finish.
        SetUp();
        for (const char* id : {"A", "B", "C", "D"}) {
            open(id);
        }
        context->load_mods_config();
        context->set_mod_index("", c.mod, c.index);
        std::string order;
        for (const ModDetails& d : context->get_all_mod_details("")) {
            order += d.mod_id;
        }
        EXPECT_EQ(order, c.expected) << c.mod << " to " << c.index;
    }
}

TEST_F(ModSettings, SetModIndexRefusesAGameTheModDoesNotSupport) {
    // "other" is registered, but every opened mod names "quorix", so the move is refused.
    context->register_game("other");
    open("A");
    open("B");
    context->load_mods_config();
    context->set_mod_index("other", "A", 0);
    std::string order;
    for (const ModDetails& d : context->get_all_mod_details("")) {
        order += d.mod_id;
    }
    EXPECT_EQ(order, "AB") << "no mod may end up listed twice";
}

TEST_F(ModSettings, WhileModsAreLoadedOnlyToggleableModsChange) {
    // These two files give the mod code content, unlike "plain".
    write_file(dir / "mods" / "code" / "mod_syms.bin", "s");
    write_file(dir / "mods" / "code" / "mod_binary.bin", "b");
    open("code", R"("enabled_by_default":false)");
    open("plain", R"("enabled_by_default":false)");
    context->load_mods_config();
    uint8_t* rdram = nullptr; // nothing is placed: no code mod is enabled
    uint32_t used = 0;
    // Loading with no mod enabled succeeds with no errors.
    ASSERT_TRUE(context->load_mods(ModLoadGame{"quorix", false, {}}, rdram, 0x81000000, used).empty());
    context->enable_mod("code", true, true);
    // While mods are loaded, the code mod cannot be switched on, but the plain one can. After
    // unload_mods, the code mod can be enabled again.
    EXPECT_FALSE(context->is_mod_enabled("code")) << "code content cannot be toggled while loaded";
    context->enable_mod("plain", true, true);
    EXPECT_TRUE(context->is_mod_enabled("plain"));
    context->unload_mods();
    context->enable_mod("code", true, false);
    EXPECT_TRUE(context->is_mod_enabled("code"));
}

TEST_F(ModSettings, EnablingWritesModsJson) {
    open("a", R"("enabled_by_default":false)");
    context->load_mods_config();
    context->enable_mod("a", true, true);
    // Resetting the context flushes mods.json, which then lists "a" as enabled and in the order.
    context.reset();
    const nlohmann::json saved = read_json(dir / "mods.json");
    EXPECT_EQ(saved["enabled_mods"], nlohmann::json::array({"a"}));
    EXPECT_EQ(saved["mod_order"], nlohmann::json::array({"a"}));
}

} // namespace
