// Which opened mods are enabled (by the user or because an enabled mod needs them), their
// load order, "mods.json" and the descriptions handed to front ends.
#include <algorithm>
#include <numeric>

#include "mivora/mods.h"
#include "mod_config_private.h"

namespace mivora::mods {

using json = nlohmann::json;

// Returns false only when the file could not be read as JSON. A root that is not an object counts
// as read, with nothing in it. Enabled ids are added to whatever enabled already holds, while
// order is replaced.
bool parse_mods_config(const std::filesystem::path& path, std::unordered_set<std::string>& enabled,
                       std::vector<std::string>& order) {
    const json root = read_json_with_backup(path);
    if (root.is_discarded()) {
        return false;
    }
    if (!root.is_object()) {
        return true;
    }
    // A missing key or a non-array value yields an empty list, and a single non-string element
    // drops the whole list.
    auto read_strings = [&](const char* key, std::vector<std::string>& out) {
        out.clear();
        auto it = root.find(key);
        if (it == root.end() || !it->is_array()) {
            return;
        }
        for (const json& element : *it) {
            if (!element.is_string()) {
                out.clear();
                return;
            }
            out.push_back(element.get<std::string>());
        }
    };
    std::vector<std::string> enabled_list;
    read_strings("enabled_mods", enabled_list);
    enabled.insert(enabled_list.begin(), enabled_list.end());
    read_strings("mod_order", order);
    return true;
}

// The enabled ids come from an unordered set, so their order in the file is not fixed from one
// save to the next.
bool save_mods_config(const std::filesystem::path& path, const std::unordered_set<std::string>& enabled,
                      const std::vector<std::string>& order) {
    // An ordered object writes "enabled_mods" before "mod_order".
    json root = json::object();
    json enabled_array = json::array();
    for (const std::string& id : enabled) {
        enabled_array.push_back(id);
    }
    root["enabled_mods"] = std::move(enabled_array);
    root["mod_order"] = order;
    return write_json_with_backup(path, root);
}

// Reorders all opened mods by the saved order, then enables mods. The result of parse_mods_config
// is not checked; an unreadable file just leaves both lists empty.
void ModContext::load_mods_config() {
    std::unordered_set<std::string> saved_enabled;
    std::vector<std::string> saved_order;
    parse_mods_config(mods_config_path, saved_enabled, saved_order);

    const size_t count = opened_mods.size();
    std::vector<size_t> sort_keys(count);
    std::vector<bool> listed(count, false);
    std::iota(sort_keys.begin(), sort_keys.end(), size_t{0});
    // Mods absent from the saved order keep their open index as their key, which is below count.
    // Listed mods get count plus their saved position, so they follow every unlisted mod. Example:
    // A, B, C opened as 0, 1, 2 with saved order ["C", "A"] get keys 4, 1, 3, giving the order B,
    // C, A. No two keys are equal, so the unstable sort is enough.
    for (size_t position = 0; position < saved_order.size(); position++) {
        auto it = opened_mods_by_id.find(saved_order[position]);
        if (it != opened_mods_by_id.end()) {
            sort_keys[it->second] = count + position; // a repeated id keeps its last position
            listed[it->second] = true;
        }
    }
    opened_mods_order.resize(count);
    std::iota(opened_mods_order.begin(), opened_mods_order.end(), size_t{0});
    std::sort(opened_mods_order.begin(), opened_mods_order.end(),
              [&](size_t a, size_t b) { return sort_keys[a] < sort_keys[b]; });
    rebuild_mod_order_lookup();

    for (size_t index = 0; index < count; index++) {
        const ModManifest& manifest = opened_mods[index].manifest;
        const bool saved = saved_enabled.contains(manifest.mod_id);
        // A mod named in the saved order follows the saved enabled set. A mod the file does not
        // list is also enabled when its manifest sets enabled_by_default. trigger_save is false,
        // so loading queues no save.
        if (listed[index] ? saved : (manifest.enabled_by_default || saved)) {
            enable_mod(manifest.mod_id, true, false);
        }
    }
}

// Mods missing from opened_mods_order map to the size_t maximum.
void ModContext::rebuild_mod_order_lookup() {
    mod_order_lookup.assign(opened_mods.size(), static_cast<size_t>(-1));
    for (size_t position = 0; position < opened_mods_order.size(); position++) {
        mod_order_lookup[opened_mods_order[position]] = position;
    }
}

size_t ModContext::get_mod_order_index(size_t mod_index) const { return mod_order_lookup[mod_index]; }

// An unknown id gives the size_t maximum, the same value used for mods that have no order
// position.
size_t ModContext::get_mod_order_index(const std::string& mod_id) const {
    auto it = opened_mods_by_id.find(mod_id);
    return it == opened_mods_by_id.end() ? static_cast<size_t>(-1) : mod_order_lookup[it->second];
}

bool ModContext::is_mod_enabled(const std::string& mod_id) const { return enabled_mods.contains(mod_id); }
bool ModContext::is_mod_auto_enabled(const std::string& mod_id) const { return auto_enabled_mods.contains(mod_id); }

// Does nothing for an unknown id. While a game is active (active_game is not kNoGame), only
// runtime-toggleable mods that support that game can change, and content handlers run. Before
// that, only the sets change.
void ModContext::enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) {
    std::lock_guard lock(opened_mods_mutex);
    auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return;
    }
    const bool loaded = active_game != kNoGame;
    ModHandle& mod = opened_mods[found->second];
    if (loaded) {
        const bool supports_game =
            std::find(mod.game_indices.begin(), mod.game_indices.end(), active_game) != mod.game_indices.end();
        if (!mod.runtime_toggleable || !supports_game) {
            return;
        }
    }

    // Runs the enabled or disabled handler of each content type the mod was found to have,
    // skipping types that have no handler.
    auto call_handlers = [&](const ModHandle& target, bool enabling) {
        for (const ModContentTypeId type : target.content_types) {
            const ModContentType& content = content_types[type.value];
            auto handler = enabling ? content.on_enabled : content.on_disabled;
            if (handler != nullptr) {
                handler(*this, target);
            }
        }
    };
    // Collects the required dependencies of `start` (and theirs) into `into`.
    auto walk_dependencies = [&](const std::string& start, std::unordered_set<std::string>& into, bool with_handlers) {
        // Works depth-first from a work list, with into doubling as the visited set so that cycles
        // end. Optional dependencies are never followed. Ids of mods that are not opened are still
        // added, but their own dependencies are not followed.
        std::vector<std::string> work{start};
        while (!work.empty()) {
            const std::string current = work.back();
            work.pop_back();
            auto it = opened_mods_by_id.find(current);
            if (it == opened_mods_by_id.end()) {
                continue;
            }
            for (const Dependency& dependency : opened_mods[it->second].manifest.dependencies) {
                if (dependency.optional || into.contains(dependency.mod_id)) {
                    continue;
                }
                into.insert(dependency.mod_id);
                work.push_back(dependency.mod_id);
                if (with_handlers) {
                    if (auto dep = opened_mods_by_id.find(dependency.mod_id); dep != opened_mods_by_id.end()) {
                        call_handlers(opened_mods[dep->second], true);
                    }
                }
            }
        }
    };

    if (enabled) {
        // Enabling a mod that is already enabled does nothing: no handlers run and no dependency
        // walk happens. While a game is active, newly added dependencies get their enable
        // handlers, but ones already in auto_enabled_mods are not called again.
        if (enabled_mods.insert(mod_id).second) {
            if (loaded) {
                call_handlers(mod, true);
            }
            walk_dependencies(mod_id, auto_enabled_mods, loaded);
        }
    } else if (enabled_mods.erase(mod_id) > 0) {
        if (loaded) {
            call_handlers(mod, false);
        }
        // The auto-enabled set is rebuilt from the remaining enabled mods, so a dependency shared
        // with another enabled mod stays. If A and C both need B, disabling A keeps B.
        std::unordered_set<std::string> new_auto;
        for (const std::string& id : enabled_mods) {
            walk_dependencies(id, new_auto, false);
        }
        if (loaded) {
            // Only mods that dropped out of the rebuilt set get their disable handlers.
            for (const std::string& id : auto_enabled_mods) {
                if (!new_auto.contains(id)) {
                    if (auto it = opened_mods_by_id.find(id); it != opened_mods_by_id.end()) {
                        call_handlers(opened_mods[it->second], false);
                    }
                }
            }
        }
        auto_enabled_mods = std::move(new_auto);
    }
    if (trigger_save) {
        mod_configuration_thread_queue.enqueue(ModConfigQueueSave{});
    }
}

