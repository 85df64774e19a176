// The renderer's per-user data folder and the files it keeps there.
#pragma once

#include <filesystem>

namespace Zentro {

struct UserPaths {
    static const std::filesystem::path GamesDirectory;    // "games"
    static const std::filesystem::path ConfigurationFile; // "zentro.json"
    static const std::filesystem::path ImGuiFile;         // "zentro-imgui.ini"
    static const std::filesystem::path LogFile;           // "zentro.log"

    std::filesystem::path dataPath;
    std::filesystem::path gamesPath;
    std::filesystem::path configurationPath;
    std::filesystem::path imguiPath;
    std::filesystem::path logPath;

    // The data folder for an application id. It is the front end's configuration folder, so a
    // player finds everything in one place: $XDG_CONFIG_HOME/<id> when that variable is set
    // and not empty, else <home>/.config/<id>, the home folder taken from $HOME when it is set
    // and not empty, else from the password entry of the current user. Empty when no home
    // folder is known. Nothing is created. A front end started with its own configuration
    // folder passes that folder to setupPaths instead.
    static std::filesystem::path detectDataPath(const std::filesystem::path& appId);

    // Stores the data folder and derives the four file paths from it; an empty folder leaves
    // the derived paths as they were.
    void setupPaths(const std::filesystem::path& dataPath);
    bool isEmpty() const;
};

} // namespace Zentro
