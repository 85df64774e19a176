#include "zentro/config/user_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Zentro::UserPaths;
using zentro_test::ScopedEnv;
using zentro_test::TempDir;

fs::path passwordHome() {
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

// The renderer's folder is the front end's configuration folder: $XDG_CONFIG_HOME/<id>, else
// <home>/.config/<id>, home from $HOME or, when that is unset or empty, the password entry.
TEST(UserPaths, DataFolderFollowsTheFrontEndsConfigurationFolder) {
    TempDir temp;
    const std::string home = temp.path().string();
    const fs::path id = "quorix-m";
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        bool configIsAPlainFile;
        fs::path expected;
    };
    const Case cases[] = {
        {"XdgWins", home + "/xdg", home, false, fs::path(home) / "xdg" / id},
        {"EmptyXdgIsIgnored", "", home, false, fs::path(home) / ".config" / id},
        {"HomeWithoutConfigFolder", std::nullopt, home, false, fs::path(home) / ".config" / id},
        {"ConfigIsAPlainFile", std::nullopt, home, true, fs::path(home) / ".config" / id},
        {"HomeUnsetUsesPasswordEntry", std::nullopt, std::nullopt, false, passwordHome() / ".config" / id},
        {"HomeEmptyUsesPasswordEntry", std::nullopt, "", false, passwordHome() / ".config" / id},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp.path() / ".config");
        if (c.configIsAPlainFile) zentro_test::writeFile(temp.path() / ".config", "not a folder");
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv homeVariable("HOME", c.home);
        EXPECT_EQ(UserPaths::detectDataPath(id), c.expected);
        // Nothing is created.
        EXPECT_FALSE(fs::exists(c.expected));
    }
}

TEST(UserPaths, SetupDerivesTheFourFilesOrKeepsThemForAnEmptyFolder) {
    UserPaths empty;
    empty.setupPaths({});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.gamesPath.empty());
    EXPECT_TRUE(empty.configurationPath.empty());
    EXPECT_TRUE(empty.imguiPath.empty());
    EXPECT_TRUE(empty.logPath.empty());

    UserPaths paths;
    paths.setupPaths("/data");
    EXPECT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.dataPath, fs::path("/data"));
    EXPECT_EQ(paths.gamesPath, fs::path("/data/games"));
    EXPECT_EQ(paths.configurationPath, fs::path("/data/zentro.json"));
    EXPECT_EQ(paths.imguiPath, fs::path("/data/zentro-imgui.ini"));
    EXPECT_EQ(paths.logPath, fs::path("/data/zentro.log"));
}

} // namespace
