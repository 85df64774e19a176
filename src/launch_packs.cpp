// Texture packs of a launch, taken from the launch record the mod library staged.
#include "quorix/launch_packs.h"

#include <cstdio>
#include <filesystem>

namespace quorix::renderer {
namespace {
// Handed to the sink's set_pool_limit before loading, and only when the record names at least one
// texture pack.
constexpr uint64_t kReplacementPoolLimit = 0x20000000; // 512 MiB
}

// Returns the "path" strings of the record's "packages" elements that end in ".ztx", in record
// order; a record that is not an object, or has no array or object under "packages", gives an
// empty list.
std::vector<std::string> launch_texture_packs(const nlohmann::json& launch_record) {
    std::vector<std::string> packs;
    if (!launch_record.is_object()) return packs;
    auto it = launch_record.find("packages");
    if (it == launch_record.end() || !it->is_structured()) return packs;
    for (const nlohmann::json& element : *it) {
        // A malformed record must not stop the renderer from starting: skip the element.
        const nlohmann::json* path = element.is_object() && element.contains("path") ? &element["path"] : nullptr;
        if (path == nullptr || !path->is_string()) {
            std::fprintf(stderr, "[mods] Skipping a launch package without a path.\n");
            continue;
        }
        const std::string text = path->get<std::string>();
        // Only the last extension counts: "a.tar.ztx" is taken, "a.ztx.bak" is not.
        if (std::filesystem::path(text).extension() == ".ztx") packs.push_back(text);
    }
    return packs;
}

// Returns how many packs the record named, not how many loaded: a failed load, or a sink without a
// load callback, still counts them and only logs the failure.
size_t load_launch_texture_packs(const nlohmann::json& launch_record, const TexturePackSink& sink) {
    const std::vector<std::string> packs = launch_texture_packs(launch_record);
    if (packs.empty()) return 0;
    if (sink.set_pool_limit) sink.set_pool_limit(kReplacementPoolLimit);
    if (sink.load && sink.load(packs)) {
        std::fprintf(stderr, "[mods] Loaded %zu replacement texture packs.\n", packs.size());
    } else {
        std::fprintf(stderr, "[mods] One or more replacement texture packs could not load.\n");
    }
    return packs.size();
}

} // namespace quorix::renderer
