// The embedded camera package: the mod library accepts it as a code mod, its manifest carries
// the six options the code reads, and its code image and symbol file describe the handlers the
// runtime binds to the bridge's events.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "mods/camera_package.h"
#include "mods/library.h"
#include "n64mivora/context.h"
#include "n64mivora/mod_symbols.h"
#include "ziparchive/zip.h"

namespace {

using quorix::generated::kCameraMod;

// Unlike the logic test's helper, each failure here is reported as a test failure; an empty buffer
// is still returned so that the callers' own size checks stop the test.
std::vector<uint8_t> entry_bytes(const std::string& name) {
    std::string error;
    auto archive = quorix::zip::Archive::open_memory(kCameraMod, error);
    EXPECT_TRUE(archive) << error;
    if (!archive) return {};
    const quorix::zip::Entry* entry = archive->find(name);
    EXPECT_NE(entry, nullptr) << name;
    if (entry == nullptr) return {};
    std::vector<char> out;
    EXPECT_TRUE(archive->extract(*entry, out, error)) << error;
    return std::vector<uint8_t>(out.begin(), out.end());
}

TEST(CameraPackage, InspectsAsACameraCodeMod) {
    // Inspected from memory, the package has no path; its filename is its hash with the extension
    // appended.
    const quorix::mods::Package package = quorix::mods::inspect_package(kCameraMod, ".zvk");
    EXPECT_EQ(package.id, "quorix_modern_camera");
    EXPECT_EQ(package.version, "1.0.0");
    EXPECT_EQ(package.kind, "Camera");
    // Ties the generated digest in the header to the embedded bytes themselves.
    EXPECT_EQ(package.hash, std::string(quorix::generated::kCameraModSha256));
    EXPECT_EQ(package.filename, package.hash + ".zvk");
    EXPECT_TRUE(package.path.empty());

    const auto& manifest = package.manifest;
    EXPECT_EQ(manifest.at("display_name"), "Rezuve Rivuvuda Zeraru");
    EXPECT_EQ(manifest.at("game_id"), "quorix");
    EXPECT_EQ(manifest.at("minimum_mivora_version"), "1.0.1");
    ASSERT_TRUE(manifest.at("authors").is_array());
    ASSERT_EQ(manifest.at("authors").size(), 1u);
    EXPECT_TRUE(manifest.at("authors")[0].is_string());
    EXPECT_EQ(manifest.at("short_description"), "Smooth camera movement with a controller, keyboard or mouse.");
    // rfind with position 0 is a prefix test on the description.
    EXPECT_EQ(manifest.at("description").get<std::string>().rfind("Orbit Quorix with the right stick", 0), 0u);

    const auto& metadata = package.metadata;
    EXPECT_EQ(metadata.at("schema"), 1);
    EXPECT_EQ(metadata.at("api"), 1);
    EXPECT_EQ(metadata.at("category"), "Camera");
    EXPECT_EQ(metadata.at("live_settings"), true);
    EXPECT_EQ(metadata.at("exclusive_resources"), quorix::mods::Json::array({"camera.orbit"}));
    EXPECT_TRUE(metadata.at("conflicts").is_array());
    EXPECT_TRUE(metadata.at("conflicts").empty());
}

TEST(CameraPackage, SchemaHoldsTheSixOptionsWithTheirDefaultsAndRanges) {
    const auto manifest = quorix::mods::inspect_package(kCameraMod, ".zvk").manifest;
    const auto& options = manifest.at("config_schema").at("options");
    // The order matters: four numbers, then the two switches read by index below.
    ASSERT_EQ(options.size(), 6u);
    struct NumberOption {
        const char* id;
        const char* name;
        double def, min, max, step;
    };
    // These defaults are the values the logic test's Host answers with.
    const NumberOption numbers[] = {
        {"sensitivity", "Camera speed", 2.4, 0.5, 5.0, 0.1},
        {"deadzone", "Stick deadzone", 0.15, 0.05, 0.4, 0.01},
        {"response", "Stick response", 16, 4, 30, 1},
        {"momentum", "Camera momentum", 0, 0, 100, 1},
    };
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(numbers[i].id);
        const auto& o = options[i];
        EXPECT_EQ(o.at("id"), numbers[i].id);
        EXPECT_EQ(o.at("type"), "Number");
        EXPECT_EQ(o.at("name"), numbers[i].name);
        EXPECT_DOUBLE_EQ(o.at("default").get<double>(), numbers[i].def);
        EXPECT_DOUBLE_EQ(o.at("min").get<double>(), numbers[i].min);
        EXPECT_DOUBLE_EQ(o.at("max").get<double>(), numbers[i].max);
        EXPECT_DOUBLE_EQ(o.at("step").get<double>(), numbers[i].step);
        EXPECT_FALSE(o.at("description").get<std::string>().empty());
    }
    EXPECT_EQ(options[1].at("description"), "Increase this if your right stick drifts.");
    // Both switches are enums of Off and On, read by the mod through the u32 config import; the
    // loader test sets invert_x with the value 1.
    const char* const switches[][2] = {{"invert_x", "Invert horizontal look"}, {"invert_y", "Invert vertical look"}};
    for (size_t i = 0; i < 2; i++) {
        const auto& o = options[4 + i];
        EXPECT_EQ(o.at("id"), switches[i][0]);
        EXPECT_EQ(o.at("type"), "Enum");
        EXPECT_EQ(o.at("name"), switches[i][1]);
        EXPECT_EQ(o.at("options"), quorix::mods::Json::array({"Off", "On"}));
        EXPECT_EQ(o.at("default"), "Off");
    }
}