// index counts positions in the current order, including the moved mod's old slot. With a game id,
// only mods that support that game are counted. Example with no game: in order A, B, C, moving C
// to 0 inserts C first and then erases the old C, giving C, A, B.
void ModContext::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) {
    std::lock_guard lock(opened_mods_mutex);
    auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) {
        return;
    }
    const size_t moved = found->second;
    size_t game = static_cast<size_t>(-1);
    if (auto it = mod_game_ids.find(mod_game_id); it != mod_game_ids.end()) {
        game = it->second;
    }
    auto supports = [&](size_t mod_index) {
        const auto& games = opened_mods[mod_index].game_indices;
        return std::find(games.begin(), games.end(), game) != games.end();
    };
    // A mod outside the named game would never meet its own old entry in the walk and would
    // end up listed twice; such a request is refused.
    if (!mod_game_id.empty() && !supports(moved)) {
        return;
    }

    // The walk stops once both the insert and the erase of the old entry have happened. An index
    // past the end inserts nothing during the walk, so the mod is appended afterwards: moving A to
    // 2 in A, B, C gives B, C, A.
    bool inserted = false;
    bool removed = false;
    size_t counter = 0;
    for (size_t position = 0; position < opened_mods_order.size() && !(inserted && removed);) {
        const size_t entry = opened_mods_order[position];
        if (!mod_game_id.empty() && !supports(entry)) {
            position++;
            continue;
        }
        if (counter == index) {
            opened_mods_order.insert(opened_mods_order.begin() + static_cast<ptrdiff_t>(position), moved);
            inserted = true;
        } else if (entry == moved) {
            opened_mods_order.erase(opened_mods_order.begin() + static_cast<ptrdiff_t>(position));
            removed = true;
        }
        position++;
        counter++;
    }
    if (!inserted) {
        opened_mods_order.push_back(moved);
    }
    rebuild_mod_order_lookup();
    // The reorder handlers of the moved mod's content types run, and a save is queued for every
    // accepted move.
    for (const ModContentTypeId type : opened_mods[moved].content_types) {
        if (auto handler = content_types[type.value].on_reordered) {
            handler(*this);
        }
    }
    mod_configuration_thread_queue.enqueue(ModConfigQueueSave{});
}

