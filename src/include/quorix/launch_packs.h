// The texture-replacement packs of a launch: the mod loader never sees them, so the renderer
// context hands them to the renderer's texture cache once, right after setting the renderer up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorix::renderer {

// What the texture cache offers for packs (its replacement pool limit and directory loading).
struct TexturePackSink {
    std::function<void(uint64_t bytes)> set_pool_limit;
    // Loads the packs (each a ".ztx" path, loaded from its root) in order; false when any failed.
    std::function<bool(const std::vector<std::string>& pack_paths)> load;
};

// The ".ztx" paths of the launch record's "packages" (an array, or an object's values), in order.
// Elements without a string "path" are skipped with one "[mods]" line each on standard error.
std::vector<std::string> launch_texture_packs(const nlohmann::json& launch_record);

// Hands the launch's packs to `sink` with a 512 MiB pool limit and reports the result on standard
// error; with no pack nothing is called. Returns the number of packs handed over.
size_t load_launch_texture_packs(const nlohmann::json& launch_record, const TexturePackSink& sink);

// The renderer's texture cache as the sink: `TextureCache` is Zentro::TextureCache and
// `Directory` Zentro::ReplacementDirectory (a pack path and the folder inside it, here its root).
// The renderer context calls it on the graphics thread right after setting the renderer up.
template <typename Directory, typename TextureCache>
TexturePackSink texture_cache_sink(TextureCache& cache) {
    return {[&cache](uint64_t bytes) { cache.setReplacementPoolMaxSize(bytes); },
            [&cache](const std::vector<std::string>& packs) {
                std::vector<Directory> directories;
                directories.reserve(packs.size());
                for (const std::string& pack : packs) directories.push_back(Directory{pack, std::string()});
                return cache.loadReplacementDirectories(directories);
            }};
}

} // namespace quorix::renderer
