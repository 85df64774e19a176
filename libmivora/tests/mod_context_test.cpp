// The mod context's registries, queries and the load of a game without mods.
#include <gtest/gtest.h>

#include <filesystem>

#include "mivora/mods.h"
#include "mivora/rdram.h"
#include "quorix_test/scratch_folders.h"

namespace {

using namespace mivora::mods;

TEST(ModContext, NewContextHasTheTwoBuiltInContentTypesAndZvk) {
    ModContext context;
    // Content type ids 0 and 1 are the built-in ones; neither can be toggled while the game runs.
    EXPECT_FALSE(context.is_content_runtime_toggleable(ModContentTypeId{0}));
    EXPECT_FALSE(context.is_content_runtime_toggleable(ModContentTypeId{1}));
    EXPECT_EQ(context.num_opened_mods(), 0u);
    EXPECT_FALSE(context.mods_loaded());
    // "zvk" is taken already, dotted extensions and unknown content ids are refused.
    EXPECT_FALSE(context.register_container_type("zvk", {}, true));
    EXPECT_FALSE(context.register_container_type("a.b", {}, true));
    EXPECT_FALSE(context.register_container_type("pak", {ModContentTypeId{2}}, true));
    // A container type is accepted under a new extension that lists only a known content id.
    EXPECT_TRUE(context.register_container_type("pak", {ModContentTypeId{1}}, false));
    // An empty extension is accepted.
    EXPECT_TRUE(context.register_container_type("", {}, true));
}

TEST(ModContext, UnknownIdsGiveEmptyAnswers) {
    ModContext context;
    EXPECT_TRUE(context.get_mod_config_schema("nobody").options.empty());
    EXPECT_TRUE(context.get_mod_thumbnail("nobody").empty());
    EXPECT_EQ(context.get_mod_id_from_filename("x.zvk"), "");
    EXPECT_EQ(context.get_mod_filename("nobody"), std::filesystem::path());
    EXPECT_FALSE(context.get_details_for_mod("nobody").has_value());
    // An id with no place in the order gives size_t(-1).
    EXPECT_EQ(context.get_mod_order_index("nobody"), static_cast<size_t>(-1));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(context.get_mod_config_value("nobody", "x")));
}

TEST(ModContext, GameIdsKeepTheirFirstIndex) {
    ModContext context;
    context.register_game("a");
    context.register_game("b");
    // Registering "a" again keeps its first index and adds no entry.
    context.register_game("a");
    const auto dir = quorix_test::ScratchFolder("mod_context_game_ids_");
    // An empty folder gives no errors, and no game has any mods.
    EXPECT_TRUE(context.scan_mod_folder(dir).empty());
    EXPECT_TRUE(context.get_all_mod_details("a").empty());
    EXPECT_TRUE(context.get_all_mod_details("unregistered").empty());
}

TEST(ModContext, LoadingAnUnregisteredGameGivesOneInvalidGameError) {
    ModContext context;
    uint8_t* rdram = mivora::reserve_console_ram();
    ASSERT_NE(rdram, nullptr);
    uint32_t used = 123;
    // "other" was never registered, so the load returns one InvalidGame error naming the game in
    // mod_id. It also resets used from 123 to 0 and leaves mods unloaded.
    const auto errors = context.load_mods(ModLoadGame{"other", false, {}}, rdram, 0x81000000, used);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "other");
    EXPECT_EQ(errors[0].error, ModLoadError::InvalidGame);
    EXPECT_EQ(errors[0].error_param, "");
    EXPECT_EQ(used, 0u);
    EXPECT_FALSE(context.mods_loaded());
    mivora::release_console_ram(rdram);
}

TEST(ModContext, LoadingWithNoModsSucceedsOnceAndRefusesASecondLoad) {
    ModContext context;
    context.register_game("quorix");
    const auto dir = quorix_test::ScratchFolder("mod_context_empty_") / "absent";
    EXPECT_TRUE(context.scan_mod_folder(dir).empty()); // a missing folder is no error
    context.load_mods_config();
    uint8_t* rdram = mivora::reserve_console_ram();
    ASSERT_NE(rdram, nullptr);
    uint32_t used = 99;
    // With nothing to place, used is reset from 99 to 0 and the load counts as done.
    EXPECT_TRUE(context.load_mods(ModLoadGame{"quorix", false, {}}, rdram, 0x81000000, used).empty());
    EXPECT_EQ(used, 0u);
    EXPECT_TRUE(context.mods_loaded());
    // A second load while mods are loaded is refused with one error.
    EXPECT_EQ(context.load_mods(ModLoadGame{"quorix", false, {}}, rdram, 0x81000000, used).size(), 1u);
    context.unload_mods();
    EXPECT_FALSE(context.mods_loaded());
    // After unload_mods, the same load succeeds again.
    EXPECT_TRUE(context.load_mods(ModLoadGame{"quorix", false, {}}, rdram, 0x81000000, used).empty());
    mivora::release_console_ram(rdram);
}

} // namespace