static ModDetails details_of(const ModHandle& mod) {
    const ModManifest& manifest = mod.manifest;
    ModDetails details;
    details.mod_id = manifest.mod_id;
    details.display_name = manifest.display_name;
    details.description = manifest.description;
    details.short_description = manifest.short_description;
    details.version = manifest.version;
    details.authors = manifest.authors;
    details.dependencies = manifest.dependencies;
    details.runtime_toggleable = mod.runtime_toggleable;
    details.enabled_by_default = manifest.enabled_by_default;
    return details;
}

std::optional<ModDetails> ModContext::get_details_for_mod(const std::string& mod_id) const {
    auto it = opened_mods_by_id.find(mod_id);
    if (it == opened_mods_by_id.end()) {
        return std::nullopt;
    }
    return details_of(opened_mods[it->second]);
}

// Details come back in load order. An empty game id lists every mod, and an unknown game id gives
// an empty list.
std::vector<ModDetails> ModContext::get_all_mod_details(const std::string& mod_game_id) const {
    std::vector<ModDetails> out;
    size_t game = static_cast<size_t>(-1);
    if (!mod_game_id.empty()) {
        auto it = mod_game_ids.find(mod_game_id);
        if (it == mod_game_ids.end()) {
            return out;
        }
        game = it->second;
    }
    for (size_t index : opened_mods_order) {
        const ModHandle& mod = opened_mods[index];
        if (!mod_game_id.empty() &&
            std::find(mod.game_indices.begin(), mod.game_indices.end(), game) == mod.game_indices.end()) {
            continue;
        }
        out.push_back(details_of(mod));
    }
    return out;
}

} // namespace mivora::mods
