// The program as a subprocess: command line, configuration folder, log and ROM messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "quorix_test/cartridge.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int code = -1;
    std::string output;
};

fs::path Scratch(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("quorix-program-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a build of the program (by default the test build) in `dir` with `env` (shell
// assignments) and `args`.
Outcome RunProgram(const fs::path& dir, const std::string& env, const std::string& args,
                   const char* program = QUORIX_PROGRAM_UNDER_TEST) {
    const fs::path out = dir / "output.txt";
    const std::string command = "cd '" + dir.string() + "' && env " + env + " SDL_AUDIODRIVER=dummy '" + program + "' " +
                                args + " > '" + out.string() + "' 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.output = ReadAll(out);
    return outcome;
}

struct CommandLineCase {
    const char* name;
    const char* args;
    int code;
    const char* expected;
};

} // namespace

TEST(FrontendProgram, CommandLineTable) {
    const CommandLineCase cases[] = {
        {"rom without value", "--rom", 2, "Unknown or incomplete argument: --rom\nUsage: Quorix-M [--rom <your Quorix US ROM>]"},
        {"help", "-h", 0, "Usage: Quorix-M"},
        {"help then unknown", "-h --bogus", 0, "Unknown or incomplete argument: --bogus\nUsage:"},
        {"two bare arguments", "first.z64 second.z64", 2, "Unknown or incomplete argument: second.z64"},
        {"empty argument", "''", 2, "Unknown or incomplete argument: \n"},
        {"launch without rom", "--launch", 5, "[boot] --launch requires a valid --rom: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = Scratch("cli");
        const Outcome o = RunProgram(dir, "XDG_CONFIG_HOME='" + (dir / "cfg").string() + "'", c.args);
        EXPECT_EQ(o.code, c.code) << o.output;
        EXPECT_NE(o.output.find("Quorix-M 1.0.1\n"), std::string::npos) << o.output;
        EXPECT_NE(o.output.find(c.expected), std::string::npos) << o.output;
    }
}

TEST(FrontendProgram, WithoutXdgOrHomeTheWorkingFolderHoldsTheDataAndLog) {
    const fs::path dir = Scratch("nohome");
    const Outcome o = RunProgram(dir, "-u HOME XDG_CONFIG_HOME=", "--help");
    EXPECT_EQ(o.code, 0) << o.output;
    const fs::path logs = dir / "quorix-m-data" / "logs";
    ASSERT_TRUE(fs::is_directory(logs));
    std::string all;
    for (const auto& entry : fs::directory_iterator(logs)) all += ReadAll(entry.path());
    EXPECT_NE(all.find("Quorix-M 1.0.1\n"), std::string::npos);
    EXPECT_NE(all.find("Usage: Quorix-M"), std::string::npos);
}

TEST(FrontendProgram, RomFixturesGiveTheirMessages) {
    const fs::path dir = Scratch("roms");
    quorix_test::CartridgeImage right;
    quorix_test::CartridgeImage other("SOMEOTHERGAME");
    quorix_test::CartridgeImage modified;
    modified.fill_pattern(0x2000, 64, 7);
    std::ofstream(dir / "empty.z64").close();
    {
        std::ofstream random(dir / "random.z64", std::ios::binary);
        for (int i = 0; i < 4096; ++i) random.put(static_cast<char>((i * 7919 + 13) & 0xFF));
    }
    other.write(dir / "other.z64");
    modified.write(dir / "modified.z64");
    char digest[32];
    snprintf(digest, sizeof digest, "0x%016llX", static_cast<unsigned long long>(right.digest()));
    const std::string env = "XDG_CONFIG_HOME='" + (dir / "cfg").string() + "' QUORIX_TEST_ROM_DIGEST=" + digest;
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"empty.z64", "Could not open this file. Check that it is still available and try again."},
        {"random.z64", "The selected file is not a recognised N64 ROM."},
        {"other.z64", "Choose an unmodified US ROM of Quorix: Vantage on Hull."},
        {"modified.z64", "This version is not supported. Choose an unmodified US ROM of Quorix: Vantage on Hull."},
        {"missing.z64", "Could not open this file."},
        // A folder is not read at all (reading one used to end the program with an abort).
        {"folder.z64", "This is a folder. Choose the ROM file itself (.z64, .n64 or .v64)."},
    };
    fs::create_directories(dir / "folder.z64");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome o = RunProgram(dir, env, std::string("--launch --rom ") + c.file);
        EXPECT_EQ(o.code, 5) << o.output;
        EXPECT_NE(o.output.find(std::string("[boot] --launch requires a valid --rom: ") + c.text), std::string::npos) << o.output;
        // The log keeps the rejected file with the reason, not only the screen.
        EXPECT_NE(o.output.find(std::string("[boot] ROM rejected: ") + c.file + ": " + c.text), std::string::npos) << o.output;
    }
}

