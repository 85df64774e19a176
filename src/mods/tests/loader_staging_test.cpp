// The run folder the library stages, read by the real mod loader: the loader must open every
// staged package, in the resolved order, enabled, with the settings of the profile.
#include "mod_fixtures.h"

#include "mivora/mods.h"

namespace quorix::mods::test {
namespace {

TEST(LoaderReadsTheStagedRun, OrderEnabledSetAndSettingsMatchTheResolution) {
    TempFolder root;
    Library library;
    library.open(root.path(), "1.0.1");
    const Json schema{{"options",
                       {{{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}, {"min", 0}, {"max", 4}, {"default", 1}},
                        {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"Low", "Mid", "High"}}, {"default", "Low"}}}}};
    // "lib" is not enabled by default: the staged "mods.json" must be what enables it.
    library.install_bytes(data_mod(manifest("lib", "1.0.0", {{"config_schema", schema}, {"enabled_by_default", false}})), ".zvk");
    library.install_bytes(code_mod(manifest("app", "2.0.0", {{"dependencies", {"lib:1.0.0"}}})), ".zvk");
    library.install_bytes(data_mod(manifest("off")), ".zvk");
    library.install_bytes(data_mod(manifest("solo_mod")), ".zvk");
    library.install_bytes(texture_pack(), ".ztx");
    library.set_enabled("off", false);
    library.move("lib", 1); // profile order: app, lib, ...; resolution puts lib first anyway
    library.set_option("lib", "speed", 3);
    library.set_option("lib", "mode", "High");

    const Resolution resolution = library.resolve();
    ASSERT_TRUE(resolution.errors.empty()) << resolution.errors.front();
    std::vector<std::string> expected;
    for (const Package& package : resolution.packages) {
        if (package.kind != "Textures") {
            expected.push_back(package.id);
        }
    }
    ASSERT_EQ(expected, (std::vector<std::string>{"lib", "app", "solo_mod"}));

    const fs::path run = library.prepare_launch(false);
    mivora::mods::configure_profile_paths(run, library.active_save_path());
    mivora::mods::initialize_mods();
    mivora::mods::mod_context->register_game("quorix");
    mivora::mods::scan_mods();

    std::vector<std::string> loaded;
    for (const auto& details : mivora::mods::get_all_mod_details("")) {
        loaded.push_back(details.mod_id);
        EXPECT_TRUE(mivora::mods::is_mod_enabled(details.mod_id)) << details.mod_id;
    }
    EXPECT_EQ(loaded, expected);
    EXPECT_FALSE(mivora::mods::is_mod_enabled("off"));
    EXPECT_EQ(mivora::mods::get_mod_config_value("lib", "speed"), mivora::mods::ConfigValueVariant(3.0));
    EXPECT_EQ(mivora::mods::get_mod_config_value("lib", "mode"), mivora::mods::ConfigValueVariant(uint32_t(2)));
    EXPECT_EQ(mivora::mods::profile_save_directory(), library.active_save_path());
    mivora::mods::close_mods();
}

} // namespace
} // namespace quorix::mods::test
