// Resolution of a profile into the packages of a launch: dependencies first, with cycle
// detection, minimum versions, declared conflicts, exclusive resources and single adventure.
#include "library_private.h"

#include <map>

namespace quorix::mods {

namespace {

// Visiting marks ids on the current depth-first path; Done marks ids already added to the result.
enum class Visit { Visiting, Done };

// Walks a profile's enabled mods depth first through their dependencies, so each package is added
// after everything it depends on. It then checks metadata rules over the whole set. Problems are
// gathered as messages rather than thrown, so one run reports as many as it meets.
class Resolver {
public:
    Resolver(const Library& library, const Json& profile) : library_(library), profile_(profile) {}

    // A malformed field anywhere stops the remaining walk and becomes one more message. This
    // covers at() or get() throwing, or compare_versions refusing a version text.
    Resolution run() {
        try {
            for (const Json& entry : profile_.at("mods")) {
                if (entry.at("enabled").get<bool>()) {
                    visit(entry.at("id").get<std::string>(), entry.at("hash").get<std::string>(), "");
                }
            }
            check_metadata();
        } catch (const std::exception& error) {
            result_.errors.push_back(std::string("Invalid profile or package metadata: ") + error.what());
        }
        return std::move(result_);
    }

private:
    void error(std::string message) { result_.errors.push_back(std::move(message)); }

    // Example: A declares "b:1.2.0". Visiting A marks it Visiting and visits b with minimum 1.2.0.
    // b is pushed, then A, giving packages [b, A]. Meeting an id that is still Visiting means the
    // walk has looped back to it.
    void visit(const std::string& id, const std::string& hash, const std::string& required) {
        const auto state = states_.find(id);
        if (state != states_.end() && state->second == Visit::Visiting) {
            error("Dependency cycle involving " + id);
            return;
        }
        const Package* package = library_.find_locked(id, hash);
        if (package == nullptr) {
            error("Install the required package: " + id);
            return;
        }
        // This test runs before the Done test, so a later dependent's minimum version is still
        // checked against a package that was resolved earlier.
        if (!required.empty() && compare_versions(package->version, required) < 0) {
            error(id + " needs version " + required + " or later.");
            return;
        }
        if (state != states_.end() && state->second == Visit::Done) {
            // The same id reached again through another entry or dependency with a different hash
            // is reported, and the first resolved package stays.
            if (resolved_.at(id).hash != package->hash) {
                error("Two versions of " + id + " were selected.");
            }
            return;
        }
        states_[id] = Visit::Visiting;
        const Json& manifest = package->manifest;
        if (compare_versions(library_.runtime_version, manifest.at("minimum_mivora_version").get<std::string>()) < 0) {
            error(id + " requires a newer Quorix-M.");
        }
        // Each dependency is "id" or "id:minimum-version". Without a colon the version is empty
        // and no minimum is checked.
        for (const Json& dependency : manifest.value("dependencies", Json::array())) {
            const std::string text = dependency.get<std::string>();
            const size_t colon = text.find(':');
            const std::string dependency_id = text.substr(0, colon);
            const std::string version = colon == std::string::npos ? std::string() : text.substr(colon + 1);
            std::string dependency_hash;
            // The profile's entry for the dependency supplies the hash that picks the package. A
            // disabled entry is reported but still resolved with its hash. With no entry the hash
            // stays empty.
            for (const Json& entry : profile_.at("mods")) {
                if (entry.at("id") == Json(dependency_id)) {
                    if (!entry.at("enabled").get<bool>()) {
                        error("Enable " + dependency_id + " to use " + id + ".");
                    }
                    dependency_hash = entry.at("hash").get<std::string>();
                    break;
                }
            }
            visit(dependency_id, dependency_hash, version);
        }
        // Done is set only after every dependency has been visited, so a dependency that leads
        // back here finds Visiting.
        states_[id] = Visit::Done;
        resolved_[id] = *package;
        result_.packages.push_back(*package);
    }

    // Runs over the resolved packages in dependency order. A conflict counts against any resolved
    // id. The first package to name an exclusive resource owns it, and later ones are reported. At
    // most one package may be an adventure.
    void check_metadata() {
        std::map<std::string, std::string> owners;
        std::string adventure;
        for (const Package& package : result_.packages) {
            const Json& metadata = package.metadata;
            // A conflict is reported by each package that declares it, so two packages naming each
            // other produce two messages.
            for (const Json& conflict : metadata.value("conflicts", Json::array())) {
                const std::string other = conflict.get<std::string>();
                if (resolved_.count(other)) {
                    error(package.id + " conflicts with " + other);
                }
            }
            for (const Json& resource : metadata.value("exclusive_resources", Json::array())) {
                const std::string name = resource.get<std::string>();
                const auto owner = owners.find(name);
                if (owner != owners.end()) {
                    error(package.id + " and " + owner->second + " both replace " + name);
                }
                owners[name] = package.id;
            }
            if (metadata.contains("adventure") && metadata["adventure"].get<bool>()) {
                if (!adventure.empty()) {
                    error("Choose one adventure: " + adventure + " or " + package.id);
                }
                adventure = package.id;
            }
        }
    }

    const Library& library_;
    const Json& profile_;
    Resolution result_;
    std::map<std::string, Visit> states_;
    std::map<std::string, Package> resolved_;
};

} // namespace

// Holds the mutex for the whole resolution, because the Resolver reads profiles and packages
// through the *_locked members.
Resolution Library::resolve() const {
    std::lock_guard lock(mutex);
    const Json selected = profiles.value("selected", Json());
    for (const Json& profile : profiles.at("profiles")) {
        if (profile.value("id", Json()) == selected) {
            return resolve_locked(profile);
        }
    }
    Resolution none;
    none.errors.push_back("Selected profile is missing.");
    return none;
}

// The original profile holds no mods, so it resolves to an empty result with no errors.
Resolution Library::resolve_locked(const Json& profile) const {
    if (profile.value("id", Json()) == Json("original")) {
        return {};
    }
    return Resolver(*this, profile).run();
}

} // namespace quorix::mods