TEST(FrontendProgram, StartUpFailuresNameTheirCause) {
    const fs::path dir = Scratch("causes");
    std::ofstream(dir / "plain-file") << "not a folder";
    // The configuration folder cannot be made below a file: the message names the folder.
    const Outcome config = RunProgram(dir, "XDG_CONFIG_HOME='" + (dir / "plain-file").string() + "'", "");
    EXPECT_EQ(config.code, 3) << config.output;
    EXPECT_NE(config.output.find("Could not create config directory " + (dir / "plain-file" / "quorix-m").string() + ": "),
              std::string::npos) << config.output;
    // Without a display the program says so, rather than that Vulkan is missing.
    const Outcome display = RunProgram(dir, "-u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + (dir / "cfg").string() + "'", "");
    EXPECT_EQ(display.code, 5) << display.output;
    EXPECT_NE(display.output.find("[platform] No display could be opened (DISPLAY=not set, WAYLAND_DISPLAY=not set)."),
              std::string::npos) << display.output;
    EXPECT_EQ(display.output.find("Vulkan"), std::string::npos) << display.output;
}

TEST(FrontendProgram, WrongGeneratedEntryFailsRegistration) {
    const fs::path dir = Scratch("entry");
    const Outcome o = RunProgram(dir, "XDG_CONFIG_HOME='" + (dir / "cfg").string() + "' QUORIX_TEST_ENTRYPOINT=0x80001000", "--launch");
    EXPECT_EQ(o.code, 4) << o.output;
    EXPECT_NE(o.output.find("[boot] Generated Quorix callable entrypoint is 0x80001000; expected game_init 0x80000E64."),
              std::string::npos) << o.output;
}

TEST(FrontendProgram, LaunchWithAValidRomReachesTheVulkanHandOver) {
    const fs::path dir = Scratch("handover");
    quorix_test::CartridgeImage cartridge;
    cartridge.write(dir / "game.n64", quorix_test::ByteOrder::LittleEndian);
    char digest[32];
    snprintf(digest, sizeof digest, "0x%016llX", static_cast<unsigned long long>(cartridge.digest()));
    const Outcome o = RunProgram(dir, "XDG_CONFIG_HOME='" + (dir / "cfg").string() + "' QUORIX_TEST_ROM_DIGEST=" + digest,
                                 "--launch --rom game.n64");
    EXPECT_NE(o.output.find("[platform][linux] Vulkan preflight PASS"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[boot] ROM validated; launching N64TessalineRuntime on worker thread\n"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("digest was not checked"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[zentro] renderer ready; game start deferred until first safe VI present\n"),
              std::string::npos) << o.output;
    EXPECT_TRUE(fs::exists(dir / "cfg" / "quorix-m" / "quorix.xbqa.us.z64"));
    // The game starts on the renderer's first screen update and runs until it reaches a function
    // this test build stands in for; that ends the run through the runtime's fatal path
    // (quick_exit), whose text still reaches the log file.
    EXPECT_NE(o.output.find("[boot] Zentro received its first safe VI update; starting Quorix via game_init"),
              std::string::npos) << o.output;
    EXPECT_NE(o.output.find("is not available in this build"), std::string::npos) << o.output;
    ASSERT_NE(o.output.find("Exiting with exit status"), std::string::npos) << o.output;
    std::string log;
    for (const auto& entry : fs::directory_iterator(dir / "cfg" / "quorix-m" / "logs")) log += ReadAll(entry.path());
    EXPECT_NE(log.find("Exiting with exit status"), std::string::npos) << log;
}

// Every file a run writes lies in the folder given with --config, the renderer's included: a
// launch that reaches the renderer and the game, with HOME pointing at an empty folder, no XDG
// folder, and TMPDIR and the working folder watched, leaves nothing anywhere else. The graphics
// driver's own shader cache is the driver's, not the program's, and is switched off for the run.
TEST(FrontendProgram, ARunWritesOnlyInsideItsConfigurationFolder) {
    const fs::path dir = Scratch("config-only");
    const fs::path home = dir / "home", work = dir / "work", tmp = dir / "tmp", chosen = dir / "chosen";
    for (const fs::path& folder : {home, work, tmp}) fs::create_directories(folder);
    quorix_test::CartridgeImage cartridge;
    cartridge.write(work / "game.n64", quorix_test::ByteOrder::LittleEndian);
    char digest[32];
    snprintf(digest, sizeof digest, "0x%016llX", static_cast<unsigned long long>(cartridge.digest()));
    auto everything = [&]() {
        std::vector<fs::path> paths;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const std::vector<fs::path> before = everything();
    const Outcome o = RunProgram(work,
                                 "-u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME HOME='" + home.string() +
                                     "' TMPDIR='" + tmp.string() + "' MESA_SHADER_CACHE_DISABLE=true QUORIX_TEST_ROM_DIGEST=" +
                                     digest,
                                 "--config '" + chosen.string() + "' --launch --rom game.n64");
    // The renderer was set up and the game started, so its files had their chance to appear.
    ASSERT_NE(o.output.find("[zentro] renderer ready; game start deferred until first safe VI present\n"),
              std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[boot] Zentro received its first safe VI update; starting Quorix via game_init"),
              std::string::npos) << o.output;
    size_t inside = 0;
    for (const fs::path& path : everything()) {
        if (std::binary_search(before.begin(), before.end(), path) || path == work / "output.txt") continue;
        const auto relative = path.lexically_relative(chosen);
        const bool underChosen = !relative.empty() && *relative.begin() != "..";
        EXPECT_TRUE(path == chosen || underChosen) << "written outside the configuration folder: " << path;
        inside += underChosen ? 1 : 0;
    }
    EXPECT_GT(inside, 0U);
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_TRUE(fs::is_empty(tmp));
}

// The program users run, not the test build: no test digest and the real game code. Without a
// digest in this build the ROM is accepted by its header name with a warning; the mod library
// and the included camera mod are set up, the launch is staged, and the run goes past the window
// hand-over until it reaches what this build does not have yet.
TEST(FrontendProgram, TheRealProgramStagesItsModsAndPassesTheHandOver) {
    const fs::path dir = Scratch("real");
    quorix_test::CartridgeImage cartridge;
    cartridge.write(dir / "game.z64");
    const Outcome o = RunProgram(dir, "XDG_CONFIG_HOME='" + (dir / "cfg").string() + "'", "--launch --rom game.z64", QUORIX_PROGRAM);
    EXPECT_NE(o.output.find("digest was not checked"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[platform][linux] Vulkan preflight PASS"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[mods] profile: "), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[boot] ROM validated; launching N64TessalineRuntime on worker thread\n"), std::string::npos) << o.output;
    // The renderer is set up on the launcher's window and starts the game on its first screen
    // update; the synthetic cartridge's data then names a start-up function this build lacks.
    EXPECT_NE(o.output.find("[zentro] renderer ready; game start deferred until first safe VI present\n"),
              std::string::npos) << o.output;
    EXPECT_NE(o.output.find("[boot] Zentro received its first safe VI update; starting Quorix via game_init"),
              std::string::npos) << o.output;
    EXPECT_NE(o.output.find("The game's data calls 1 function this build does not have:"), std::string::npos) << o.output;
    const fs::path data = dir / "cfg" / "quorix-m";
    EXPECT_TRUE(fs::exists(data / "quorix.xbqa.us.z64"));
    EXPECT_TRUE(fs::is_directory(data / "mod-runs")) << o.output;
    EXPECT_NE(o.code, 4) << o.output;
    EXPECT_NE(o.code, 6) << o.output;
}
