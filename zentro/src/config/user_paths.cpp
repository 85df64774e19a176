/*
 * Works out the per-user data folder and joins fixed names onto it to give the games folder,
 * configuration file, ImGui settings file and log file; setupPaths stores the folder and sets the
 * joined paths only when it is non-empty.
 */
#include "zentro/config/user_paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace Zentro {

const std::filesystem::path UserPaths::GamesDirectory = "games";
const std::filesystem::path UserPaths::ConfigurationFile = "zentro.json";
const std::filesystem::path UserPaths::ImGuiFile = "zentro-imgui.ini";
const std::filesystem::path UserPaths::LogFile = "zentro.log";

std::filesystem::path UserPaths::detectDataPath(const std::filesystem::path& appId) {
    // The same choice the front end makes for its configuration folder.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0') {
        return std::filesystem::path(xdg) / appId;
    }
    // Without XDG_CONFIG_HOME, HOME is used, then the password database entry for the current
    // user, and with neither an empty path is returned.
    std::filesystem::path home;
    const char* homeVariable = std::getenv("HOME");
    if (homeVariable != nullptr && *homeVariable != '\0') {
        home = homeVariable;
    } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        home = entry->pw_dir;
    }
    if (home.empty()) {
        return {};
    }
    return home / ".config" / appId;
}

void UserPaths::setupPaths(const std::filesystem::path& dataPath_) {
    dataPath = dataPath_;
    // An empty data path leaves the derived paths as they were, and isEmpty then reports true.
    if (dataPath.empty()) {
        return;
    }
    gamesPath = dataPath / GamesDirectory;
    configurationPath = dataPath / ConfigurationFile;
    imguiPath = dataPath / ImGuiFile;
    logPath = dataPath / LogFile;
}

bool UserPaths::isEmpty() const { return dataPath.empty(); }

} // namespace Zentro