TEST(CameraPackage, SymbolFileDeclaresTheRuntimeImportsEventsAndHandlers) {
    const auto syms = entry_bytes("mod_syms.bin");
    const auto image = entry_bytes("mod_binary.bin");
    // At least eight bytes must be present before the magic is compared.
    ASSERT_GE(syms.size(), 8u);
    EXPECT_EQ(std::memcmp(syms.data(), "N64MSYMS", 8), 0);
    N64Mivora::Context context;
    ASSERT_EQ(N64Mivora::parse_mod_symbols(syms, image, {}, context), N64Mivora::ModSymbolsError::Good);

    // The single dependency "*" is the one that index 0 of each import and event refers to.
    ASSERT_EQ(context.dependencies, std::vector<std::string>{"*"});
    const char* const imports[] = {"quorix_claim_analogue_camera", "quorix_enable_mouse_look",
                                   "quorix_enable_first_person_look", "mivora_get_config_double",
                                   "mivora_get_config_u32", "quorix_set_camera_smoothing"};
    // The logic test binds its import functions by these positions, so their order is part of the
    // contract.
    ASSERT_EQ(context.import_symbols.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(context.import_symbols[i].base.name, imports[i]);
        EXPECT_EQ(context.import_symbols[i].dependency_index, 0u);
    }
    // This order differs from the front end's registration order in the loader test (game ready,
    // camera update, mouse look, first person), which works there because events are matched by
    // name.
    const char* const events[] = {"quorix_on_game_ready", "quorix_on_mouse_look", "quorix_on_camera_update",
                                  "quorix_on_first_person_update"};
    ASSERT_EQ(context.dependency_events.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(context.dependency_events[i].event_name, events[i]);
        EXPECT_EQ(context.dependency_events[i].dependency_index, 0u);
    }
    // Five functions: game ready, settings load, mouse look, camera update, first person; the
    // callbacks bind the events in order to all but the settings load.
    ASSERT_EQ(context.functions.size(), 5u);
    ASSERT_EQ(context.callbacks.size(), 4u);
    const size_t handler_of_event[] = {0, 2, 3, 4};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(context.callbacks[i].dependency_event_index, i);
        EXPECT_EQ(context.callbacks[i].function_index, handler_of_event[i]);
    }
    EXPECT_TRUE(context.exported_funcs.empty());
    EXPECT_TRUE(context.replacements.empty());
    EXPECT_TRUE(context.hooks.empty());
    EXPECT_TRUE(context.event_symbols.empty());

    // One section at the mods' base address, its zero-filled state after the code.
    ASSERT_EQ(context.sections.size(), 1u);
    // The address the loader test passes to load_mods as the mods' base.
    EXPECT_EQ(context.sections[0].ram_addr, 0x81000000u);
    EXPECT_EQ(context.sections[0].size, image.size());
    // The mod's 64 bytes of state follow the code and start zeroed.
    EXPECT_EQ(context.sections[0].bss_size, 64u);
}

} // namespace
