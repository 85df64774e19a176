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

// The password entry the renderer falls back to. The test points it at a folder it owns, so
// what the real user's home holds (the program's folder, once it has run) cannot matter and
// nothing there is read or written.
std::string g_passwordHome;
passwd g_passwordEntry{};

} // namespace

// The process's one password-entry lookup: a strong definition in this test program, which
// links only the code under test.
extern "C" passwd* getpwuid(uid_t) {
    g_passwordEntry.pw_dir = g_passwordHome.data();
    return &g_passwordEntry;
}

namespace {

// The renderer's folder is the front end's configuration folder: $XDG_CONFIG_HOME/<id>, else
// <home>/.config/<id>, home from $HOME or, when that is unset or empty, the password entry.
TEST(UserPaths, DataFolderFollowsTheFrontEndsConfigurationFolder) {
    TempDir temp;
    const std::string home = temp.path().string();
    g_passwordHome = (temp.path() / "password-home").string();
    const fs::path passwordHome = g_passwordHome;
    fs::create_directories(passwordHome);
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
        {"HomeUnsetUsesPasswordEntry", std::nullopt, std::nullopt, false, passwordHome / ".config" / id},
        {"HomeEmptyUsesPasswordEntry", std::nullopt, "", false, passwordHome / ".config" / id},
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
        EXPECT_TRUE(fs::is_empty(passwordHome));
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
