// The program users run, on the whole game's synthetic cartridge: power-on through the launcher's
// start path on the virtual X server and the software Vulkan driver, with a fresh configuration
// folder; what the run reaches is read from its log, where the program's own power-on trace
// (QUORIX_BOOT_TRACE) names the game threads as they come up.
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "atomicfile/atomic_file.h"
#include "quorix_game/camera.h"
#include "quorix_game/collectibles.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/messages.h"
#include "quorix_game/object.h"
#include "quorix_game/player.h"
#include "quorix_game/props.h"
#include "quorix_game/save.h"
#include "quorix_game/vehicles.h"
#include "quorix_game/world.h"
#include "quorix_test/program_console_ram.h"
#include "quorix_test/scratch_folders.h"
#include "quorix_test/sound_measures.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_graphics.h"
#include "quorix_test/whole_game_hud.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_menu.h"
#include "quorix_test/whole_game_menu_drive.h"
#include "quorix_test/whole_game_routines.h"
#include "quorix_test/whole_game_song.h"
#include "quorix_test/whole_game_text.h"
#include "quorix_test/whole_game_title_scene.h"
#include "quorix_test/x11_window.h"
#include "program_run.h"
#include "x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDialogTitle = "Quorix-M - Error";
constexpr const char* kGameTitle = "Quorix-M - Quorix: Vantage on Hull Zurezuvare";
// The start-up entry that does nothing: the sound layer's placeholder.
constexpr uint32_t kFiller = quorix::game::function_address::func_8008FC14;

using quorix_test::ProgramRun;

fs::path Scratch(const std::string& name) { return quorix_test::ScratchFolder("quorix-whole-game-", name); }

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The boot-trace lines of an output, in order, without their times.
std::vector<std::string> TraceEvents(const std::string& output) {
    std::vector<std::string> events;
    const std::regex line(R"(\[boot-trace\] \+[0-9]+ms ([^\n(]*[^\n( ]))");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
        events.push_back((*it)[1].str());
    }
    return events;
}

fs::path WriteSyntheticGame(const fs::path& dir) {
    quorix_test::WholeGameImage image;
    image.synthetic_game(kFiller);
    const fs::path rom = dir / "game.z64";
    image.cartridge().write(rom);
    return rom;
}

// Power-on: the launcher's start path accepts the cartridge, the start-up check passes on its
// data, the renderer is made on the window before the game starts, and the game threads come up
// in the boot chain's order (idle 1, pacer 6, scheduler 4, game 7). (What the game thread reads
// after its start-up list is not in the data set yet; the run is ended there.)
TEST(WholeGameProgram, PowerOnBringsTheBootThreadsUpInOrder) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("power-on");
    const fs::path rom = WriteSyntheticGame(dir);
    ProgramRun run(x, dir, rom);
    ASSERT_TRUE(run.WaitFor("game thread 7 up")) << run.output();
    // What the run wrote until the game thread came up (after it, the game thread meets the
    // missing data of its first game mode and the run ends with a message about it).
    const std::string all = run.output();
    const std::string output = all.substr(0, all.find("game thread 7 up") + std::string("game thread 7 up").size());
    EXPECT_EQ(output.find("the game was not started"), std::string::npos) << all;
    EXPECT_EQ(output.find("[runtime-error]"), std::string::npos) << all;
    // The start placed the controller set-up where the start-up list names it (once), before the
    // game's threads came up.
    const std::string bound = "[boot] bound setup_si_mesg_queue at 0x80012A40 (start-up function 3 at 0x8009F078)\n";
    EXPECT_NE(output.find(bound), std::string::npos) << all;
    EXPECT_EQ(output.find(bound), output.rfind(bound)) << all;
    const std::vector<std::string> events = TraceEvents(output);
    // After the program's own steps (registration, mod library, SDL, the window and the ROM's
    // check beside them), the launcher's check, the renderer on the window and the game's start.
    const std::vector<std::string> start = {"ROM validated",    "renderer ready",   "game started",    "game thread 1 up",
                                            "game thread 6 up", "game thread 4 up", "game thread 7 up"};
    const auto validated = std::find(events.begin(), events.end(), start.front());
    ASSERT_GE(events.end() - validated, static_cast<std::ptrdiff_t>(start.size())) << output;
    EXPECT_EQ(std::vector<std::string>(validated, validated + static_cast<std::ptrdiff_t>(start.size())), start) << output;
}

// The milliseconds of the first boot-trace line holding `event`, or -1.
long long TraceTime(const std::string& output, const std::string& event) {
    const std::regex line(R"(\[boot-trace\] \+([0-9]+)ms )" + event);
    std::smatch match;
    return std::regex_search(output, match, line) ? std::stoll(match[1].str()) : -1;
}

// Pixels of the picture within `tolerance` of the colour in every channel.
size_t PixelsOfColour(const quorix_test::Shot& shot, const std::array<uint8_t, 3>& colour, int tolerance) {
    size_t count = 0;
    for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        bool near = true;
        for (int c = 0; c < 3; c++) near = near && std::abs(int(shot.rgb[i + c]) - int(colour[c])) <= tolerance;
        count += near ? 1 : 0;
    }
    return count;
}

// The synthetic game whose first frame clears the screen to orange, with its microcode.
quorix_test::WholeGameImage OrangeFirstFrame() {
    quorix_test::WholeGameImage image;
    image.synthetic_game(kFiller);
    quorix_test::write_synthetic_microcode(image);
    quorix_test::first_frame_clears_to(image, 0xF8, 0x80, 0x10);
    return image;
}

// The synthetic game started with its microcode registered by the test setting.
struct OrangeRun {
    explicit OrangeRun(quorix_test::XSession& x)
        : dir(Scratch("first-frame")), image(OrangeFirstFrame()), rom(Written(image, dir / "game.z64")),
          run(x, dir, rom, {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)}) {}
    static fs::path Written(const quorix_test::WholeGameImage& image, const fs::path& path) {
        image.cartridge().write(path);
        return path;
    }
    fs::path dir;
    quorix_test::WholeGameImage image;
    fs::path rom;
    ProgramRun run;
};

// Power-on to the first frame: the renderer knows the synthetic cartridge's microcode from the
// test setting that names it, the first graphics task reaches it and is presented, and the audio
// thread queues its first buffer, with no error on the way.
TEST(WholeGameProgram, TheFirstGraphicsTaskIsPresentedAndTheFirstAudioBufferQueued) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    OrangeRun game(x);
    ProgramRun& run = game.run;
    ASSERT_TRUE(run.WaitFor("first game frame presented"))
        << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    ASSERT_TRUE(run.WaitFor("first audio buffer queued")) << run.output();
    const std::string output = run.output();
    EXPECT_NE(output.find("registered as F3DEX2_FIFO_2_08"), std::string::npos) << output;
    EXPECT_NE(output.find("first graphics task reached the renderer"), std::string::npos) << output;
    EXPECT_EQ(output.find("Unable to find a matching GBI"), std::string::npos) << output;
    EXPECT_EQ(output.find("[runtime-error]"), std::string::npos) << output;
    EXPECT_EQ(output.find("exited unexpectedly"), std::string::npos) << output;
    // The times are the run's record, not a measure this test holds the program to.
    std::printf("first graphics task at %lld ms, first audio buffer at %lld ms\n",
                TraceTime(output, "first graphics task"), TraceTime(output, "first audio buffer"));
}

// A microcode the renderer does not carry (the synthetic cartridge's, without the test setting
// that registers it): the renderer says so in the log, draws none of the game's display lists,
// and the game's window stays black, while the game itself runs on (its sound thread goes on
// queuing sound). With the setting the same cartridge's title frames fill the picture
// (TheTitleFramesFillThePictureWithTheNoWorldColour).
TEST(WholeGameProgram, AMicrocodeTheRendererDoesNotCarryLeavesTheWindowBlackWhileTheGameRuns) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("unknown-microcode");
    const quorix_test::WholeGameImage image = OrangeFirstFrame();
    ProgramRun run(x, dir, OrangeRun::Written(image, dir / "game.z64"));
    ASSERT_TRUE(run.WaitFor("first game frame presented")) << run.output();
    ASSERT_TRUE(run.WaitFor("first audio buffer queued")) << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    const auto audio_blocks = [&run] {
        const std::string output = run.output();
        size_t count = 0;
        for (size_t at = output.find("[audio] block="); at != std::string::npos; at = output.find("[audio] block=", at + 1)) count++;
        return count;
    };
    // The game goes on: more of its sound is queued after the first frames.
    const size_t before = audio_blocks();
    bool more = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !more && !run.Ended() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        more = audio_blocks() > before;
    }
    EXPECT_TRUE(more) << "the game's sound stopped\n" << run.output();
    EXPECT_FALSE(run.Ended()) << run.output();
    const quorix_test::Shot shot = x.Grab(window);
    ASSERT_GT(shot.width, 0);
    EXPECT_EQ(PixelsOfColour(shot, {0, 0, 0}, 0), shot.rgb.size() / 3) << "the window shows something of the game";
    const std::string output = run.output();
    EXPECT_NE(output.find("Unable to find a matching GBI in the current database. This game is not supported in HLE.\n"),
              std::string::npos) << output;
    EXPECT_EQ(output.find("[runtime-error]"), std::string::npos) << output;
}

// The title frames in the window. With no world loaded every game frame fills the scene area
// (18, 14)-(301, 225) with the game's no-world colour, and the graphics initialisation before them
// fills the same area black; the window shows exactly that area (the picture's 18 columns and 14
// rows of border are not presented), so the first frame's clear colour lies only under the
// border. The whole picture (the window's 4:3 middle) shows the no-world colour as the 16-bit
// framebuffer keeps it, and none of the clear colour. The grab is kept as
// whole-game-title-frame.png.
TEST(WholeGameProgram, TheTitleFramesFillThePictureWithTheNoWorldColour) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    OrangeRun game(x);
    ProgramRun& run = game.run;
    ASSERT_TRUE(run.WaitFor("first graphics task reached the renderer"))
        << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();

    namespace fd = quorix::game::frame_data;
    const std::array<uint8_t, 3> no_world = quorix_test::shown_colour(fd::kNoWorldRed, fd::kNoWorldGreen, fd::kNoWorldBlue);
    const std::array<uint8_t, 3> orange = quorix_test::shown_colour(0xF8, 0x80, 0x10);
    quorix_test::Shot shot;
    size_t no_world_pixels = 0;
    // The 4:3 picture, centred at the window's full height.
    const auto picture_pixels = [&] { return static_cast<size_t>(shot.height) * (shot.height * 4 / 3); };
    // A busy machine may take long to the first title frame.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         std::chrono::steady_clock::now() < until && !run.Ended();) {
        shot = x.Grab(window);
        no_world_pixels = PixelsOfColour(shot, no_world, 0);
        if (shot.width > 0 && no_world_pixels >= picture_pixels() * 99 / 100) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (shot.width > 0) {
        const fs::path artifact = fs::path(QUORIX_TEST_ARTIFACT_DIR) / "whole-game-title-frame.png";
        stbi_write_png(artifact.c_str(), shot.width, shot.height, 3, shot.rgb.data(), shot.width * 3);
    }
    ASSERT_GT(shot.width, 0) << run.output();
    EXPECT_GE(no_world_pixels, picture_pixels() * 99 / 100)
        << "the no-world colour does not fill the picture; " << no_world_pixels << " of " << shot.width << "x" << shot.height
        << "\n" << run.output();
    // Only the picture and the black bars beside it.
    EXPECT_EQ(no_world_pixels + PixelsOfColour(shot, {0, 0, 0}, 0), static_cast<size_t>(shot.width) * shot.height);
    EXPECT_EQ(PixelsOfColour(shot, orange, 6), 0u);
}

// Screenshots at named moments of a run: a moment comes after a line of the program's log (its
// power-on trace) and, when it follows another moment, once the picture differs from that
// moment's; its picture is the window's once it holds still (two grabs a quarter second apart
// alike, so a frame in the middle of its present is not taken). A moment in a scene that keeps
// moving a little (a player balancing, a camera easing after it) names the share of pixels two
// grabs may differ by and still count as holding still. Each shot is kept as
// whole-game-<name>.png beside the test; when none holds still within the two minutes, the last
// grab is kept as whole-game-<name>-unsettled.png for the reader of the failure.
struct Moment {
    const char* name;
    const char* line;                           // the log line after which the moment has come
    const quorix_test::Shot* after = nullptr;   // the picture it follows, if any
    double still = 0.0;                         // the share of pixels two grabs may differ by
};

// The share of the pixels where two pictures of one size differ (1 when their sizes differ).
double ShareDiffering(const quorix_test::Shot& a, const quorix_test::Shot& b) {
    if (a.width <= 0 || a.width != b.width || a.height != b.height) return 1.0;
    size_t differ = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        differ += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2] ? 1 : 0;
    }
    return static_cast<double>(differ) / (static_cast<double>(a.width) * a.height);
}

// Two pictures alike in size and every pixel.
bool Alike(const quorix_test::Shot& a, const quorix_test::Shot& b) {
    return a.width > 0 && a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

void KeepShot(const quorix_test::Shot& shot, const std::string& name) {
    const fs::path artifact = fs::path(QUORIX_TEST_ARTIFACT_DIR) / ("whole-game-" + name + ".png");
    stbi_write_png(artifact.c_str(), shot.width, shot.height, 3, shot.rgb.data(), shot.width * 3);
}

quorix_test::Shot ShotAt(quorix_test::XSession& x, ProgramRun& run, Window window, const Moment& moment) {
    quorix_test::Shot shot;
    if (!run.WaitFor(moment.line)) return shot;
    quorix_test::Shot before = x.Grab(window);
    const auto still = [&](const quorix_test::Shot& a, const quorix_test::Shot& b) {
        return moment.still > 0.0 ? a.width > 0 && ShareDiffering(a, b) <= moment.still : Alike(a, b);
    };
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         std::chrono::steady_clock::now() < until && !run.Ended();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        shot = x.Grab(window);
        if (still(shot, before) && (moment.after == nullptr || !Alike(shot, *moment.after))) break;
        before = shot;
        shot = {};
    }
    if (shot.width > 0) {
        KeepShot(shot, moment.name);
    } else if (before.width > 0) {
        KeepShot(before, std::string(moment.name) + "-unsettled");
    }
    return shot;
}

// The pixels of the 4:3 picture (centred at the window's full height) where two shots differ,
// and those outside it where they differ.
struct Differences {
    size_t inside = 0, outside = 0, picture = 0;
};
Differences Compare(const quorix_test::Shot& a, const quorix_test::Shot& b) {
    Differences d;
    const int width = a.height * 4 / 3, left = (a.width - width) / 2;
    for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
            const size_t i = (size_t(y) * a.width + x) * 3;
            const bool differs = a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
            const bool inside = x >= left && x < left + width;
            d.picture += inside ? 1 : 0;
            (inside ? d.inside : d.outside) += differs ? 1 : 0;
        }
    }
    return d;
}

// Two named moments: the first game frame, which the graphics initialisation draws (the screen
// cleared, then black over the scene area), and the title screen after it, whose frames fill the
// scene area with the no-world colour. The scene area is the whole picture the window shows, so
// the two differ at every pixel of the picture and nowhere beside it. (The first frame holds
// still while the renderer builds the pipelines the title's frames wait for, seconds on the
// software driver.)
TEST(WholeGameProgram, TheTitleScreenDiffersFromTheFirstFrameWhereTheTitleDraws) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    OrangeRun game(x);
    ProgramRun& run = game.run;
    ASSERT_TRUE(run.WaitFor("game thread 7 up")) << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    const quorix_test::Shot first = ShotAt(x, run, window, {"first-frame", "first game frame presented"});
    ASSERT_GT(first.width, 0) << run.output();
    const quorix_test::Shot title = ShotAt(x, run, window, {"title", "first game frame presented", &first});
    ASSERT_GT(title.width, 0) << "the picture did not change after the first frame\n" << run.output();
    ASSERT_TRUE(first.width == title.width && first.height == title.height);

    namespace fd = quorix::game::frame_data;
    const std::array<uint8_t, 3> no_world = quorix_test::shown_colour(fd::kNoWorldRed, fd::kNoWorldGreen, fd::kNoWorldBlue);
    const Differences d = Compare(first, title);
    EXPECT_EQ(PixelsOfColour(first, {0, 0, 0}, 0), static_cast<size_t>(first.width) * first.height);
    EXPECT_EQ(PixelsOfColour(title, no_world, 0), d.picture);
    EXPECT_EQ(d.inside, d.picture);
    EXPECT_EQ(d.outside, 0u);
}

// The rate of the disk audio file: the rate the front end's last audio device was granted (the
// front end opens one before the game sets its own rate, and the disk driver starts the file
// afresh with each device).
int GrantedAudioRate(const std::string& output) {
    const std::regex line(R"(\[audio\] device opened requested=[0-9]+ actual=([0-9]+) Hz)");
    int rate = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
        rate = std::stoi((*it)[1].str());
    }
    return rate;
}

// The samples from `from` on, with every run of at least `run` samples that are 0 on both
// channels taken out: the stretches SDL's driver filled with silence while the front end's queue
// was empty (the song itself never rests at exactly 0 that long), so what is left is the stream
// the game queued, in its order. `removed` counts the samples taken out.
quorix_test::StereoSamples WithoutHostSilence(const quorix_test::StereoSamples& s, size_t from, size_t run, size_t& removed) {
    quorix_test::StereoSamples out;
    removed = 0;
    size_t zeros = 0;
    const auto settle = [&] {
        if (zeros >= run) {
            removed += zeros;
        } else {
            out.left.insert(out.left.end(), zeros, 0);
            out.right.insert(out.right.end(), zeros, 0);
        }
        zeros = 0;
    };
    for (size_t i = from; i < s.left.size(); i++) {
        if (s.left[i] == 0 && s.right[i] == 0) {
            zeros++;
            continue;
        }
        settle();
        out.left.push_back(s.left[i]);
        out.right.push_back(s.right[i]);
    }
    settle();
    return out;
}

// What the disk audio file held once the song was awaited: everything (`sound`), and from the
// first sample that is not 0 on both channels (`start`) the song without host silence (`song`;
// `removed` samples of host silence taken out).
struct HeardSong {
    quorix_test::StereoSamples sound, song;
    size_t start = 0, removed = 0;
    bool started = false;
};

// Reads the disk audio file until it holds `samples` of song after its first sample, host
// silence aside, the program ends or `limit` passes (a busy machine may take long to the title's
// scene, and to the song's seconds).
HeardSong ListenForSong(ProgramRun& run, const fs::path& file, size_t samples, std::chrono::seconds limit) {
    constexpr size_t kSilentRun = 64;
    HeardSong heard;
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until && !run.Ended();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        heard.sound = quorix_test::read_disk_audio(file);
        const auto& s = heard.sound;
        for (heard.start = 0; heard.start < s.left.size() && s.left[heard.start] == 0 && s.right[heard.start] == 0; heard.start++) {}
        heard.started = heard.start < s.left.size();
        if (!heard.started) continue;
        heard.song = WithoutHostSilence(s, heard.start, kSilentRun, heard.removed);
        if (heard.song.left.size() >= samples) break;
    }
    return heard;
}

// The song's windows of 1,024 samples from a tenth of a second after its first sample up to
// `samples`: how many, how many loud on both channels, how many at one of the phrase's notes,
// the mean left RMS and the notes heard one after the other.
struct SongWindows {
    int windows = 0, loud = 0, matched = 0;
    double level = 0.0;
    std::vector<int> heard;
};

SongWindows MeasureSong(const quorix_test::StereoSamples& song, size_t samples, int rate, double floor) {
    const std::vector<double> notes = quorix_test::synthetic_song_frequencies();
    // The notes are given at the game's output rate; the device was granted its own.
    const double scale = quorix_test::kSyntheticOutputRate / rate;
    constexpr size_t kWindow = 1024;
    SongWindows w;
    double level = 0.0;
    for (size_t at = static_cast<size_t>(rate) / 10; at + kWindow <= samples; at += kWindow) {
        w.windows++;
        const double l = quorix_test::sound_rms(song.left, at, at + kWindow), r = quorix_test::sound_rms(song.right, at, at + kWindow);
        level += l;
        w.loud += l > floor && r > floor ? 1 : 0;
        const double hz = quorix_test::sound_dominant(song.left, at, at + kWindow, rate) * scale;
        for (int n = 0; n < static_cast<int>(notes.size()); n++) {
            if (std::abs(hz - notes[n]) <= 0.015 * notes[n]) {
                w.matched++;
                if (w.heard.empty() || w.heard.back() != n) w.heard.push_back(n);
            }
        }
    }
    w.level = w.windows > 0 ? level / w.windows : 0.0;
    return w;
}

// The song's verdict: enough windows, nine in ten loud and at a note, the phrase's notes in order.
void ExpectTheSongsPhrase(const SongWindows& w, int least_windows) {
    const size_t notes = quorix_test::synthetic_song_frequencies().size();
    ASSERT_GE(w.windows, least_windows);
    EXPECT_GE(w.loud, w.windows * 9 / 10) << "windows above the level floor, of " << w.windows;
    EXPECT_GE(w.matched, w.windows * 9 / 10) << "windows at one of the song's notes, of " << w.windows;
    ASSERT_GE(w.heard.size(), notes) << "the phrase's notes one after the other";
    for (size_t i = 0; i < w.heard.size(); i++) EXPECT_EQ(w.heard[i], static_cast<int>(i % notes)) << "note " << i;
}

// The song through the real program's audio: on the game's own path from power-on (the title
// asks for its scene, the scene's timeline requests the song, the world step's sound tick starts
// it; no menu and no input), the file SDL's disk audio driver writes is silent until the song
// starts and then carries the song's notes, in the phrase's order, for the three seconds the run
// listens (the title stays on its scene for kTitleSceneSeconds).
//
// The criteria are the in-process case's, adapted to the front end's output. Level: the game's
// own output on this path is near an RMS of 9,700 (measured in process: the level change sets
// the music's master volume to its full scale); the front end scales it by 0.7 x the master
// volume (0.65 in a fresh configuration), so near 4,400 here; the floor of 1,500 keeps the
// in-process cases' 9 dB of room. Pitch: each window's
// strongest frequency within 1.5% of a note of the phrase, at the rate the device was granted.
// Host gaps: the disk driver takes samples at its own pace and writes silence whenever the front
// end's queue runs dry (often on a busy machine, where the game makes its sound slower than it
// plays); those stretches are taken out before the song is measured. (When SDL's queue grows too
// long instead, the front end drops it: a few blocks, well under the two thirds of a second of one
// of the phrase's notes, so no note goes missing from the order.)
TEST(WholeGameProgram, TheTitleScenesSongReachesTheDiskAudioAtItsPitches) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("title-song");
    quorix_test::WholeGameImage image = OrangeFirstFrame();
    quorix_test::write_synthetic_level(image);
    quorix_test::write_title_scene(image);
    const fs::path rom = OrangeRun::Written(image, dir / "game.z64");
    ProgramRun run(x, dir, rom,
                   {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image), ProgramRun::ListeningTo(dir / "audio.raw")});
    ASSERT_TRUE(run.WaitFor("first audio buffer queued")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const int rate = GrantedAudioRate(run.output());
    ASSERT_GT(rate, 0) << run.output();
    EXPECT_EQ(rate, static_cast<int>(quorix_test::kSyntheticOutputRate)) << "the game's own output rate reaches SDL";

    // Listen until the file holds three seconds of the song after its first sample, host silence
    // aside.
    const size_t listen = 3 * static_cast<size_t>(rate);
    const HeardSong heard = ListenForSong(run, dir / "audio.raw", listen, std::chrono::seconds(180));
    const std::string output = run.output();
    ASSERT_FALSE(run.Ended()) << "the program ended while its song was awaited\n" << output;
    kill(run.pid(), SIGKILL);
    run.Wait(std::chrono::seconds(60));
    EXPECT_EQ(output.find("[runtime-error]"), std::string::npos) << output;
    ASSERT_TRUE(heard.started) << "the disk audio stayed silent (" << heard.sound.left.size() << " samples)\n" << output;
    ASSERT_GE(heard.song.left.size(), listen) << "the song stopped growing in the disk audio\n" << output;

    // From a tenth of a second after the song's first sample, in windows of 1,024 samples: loud
    // on both channels, at one of the phrase's notes, the notes heard in the phrase's order.
    const SongWindows w = MeasureSong(heard.song, listen, rate, 1500.0);
    std::printf("disk audio at %d Hz: the song from %.2f s of the file, %.2f s of host silence taken out of the %.2f s "
                "measured; %d windows, %d loud (left RMS about %.0f), %d at a note\n",
                rate, static_cast<double>(heard.start) / rate, static_cast<double>(heard.removed) / rate,
                static_cast<double>(heard.song.left.size() + heard.removed) / rate, w.windows, w.loud, w.level, w.matched);
    ExpectTheSongsPhrase(w, 20);
}

// A bad microcode setting ends the start with a message naming it, before any window opens.
TEST(WholeGameProgram, ABadMicrocodeSettingEndsTheStartNamingIt) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("bad-microcode");
    const fs::path rom = WriteSyntheticGame(dir);
    ProgramRun run(x, dir, rom, {"QUORIX_TEST_MICROCODE=F3DEX2_FIFO_2_08,text=0x1000:0x12"});
    const int code = run.Wait(std::chrono::seconds(120));
    const std::string output = run.output();
    EXPECT_EQ(code, 2) << output;
    EXPECT_NE(output.find("[boot] QUORIX_TEST_MICROCODE is not a microcode this program can register: expected"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("[boot-trace] "), std::string::npos) << "the game started: " << output;
}

// Controller 1 through the front end's real input path, in the program users run: with the game
// running (its first frame presented), START held on the keyboard of the game's window (the
// front end's default binding, Return) is read by the game's own controller read, which the
// power-on trace names with the button word it got. (SDL's virtual controllers live inside one
// process; from outside the program its input arrives through the X server.)
TEST(WholeGameProgram, StartHeldOnTheGameWindowReachesTheGamesControllerRead) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    OrangeRun game(x);
    ProgramRun& run = game.run;
    ASSERT_TRUE(run.WaitFor("first game frame presented"))
        << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    EXPECT_EQ(run.output().find("first button press read by the game"), std::string::npos) << "read before any press";
    // A press made before the window takes the keyboard is lost: press again until it is read.
    const std::string read = "first button press read by the game (0x1000)";
    bool seen = false;
    for (int attempt = 0; attempt < 30 && !seen && !run.Ended(); attempt++) {
        x.Hold(window, XK_Return, std::chrono::milliseconds(300));
        seen = run.WaitFor(read, std::chrono::seconds(2));
    }
    const std::string output = run.output();
    EXPECT_TRUE(seen) << output;
    EXPECT_EQ(output.find("[runtime-error]"), std::string::npos) << output;
    EXPECT_EQ(output.find("exited unexpectedly"), std::string::npos) << output;
}

// A player's save (the EEPROM's bytes in the configuration folder's saves) through runs of the
// program: a first start without one writes none; with one, the game's start-up reads it and
// writes nothing back (shown in the whole boot in process), so a run ended by SIGKILL once the
// game runs, and a second start ended the same way, leave it byte for byte as it was, with no
// side file left beside it.
TEST(WholeGameProgram, APlayersSaveIsKeptWholeThroughRunsEndedBySigkill) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("save");
    const quorix_test::WholeGameImage image = OrangeFirstFrame();
    const fs::path rom = OrangeRun::Written(image, dir / "game.z64");
    const std::vector<std::string> microcode = {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)};
    const fs::path save = dir / "cfg" / "quorix-m" / "saves" / "quorix.xbqa.us.bin";
    {
        // A first start, with no save: the program makes the saves folder where the test puts the
        // player's save below, and the game writes no save.
        ProgramRun run(x, dir, rom, microcode);
        ASSERT_TRUE(run.WaitFor("first audio buffer queued")) << run.output();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        kill(run.pid(), SIGKILL);
        run.Wait(std::chrono::seconds(60));
        EXPECT_TRUE(fs::is_directory(save.parent_path())) << run.output();
        EXPECT_FALSE(fs::exists(save));
    }
    std::string eeprom(512, '\0');
    const char header[8] = {1, 0, 1, 0, 0x4B, 0x57, 0x4C, 0x54}; // slots 0 and 2 in use, the signature
    std::copy(std::begin(header), std::end(header), eeprom.begin());
    for (size_t i = 8; i < eeprom.size(); i++) eeprom[i] = static_cast<char>(i * 7);
    std::ofstream(save, std::ios::binary) << eeprom;
    for (int start = 0; start < 2; start++) {
        SCOPED_TRACE(start);
        ProgramRun run(x, dir, rom, microcode);
        ASSERT_TRUE(run.WaitFor("first audio buffer queued")) << run.output();
        // Frames of the title page, with the start-up's EEPROM read long done.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_FALSE(run.Ended()) << run.output();
        kill(run.pid(), SIGKILL);
        EXPECT_EQ(run.Wait(std::chrono::seconds(60)), -SIGKILL) << run.output();
        EXPECT_EQ(ReadAll(save), eeprom);
        for (const auto& entry : fs::directory_iterator(save.parent_path())) {
            EXPECT_EQ(entry.path(), save) << "left beside the save";
        }
    }
}

// What identifies one write of a file: the side file the save layer renames over it is a new
// file, so each write changes the pair (inode, modification time).
std::pair<ino_t, int64_t> FileIdentity(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The files of a run of the set with the title scene, the menu and level 7: its scratch folder,
// the image, the cartridge written from it there and where the game keeps its save.
struct LevelSet {
    fs::path dir;
    quorix_test::WholeGameImage image;
    fs::path rom, save;
};
LevelSet WriteLevelSet(const std::string& name) {
    LevelSet set{Scratch(name), OrangeFirstFrame(), {}, {}};
    quorix_test::write_synthetic_level(set.image);
    quorix_test::write_menu(set.image);
    set.rom = OrangeRun::Written(set.image, set.dir / "game.z64");
    set.save = set.dir / "cfg" / "quorix-m" / "saves" / "quorix.xbqa.us.bin";
    return set;
}

// The menu in the program users run. First start: over the title's intro levels START, held on
// the game window's keyboard (Return, the default binding), reaches the press-start page and
// takes the game into the file select, whose fresh slot 0 is the game's first EEPROM write; once
// the window is closed and the program has ended, the save file holds it (the header with slot
// 0 in use and the signature, the slot's blocks empty, its check block written). Second start,
// with that save: twice as many STARTs as the first start needed (and ten more) bring the game
// into the file select again, which writes nothing: it found the slot in use and valid, which it
// can only know from the save the start-up read (with an empty header it would write the slot
// fresh on entry, as the first start did). Then A (Space) starts the slot, writing it fresh (no
// progress yet), which shows the STARTs had reached the file select.
TEST(WholeGameProgram, TheFileSelectsFreshSlotReachesTheSaveFileAndASecondStartReadsIt) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const auto [dir, image, rom, save] = WriteLevelSet("menu-save");
    const std::vector<std::string> microcode = {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)};
    const auto start_game = [&](ProgramRun& run) {
        EXPECT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
        const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
        EXPECT_NE(window, 0u) << run.output();
        return window;
    };
    int starts_needed = 0;
    {
        ProgramRun run(x, dir, rom, microcode);
        const Window window = start_game(run);
        ASSERT_NE(window, 0u);
        EXPECT_FALSE(fs::exists(save)) << "a save before any press";
        // START is taken once the title has reached its press-start page; press until the save comes.
        for (; starts_needed < 90 && !fs::exists(save) && !run.Ended(); starts_needed++) {
            x.Hold(window, XK_Return, std::chrono::milliseconds(300));
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
        ASSERT_TRUE(fs::exists(save)) << run.output();
        x.Close(window);
        EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.output();
        EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
    }
    const std::string first = ReadAll(save);
    ASSERT_EQ(first.size(), 512u);
    EXPECT_EQ(first.substr(0, 8), std::string("\x01\x00\x00\x00KWLT", 8));
    EXPECT_EQ(first.substr(32, 160), std::string(160, '\0')) << "slot 0's blocks";
    EXPECT_NE(first.substr(8, 8), std::string(8, '\0')) << "slot 0's check block";

    ProgramRun run(x, dir, rom, microcode);
    const Window window = start_game(run);
    ASSERT_NE(window, 0u);
    // Writes of the save file: one game save is several EEPROM writes, each may reach the file,
    // so changes less than a second apart count as one.
    int writes = 0;
    auto identity = FileIdentity(save);
    auto last_change = std::chrono::steady_clock::now() - std::chrono::hours(1);
    const auto press = [&](KeySym key) {
        x.Hold(window, key, std::chrono::milliseconds(300));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        while (std::chrono::steady_clock::now() < end) {
            const auto now = FileIdentity(save);
            if (now != identity) {
                if (std::chrono::steady_clock::now() - last_change > std::chrono::seconds(1)) writes++;
                last_change = std::chrono::steady_clock::now();
            }
            identity = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    for (int i = 0; i < 2 * starts_needed + 10 && !run.Ended(); i++) press(XK_Return);
    EXPECT_EQ(writes, 0) << "the file select wrote slot 0 again: the start-up did not read the save\n" << run.output();
    // The STARTs did reach the file select: its A writes.
    for (int i = 0; i < 20 && writes == 0 && !run.Ended(); i++) press(XK_space);
    EXPECT_GE(writes, 1) << run.output();
    x.Close(window);
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.output();
    EXPECT_EQ(ReadAll(save).substr(0, 8), first.substr(0, 8)) << "the header: slot 0 in use, the signature";
    EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
}

// The names after `tag` (the recorder's "[reached] name" lines), in order. A recorder's line can
// follow an unfinished line of the program's: the two processes write to one file, and the
// program's unbuffered output may write a line's end apart from its text.
std::vector<std::string> TaggedNames(const std::string& output, const std::string& tag) {
    std::vector<std::string> names;
    const std::regex line("\\[" + tag + "\\] ([A-Za-z0-9_]+)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1].str());
    }
    return names;
}

// The reached-function runs start the program under gdb with the recording script; gdb sets some
// 1,700 breakpoints before the program starts, which on a busy machine takes minutes.
const std::vector<std::string> kUnderGdb = {"gdb", "-batch", "-nx", "-x", QUORIX_REACHED_FUNCTIONS_SCRIPT, "--args"};

// The functions the start places where the cartridge's data names them: the recorder watches them
// beside the function map's.
const std::string kPlacedFunctions =
    "QUORIX_PLACED_FUNCTIONS=setup_si_mesg_queue,build_model_gfx,obj_setter_position,obj_setter_rotation,obj_setter_velocity,"
    "obj_setter_angular_velocity,texture_handler_copy,texture_handler_decompress";

// The settings of a reached-function run that plays: the function map for the recorder, no end on
// the script's clock (the run ends with the window's close), and the image's microcode.
std::vector<std::string> PlayedReachedRunSettings(const quorix_test::WholeGameImage& image) {
    return {std::string("QUORIX_FUNCTION_MAP=") + QUORIX_FUNCTION_MAP, kPlacedFunctions, "QUORIX_REACHED_SECONDS=3600",
            "QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)};
}

// What a reached-function run recorded: how many functions are registered, and the ones reached in
// the order of their first calls.
struct Reached {
    size_t registered = 0;
    std::vector<std::string> names;
    std::string list;  // one name a line
};

// Reads the record out of the run's output and keeps it as `artifact` in the test's folder, then
// checks it: every breakpoint found its function, `chain` was reached in that order, and no
// function was recorded twice. `what` ends the record's heading ("... reached<what>").
void RecordReached(const std::string& output, const char* artifact, const std::string& what,
                   const std::vector<std::string>& chain, Reached& reached) {
    const std::regex counts(R"(\[registered\] ([0-9]+) \[breakpoints\] ([0-9]+))");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(output, match, counts)) << output;
    reached.registered = std::stoul(match[1].str());
    EXPECT_EQ(std::stoul(match[2].str()), reached.registered) << "functions of the map the program does not hold:\n" << output;
    reached.names = TaggedNames(output, "reached");
    for (const std::string& name : reached.names) reached.list += name + "\n";
    std::ofstream(fs::path(QUORIX_TEST_ARTIFACT_DIR) / artifact)
        << reached.names.size() << " of " << reached.registered << " registered functions reached" << what << "\n"
        << reached.list;
    std::printf("%zu of %zu registered functions reached%s\n", reached.names.size(), reached.registered, what.c_str());
    size_t next = 0;
    for (const std::string& name : reached.names) {
        if (next < chain.size() && name == chain[next]) ++next;
    }
    EXPECT_EQ(next, chain.size()) << "the functions were not all reached in order (next: " << (next < chain.size() ? chain[next] : "")
                                  << "); reached:\n" << reached.list;
    std::set<std::string> once(reached.names.begin(), reached.names.end());
    EXPECT_EQ(once.size(), reached.names.size()) << "a function was recorded twice";
}

// Which registered game functions the run reaches, recorded from outside the program: under gdb,
// with one breakpoint on every function of the generated function map, each removed at its first
// call (calls the compiler inlined are not seen). The list goes to the test's folder; the boot
// chain's functions are on it in their order, and every breakpoint found its function.
TEST(WholeGameProgram, TheRunsReachedGameFunctionsAreRecorded) {
    ASSERT_EQ(std::system("gdb --version > /dev/null 2>&1"), 0) << "gdb is not installed (scripts/install-deps.sh installs it)";
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("reached");
    const fs::path rom = WriteSyntheticGame(dir);
    ProgramRun run(x, dir, rom, {std::string("QUORIX_FUNCTION_MAP=") + QUORIX_FUNCTION_MAP, kPlacedFunctions}, kUnderGdb);
    run.Wait(std::chrono::seconds(600));
    const std::string output = run.output();
    EXPECT_TRUE(TaggedNames(output, "unplaced").empty()) << output;
    // The boot chain, in its order: the entry, the idle thread, the pacer, the scheduler, the
    // game thread, its start-up list, the graphics initialisation and the controller set-up
    // where the start placed it.
    Reached reached;
    RecordReached(output, "whole-game-reached-functions.txt", "",
                  {"mivora_entrypoint", "thread1_idle", "thread6_unk", "create_scheduler", "__scMain_00004388", "func_80001248",
                   "func_8001DE00", "func_80046B40", "setup_si_mesg_queue"},
                  reached);
    EXPECT_GT(reached.registered, 1000u) << "the function map was not read whole";
}

// SIGKILL at several points of a run loses nothing already on disk: the user's settings and the
// launcher's remembered ROM stay as they were, the stored copy of the cartridge is absent or
// whole, the mod session record is absent or whole JSON, and a second start on the same folder
// accepts the cartridge and brings the game threads up again.
TEST(WholeGameProgram, SigkillDuringTheRunLosesNothingOnDisk) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const char* points[] = {"[boot] ROM accepted", "[mods] profile", "[boot-trace] +", "game thread 7 up"};
    for (const char* point : points) {
        SCOPED_TRACE(point);
        const fs::path dir = Scratch("kill");
        const fs::path rom = WriteSyntheticGame(dir);
        const fs::path config = dir / "cfg" / "quorix-m";
        fs::create_directories(config);
        const std::string settings = "window_mode=0\nmaster_volume=0.5\n";
        const std::string last_rom = rom.string();
        std::ofstream(config / "quorix-m-settings.ini", std::ios::binary) << settings;
        std::ofstream(config / "last-rom.txt", std::ios::binary) << last_rom;
        {
            ProgramRun run(x, dir, rom);
            ASSERT_TRUE(run.WaitFor(point)) << run.output();
            kill(run.pid(), SIGKILL);
            EXPECT_EQ(run.Wait(std::chrono::seconds(60)), -SIGKILL) << run.output();
        }
        EXPECT_EQ(ReadAll(config / "quorix-m-settings.ini"), settings);
        EXPECT_EQ(ReadAll(config / "last-rom.txt"), last_rom);
        for (const auto& entry : fs::directory_iterator(config)) {
            const fs::path path = entry.path();
            if (path.extension() == ".z64") {
                // The stored copy: the cartridge's bytes, whole.
                EXPECT_EQ(ReadAll(path), ReadAll(rom)) << path;
            } else if (path.extension() == ".json") {
                EXPECT_TRUE(nlohmann::json::accept(ReadAll(path))) << path << ": " << ReadAll(path);
            }
        }
        ProgramRun again(x, dir, rom);
        EXPECT_TRUE(again.WaitFor("game thread 7 up")) << again.output();
    }
}

// Closing the window through the window manager ends the program with exit code 0, and the
// player's settings file is whole afterwards. (On the launcher: the synthetic game's run
// ends in its first game mode, on data the set does not hold yet, before a close could be sent
// during play.)
TEST(WholeGameProgram, ClosingTheWindowEndsTheProgramNormally) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("close");
    const fs::path output = dir / "output.txt";
    // A player's settings from an earlier run.
    const fs::path settings = dir / "cfg" / "quorix-m" / "quorix-m-settings.ini";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings, std::ios::binary) << "window_mode=0\nmaster_volume=0.5\n";
    const pid_t program = quorix_test::Spawn({QUORIX_PROGRAM},
                                             {"DISPLAY=" + x.name(), quorix_test::kX11VideoDriver, "SDL_AUDIODRIVER=disk",
                                              "SDL_DISKAUDIOFILE=/dev/null", "HOME=" + (dir / "home").string(),
                                              "XDG_CONFIG_HOME=" + (dir / "cfg").string()},
                                             output.string(), dir.string());
    const Window window = x.WaitFor("Quorix-M - Launcher", std::chrono::seconds(120));
    ASSERT_NE(window, 0u) << ReadAll(output);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto closed = std::chrono::steady_clock::now();
    x.Close(window);
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - closed < std::chrono::seconds(60)) {
        ended = waitpid(program, &status, WNOHANG) == program;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
    }
    ASSERT_TRUE(ended) << "the program did not end after its window was closed\n" << ReadAll(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadAll(output);
    // The time is the run's record, not a measure this test holds the program to.
    std::printf("ended %lld ms after the close request\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count()));
    // Kept, or rewritten whole.
    const std::string text = ReadAll(settings);
    EXPECT_EQ(text.rfind("window_mode=", 0), 0u) << text;
    EXPECT_NE(text.find("master_volume=0.5\n"), std::string::npos) << text;
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << text;
    EXPECT_TRUE(quorix::files::side_files_in(settings.parent_path()).empty());
}

// A cartridge cut short, at several points of its boot image: the run ends with one message
// naming what could not be read, shown in a dialog, exit code 1; never a crash.
TEST(WholeGameProgram, ACartridgeCutShortEndsWithAMessageNamingWhatCouldNotBeRead) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    quorix_test::WholeGameImage image;
    image.synthetic_game(kFiller);
    const struct {
        size_t size;
        const char* message;
    } cases[] = {
        {0x800, "it holds 0x800 bytes, but the game's code and data fill the first 0x101000 bytes, so the 0x100800 bytes "
                "from offset 0x800 could not be read"},
        {0x1000 + 0x9F000, "so the 0x61000 bytes from offset 0xA0000 could not be read"},
        {0x100FFC, "so the 0x4 bytes from offset 0x100FFC could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path dir = Scratch("cut-" + std::to_string(c.size));
        const std::vector<uint8_t> bytes = image.truncated(c.size);
        const fs::path rom = dir / "game.z64";
        std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ProgramRun run(x, dir, rom);
        int dialogs = 0;
        const int code = run.WaitAnsweringDialogs(x, dialogs);
        const std::string output = run.output();
        EXPECT_EQ(code, 1) << output;
        EXPECT_EQ(dialogs, 1) << output;
        EXPECT_NE(output.find("[runtime-error] This ROM file is cut short: "), std::string::npos) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // The start reaches the game's boot, which reads the image; no game thread comes up.
        EXPECT_EQ(output.find("ms game thread "), std::string::npos) << "a game thread ran: " << output;
    }
}

// Key presses as the game took them. A press is held 300 ms, while the game is looked at every
// few milliseconds: whether it ran at its pace meanwhile (its frame clock's OS time moved at least
// kFramesRunning times) and whether its controller read saw the button (the live controller
// record, which every read writes whatever the input locks). A press the game ran through without
// seeing it was dropped on its way (a press made while the game loads, with its frames held, is
// not: the game may ignore it, and its retry is legitimate).
class PressLog {
public:
    static constexpr int kFramesRunning = 3;
    explicit PressLog(quorix_test::ProgramConsoleRam& ram) : ram_(ram) {}

    // One press of `key` made through `hold` (true: down, false: up); whether the game saw it.
    bool Press(KeySym key, const std::function<void(bool)>& hold) {
        namespace qg = quorix::game;
        const uint16_t button = key == XK_Return ? quorix_test::kButtonStart : key == XK_space ? quorix_test::kButtonA : 0;
        // The low word of the frame clock's u64 OS time; the held buttons are the record's first half-word at kHeld.
        const auto frame = [&] { return ram_.u32(qg::FrameClock::kAddress + qg::FrameClock::kOsTime + 4).value_or(0); };
        const auto held = [&] {
            return static_cast<uint16_t>(ram_.u32(qg::input::kLiveController + qg::ControllerState::kHeld).value_or(0) >> 16);
        };
        int frames = 0;
        bool seen = false;
        uint32_t last = frame();
        hold(true);
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300); std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            const uint32_t now = frame();
            frames += now != last ? 1 : 0;
            last = now;
            seen = seen || (held() & button) != 0;
        }
        hold(false);
        presses_++;
        if (button != 0 && frames >= kFramesRunning && !seen) {
            dropped_++;
            notes_ += "press " + std::to_string(presses_) + " (" + XKeysymToString(key) + ") dropped over " + std::to_string(frames) +
                      " frames\n";
        }
        return seen;
    }
    // A press on the window through the X server's test extension.
    bool Press(quorix_test::XSession& x, Window window, KeySym key) {
        return Press(key, [&](bool down) {
            Display* d = x.display();
            XSetInputFocus(d, window, RevertToParent, CurrentTime);
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), down ? True : False, 0);
            XSync(d, False);
        });
    }
    int presses() const { return presses_; }
    int dropped() const { return dropped_; }
    const std::string& notes() const { return notes_; }

private:
    quorix_test::ProgramConsoleRam& ram_;
    int presses_ = 0, dropped_ = 0;
    std::string notes_;
};

// The window position of the launcher's play button in a grab of its window: the middle of the
// stretch of rows holding a run of the button's warm colour as long as the button (300 pixels;
// the sidebar's chosen page, 250 wide, and the page tabs, over 400, are warm too), or {-1, -1}
// when the grab shows none (the button greyed out).
std::array<int, 2> PlayButtonIn(const quorix_test::Shot& shot) {
    constexpr int kWarm[3] = {255, 122, 20};
    constexpr int kLeastRun = 280, kMostRun = 330;
    int first_row = -1, last_row = -1, left = 0, right = 0;
    for (int y = 0; y < shot.height; y++) {
        int run = 0, best = 0, best_end = 0;
        for (int x = 0; x < shot.width; x++) {
            const size_t i = (size_t(y) * shot.width + x) * 3;
            bool warm = true;
            for (int c = 0; c < 3; c++) warm = warm && std::abs(int(shot.rgb[i + c]) - kWarm[c]) <= 24;
            run = warm ? run + 1 : 0;
            if (run > best) {
                best = run;
                best_end = x;
            }
        }
        if (best < kLeastRun || best > kMostRun) continue;
        if (first_row < 0) {
            first_row = y;
            left = best_end - best + 1;
            right = best_end;
        }
        last_row = y;
    }
    if (first_row < 0) return {-1, -1};
    return {(left + right) / 2, (first_row + last_row) / 2};
}

// Waits until the file holds `text` (at most `limit`); whether it does.
bool WaitForText(const fs::path& file, const std::string& text, std::chrono::seconds limit) {
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (ReadAll(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ReadAll(file).find(text) != std::string::npos;
}

// The launcher's play button, once the launcher has drawn it (within `limit`), or {-1, -1}.
std::array<int, 2> WaitForPlayButton(quorix_test::XSession& x, Window window, std::chrono::seconds limit) {
    // Found at the same place in two grabs in a row: the page's first frames can show it elsewhere.
    std::array<int, 2> play{-1, -1}, before{-1, -1};
    for (const auto until = std::chrono::steady_clock::now() + limit;
         (play[0] < 0 || play != before) && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        before = play;
        play = PlayButtonIn(x.Grab(window));
    }
    return play;
}

// Clicks the launcher's play button at `play` until `done` holds (at most for `limit`). Each a
// click the launcher's frames have seen: the pointer over the button, the button held down until
// the window shows it pressed (its darker colour, which only a frame with the pointer on it and
// the button down draws, however loaded the machine), then let go. The window is given the input
// focus first: SDL passes no click to a window without it.
void ClickPlayUntil(quorix_test::XSession& x, Window window, std::array<int, 2> play, std::chrono::seconds limit,
                    const std::function<bool()>& done) {
    Display* display = x.display();
    const auto shows_pressed = [&](const quorix_test::Shot& shot) {
        constexpr int kPressed[3] = {235, 79, 13};
        if (shot.width <= play[0] || shot.height <= play[1]) return false;
        const size_t i = (size_t(play[1]) * shot.width + play[0]) * 3;
        bool near = true;
        for (int c = 0; c < 3; c++) near = near && std::abs(int(shot.rgb[i + c]) - kPressed[c]) <= 24;
        return near;
    };
    int clicks = 0, seen_pressed = 0;
    for (const auto until = std::chrono::steady_clock::now() + limit; !done() && std::chrono::steady_clock::now() < until;) {
        // Where the window and the button are now: the window manager may still place the window
        // after it first drew, and the launcher's first frames lay the page out before its last
        // measures are known (the button lower down).
        const quorix_test::Geometry at = x.GeometryOf(window);
        if (const std::array<int, 2> now = PlayButtonIn(x.Grab(window)); now[0] >= 0) play = now;
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XTestFakeMotionEvent(display, -1, at.x + play[0], at.y + play[1], 0);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        XTestFakeButtonEvent(display, 1, True, 0);
        XSync(display, False);
        bool pressed = false;
        for (const auto held = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             !pressed && !done() && std::chrono::steady_clock::now() < held;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            pressed = shows_pressed(x.Grab(window));
        }
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        clicks++;
        seen_pressed += pressed ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    std::printf("the play button was clicked %d time(s), seen pressed %d time(s)\n", clicks, seen_pressed);
}

// A cartridge whose start-up list names two routines this build has no function for, where only
// the controller set-up may be one: the program refuses it with one message naming both addresses
// and the role. Launched directly, the game start ends through the fatal path (the dialog, exit
// 1, the message kept as logs/last-error.txt) before any game thread runs; started from the
// launcher, the check before play turns it down: the launcher stays, no game starts, and closing
// it ends the program normally with no error kept.
TEST(WholeGameProgram, ACartridgeWithTwoCandidatesForOneRoleIsRefusedNamingBoth) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    namespace d = quorix_test::data_reached;
    constexpr uint32_t kSecond = d::kControllerSetUp + 0x40;
    quorix_test::WholeGameImage image;
    image.synthetic_game(kFiller);
    namespace startup = quorix::game::startup;
    const uint32_t last_word = startup::kFunctionList + 4 * (startup::kFunctionCount - 1);
    image.unwrite(last_word, 4).game_u32(last_word, kSecond, "a second start-up routine of its own");
    const std::string message =
        "This ROM's data names the game's routines in a way this build cannot follow: the start-up list at 0x8009F070 names 2 "
        "routines this build does not have (0x80012A40 in start-up function 3 at 0x8009F078, 0x80012A80 in start-up function 9 "
        "at 0x8009F090), where only the controller set-up (setup_si_mesg_queue) can be one, so none of them can be told to be "
        "it. Choose an unmodified US ROM of Quorix: Vantage on Hull.";
    {
        SCOPED_TRACE("launched directly");
        const fs::path dir = Scratch("two-candidates-launch");
        const fs::path rom = OrangeRun::Written(image, dir / "game.z64");
        ProgramRun run(x, dir, rom);
        int dialogs = 0;
        EXPECT_EQ(run.WaitAnsweringDialogs(x, dialogs), 1) << run.output();
        EXPECT_EQ(dialogs, 1) << run.output();
        const std::string output = run.output();
        EXPECT_NE(output.find("[runtime-error] " + message + "\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("[boot] bound "), std::string::npos) << "nothing is placed from a refused cartridge: " << output;
        EXPECT_EQ(output.find("ms game thread "), std::string::npos) << "a game thread ran: " << output;
        const std::string kept = ReadAll(dir / "cfg" / "quorix-m" / "logs" / "last-error.txt");
        EXPECT_NE(kept.find("\n" + message), std::string::npos) << kept;
    }
    {
        SCOPED_TRACE("started from the launcher");
        const fs::path dir = Scratch("two-candidates-launcher");
        const fs::path rom = OrangeRun::Written(image, dir / "game.z64");
        const fs::path output = dir / "output.txt";
        const pid_t program = quorix_test::Spawn({QUORIX_PROGRAM, "--rom", rom.string()},
                                                 {"DISPLAY=" + x.name(), quorix_test::kX11VideoDriver, "SDL_AUDIODRIVER=dummy",
                                                  "HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "cfg").string(),
                                                  "QUORIX_BOOT_TRACE=1"},
                                                 output.string(), dir.string());
        const Window window = x.WaitFor("Quorix-M - Launcher", std::chrono::seconds(120));
        ASSERT_NE(window, 0u) << ReadAll(output);
        // The button, once the launcher has drawn it (with the cartridge accepted by its header).
        const std::array<int, 2> play = WaitForPlayButton(x, window, std::chrono::seconds(60));
        ASSERT_GE(play[0], 0) << "no play button in the launcher's window\n" << ReadAll(output);
        const std::string refused = "[boot] the game was not started: " + message + "\n";
        ClickPlayUntil(x, window, play, std::chrono::seconds(120), [&] { return ReadAll(output).find(refused) != std::string::npos; });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        int status = 0;
        EXPECT_EQ(waitpid(program, &status, WNOHANG), 0) << "the program ended\n" << ReadAll(output);
        EXPECT_EQ(x.Find("Quorix-M - Launcher"), window) << "the launcher did not stay\n" << ReadAll(output);
        const std::string before_close = ReadAll(output);
        EXPECT_NE(before_close.find(refused), std::string::npos) << before_close;
        EXPECT_EQ(before_close.find("game started"), std::string::npos) << before_close;
        EXPECT_EQ(PlayButtonIn(x.Grab(window))[0], -1) << "the play button is still offered";
        x.Close(window);
        bool ended = false;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !ended && std::chrono::steady_clock::now() < until;) {
            ended = waitpid(program, &status, WNOHANG) == program;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(program, SIGKILL);
            waitpid(program, &status, 0);
        }
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadAll(output);
        EXPECT_FALSE(fs::exists(dir / "cfg" / "quorix-m" / "logs" / "last-error.txt"));
    }
}

// The game started with the launcher's play button: the window the launcher drew in, handed over
// to Vulkan, is titled with the game's name for the whole game (as with --launch), and no window
// keeps the launcher's title; closing it ends the program normally.
TEST(WholeGameProgram, PlayFromTheLauncherTitlesTheWindowWithTheGamesName) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("play-title");
    const quorix_test::WholeGameImage image = OrangeFirstFrame();
    const fs::path rom = OrangeRun::Written(image, dir / "game.z64");
    const fs::path output = dir / "output.txt";
    const pid_t program = quorix_test::Spawn({QUORIX_PROGRAM, "--rom", rom.string()},
                                             {"DISPLAY=" + x.name(), quorix_test::kX11VideoDriver, "SDL_AUDIODRIVER=dummy",
                                              "HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "cfg").string(),
                                              "QUORIX_BOOT_TRACE=1", "QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)},
                                             output.string(), dir.string());
    const Window launcher = x.WaitFor("Quorix-M - Launcher", std::chrono::seconds(120));
    ASSERT_NE(launcher, 0u) << ReadAll(output);
    const std::array<int, 2> play = WaitForPlayButton(x, launcher, std::chrono::seconds(60));
    ASSERT_GE(play[0], 0) << "no play button in the launcher's window\n" << ReadAll(output);
    ClickPlayUntil(x, launcher, play, std::chrono::seconds(120),
                   [&] { return ReadAll(output).find("[launcher] handoff complete") != std::string::npos; });
    const Window game = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    const std::string started = ReadAll(output);
    ASSERT_NE(game, 0u) << "no window titled with the game's name after Play\n" << started;
    EXPECT_NE(started.find("[boot] ROM validated; launching N64TessalineRuntime on worker thread\n"), std::string::npos) << started;
    // The game goes on under that title: once it has presented its first frame it is still the
    // window's, and no window has the launcher's.
    EXPECT_TRUE(WaitForText(output, "first game frame presented", std::chrono::seconds(180))) << ReadAll(output);
    EXPECT_EQ(x.Find(kGameTitle), game) << ReadAll(output);
    EXPECT_EQ(x.Find("Quorix-M - Launcher"), 0u) << ReadAll(output);
    EXPECT_EQ(x.Title(game), kGameTitle);
    x.Close(game);
    int status = 0;
    bool ended = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !ended && std::chrono::steady_clock::now() < until;) {
        ended = waitpid(program, &status, WNOHANG) == program;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadAll(output);
}

// Presses `key` on the game's window as a player would (held 300 ms, then let go for 700 ms)
// until `done` holds, at most `most` times while the program runs; the presses made. With `log`,
// the presses are made and watched through it.
int PressUntil(quorix_test::XSession& x, ProgramRun& run, Window window, KeySym key, int most, const std::function<bool()>& done,
               PressLog* log = nullptr) {
    int presses = 0;
    for (; presses < most && !done() && !run.Ended(); presses++) {
        if (log != nullptr) {
            log->Press(x, window, key);
        } else {
            x.Hold(window, key, std::chrono::milliseconds(300));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    return presses;
}

// Where the game is, read from the program's console RAM: its current level, its scene request's
// state and its player object (-1, -1 and 0 while the console RAM is not readable).
struct GameWhere {
    int32_t level = -1, scene = -1;
    uint32_t player = 0;
    bool settled_in(int32_t id) const { return level == id && scene == quorix::game::SceneRequest::kIdle; }
};

GameWhere Where(quorix_test::ProgramConsoleRam& ram) {
    namespace qg = quorix::game;
    GameWhere where;
    where.level = ram.s32(qg::progress::kCurrentLevel).value_or(-1);
    where.scene = ram.s32(qg::SceneRequest::kAddress + qg::SceneRequest::kState).value_or(-1);
    where.player = ram.u32(qg::menu_words::kPlayerObject).value_or(0);
    return where;
}

// Waits until the game is where `holds` says (or the program ends, or `limit` passes); where it is.
GameWhere WaitWhere(quorix_test::ProgramConsoleRam& ram, ProgramRun& run, const std::function<bool(const GameWhere&)>& holds,
                    std::chrono::seconds limit = std::chrono::seconds(120)) {
    GameWhere where = Where(ram);
    for (const auto until = std::chrono::steady_clock::now() + limit;
         !holds(where) && !run.Ended() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        where = Where(ram);
    }
    return where;
}

std::string Describe(const GameWhere& where) {
    return "level " + std::to_string(where.level) + ", scene state " + std::to_string(where.scene) + ", player " +
           std::to_string(where.player);
}

// The keyboard's way through the menu from the title: START (Return) until the file select has
// written slot 0 fresh (the game's first save) and the game settled there, then A (Space) until
// the game has left the file select, and the wait until it settled in level 7 with its player.
struct MenuPath {
    int starts = 0, as = 0;
    GameWhere select, level;
};

MenuPath TakeTheMenuToTheLevel(quorix_test::XSession& x, ProgramRun& run, quorix_test::ProgramConsoleRam& ram, Window window,
                               const fs::path& save, std::chrono::seconds limit = std::chrono::seconds(120), PressLog* log = nullptr) {
    MenuPath path;
    path.starts = PressUntil(x, run, window, XK_Return, 90, [&] { return fs::exists(save); }, log);
    if (!fs::exists(save)) return path;
    path.select = WaitWhere(ram, run, [](const GameWhere& w) { return w.settled_in(quorix_test::kFileSelectLevel); }, limit);
    path.as = PressUntil(x, run, window, XK_space, 20, [&] { return Where(ram).level != quorix_test::kFileSelectLevel; }, log);
    path.level = WaitWhere(ram, run, [](const GameWhere& w) { return w.settled_in(quorix_test::kSyntheticLevelId) && w.player != 0; },
                           limit);
    return path;
}

// Waits until the game runs at its pace: its clock advances in each of eight quarter seconds
// running (or the program ends, or `limit` passes). The first frames of a scene whose draws the
// renderer has no pipelines for yet hold the game thread for seconds on the software driver, and
// a key pressed and let go meanwhile reaches no controller read.
void WaitUntilTheGameRuns(quorix_test::ProgramConsoleRam& ram, ProgramRun& run, std::chrono::seconds limit = std::chrono::seconds(60)) {
    namespace qg = quorix::game;
    const auto time = [&] { return ram.u32(qg::FrameClock::kAddress + qg::FrameClock::kGameTime).value_or(0); };
    int advancing = 0;
    uint32_t last = time();
    for (const auto until = std::chrono::steady_clock::now() + limit;
         advancing < 8 && !run.Ended() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const uint32_t now = time();
        advancing = now != last ? advancing + 1 : 0;
        last = now;
    }
}

// A jump in the level and what the disk audio carried around it: whether the player left the
// ground (the states its record showed, in order), and the power at the jump effect's pitch in
// the disk audio's second before the press and, window by window, at most in the stretch the
// file grew by afterwards (with that loudest window's strongest frequency).
struct JumpHeard {
    bool took_off = false;
    std::string states;
    double before = 0.0, after = 0.0, loudest_hz = 0.0;
};

JumpHeard JumpAndListen(quorix_test::XSession& x, ProgramRun& run, quorix_test::ProgramConsoleRam& ram, Window window,
                        const fs::path& file, int rate, uint32_t player) {
    namespace qg = quorix::game;
    JumpHeard heard;
    const auto state = [&] { return ram.s32(player + qg::Player::kState).value_or(-1); };
    // Once the game runs at its pace, standing on the floor: the level start places the player
    // at the marker above the floor in the ground state, and it falls from there onto the floor
    // (a press in between is lost to the fall), so the ground state alone is not enough: the
    // player is supported and its lower body rests on the floor's top.
    WaitUntilTheGameRuns(ram, run);
    const auto standing = [&] {
        const uint32_t lower = ram.u32(player + qg::Player::kLowerBody).value_or(0);
        const float lower_z = std::bit_cast<float>(ram.u32(lower + qg::GameObject::kWorldPosition + 8).value_or(0x7F800000u));
        return state() == qg::PlayerState::kGround && ram.s32(player + qg::Player::kSupported).value_or(0) == 1 && lower != 0 &&
               lower_z < quorix_test::kPlayerLowerBodyRadius + 0.15f;
    };
    for (int i = 0; i < 200 && !standing() && !run.Ended(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const quorix_test::StereoSamples earlier = quorix_test::read_disk_audio(file);
    const size_t pressed_at = earlier.left.size();
    std::atomic<bool> holding{true};
    std::thread press([&] {
        x.Hold(window, XK_space, std::chrono::milliseconds(300));
        holding = false;
    });
    // The states while A is held and a second after.
    int last = -2;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
         (holding || std::chrono::steady_clock::now() < until) && !run.Ended();) {
        const int now = state();
        if (now != last) heard.states += std::to_string(now) + " ";
        last = now;
        heard.took_off = heard.took_off || now == qg::PlayerState::kJump || now == qg::PlayerState::kRising;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    press.join();
    // The note lasts a quarter of a second; the file may lag the game by its queue.
    const double hz = quorix_test::synthetic_jump_frequency() * rate / quorix_test::kSyntheticOutputRate;
    constexpr size_t kWindow = 1024;
    const size_t second = static_cast<size_t>(rate);
    for (size_t at = pressed_at > second ? pressed_at - second : 0; at + kWindow <= pressed_at; at += kWindow / 2) {
        heard.before = std::max(heard.before, quorix_test::sound_power_at(earlier.left, at, at + kWindow, hz, rate));
    }
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < until && !run.Ended() && heard.after <= 1000.0 * std::max(heard.before, 1e-3);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const quorix_test::StereoSamples later = quorix_test::read_disk_audio(file);
        for (size_t at = pressed_at; at + kWindow <= later.left.size(); at += kWindow / 2) {
            const double power = quorix_test::sound_power_at(later.left, at, at + kWindow, hz, rate);
            if (power > heard.after) {
                heard.after = power;
                heard.loudest_hz = quorix_test::sound_dominant(later.left, at, at + kWindow, rate);
            }
        }
    }
    return heard;
}

// The player's path in one run of the program users run, on the set with the title scene and the
// menu: power-on; the title scene's song in the disk audio while the title scene is the level (no
// key yet); then the keyboard: START (Return) held over the intro levels hurries them to the
// press-start page and takes the game into the file select, whose fresh slot 0 is the game's
// first save; A (Space) starts the slot, and the game settles in level 7 with its player. There
// A makes the player jump, and the jump's effect reaches the disk audio (loud at its pitch where
// the second before the press had nothing of it). The run goes on in the level until the window
// is closed, which ends it normally. Where the game is comes from the program's console RAM,
// read from outside.
TEST(WholeGameProgram, ThePlayersPathHearsTheTitlesSongTakesTheMenuToTheLevelAndHearsTheJump) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const auto [dir, image, rom, save] = WriteLevelSet("path");
    ProgramRun run(x, dir, rom,
                   {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image), ProgramRun::ListeningTo(dir / "audio.raw")});
    quorix_test::ProgramConsoleRam ram(run.pid(), image);
    ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    const int rate = GrantedAudioRate(run.output());
    ASSERT_GT(rate, 0) << run.output();

    // The title's song, two seconds of it, with the title scene the level, before any key.
    const size_t listen = 2 * static_cast<size_t>(rate);
    const HeardSong heard = ListenForSong(run, dir / "audio.raw", listen, std::chrono::seconds(180));
    ASSERT_TRUE(heard.started) << "the disk audio stayed silent on the title\n" << run.output();
    ASSERT_GE(heard.song.left.size(), listen) << "the song stopped growing in the disk audio\n" << run.output();
    ExpectTheSongsPhrase(MeasureSong(heard.song, listen, rate, 1500.0), 12);
    ASSERT_TRUE(ram.found()) << "the program's console RAM was not found";
    // The song starts as the scene is set up, while its fade-in may still run on a busy machine.
    const GameWhere title = WaitWhere(
        ram, run, [](const GameWhere& w) { return w.settled_in(quorix_test::kTitleSceneLevelId); },
        std::chrono::seconds(30));
    EXPECT_TRUE(title.settled_in(quorix_test::kTitleSceneLevelId)) << Describe(title);
    EXPECT_FALSE(fs::exists(save)) << "a save before any key";

    const MenuPath path = TakeTheMenuToTheLevel(x, run, ram, window, save);
    ASSERT_TRUE(fs::exists(save)) << path.starts << " STARTs\n" << run.output();
    EXPECT_TRUE(path.select.settled_in(quorix_test::kFileSelectLevel)) << Describe(path.select);
    EXPECT_EQ(path.select.player, 0u) << Describe(path.select);
    const GameWhere& level = path.level;
    EXPECT_TRUE(level.settled_in(quorix_test::kSyntheticLevelId)) << path.as << " As; " << Describe(level) << "\n" << run.output();
    EXPECT_NE(level.player, 0u) << Describe(level);
    // Play goes on there: A (Space) on the floor makes the player jump, and the jump's effect
    // reaches the disk audio.
    const JumpHeard jump = JumpAndListen(x, run, ram, window, dir / "audio.raw", rate, level.player);
    EXPECT_TRUE(jump.took_off) << "the player did not leave the ground; states seen: " << jump.states << "\n" << run.output();
    const double jump_hz = quorix_test::synthetic_jump_frequency();
    std::printf("the jump: at %.0f Hz, power %.1f in the second before the press, %.1f after it (loudest window at %.1f Hz)\n",
                jump_hz, jump.before, jump.after, jump.loudest_hz);
    EXPECT_GT(jump.after, 1000.0 * std::max(jump.before, 1e-3)) << "the jump's note in the disk audio";
    EXPECT_NEAR(jump.loudest_hz, jump_hz * rate / quorix_test::kSyntheticOutputRate, 0.015 * jump_hz) << "the loudest window's pitch";
    const GameWhere later = Where(ram);
    EXPECT_TRUE(later.settled_in(quorix_test::kSyntheticLevelId)) << Describe(later);
    EXPECT_EQ(later.player, level.player) << Describe(later);
    std::printf("%d STARTs to the file select, %d As to the level; the song from %.2f s of the disk audio\n", path.starts, path.as,
                static_cast<double>(heard.start) / rate);
    ASSERT_FALSE(run.Ended()) << run.output();
    x.Close(window);
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.output();
    EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
}

// Which registered game functions the player's path reaches, recorded as the boot's case does
// (under gdb, one breakpoint on every function of the function map, each removed at its first
// call), on the set with the title scene and the menu: power-on, the title scene with its song,
// the keyboard through the menu (START over the intro levels into the file select, A into the
// level) and level 7 with the player until its timeline has snapped the beacon to its target,
// then the window is closed. The list goes to the test's folder
// (whole-game-path-reached-functions.txt); on it come, in their order, the boot chain, the title
// scene's timeline set-up, the file select's start of the slot, the model builder (level 7's
// floor and crate) and the level change's hand-over of control to the player (which only a level
// with a player reaches), and the beacon's stock position and rotation setters.
TEST(WholeGameProgram, ThePlayersPathsReachedGameFunctionsAreRecorded) {
    ASSERT_EQ(std::system("gdb --version > /dev/null 2>&1"), 0) << "gdb is not installed (scripts/install-deps.sh installs it)";
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const auto [dir, image, rom, save] = WriteLevelSet("path-reached");
    // The run ends with the window's close, not on the script's clock.
    ProgramRun run(x, dir, rom, PlayedReachedRunSettings(image), kUnderGdb);
    ASSERT_TRUE(run.WaitFor("first game frame presented", std::chrono::seconds(600))) << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    quorix_test::ProgramConsoleRam ram(run.pid(), image);
    const MenuPath path = TakeTheMenuToTheLevel(x, run, ram, window, save, std::chrono::seconds(300));
    ASSERT_TRUE(path.level.settled_in(quorix_test::kSyntheticLevelId) && path.level.player != 0)
        << path.starts << " STARTs, " << path.as << " As; " << Describe(path.level) << "\n" << run.output();
    // The level's timeline snaps the beacon to its target through its class's stock position and
    // rotation setters at nine tenths of its second of game time; under the debugger's first
    // stops the game runs far slower than its clock, so the run goes on until both are reached.
    const bool snapped = run.WaitFor("[reached] obj_setter_position", std::chrono::seconds(240)) &&
                         run.WaitFor("[reached] obj_setter_rotation", std::chrono::seconds(60));
    x.Close(window);
    run.Wait(std::chrono::seconds(300));
    const std::string output = run.output();
    EXPECT_TRUE(snapped) << "the beacon's stock setters were not reached in the level\n" << output;
    EXPECT_NE(output.find("[end]"), std::string::npos) << "the run did not end through the window's close\n" << output;
    // The boot chain with the controller set-up; the title scene's timeline set-up; the file
    // select's start of the slot; level 7's load: the model builder, the floor's plain texture
    // block, the crate's compressed one and the post's load; the control handed to the player.
    Reached reached;
    RecordReached(output, "whole-game-path-reached-functions.txt", " on the path to level 7 until the beacon's snap",
                  {"mivora_entrypoint", "thread1_idle", "thread6_unk", "create_scheduler", "__scMain_00004388", "func_80001248",
                   "func_8001DE00", "func_80046B40", "setup_si_mesg_queue", "func_80021CEC", "func_800637E0", "build_model_gfx",
                   "texture_handler_copy", "texture_handler_decompress", "func_80037EF0", "func_8006CAF8"},
                  reached);
    // The beacon's snap: its position, then its rotation, each pushed through the setter the
    // start placed where the class registry names it.
    const auto at = [&](const char* name) { return std::find(reached.names.begin(), reached.names.end(), name) - reached.names.begin(); };
    EXPECT_LT(at("obj_setter_position"), at("obj_setter_rotation")) << reached.list;
    EXPECT_LT(at("obj_setter_rotation"), static_cast<std::ptrdiff_t>(reached.names.size())) << reached.list;
}

} // namespace

namespace {

// Where a world point of level 7 shows in the window, as the level's start frames see it: the
// orbit camera's eye on its starting zoom row on the +x side of the player's ground point (the
// player stands near the start marker), looking at that point through the camera's lens; the
// frame's viewport spans the 320 x 240 frame, whose scene area (18, 14)-(301, 225) fills the
// window's 4:3 middle at its full height. Returns {x, y} in window pixels.
std::array<int, 2> LevelPointInWindow(const std::array<float, 3>& p, int window_width, int window_height) {
    namespace qt = quorix_test;
    const std::array<float, 3> ground{qt::kSyntheticStartPoint[0], qt::kSyntheticStartPoint[1], 0.0f};
    const std::array<float, 3> eye{ground[0] + qt::kCameraStartDistance, ground[1], qt::kCameraStartHeight};
    const auto sub = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return std::array<float, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    const auto dot = [](const std::array<float, 3>& a, const std::array<float, 3>& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const auto unit = [&](const std::array<float, 3>& a) {
        const float l = std::sqrt(dot(a, a));
        return std::array<float, 3>{a[0] / l, a[1] / l, a[2] / l};
    };
    const std::array<float, 3> forward = unit(sub(ground, eye));
    const std::array<float, 3> left = unit({-forward[1], forward[0], 0.0f});  // up x forward
    const std::array<float, 3> up{forward[1] * left[2] - forward[2] * left[1], forward[2] * left[0] - forward[0] * left[2],
                                  forward[0] * left[1] - forward[1] * left[0]};
    const std::array<float, 3> d = sub(p, eye);
    const float depth = dot(d, forward), t = std::tan(qt::kCameraFieldOfView / 2.0f);
    const float frame_x = 160.0f - 160.0f * dot(d, left) / (depth * t * qt::kCameraAspect);
    const float frame_y = 120.0f - 120.0f * dot(d, up) / (depth * t);
    const int picture_width = window_height * 4 / 3, picture_left = (window_width - picture_width) / 2;
    return {picture_left + static_cast<int>((frame_x - 18.0f) / 284.0f * picture_width),
            static_cast<int>((frame_y - 14.0f) / 212.0f * window_height)};
}

// The pixels within `r` of a window point that show a texel's colour (its 16-bit colour as the
// window shows it, within `tolerance` a channel).
size_t PixelsShowing(const quorix_test::Shot& shot, std::array<int, 2> at, int r, const std::array<uint8_t, 3>& texel,
                     int tolerance = 12) {
    const std::array<uint8_t, 3> shown = quorix_test::shown_colour(texel[0], texel[1], texel[2]);
    size_t count = 0;
    for (int y = std::max(0, at[1] - r); y <= std::min(shot.height - 1, at[1] + r); y++) {
        for (int x = std::max(0, at[0] - r); x <= std::min(shot.width - 1, at[0] + r); x++) {
            const size_t i = (size_t(y) * shot.width + x) * 3;
            bool near = true;
            for (int c = 0; c < 3; c++) near = near && std::abs(int(shot.rgb[i + c]) - int(shown[c])) <= tolerance;
            count += near ? 1 : 0;
        }
    }
    return count;
}

// The share of pixels within `r` of a window point where two shots differ.
double ShareDiffering(const quorix_test::Shot& a, const quorix_test::Shot& b, std::array<int, 2> at, int r) {
    size_t differ = 0, all = 0;
    for (int y = std::max(0, at[1] - r); y <= std::min(a.height - 1, at[1] + r); y++) {
        for (int x = std::max(0, at[0] - r); x <= std::min(a.width - 1, at[0] + r); x++) {
            const size_t i = (size_t(y) * a.width + x) * 3;
            all++;
            differ += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2] ? 1 : 0;
        }
    }
    return all == 0 ? 0.0 : static_cast<double>(differ) / static_cast<double>(all);
}

// The first level in the program users run, reached through the menu by the keyboard of the game's
// window: START (Return) until the file select writes the fresh slot's save, then A (Space) until
// the game has left the file select and settled in level 7 with its player. The file select's
// picture is the cleared screen (its world draws nothing over the frame's clear); the level's,
// taken as soon as the level has settled and its picture holds still (the balancing player and
// the camera easing after it move a few pixels a frame, so up to 2% of the window may change
// between two grabs), differs from it where the floor (between the player and the camera), the
// crate and the player are drawn, and not above the floor's far edge. The texels of the level's
// two texture blocks, which the game loaded from the cartridge through load_texture, show where
// their surfaces are drawn: the floor's plain block, its +x half between the player and the
// camera and its -x half beyond the player; the crate's compressed block, both halves of its top.
// The shots are kept as whole-game-file-select.png and whole-game-level.png.
TEST(WholeGameProgram, TheFirstLevelsPictureShowsTheFloorTheCrateAndThePlayer) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const auto [dir, image, rom, save] = WriteLevelSet("level-picture");
    ProgramRun run(x, dir, rom, {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)});
    quorix_test::ProgramConsoleRam ram(run.pid(), image);
    ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    PressUntil(x, run, window, XK_Return, 90, [&] { return fs::exists(save); });
    ASSERT_TRUE(fs::exists(save)) << "the file select was not reached\n" << run.output();
    const quorix_test::Shot cleared = ShotAt(x, run, window, {"file-select", "first game frame presented"});
    ASSERT_GT(cleared.width, 0) << run.output();
    ASSERT_TRUE(ram.found()) << "the program's console RAM was not found";
    const int as = PressUntil(x, run, window, XK_space, 20, [&] { return Where(ram).level != quorix_test::kFileSelectLevel; });
    const GameWhere where = WaitWhere(ram, run, [](const GameWhere& w) { return w.settled_in(quorix_test::kSyntheticLevelId) && w.player != 0; });
    ASSERT_TRUE(where.settled_in(quorix_test::kSyntheticLevelId) && where.player != 0)
        << as << " As; " << Describe(where) << "\n" << run.output();
    const quorix_test::Shot level = ShotAt(x, run, window, {"level", "first game frame presented", &cleared, 0.02});
    ASSERT_GT(level.width, 0) << "the picture did not hold still, or stayed the cleared screen (see whole-game-level-unsettled.png)\n"
                              << run.output();
    ASSERT_TRUE(level.width == cleared.width && level.height == cleared.height);

    namespace qt = quorix_test;
    const std::array<float, 3> floor_point{qt::kSyntheticStartPoint[0] + 0.5f * qt::kCameraStartDistance,
                                           qt::kSyntheticStartPoint[1], 0.0f};
    const std::array<float, 3> player_point{qt::kSyntheticStartPoint[0], qt::kSyntheticStartPoint[1], 0.4f};
    const struct {
        const char* what;
        std::array<float, 3> at;
        int radius;
    } drawn[] = {{"the floor", floor_point, 12}, {"the crate", qt::kCratePoint, 8}, {"the player", player_point, 3}};
    for (const auto& d : drawn) {
        const std::array<int, 2> at = LevelPointInWindow(d.at, level.width, level.height);
        EXPECT_GE(ShareDiffering(cleared, level, at, d.radius), 0.9) << d.what << " at (" << at[0] << ", " << at[1] << ")";
    }
    // Above the floor's far edge (x = -20 seen from the +x side) nothing is drawn.
    const std::array<int, 2> far_edge = LevelPointInWindow({-qt::kFloorHalf, qt::kSyntheticStartPoint[1], 0.0f}, level.width, level.height);
    EXPECT_EQ(ShareDiffering(cleared, level, {level.width / 2, far_edge[1] / 2}, std::min(20, far_edge[1] / 2 - 1)), 0.0)
        << "above the floor's far edge, at row " << far_edge[1];
    // The texels: nearly every pixel of a patch of each floor half, and a good part of the crate
    // in each of its texture's colours (its patch spans the crate as the camera sees it, about 120
    // window pixels across: the -x half's colour lies on its top and its edge, outside a patch
    // of the face's middle, where only a few rows of it may reach).
    const struct {
        const char* what;
        std::array<float, 3> at;
        int radius;
        std::array<uint8_t, 3> texel;
        double least_share;
    } texels[] = {
        {"the floor's +x half", floor_point, 6, qt::kFloorTexels[1], 0.9},
        {"the floor's -x half", {-10.0f, qt::kSyntheticStartPoint[1], 0.0f}, 4, qt::kFloorTexels[0], 0.9},
        {"the crate's -x half", qt::kCratePoint, 40, qt::kCrateTexels[0], 0.05},
        {"the crate's +x half", qt::kCratePoint, 40, qt::kCrateTexels[1], 0.05},
    };
    for (const auto& t : texels) {
        const std::array<int, 2> at = LevelPointInWindow(t.at, level.width, level.height);
        const double all = (2.0 * t.radius + 1) * (2.0 * t.radius + 1);
        EXPECT_GE(static_cast<double>(PixelsShowing(level, at, t.radius, t.texel)) / all, t.least_share)
            << t.what << " at (" << at[0] << ", " << at[1] << ")";
    }
    EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
}

} // namespace

namespace {

// Where texel (x, y) of a picture the HUD draws 1:1 at frame pixel (left, top) shows in the
// window: its centre, the frame's scene area (18, 14)-(301, 225) filling the window's 4:3 middle
// at its full height. Returns {x, y} in window pixels.
std::array<int, 2> FrameTexelInWindow(int left, int top, int x, int y, int window_width, int window_height) {
    const int picture_width = window_height * 4 / 3, picture_left = (window_width - picture_width) / 2;
    const double fx = left + x + 0.5 - 18.0, fy = top + y + 0.5 - 14.0;
    return {picture_left + static_cast<int>(fx / 284.0 * picture_width), static_cast<int>(std::floor(fy / 212.0 * window_height))};
}

// The pause in level 7 of the program users run, by the keyboard: the game's pause page brings up
// the group value's counter (top left of the scene area) and the total value's (top right), each
// drawing its value 0 of a fresh slot as one digit picture of the data set. Where a digit's texel
// is lit the window shows the digits' colour (a white texel tinted by the materials' environment
// colour); where it is clear the picture is the cleared screen's (the file select's), the level
// drawing nothing up there. Each texel is looked at in the middle of where it shows, where the
// scene area's mapping puts it (the digits' top row is the scene area's first, at the window's
// top; their pictures are stored bottom row first and read backwards). The shot is kept as
// whole-game-pause.png.
TEST(WholeGameProgram, ThePauseShowsTheCountersDigits) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const auto [dir, image, rom, save] = WriteLevelSet("pause-digits");
    ProgramRun run(x, dir, rom, {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)});
    ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    quorix_test::ProgramConsoleRam ram(run.pid(), image);
    PressUntil(x, run, window, XK_Return, 90, [&] { return fs::exists(save); });
    ASSERT_TRUE(fs::exists(save)) << "the file select was not reached\n" << run.output();
    const GameWhere select = WaitWhere(ram, run, [](const GameWhere& w) { return w.settled_in(quorix_test::kFileSelectLevel); });
    ASSERT_TRUE(select.settled_in(quorix_test::kFileSelectLevel)) << Describe(select) << "\n" << run.output();
    const quorix_test::Shot cleared = ShotAt(x, run, window, {"file-select", "first game frame presented"});
    ASSERT_GT(cleared.width, 0) << run.output();
    PressUntil(x, run, window, XK_space, 20, [&] { return Where(ram).level != quorix_test::kFileSelectLevel; });
    const GameWhere level = WaitWhere(ram, run, [](const GameWhere& w) { return w.settled_in(quorix_test::kSyntheticLevelId) && w.player != 0; });
    ASSERT_TRUE(level.settled_in(quorix_test::kSyntheticLevelId)) << Describe(level) << "\n" << run.output();
    std::this_thread::sleep_for(std::chrono::seconds(2));

    namespace qg = quorix::game;
    const auto paused = [&] {
        const int32_t state = ram.s32(qg::MenuPanel::kAddress + qg::HudElement::kState).value_or(-1);
        return ram.s32(qg::MenuPanel::kAddress + qg::MenuPanel::kPage).value_or(-1) == qg::MenuPanel::kPause &&
               (state == qg::HudElement::kOpening || state == qg::HudElement::kShown);
    };
    const int starts = PressUntil(x, run, window, XK_Return, 10, paused);
    ASSERT_TRUE(paused()) << starts << " STARTs did not pause the game\n" << run.output();
    // The counters come up as the panel opens (their slide takes a quarter second of the game's
    // time, which the program on a busy machine may take seconds to present).
    const auto counters_shown = [&] {
        return ram.s32(qg::hud::kProgressD00 + qg::HudElement::kState).value_or(-1) == qg::HudElement::kShown &&
               ram.s32(qg::hud::kProgressC40 + qg::HudElement::kState).value_or(-1) == qg::HudElement::kShown;
    };
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !counters_shown() && !run.Ended() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(counters_shown()) << "the pause did not bring the counters up\n" << run.output();

    namespace qt = quorix_test;
    const struct {
        const char* what;
        int left, top;
    } counters[] = {{"the group value's counter", qg::hud_screen::kLeft + qt::kGroupValueCounterX, qg::hud_screen::kTop + qt::kGroupValueCounterY},
                    {"the total value's counter", qg::hud_screen::kRight + qt::kTotalValueCounterX - qt::kHudDigitWidth,
                     qg::hud_screen::kTop + qt::kTotalValueCounterY}};
    const int r = qt::kHudDigitColour >> 24, g = qt::kHudDigitColour >> 16 & 0xFF, b = qt::kHudDigitColour >> 8 & 0xFF;
    // Every texel of the counters' digits: the texels that are not as the digit's picture says,
    // described.
    const auto wrong_texels = [&](const quorix_test::Shot& pause, const char* what, int left, int top) {
        std::string misses;
        for (int ty = 0; ty < qt::kHudDigitHeight; ty++) {
            for (int tx = 0; tx < qt::kHudDigitWidth; tx++) {
                const std::array<int, 2> at = FrameTexelInWindow(left, top, tx, ty, pause.width, pause.height);
                const size_t i = (size_t(at[1]) * pause.width + at[0]) * 3;
                const int pr = pause.rgb[i], pg = pause.rgb[i + 1], pb = pause.rgb[i + 2];
                // Lit: the digits' colour within the console's 5 bits a channel; clear: the
                // cleared screen.
                const bool right = qt::hud_digit_lit(0, tx, ty)
                                       ? std::abs(pr - r) <= 8 && std::abs(pg - g) <= 8 && std::abs(pb - b) <= 8
                                       : pr == cleared.rgb[i] && pg == cleared.rgb[i + 1] && pb == cleared.rgb[i + 2];
                if (!right) {
                    misses += std::string(" ") + what + " texel (" + std::to_string(tx) + ", " + std::to_string(ty) + ") at (" +
                              std::to_string(at[0]) + ", " + std::to_string(at[1]) + ") is " + std::to_string(pr) + " " +
                              std::to_string(pg) + " " + std::to_string(pb) + ";";
                }
            }
        }
        return misses;
    };
    // The wrong texels of both counters in a picture.
    const auto misses_of = [&](const quorix_test::Shot& pause) {
        std::string misses;
        for (const auto& c : counters) misses += wrong_texels(pause, c.what, c.left, c.top);
        return misses;
    };
    // The window's picture until it shows them (or a minute has passed).
    quorix_test::Shot pause;
    std::string misses = "no picture of the window's size was taken";
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !misses.empty() && !run.Ended() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        pause = x.Grab(window);
        if (pause.width == cleared.width && pause.height == cleared.height) misses = misses_of(pause);
    }
    if (pause.width > 0) {
        const fs::path artifact = fs::path(QUORIX_TEST_ARTIFACT_DIR) / "whole-game-pause.png";
        stbi_write_png(artifact.c_str(), pause.width, pause.height, 3, pause.rgb.data(), pause.width * 3);
    }
    EXPECT_EQ(misses, "") << "the counters' digits are not in the picture as drawn";
    EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
}

} // namespace

namespace {

// ---- Keyboard play in level 7 ----

using Vec = std::array<float, 3>;

// Keys held down on the game's window through XTest for as long as a step needs them: the front
// end samples its keyboard once a frame, so a held key is a held button or stick direction, and
// two direction keys together are a diagonal. Whatever is still held is let go at the end.
class HeldKeys {
public:
    HeldKeys(quorix_test::XSession& x, Window window) : x_(x), window_(window) {}
    ~HeldKeys() { Hold({}); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    // Holds exactly `keys`: presses those not yet down and lets go of the others.
    void Hold(const std::set<KeySym>& keys) {
        Display* d = x_.display();
        XSetInputFocus(d, window_, RevertToParent, CurrentTime);
        for (KeySym k : held_) {
            if (!keys.contains(k)) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, 0);
        }
        for (KeySym k : keys) {
            if (!held_.contains(k)) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
        }
        XSync(d, False);
        held_ = keys;
    }

private:
    quorix_test::XSession& x_;
    Window window_;
    std::set<KeySym> held_;
};

float Wrap(float angle) {
    while (angle > std::numbers::pi_v<float>) angle -= 2 * std::numbers::pi_v<float>;
    while (angle < -std::numbers::pi_v<float>) angle += 2 * std::numbers::pi_v<float>;
    return angle;
}

float HeadingOf(float x, float y) { return std::atan2(y, x); }

// The front end's keyboard stick (W up, S down, A left, D right, two at once a diagonal) as the
// game takes it: the stick's up is the camera's forward and each eighth of a turn
// counterclockwise from it is the next entry. The keys of the eighth nearest the world heading
// `heading` and the heading they walk.
struct StickKeys {
    std::set<KeySym> keys;
    float heading = 0.0f;
};
StickKeys StickToward(float heading, const Vec& camera_forward) {
    static const std::set<KeySym> kEighths[8] = {{XK_w}, {XK_w, XK_a}, {XK_a}, {XK_s, XK_a},
                                                 {XK_s}, {XK_s, XK_d}, {XK_d}, {XK_w, XK_d}};
    constexpr float kEighth = std::numbers::pi_v<float> / 4;
    const float camera = HeadingOf(camera_forward[0], camera_forward[1]);
    const int eighth = (static_cast<int>(std::lround(Wrap(heading - camera) / kEighth)) + 8) % 8;
    return {kEighths[eighth], Wrap(camera + eighth * kEighth)};
}

namespace qg = quorix::game;

// What the keyboard play looks at, read from one copy of the program's console RAM: the level
// and its scene request, the player's record, the level's crate, switch and token, the camera's
// forward row, the current level's progress record, the menu panel and the game's clock (the
// records the in-process play reads at each display list).
struct LevelView {
    bool read = false;
    float time = 0.0f;
    int32_t level = -1, scene = -1;
    uint32_t player = 0;
    Vec position{}, lower{};
    int32_t state = -1, supported = 0, carry = -1;
    uint32_t carried = 0;
    Vec crate{}, crate_velocity{};
    int32_t switch_state = -9;
    bool token_found = false;
    int32_t token_state = -9;
    Vec camera_eye{}, camera_forward{};
    uint64_t collected_low = 0;  // collectibles 0-63 of the current record
    int32_t group_value = 0;
    int32_t page = -2, panel_state = -1, cursor = -1;
    // The pause's words: the panel's pending cursor (on the world screen, the group shown) and
    // its first entry's image, the level page's entry count and the world cursor's entry, the
    // message box's current and loading message ids, the input mode and the first group's time
    // counter in memory.
    int32_t pending_cursor = -1, first_image = -1, page_entries = -1, world_entry = -1, message = -1, loading = -1;
    uint32_t mode = 0;
    uint16_t first_group_time = 0, held = 0;
    std::array<uint8_t, qg::progress::kBlockSize> slot_image{};
    // The beacon the level's timeline moves (its local and world position, the first and last
    // entries of its local rotation) and the post's home-marker word.
    bool beacon_found = false;
    Vec beacon{}, beacon_world{};
    float beacon_xx = 0.0f, beacon_zz = 0.0f;
    bool post_found = false;
    int32_t post_marker = 0;
    bool settled_in(int32_t id) const { return level == id && scene == qg::SceneRequest::kIdle; }
};

Vec VecAt(const quorix_test::ConsoleRamCopy& ram, uint32_t at) { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }

// The level object of id `id` in the current world, or 0 (as the in-process tests find it; the
// count is bounded, since a copy may catch the list mid-change).
uint32_t LevelObject(const quorix_test::ConsoleRamCopy& ram, uint32_t id) {
    const uint32_t world = ram.u32(qg::world::kCurrentWorldWord);
    if (world == 0) return 0;
    const int32_t count = std::min(ram.s32(world + qg::GameWorld::kObjects + qg::ListRecord::kCount), 1024);
    const uint32_t array = ram.u32(world + qg::GameWorld::kObjects + qg::ListRecord::kArray);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t object = ram.u32(array + 4 * static_cast<uint32_t>(i));
        if (object != 0 && ram.u32(object + qg::GameObject::kId) == id) return object;
    }
    return 0;
}

LevelView ReadLevelView(const quorix_test::ConsoleRamCopy& ram) {
    LevelView v;
    if (ram.empty()) return v;
    v.read = true;
    v.time = ram.f32(qg::FrameClock::kAddress + qg::FrameClock::kGameTime);
    v.level = ram.s32(qg::progress::kCurrentLevel);
    v.scene = ram.s32(qg::SceneRequest::kAddress + qg::SceneRequest::kState);
    v.player = ram.u32(qg::menu_words::kPlayerObject);
    if (v.player != 0) {
        v.position = VecAt(ram, v.player + qg::GameObject::kWorldPosition);
        if (const uint32_t lower = ram.u32(v.player + qg::Player::kLowerBody); lower != 0) {
            v.lower = VecAt(ram, lower + qg::GameObject::kWorldPosition);
        }
        v.state = ram.s32(v.player + qg::Player::kState);
        v.supported = ram.s32(v.player + qg::Player::kSupported);
        v.carry = ram.s32(v.player + qg::Player::kCarryMode);
        v.carried = ram.u32(v.player + qg::Player::kCarried);
    }
    if (const uint32_t crate = LevelObject(ram, quorix_test::kCrateId); crate != 0) {
        v.crate = VecAt(ram, crate + qg::GameObject::kWorldPosition);
        v.crate_velocity = VecAt(ram, crate + qg::GameObject::kVelocity);
    }
    if (const uint32_t plate = LevelObject(ram, quorix_test::kSwitchId); plate != 0) {
        v.switch_state = ram.s32(plate + qg::Switch::kState);
    }
    if (const uint32_t token = LevelObject(ram, quorix_test::kTokenId); token != 0) {
        v.token_found = true;
        v.token_state = ram.s32(token + qg::CollectibleToken::kState);
    }
    if (const uint32_t beacon = LevelObject(ram, quorix_test::kBeaconId); beacon != 0) {
        v.beacon_found = true;
        v.beacon = VecAt(ram, beacon + qg::GameObject::kLocalPosition);
        v.beacon_world = VecAt(ram, beacon + qg::GameObject::kWorldPosition);
        v.beacon_xx = ram.f32(beacon + qg::GameObject::kLocalRotation);
        v.beacon_zz = ram.f32(beacon + qg::GameObject::kLocalRotation + 32);
    }
    if (const uint32_t post = LevelObject(ram, quorix_test::kPostId); post != 0) {
        v.post_found = true;
        v.post_marker = ram.s32(post + qg::RollingCreature::kHomeMarkerId);
    }
    v.camera_eye = VecAt(ram, qg::CameraRecord::kAddress + qg::CameraRecord::kEye);
    v.camera_forward = VecAt(ram, qg::CameraRecord::kAddress + qg::CameraRecord::kForward);
    if (const uint32_t record = ram.u32(qg::progress::kCurrentRecordWord); record != 0) {
        v.collected_low = static_cast<uint64_t>(ram.u32(record + qg::LevelProgress::kLow)) << 32 |
                          ram.u32(record + qg::LevelProgress::kLow + 4);
    }
    v.group_value = ram.s32(qg::progress::kGroupValue);
    v.page = ram.s32(qg::MenuPanel::kAddress + qg::MenuPanel::kPage);
    v.panel_state = ram.s32(qg::MenuPanel::kAddress + qg::HudElement::kState);
    v.cursor = ram.s32(qg::MenuPanel::kAddress + qg::MenuPanel::kCursor);
    v.pending_cursor = ram.s32(qg::MenuPanel::kAddress + qg::MenuPanel::kPendingCursor);
    v.first_image = ram.s32(qg::MenuPanel::kEntries + qg::HudSprite::kImage);
    v.page_entries = ram.s32(qg::hud::kLevelPage + qg::HudElement::kCount);
    v.world_entry = ram.s32(qg::hud::kCursorEntry);
    v.message = ram.s32(qg::hud::kMessageBox + qg::MessageBox::kCurrent + qg::MessageSlot::kId);
    v.loading = ram.s32(qg::hud::kMessageBox + qg::MessageBox::kLoading + qg::MessageSlot::kId);
    v.mode = ram.u32(qg::input::kInputModeWord);
    v.held = static_cast<uint16_t>(ram.u8(qg::input::kLiveController + qg::ControllerState::kHeld) << 8 |
                                   ram.u8(qg::input::kLiveController + qg::ControllerState::kHeld + 1));
    v.first_group_time = static_cast<uint16_t>(ram.u8(qg::progress::kBlock + qg::LevelProgress::kTime) << 8 |
                                               ram.u8(qg::progress::kBlock + qg::LevelProgress::kTime + 1));
    for (uint32_t i = 0; i < v.slot_image.size(); i++) v.slot_image[i] = ram.u8(qg::progress::kSlotImage + i);
    return v;
}

std::string Describe(const LevelView& v) {
    char text[1000];
    std::snprintf(text, sizeof text,
                  "t %.2f level %d scene %d: player (%.2f %.2f %.2f) lower z %.2f state %d supported %d carry %d (0x%X), "
                  "crate (%.2f %.2f %.2f) v (%.2f %.2f %.2f), switch %d, token %s %d, camera forward (%.2f %.2f %.2f), "
                  "collected 0x%llX, group value %d, menu page %d state %d cursor %d (pending %d) first image %d, level page "
                  "entries %d, world entry %d, message %d (loading %d), input mode %u, first group's time %u",
                  v.time, v.level, v.scene, v.position[0], v.position[1], v.position[2], v.lower[2], v.state, v.supported, v.carry,
                  v.carried, v.crate[0], v.crate[1], v.crate[2], v.crate_velocity[0], v.crate_velocity[1], v.crate_velocity[2],
                  v.switch_state, v.token_found ? "in play, state" : "gone, state", v.token_state, v.camera_forward[0],
                  v.camera_forward[1], v.camera_forward[2], static_cast<unsigned long long>(v.collected_low), v.group_value, v.page,
                  v.panel_state, v.cursor, v.pending_cursor, v.first_image, v.page_entries, v.world_entry, v.message, v.loading,
                  v.mode, v.first_group_time);
    return text;
}

// Calls `look` every `every` until its view `holds` (or the program ends, or `limit` passes); the
// last view.
template <class Look>
LevelView LookUntil(Look look, ProgramRun& run, const std::function<bool(const LevelView&)>& holds, std::chrono::milliseconds limit,
                    std::chrono::milliseconds every) {
    LevelView v = look();
    for (const auto until = std::chrono::steady_clock::now() + limit;
         !holds(v) && !run.Ended() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(every);
        v = look();
    }
    return v;
}

// The program's level as the keyboard play sees it: each look copies the console RAM and keeps
// the view, so a failed step can show the views that led to it.
class LevelWatch {
public:
    LevelWatch(quorix_test::ProgramConsoleRam& ram, ProgramRun& run) : ram_(ram), run_(run) {}

    LevelView Look() {
        LevelView v = ReadLevelView(ram_.copy());
        if (v.read) {
            if (seen_.empty() || v.time >= seen_.back().time + 0.25f || v.time < seen_.back().time) seen_.push_back(v);
            latest_ = v;
        }
        return v;
    }
    // Looks every `every` until `holds` (or the program ends, or `limit` passes); the last view.
    LevelView WaitFor(const std::function<bool(const LevelView&)>& holds, std::chrono::milliseconds limit = std::chrono::seconds(30),
                      std::chrono::milliseconds every = std::chrono::milliseconds(40)) {
        return LookUntil([this] { return Look(); }, run_, holds, limit, every);
    }
    // Waits `seconds` of the game's own clock (its frames may run slower than the wall clock on a
    // busy machine), at most `limit`; the last view.
    LevelView WaitGameTime(float seconds, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const float from = Look().time;
        return WaitFor([&](const LevelView& v) { return v.time >= from + seconds || v.time < from; }, limit);
    }
    // The views kept, four a second of game time, the latest `most`.
    std::string Trail(size_t most = 40) const {
        std::string text = "the level as seen:\n";
        for (size_t i = seen_.size() > most ? seen_.size() - most : 0; i < seen_.size(); i++) text += Describe(seen_[i]) + "\n";
        return text + "latest: " + Describe(latest_) + "\n";
    }

private:
    quorix_test::ProgramConsoleRam& ram_;
    ProgramRun& run_;
    std::vector<LevelView> seen_;
    LevelView latest_;
};

float DistanceXY(const Vec& a, float x, float y) { return std::hypot(a[0] - x, a[1] - y); }
float Distance(const Vec& a, const Vec& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Steers the player toward (x, y) with the keyboard's stick, re-reading its place every 40 ms and
// holding the direction key(s) of the eighth that points nearest the target (and `also`, e.g. B),
// until it is within `near` or `done` holds, at most `steps` times; then lets the direction keys
// go (`also` stays held). The last view.
LevelView WalkTo(LevelWatch& watch, HeldKeys& keys, ProgramRun& run, float x, float y, float near, const std::set<KeySym>& also = {},
                 const std::function<bool(const LevelView&)>& done = nullptr, int steps = 1500) {
    LevelView v = watch.Look();
    for (int step = 0; step < steps && !run.Ended() && DistanceXY(v.position, x, y) >= near && !(done && done(v)); step++) {
        std::set<KeySym> held = StickToward(std::atan2(y - v.position[1], x - v.position[0]), v.camera_forward).keys;
        held.insert(also.begin(), also.end());
        keys.Hold(held);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        v = watch.Look();
    }
    keys.Hold(also);
    return v;
}

// Holds `key` for 300 ms, then waits up to `wait` for `taken`; again while it does not hold, at
// most `most` times (a press the game missed is pressed again, but never while the last one may
// still be on its way: the pause menu's START would close it again). The last view.
template <class Watch>
LevelView PressFor(Watch& watch, HeldKeys& keys, ProgramRun& run, KeySym key, const std::function<bool(const LevelView&)>& taken,
                   PressLog* log = nullptr, int most = 5, std::chrono::milliseconds wait = std::chrono::seconds(8)) {
    LevelView v = watch.Look();
    for (int press = 0; press < most && !taken(v) && !run.Ended(); press++) {
        if (log != nullptr) {
            log->Press(key, [&](bool down) { keys.Hold(down ? std::set<KeySym>{key} : std::set<KeySym>{}); });
        } else {
            keys.Hold({key});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            keys.Hold({});
        }
        v = watch.WaitFor(taken, wait);
    }
    return v;
}


// The stick's down (S) until the pause's cursor is on `item`, each step let go before the next
// (the game's clock stands while it is paused).
template <class Watch>
LevelView ChoosePauseItem(Watch& watch, HeldKeys& keys, ProgramRun& run, int32_t item) {
    for (int step = 0; step < 6 && watch.Look().cursor != item && !run.Ended(); step++) {
        const int32_t was = watch.Look().cursor;
        keys.Hold({XK_s});
        watch.WaitFor([&](const LevelView& c) { return c.cursor != was; }, std::chrono::seconds(10));
        keys.Hold({});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return watch.Look();
}

// The token's bit in the save file's slot 0: collectible 0 of the level's record, the lowest bit
// of the record's first u64 (its last byte, big-endian).
constexpr uint32_t kTokenByte = qg::LevelProgress::kLow + 7;
constexpr uint8_t kTokenBit = 0x01;
// The pause menu's item that quits (the third of the pause page's items).
constexpr int32_t kQuitItem = 2;

bool TokenSaved(const std::string& file) {
    const size_t at = qg::eeprom::kBlockBytes * qg::eeprom::data_block(0) + kTokenByte;
    return file.size() == 512 && (static_cast<uint8_t>(file[at]) & kTokenBit) != 0;
}

// The pause menu's question whether to quit, in the level: START (Return) opens the pause page,
// the stick's down (S) moves its cursor to the quit item, A (Space) asks. The views after each
// step (the next is not taken when one fails).
struct QuitAsked {
    LevelView paused, at_quit, asked;
};
QuitAsked AskToQuit(LevelWatch& watch, HeldKeys& keys, ProgramRun& run, PressLog* log) {
    QuitAsked q;
    q.paused = PressFor(
        watch, keys, run, XK_Return,
        [](const LevelView& p) { return p.page == qg::MenuPanel::kPause && (p.panel_state == 1 || p.panel_state == 2); }, log);
    if (q.paused.page != qg::MenuPanel::kPause) return q;
    q.at_quit = ChoosePauseItem(watch, keys, run, kQuitItem);
    if (q.at_quit.cursor != kQuitItem) return q;
    q.asked = PressFor(watch, keys, run, XK_space, [](const LevelView& a) { return a.page == qg::MenuPanel::kQuitConfirm; }, log);
    return q;
}

// The keyboard's way through the menu with a save on disk: START (Return) until the game is in
// the file select (which writes nothing: the slot it loads is in use and valid) and settled
// there (where `at_select` looks at it), then A (Space) until it has left it, and the wait until
// it settled in level 7 with its player.
MenuPath ContinueToTheLevel(quorix_test::XSession& x, ProgramRun& run, quorix_test::ProgramConsoleRam& ram, Window window,
                            const std::function<void()>& at_select, PressLog* log = nullptr) {
    MenuPath path;
    path.starts = PressUntil(x, run, window, XK_Return, 90, [&] { return Where(ram).level == quorix_test::kFileSelectLevel; }, log);
    path.select = WaitWhere(ram, run, [](const GameWhere& w) { return w.settled_in(quorix_test::kFileSelectLevel); });
    if (!path.select.settled_in(quorix_test::kFileSelectLevel)) return path;
    at_select();
    path.as = PressUntil(x, run, window, XK_space, 20, [&] { return Where(ram).level != quorix_test::kFileSelectLevel; }, log);
    path.level = WaitWhere(ram, run, [](const GameWhere& w) { return w.settled_in(quorix_test::kSyntheticLevelId) && w.player != 0; });
    return path;
}

// Where a world point shows in the window, seen from the camera's eye along its forward row
// (world up is +z) through the camera's lens; the frame's scene area (18, 14)-(301, 225) fills
// the window's 4:3 middle at its full height. {x, y} in window pixels, and whether the point lies
// in front of the eye.
struct WindowPoint {
    std::array<int, 2> at{};
    bool ahead = false;
};
WindowPoint SeenFrom(const Vec& p, const Vec& eye, const Vec& forward, int window_width, int window_height) {
    namespace qt = quorix_test;
    const auto dot = [](const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const auto unit = [&](const Vec& a) {
        const float l = std::sqrt(dot(a, a));
        return Vec{a[0] / l, a[1] / l, a[2] / l};
    };
    const Vec f = unit(forward);
    const Vec left = unit({-f[1], f[0], 0.0f});
    const Vec up{f[1] * left[2] - f[2] * left[1], f[2] * left[0] - f[0] * left[2], f[0] * left[1] - f[1] * left[0]};
    const Vec d{p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    const float depth = dot(d, f), t = std::tan(qt::kCameraFieldOfView / 2.0f);
    if (depth <= 0.0f) return {};
    const float frame_x = 160.0f - 160.0f * dot(d, left) / (depth * t * qt::kCameraAspect);
    const float frame_y = 120.0f - 120.0f * dot(d, up) / (depth * t);
    const int picture_width = window_height * 4 / 3, picture_left = (window_width - picture_width) / 2;
    return {{picture_left + static_cast<int>((frame_x - 18.0f) / 284.0f * picture_width),
             static_cast<int>((frame_y - 14.0f) / 212.0f * window_height)},
            true};
}

// The frame after the throw differs from the one before where the crate was and where it came to
// rest (the camera all but still meanwhile: the player aims and throws standing), and not on the
// floor near the camera or above the floor's far edge. `grab` takes the window's picture; it is
// taken again while the picture has not caught up with the game. The shots are kept as
// whole-game-before-the-throw.png and whole-game-after-the-throw.png.
void ExpectTheThrowInThePicture(const quorix_test::Shot& before, const std::function<quorix_test::Shot()>& grab,
                                const LevelView& held, const LevelView& landed) {
    ASSERT_GT(before.width, 0) << "the window shot";
    // The camera follows the player, which sways a little as it stands.
    ASSERT_LT(Distance(held.camera_eye, landed.camera_eye), 0.3f)
        << "the camera moved: " << Describe(held) << "\n" << Describe(landed);
    const int picture_width = before.height * 4 / 3, picture_left = (before.width - picture_width) / 2;
    const auto in_picture = [&](const WindowPoint& w) {
        return w.ahead && w.at[0] >= picture_left && w.at[0] < picture_left + picture_width && w.at[1] >= 0 &&
               w.at[1] < before.height;
    };
    const struct {
        const char* what;
        WindowPoint w;
    } changed[] = {
        {"where the crate was held", SeenFrom(held.crate, held.camera_eye, held.camera_forward, before.width, before.height)},
        {"where the crate came to rest",
         SeenFrom(landed.crate, landed.camera_eye, landed.camera_forward, before.width, before.height)}};
    ASSERT_TRUE(in_picture(changed[0].w)) << changed[0].what << " is not in the picture: (" << changed[0].w.at[0] << ", "
                                          << changed[0].w.at[1] << ")";
    // A crate thrown on a busy machine, whose frames take more retraces each, tumbles further in
    // the game's longer steps, and can come to rest off the picture's edge, where no picture can
    // show it.
    const bool rest_seen = in_picture(changed[1].w);
    if (!rest_seen) {
        std::printf("%s, at (%d, %d) in the window, is outside the game's picture: not looked for there\n", changed[1].what,
                    changed[1].w.at[0], changed[1].w.at[1]);
    }
    // The picture shows the game's state a few frames later, more of them on a busy machine: the
    // window is looked at again until it shows the crate gone from the hand and, where it can, at
    // rest (or 20 seconds pass).
    quorix_test::Shot after = grab();
    int looks = 1;
    const auto shows_the_throw = [&](const quorix_test::Shot& shot) {
        if (shot.width != before.width || shot.height != before.height) return false;
        return ShareDiffering(before, shot, changed[0].w.at, 6) >= 0.5 &&
               (!rest_seen || ShareDiffering(before, shot, changed[1].w.at, 6) >= 0.5);
    };
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !shows_the_throw(after) && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = grab();
        looks++;
    }
    std::printf("the window looked at %d time(s) after the crate came to rest\n", looks);
    ASSERT_TRUE(before.width == after.width && before.height == after.height) << "the window shots";
    using Named = std::pair<const char*, const quorix_test::Shot*>;
    for (const auto& [name, shot] : {Named{"before-the-throw", &before}, Named{"after-the-throw", &after}}) {
        const fs::path artifact = fs::path(QUORIX_TEST_ARTIFACT_DIR) / ("whole-game-" + std::string(name) + ".png");
        stbi_write_png(artifact.c_str(), shot->width, shot->height, 3, shot->rgb.data(), shot->width * 3);
    }
    for (const auto& c : changed) {
        if (&c == &changed[1] && !rest_seen) continue;
        const double share = ShareDiffering(before, after, c.w.at, 6);
        std::printf("%s, at (%d, %d) in the window: %.0f%% of the pixels around it changed\n", c.what, c.w.at[0], c.w.at[1],
                    100 * share);
        EXPECT_GE(share, 0.5) << c.what << " at (" << c.w.at[0] << ", " << c.w.at[1] << ")";
    }
    // Away from the crate's path and the player: the floor in front of the camera and the screen
    // above the floor's far edge.
    const struct {
        const char* what;
        std::array<int, 2> at;
    } kept[] = {{"the near floor", {before.width / 2, before.height * 7 / 8}},
                {"above the floor", {before.width / 2, before.height / 20}}};
    for (const auto& k : kept) {
        EXPECT_EQ(ShareDiffering(before, after, k.at, 20), 0.0) << k.what << " at (" << k.at[0] << ", " << k.at[1] << ")";
    }
    const Differences d = Compare(before, after);
    std::printf("the throw changed %zu of the picture's %zu pixels\n", d.inside, d.picture);
}

// The keyboard play of level 7 in a run of the program (the case below tells its steps), from
// the player settled there to the pause menu's quit back at the title and the token's bit in the
// save file; `saved_image` gets the slot image the game saved. `seconds_since_start` times the
// steps for the run's log.
void PlayTheLevelAndQuit(quorix_test::XSession& x, ProgramRun& run, quorix_test::ProgramConsoleRam& ram, Window window,
                         const fs::path& save, const std::function<double()>& seconds_since_start,
                         std::array<uint8_t, qg::progress::kBlockSize>& saved_image, PressLog* log = nullptr) {
    LevelWatch watch(ram, run);
    HeldKeys keys(x, window);
    // The level start places the player at the marker (the player balances as it stands, so it
    // is looked at as soon as the level has settled); it comes to stand on the floor below. Keys
    // only once the level's first frames, which hold the game thread while the renderer builds
    // their pipelines, are past.
    const LevelView placed = watch.Look();
    EXPECT_NEAR(placed.position[0], quorix_test::kSyntheticStartPoint[0], 0.1f) << watch.Trail();
    EXPECT_NEAR(placed.position[1], quorix_test::kSyntheticStartPoint[1], 0.1f) << watch.Trail();
    WaitUntilTheGameRuns(ram, run);
    const auto standing = [](const LevelView& v) {
        return v.state == qg::PlayerState::kGround && v.supported == 1 &&
               v.lower[2] < quorix_test::kPlayerLowerBodyRadius + 0.15f;
    };
    const LevelView start = watch.WaitFor(standing);
    ASSERT_TRUE(standing(start)) << watch.Trail();

    // Walking: each key held for a second of the game's clock, then let go for two thirds of
    // one, in which the player comes to a stop.
    const struct {
        const char* name;
        KeySym key;
        float turn;  // the stick's direction, counterclockwise from the camera's forward
    } walks[] = {{"W", XK_w, 0.0f},
                 {"D", XK_d, -std::numbers::pi_v<float> / 2},
                 {"S", XK_s, std::numbers::pi_v<float>},
                 {"A", XK_a, std::numbers::pi_v<float> / 2}};
    for (const auto& walk : walks) {
        const LevelView before = watch.Look();
        keys.Hold({walk.key});
        const LevelView walked = watch.WaitGameTime(1.0f);
        keys.Hold({});
        watch.WaitGameTime(0.7f);
        const float dx = walked.position[0] - before.position[0], dy = walked.position[1] - before.position[1];
        EXPECT_GT(std::hypot(dx, dy), 0.5f) << walk.name << ": " << watch.Trail();
        const float want = Wrap(HeadingOf(before.camera_forward[0], before.camera_forward[1]) + walk.turn);
        EXPECT_LT(std::abs(Wrap(HeadingOf(dx, dy) - want)), 0.5f)
            << walk.name << ": walked (" << dx << ", " << dy << "), wanted heading " << want << "; " << watch.Trail();
    }
    if (::testing::Test::HasFailure()) return;

    // Meanwhile the level's timeline moved the beacon to its target through its class's position
    // slot (the stock setter the start placed where the cartridge names it), turned it through
    // its rotation slot, and the transform hook the setters call brought its world position
    // along; the post, of the rolling creature's load, marks no home marker.
    const LevelView moved = watch.Look();
    ASSERT_TRUE(moved.beacon_found && moved.post_found) << watch.Trail();
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(moved.beacon[k], quorix_test::kBeaconTarget[k], 1e-4f) << "the beacon's local position " << k;
        EXPECT_NEAR(moved.beacon_world[k], quorix_test::kBeaconTarget[k], 1e-4f) << "the beacon's world position " << k;
    }
    EXPECT_NEAR(moved.beacon_xx, std::cos(quorix_test::kBeaconTurn), 1e-4f);
    EXPECT_NEAR(moved.beacon_zz, 1.0f, 1e-4f);
    EXPECT_EQ(moved.post_marker, -1);

    // A jump: Space on the floor puts the player in the jump state; it leaves the floor and
    // stands on it again.
    {
        const LevelView before = watch.WaitFor(standing, std::chrono::seconds(10));
        ASSERT_TRUE(standing(before)) << watch.Trail();
        keys.Hold({XK_space});
        const LevelView took_off = watch.WaitFor(
            [](const LevelView& v) { return v.state == qg::PlayerState::kJump || v.state == qg::PlayerState::kRising; },
            std::chrono::seconds(10), std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        keys.Hold({});
        float peak = before.position[2];
        const LevelView landed = watch.WaitFor(
            [&](const LevelView& v) {
                peak = std::max(peak, v.position[2]);
                return v.time > took_off.time + 0.3f && standing(v);
            },
            std::chrono::seconds(20), std::chrono::milliseconds(10));
        EXPECT_TRUE(took_off.state == qg::PlayerState::kJump || took_off.state == qg::PlayerState::kRising) << watch.Trail();
        EXPECT_GT(peak - before.position[2], 0.5f) << "the player did not leave the floor: " << watch.Trail();
        EXPECT_TRUE(standing(landed)) << "the player is not back on the floor: " << watch.Trail();
    }
    if (::testing::Test::HasFailure()) return;

    // The crate: Z (B) held while the player walks to it reaches for it and grabs it.
    const LevelView before_crate = watch.Look();
    ASSERT_EQ(before_crate.carry, qg::CarryMode::kEmpty) << watch.Trail();
    const auto holding = [](const LevelView& v) {
        return v.carry == qg::CarryMode::kCarrying || v.carry == qg::CarryMode::kHolding;
    };
    LevelView v = WalkTo(watch, keys, run, before_crate.crate[0], before_crate.crate[1], 0.0f, {XK_z}, holding);
    v = watch.WaitFor(holding, std::chrono::seconds(20));
    ASSERT_TRUE(holding(v)) << "the crate was not grabbed at (" << v.position[0] << ", " << v.position[1]
                            << "): " << watch.Trail();
    EXPECT_NE(v.carried, 0u) << watch.Trail();
    // Z let go (for two thirds of a second of the game's clock, so that the game sees it up
    // before the next press), the crate is carried.
    keys.Hold({});
    watch.WaitGameTime(0.7f);
    const LevelView carried = watch.WaitFor([](const LevelView& c) { return c.carry == qg::CarryMode::kCarrying; });
    ASSERT_EQ(carried.carry, qg::CarryMode::kCarrying) << watch.Trail();
    EXPECT_GT(carried.crate[2], before_crate.crate[2] - 0.05f) << "the held crate sank: " << watch.Trail();
    // Aim ahead and to the left as the camera sees it (W and A: from the crate's place
    // towards the floor's free stretch on the -y side, away from the level's other objects,
    // where the camera sees the crate land), and throw.
    std::set<KeySym> aim = {XK_w, XK_a, XK_z};
    keys.Hold(aim);
    const LevelView aiming = watch.WaitFor([](const LevelView& a) { return a.carry == qg::CarryMode::kAiming; });
    ASSERT_EQ(aiming.carry, qg::CarryMode::kAiming) << watch.Trail();
    // Held long enough for the aim to reach its full length, well beyond the held crate.
    watch.WaitGameTime(1.5f);
    const LevelView before_throw = watch.Look();
    const quorix_test::Shot shot_before = x.Grab(window);
    keys.Hold({});
    const LevelView thrown = watch.WaitFor(
        [](const LevelView& t) { return t.carry == qg::CarryMode::kThrown || t.carry == qg::CarryMode::kEmpty; },
        std::chrono::seconds(30), std::chrono::milliseconds(10));
    ASSERT_NE(thrown.carry, qg::CarryMode::kAiming) << watch.Trail();
    // At rest: slow, and still where it was half a second of the game's clock ago (a tumbling
    // cube is slow for a moment as it tips over an edge).
    const auto slow = [](const Vec& velocity) { return std::hypot(velocity[0], velocity[1], velocity[2]) < 0.1f; };
    LevelView still_since = thrown;
    const LevelView crate_down = watch.WaitFor([&](const LevelView& l) {
        if (Distance(l.crate, still_since.crate) > 0.02f || !slow(l.crate_velocity)) still_since = l;
        return l.carry == qg::CarryMode::kEmpty && l.time > thrown.time + 1.0f && l.time >= still_since.time + 0.5f;
    });
    EXPECT_EQ(crate_down.carried, 0u) << watch.Trail();
    EXPECT_GT(Distance(crate_down.crate, crate_down.position), Distance(thrown.crate, thrown.position) + 1.0f)
        << "the crate did not leave the player: " << watch.Trail();
    EXPECT_NEAR(crate_down.crate[2], quorix_test::kCrateHalf, 0.1f) << "the crate is not on the floor: " << watch.Trail();
    if (::testing::Test::HasFailure()) return;
    ExpectTheThrowInThePicture(shot_before, [&] { return x.Grab(window); }, before_throw, watch.Look());

    // The switch: up while nothing pressed it; the player walks onto its plate and it latches.
    EXPECT_EQ(watch.Look().switch_state, qg::Switch::kUp) << watch.Trail();
    const auto latched = [](const LevelView& l) { return l.switch_state == qg::Switch::kLatched; };
    v = WalkTo(watch, keys, run, quorix_test::kSwitchPoint[0], quorix_test::kSwitchPoint[1], 0.3f, {}, latched);
    v = watch.WaitFor(latched, std::chrono::seconds(20));
    ASSERT_EQ(v.switch_state, qg::Switch::kLatched)
        << "the switch did not latch with the player at (" << v.position[0] << ", " << v.position[1] << "): " << watch.Trail();

    // The token: collected as the player reaches it (its bit in the level's record, the
    // group's value counts it), then out of play.
    const LevelView before_token = watch.Look();
    ASSERT_TRUE(before_token.token_found) << watch.Trail();
    EXPECT_EQ(before_token.collected_low & 1u, 0u) << watch.Trail();
    const auto collected = [](const LevelView& l) { return (l.collected_low & 1u) != 0; };
    v = WalkTo(watch, keys, run, quorix_test::kTokenPoint[0], quorix_test::kTokenPoint[1], 0.2f, {}, collected);
    v = watch.WaitFor(collected, std::chrono::seconds(20));
    ASSERT_TRUE(collected(v)) << "the token was not collected with the player at (" << v.position[0] << ", " << v.position[1]
                              << "): " << watch.Trail();
    EXPECT_EQ(v.group_value, before_token.group_value + qg::progress::collectible_value(0)) << watch.Trail();
    const LevelView after_token = watch.WaitGameTime(0.5f);
    EXPECT_TRUE(!after_token.token_found || after_token.token_state != 0) << "the token is still in play: " << watch.Trail();
    std::printf("the level played by %.0f s\n", seconds_since_start());

    // The pause menu's quit: START opens it, the stick's down moves its cursor to the quit
    // item, A asks and A again saves and goes back to the title.
    std::printf("the pause menu asked for after %.0f s\n", seconds_since_start());
    const QuitAsked quit = AskToQuit(watch, keys, run, log);
    ASSERT_EQ(quit.paused.page, qg::MenuPanel::kPause) << watch.Trail();
    ASSERT_EQ(quit.at_quit.cursor, kQuitItem) << watch.Trail();
    ASSERT_EQ(quit.asked.page, qg::MenuPanel::kQuitConfirm) << watch.Trail();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const LevelView title =
        PressFor(watch, keys, run, XK_space, [](const LevelView& t) { return t.level == quorix_test::kFirstIntroLevel; }, log);
    ASSERT_EQ(title.level, quorix_test::kFirstIntroLevel) << "not back at the title: " << watch.Trail();
    const double title_at = seconds_since_start();
    saved_image = title.slot_image;
    EXPECT_NE(saved_image[kTokenByte] & kTokenBit, 0) << "the slot image the game saved lacks the token's bit";
    // The runtime's save thread writes the file after the game's EEPROM writes return.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !TokenSaved(ReadAll(save)) && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("back at the title after %.0f s, the token's bit in the file after %.0f s\n", title_at, seconds_since_start());
}

// Keyboard play in the program users run, in one run from power-on with a fresh configuration
// folder: the menu to level 7 as the player's path takes it, where the player stands at the
// level-start marker. W, D, S and A each walk it the way they point as the camera sees it (W the
// camera's forward, D a quarter turn clockwise from it); Space jumps (it leaves the floor and
// stands on it again); the direction keys steer it to the crate with Z (B) held, which grabs the
// crate; Z again with a direction aims and letting go throws: the crate leaves the player and
// comes to rest on the floor, and the window's picture after the throw differs from the one
// before it where the crate was and where it came to rest. Walked onto the switch, the switch
// latches; walked to the token, its bit is set in the level's record, the group's value counts
// it and the token leaves play.
// The pause menu's quit (Return, S to the quit item, Space, Space) saves and goes back to the
// title; closing the window ends the program with 0, and slot 0 of the save file on disk holds
// the token's bit (its blocks are the slot image the game saved). A second start from that
// configuration folder: the file select loads the slot with the bit, and level 7 starts with it
// set and the token not in play. Every step is read from the program's console RAM. A press of
// START or A the game does not take is pressed again, but one it dropped while it ran at its
// pace (see PressLog) fails the case.
TEST(WholeGameProgram, ThePlayerWalksThrowsTheCratePressesTheSwitchCollectsTheTokenAndTheSaveCarriesIt) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const auto [dir, image, rom, save] = WriteLevelSet("play");
    const std::vector<std::string> microcode = {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)};
    const auto started = std::chrono::steady_clock::now();
    const auto seconds_since_start = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    std::array<uint8_t, qg::progress::kBlockSize> saved_image{};
    {
        ProgramRun run(x, dir, rom, microcode);
        quorix_test::ProgramConsoleRam ram(run.pid(), image);
        ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
        const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
        ASSERT_NE(window, 0u) << run.output();
        PressLog presses(ram);
        const MenuPath path = TakeTheMenuToTheLevel(x, run, ram, window, save, std::chrono::seconds(120), &presses);
        ASSERT_TRUE(path.level.settled_in(quorix_test::kSyntheticLevelId) && path.level.player != 0)
            << path.starts << " STARTs, " << path.as << " As; " << Describe(path.level) << "\n" << run.output();
        std::printf("level 7 reached after %.0f s (%d STARTs, %d As)\n", seconds_since_start(), path.starts, path.as);

        PlayTheLevelAndQuit(x, run, ram, window, save, seconds_since_start, saved_image, &presses);
        // Retried presses are the game's to ignore while it loads; none may be lost while it runs.
        std::printf("%d presses made, %d dropped by the game while it ran\n", presses.presses(), presses.dropped());
        EXPECT_EQ(presses.dropped(), 0) << presses.notes();
        if (HasFatalFailure()) return;
        x.Close(window);
        EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.output();
        EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
    }
    // After the program's end, the file on disk.
    const std::string file = ReadAll(save);
    ASSERT_TRUE(TokenSaved(file)) << "the save file does not hold the token's bit (" << file.size() << " bytes)";
    const size_t data = qg::eeprom::kBlockBytes * qg::eeprom::data_block(0);
    EXPECT_TRUE(std::equal(saved_image.begin(), saved_image.end(), reinterpret_cast<const uint8_t*>(file.data()) + data))
        << "slot 0's blocks on disk are not the slot image the game saved";
    std::printf("the save on disk after %.0f s\n", seconds_since_start());

    // The second start continues from it.
    ProgramRun run(x, dir, rom, microcode);
    quorix_test::ProgramConsoleRam ram(run.pid(), image);
    ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    LevelWatch watch(ram, run);
    LevelView select;
    PressLog presses(ram);
    const MenuPath path = ContinueToTheLevel(x, run, ram, window, [&] { select = watch.Look(); }, &presses);
    EXPECT_EQ(presses.dropped(), 0) << presses.notes();
    ASSERT_TRUE(path.select.settled_in(quorix_test::kFileSelectLevel))
        << path.starts << " STARTs; " << Describe(path.select) << "; console RAM found: " << (ram.found() ? "yes" : "no");
    EXPECT_NE(select.slot_image[kTokenByte] & kTokenBit, 0) << "the file select did not load the token's bit: " << Describe(select);
    ASSERT_TRUE(path.level.settled_in(quorix_test::kSyntheticLevelId) && path.level.player != 0)
        << path.starts << " STARTs, " << path.as << " As; " << Describe(path.level) << "\n" << run.output();
    const LevelView playing = watch.WaitGameTime(1.0f);
    EXPECT_NE(playing.collected_low & 1u, 0u) << "level 7's record lost the token: " << watch.Trail();
    EXPECT_NE(playing.slot_image[kTokenByte] & kTokenBit, 0) << "the slot was not loaded with the token's bit: " << watch.Trail();
    EXPECT_TRUE(!playing.token_found || playing.token_state != 0) << "the collected token is in play again: " << watch.Trail();
    x.Close(window);
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.output();
    EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
    std::printf("the second start in level 7 with the token after %.0f s in all\n", seconds_since_start());
}

// A save the game took as written survives the program's end right after it. In level 7 the
// player walks to the token (its bit set in the level's record), the pause menu's quit asks, and
// A saves: the game writes the slot's changed blocks, then its check block, and only once those
// writes returned copies the block into the slot image in console RAM. The test watches that
// image every millisecond and kills the program (SIGKILL) the moment it carries the token's bit.
// The save file then holds the bit in a slot whose check block matches it: the next start's file
// select loads slot 0 with the bit (a slot whose blocks and check block came from two saves would
// fail its check and be made fresh, without it).
TEST(WholeGameProgram, ASaveTheGameTookAsWrittenSurvivesASigkillRightAfter) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const auto [dir, image, rom, save] = WriteLevelSet("kill-after-save");
    const std::vector<std::string> microcode = {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)};
    // The word of the slot image that holds the token's byte, and the bit within the word.
    const uint32_t token_word = (qg::progress::kSlotImage + kTokenByte) & ~3u;
    const uint32_t token_bit = static_cast<uint32_t>(kTokenBit) << (8 * (3 - (qg::progress::kSlotImage + kTokenByte) % 4));
    {
        ProgramRun run(x, dir, rom, microcode);
        quorix_test::ProgramConsoleRam ram(run.pid(), image);
        ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
        const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
        ASSERT_NE(window, 0u) << run.output();
        const MenuPath path = TakeTheMenuToTheLevel(x, run, ram, window, save);
        ASSERT_TRUE(path.level.settled_in(quorix_test::kSyntheticLevelId) && path.level.player != 0)
            << path.starts << " STARTs, " << path.as << " As; " << Describe(path.level) << "\n" << run.output();
        LevelWatch watch(ram, run);
        HeldKeys keys(x, window);
        WaitUntilTheGameRuns(ram, run);
        const auto collected = [](const LevelView& l) { return (l.collected_low & 1u) != 0; };
        LevelView v = WalkTo(watch, keys, run, quorix_test::kTokenPoint[0], quorix_test::kTokenPoint[1], 0.2f, {}, collected);
        v = watch.WaitFor(collected, std::chrono::seconds(20));
        ASSERT_TRUE(collected(v)) << "the token was not collected (exit " << run.Wait(std::chrono::seconds(0)) << "): " << watch.Trail();
        const QuitAsked quit = AskToQuit(watch, keys, run, nullptr);
        ASSERT_EQ(quit.asked.page, qg::MenuPanel::kQuitConfirm) << watch.Trail();
        ASSERT_EQ(ram.u32(token_word).value_or(0) & token_bit, 0u) << "the slot image holds the bit before the save";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // A saves; the kill follows the slot image's bit at once.
        bool acknowledged = false;
        for (int press = 0; press < 5 && !acknowledged && !run.Ended(); press++) {
            keys.Hold({XK_space});
            const auto pressed = std::chrono::steady_clock::now();
            bool released = false;
            while (!run.Ended() && std::chrono::steady_clock::now() - pressed < std::chrono::seconds(8)) {
                if ((ram.u32(token_word).value_or(0) & token_bit) != 0) {
                    kill(run.pid(), SIGKILL);
                    acknowledged = true;
                    break;
                }
                if (!released && std::chrono::steady_clock::now() - pressed >= std::chrono::milliseconds(300)) {
                    keys.Hold({});
                    released = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        keys.Hold({});
        ASSERT_TRUE(acknowledged) << "the game did not save: " << watch.Trail() << run.output();
        EXPECT_EQ(run.Wait(std::chrono::seconds(60)), -SIGKILL) << run.output();
    }
    EXPECT_TRUE(TokenSaved(ReadAll(save))) << "the save file lacks the token's bit";

    // The next start loads slot 0 with the bit.
    ProgramRun run(x, dir, rom, microcode);
    quorix_test::ProgramConsoleRam ram(run.pid(), image);
    ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    LevelWatch watch(ram, run);
    LevelView select;
    const MenuPath path = ContinueToTheLevel(x, run, ram, window, [&] { select = watch.Look(); });
    ASSERT_TRUE(path.select.settled_in(quorix_test::kFileSelectLevel)) << path.starts << " STARTs; " << Describe(path.select);
    EXPECT_NE(select.slot_image[kTokenByte] & kTokenBit, 0) << "the file select did not load the token's bit: " << Describe(select);
    x.Close(window);
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.output();
}

} // namespace

namespace {

// Which registered game functions the keyboard play reaches, recorded as the player's path's
// case records them (under gdb, one breakpoint on every function of the function map, each
// removed at its first call): power-on, the menu to level 7, the play of the level (walks, a
// jump, the crate grabbed and thrown, the switch, the token) and the pause menu's quit, until the
// window is closed. The list goes to the test's folder (whole-game-play-reached-functions.txt);
// on it come, in their order, the path's hand-over of control to the player, the grab beam's
// holder of the crate, the throw's launch, the token's record of itself, its collection into the
// level's progress and the pause panel's dismissal by the quit (the rest of the play's first calls
// were met on the path already, the save of the changed blocks at the file select's start of the
// slot).
TEST(WholeGameProgram, TheKeyboardPlaysReachedGameFunctionsAreRecorded) {
    ASSERT_EQ(std::system("gdb --version > /dev/null 2>&1"), 0) << "gdb is not installed (scripts/install-deps.sh installs it)";
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const auto [dir, image, rom, save] = WriteLevelSet("play-reached");
    const auto started = std::chrono::steady_clock::now();
    const auto seconds_since_start = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    ProgramRun run(x, dir, rom, PlayedReachedRunSettings(image), kUnderGdb);
    ASSERT_TRUE(run.WaitFor("first game frame presented", std::chrono::seconds(600))) << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    quorix_test::ProgramConsoleRam ram(run.pid(), image);
    const MenuPath path = TakeTheMenuToTheLevel(x, run, ram, window, save, std::chrono::seconds(300));
    ASSERT_TRUE(path.level.settled_in(quorix_test::kSyntheticLevelId) && path.level.player != 0)
        << path.starts << " STARTs, " << path.as << " As; " << Describe(path.level) << "\n" << run.output();
    std::array<uint8_t, qg::progress::kBlockSize> saved_image{};
    PlayTheLevelAndQuit(x, run, ram, window, save, seconds_since_start, saved_image);
    if (HasFatalFailure()) return;
    x.Close(window);
    run.Wait(std::chrono::seconds(300));
    const std::string output = run.output();
    EXPECT_NE(output.find("[end]"), std::string::npos) << "the run did not end through the window's close\n" << output;
    // The control handed to the player; the beam holding the crate; the throw's launch; the
    // token's record of itself and its collection; the pause panel's dismissal.
    Reached reached;
    RecordReached(output, "whole-game-play-reached-functions.txt", " by the keyboard play",
                  {"func_8006CAF8", "func_80047DB8", "func_8007B884", "func_8006BF90", "func_80042710", "func_8006238C"}, reached);
    std::printf("the keyboard play's run took %.0f s\n", seconds_since_start());
}

} // namespace

namespace {

// Standing still in the program users run: through the menu into level 7 by the keyboard, the
// player comes to rest on the floor, then ten seconds of the world's time with no key held; the
// player's place across the floor moves by under 0.01 units (a balance that does not come to rest
// would walk it off, or never rest). The world's time is the game's own, so a slow machine stands
// as long. When the player rests depends on the machine's pace: its fall onto the floor and the
// bounces are stepped in frames of two or three retraces, as the pacer finds the game thread free,
// and a loaded machine's steps end them later in the world's time (after 2.5 s idle, 3.9 s in a
// run beside other heavy ones, where two seconds after entering the player still had 0.01 units to
// slide).
TEST(WholeGameProgram, AStandingPlayerStaysWhereItStandsForTenSeconds) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const auto [dir, image, rom, save] = WriteLevelSet("standing");
    ProgramRun run(x, dir, rom, {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)});
    ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    quorix_test::ProgramConsoleRam ram(run.pid(), image);
    const MenuPath path = TakeTheMenuToTheLevel(x, run, ram, window, save);
    ASSERT_TRUE(path.level.settled_in(quorix_test::kSyntheticLevelId) && path.level.player != 0)
        << path.starts << " STARTs, " << path.as << " As; " << Describe(path.level) << "\n" << run.output();

    namespace qg = quorix::game;
    const auto f32 = [&](uint32_t address) { return std::bit_cast<float>(ram.u32(address).value_or(0x7FC00000u)); };
    // The world's time of its last step, and the player's place across the floor.
    const auto world_time = [&] {
        const uint32_t world = ram.u32(qg::world::kCurrentWorldWord).value_or(0);
        return world != 0 ? f32(world + qg::GameWorld::kLastStepTime) : std::nanf("");
    };
    const uint32_t player = path.level.player;
    const auto place = [&] {
        return std::array<float, 2>{f32(player + qg::GameObject::kWorldPosition), f32(player + qg::GameObject::kWorldPosition + 4)};
    };
    // Waits for the world's time to pass `t` (false if the run ends or three minutes pass first).
    const auto wait_past = [&](float t) {
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
             !run.Ended() && std::chrono::steady_clock::now() < until;) {
            if (world_time() >= t) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // Waits until the player's place has stayed within 0.00001 units over one second of the world's
    // time (false if the world's time passes `t` first, the run ends or three minutes pass); that
    // place and the world's time then.
    std::array<float, 2> from{};
    float settled = 0.0f;
    const auto wait_at_rest = [&](float t) {
        std::array<float, 2> still = place();
        float since = world_time();
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
             !run.Ended() && std::chrono::steady_clock::now() < until;) {
            const float now = world_time();
            const std::array<float, 2> at = place();
            if (std::hypot(at[0] - still[0], at[1] - still[1]) >= 0.00001f) {
                still = at;
                since = now;
            } else if (now >= since + 1.0f) {
                from = still;
                settled = now;
                return true;
            }
            if (now >= t) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    const float entered = world_time();
    ASSERT_FALSE(std::isnan(entered)) << "the level has no world\n" << run.output();
    ASSERT_TRUE(wait_past(entered + 2.0f)) << "the level's world stood still at " << world_time() << " s\n" << run.output();
    ASSERT_TRUE(wait_at_rest(entered + 12.0f)) << "the player did not come to rest in 12 s of the world's time, at ("
                                               << place()[0] << ", " << place()[1] << ") at " << world_time() - entered
                                               << " s\n" << run.output();
    ASSERT_TRUE(wait_past(settled + 10.0f)) << "the level's world stood still at " << world_time() << " s\n" << run.output();
    const float stood = world_time() - settled;
    const std::array<float, 2> to = place();
    EXPECT_EQ(Where(ram).player, player) << "the player was replaced";
    EXPECT_LT(std::hypot(to[0] - from[0], to[1] - from[1]), 0.01f)
        << "the player moved by (" << to[0] - from[0] << ", " << to[1] - from[1] << ") in " << stood << " s, from (" << from[0]
        << ", " << from[1] << ")";
    std::printf("the player came to rest %.1f s into the level's world and moved by %.5f units in %.1f s of the world's time\n",
                settled - entered, std::hypot(to[0] - from[0], to[1] - from[1]), stood);
    x.Close(window);
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.output();
    EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
}

// ---- The pause menu's items by the keyboard ----

// The pause as the keyboard plays it: each look is the level's view, and every change of the
// pause's words is kept, so that a failed step shows the views that led to it (the level's trail
// keeps views by the game's clock, which stands while the pause is open).
class PauseWatch {
public:
    PauseWatch(quorix_test::ProgramConsoleRam& ram, ProgramRun& run) : level_(ram, run), run_(run) {}

    LevelView Look() {
        const LevelView v = level_.Look();
        if (v.read && (changes_.empty() || Differs(changes_.back(), v))) changes_.push_back(v);
        return v;
    }
    // Looks every `every` until `holds` (or the program ends, or `limit` passes); the last view.
    LevelView WaitFor(const std::function<bool(const LevelView&)>& holds, std::chrono::milliseconds limit = std::chrono::seconds(30),
                      std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
        return LookUntil([this] { return Look(); }, run_, holds, limit, every);
    }
    // The changes kept so far, and those from the `from`th on.
    size_t Count() const { return changes_.size(); }
    std::vector<LevelView> Since(size_t from) const { return {changes_.begin() + static_cast<std::ptrdiff_t>(from), changes_.end()}; }
    std::string Trail(size_t most = 40) const {
        std::string text = "the pause as seen:\n";
        for (size_t i = changes_.size() > most ? changes_.size() - most : 0; i < changes_.size(); i++) text += Describe(changes_[i]) + "\n";
        return text;
    }

private:
    static bool Differs(const LevelView& a, const LevelView& b) {
        return a.level != b.level || a.scene != b.scene || a.page != b.page || a.panel_state != b.panel_state || a.cursor != b.cursor ||
               a.pending_cursor != b.pending_cursor || a.first_image != b.first_image || a.world_entry != b.world_entry ||
               a.message != b.message || a.loading != b.loading || a.mode != b.mode || a.held != b.held;
    }

    LevelWatch level_;
    ProgramRun& run_;
    std::vector<LevelView> changes_;
};

constexpr uint16_t kHeldA = 0x8000;
constexpr int32_t kWorldItem = 0, kActorItem = 1;

bool PauseTakesInput(const LevelView& v) {
    return v.page == qg::MenuPanel::kPause && (v.panel_state == qg::HudElement::kOpening || v.panel_state == qg::HudElement::kShown);
}
bool OnTheWorldScreen(const LevelView& v) {
    return v.page == qg::MenuPanel::kWorldScreen && (v.panel_state == qg::HudElement::kOpening || v.panel_state == qg::HudElement::kShown);
}
// In level 7 with the player in control: the panel hidden on the pause page, the player among
// the receivers of the controller.
bool PlayerInControl(const LevelView& v) {
    return v.level == quorix_test::kSyntheticLevelId && v.page == qg::MenuPanel::kPause && v.panel_state == qg::HudElement::kHidden &&
           (v.mode & qg::input::kModePlayer) != 0;
}

// A direction key held on the world screen until the cursor has moved, then let go; every move
// of the cursor meanwhile is one menu step (h, v) from the entry before over the level page's
// entries (the menu repeats a held step every third of a second). The last view.
LevelView MoveWorldCursor(PauseWatch& watch, HeldKeys& keys, KeySym key, int32_t h, int32_t v) {
    const LevelView before = watch.Look();
    const size_t from = watch.Count();
    keys.Hold({key});
    watch.WaitFor([&](const LevelView& c) { return c.world_entry != before.world_entry; }, std::chrono::seconds(10), std::chrono::milliseconds(5));
    keys.Hold({});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const LevelView after = watch.Look();
    int32_t entry = before.world_entry;
    for (const LevelView& c : watch.Since(from)) {
        if (c.world_entry == entry) continue;
        EXPECT_EQ(c.world_entry, quorix_test::world_cursor_step(entry, before.page_entries, h, v))
            << "the cursor left entry " << entry << " otherwise than by one step: " << watch.Trail();
        entry = c.world_entry;
    }
    EXPECT_NE(after.world_entry, before.world_entry) << "the cursor did not move: " << watch.Trail();
    return after;
}

// Whether the game's clock runs: it moves within ten seconds.
bool ClockRuns(PauseWatch& watch) {
    const float from = watch.Look().time;
    return watch.WaitFor([&](const LevelView& v) { return v.time > from; }, std::chrono::seconds(10)).time > from;
}

// The first two items of the pause menu by the keyboard, in level 7 of the program users run
// (reached through the menu). START (Return) opens the pause on its first item (image 33); A
// (Space) there opens the world screen of the current group (page 5, the group's picture
// 42 + group): its level page lays out the group's twelve flags and two level icons, the cursor
// stands on the first unlit entry (the first flag) and the message box shows that entry's message
// from the message table. D (the stick right) moves the cursor one entry on, S (down) a row down,
// each with its entry's message; A cycles to no other group (none has progress) and the group
// stays; START closes the pause: the player has the controller again and the game's clock runs.
// The second item (image 34, the controlled actor, here the player): A shows the player's message
// for a game without the progress bits it reads, and the pause closes, the clock running again.
// Closing the window then ends the program normally, with no runtime error. Every step is read
// from the program's console RAM.
TEST(WholeGameProgram, ThePauseMenusWorldScreenAndActorItemPlayByTheKeyboard) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const auto [dir, image, rom, save] = WriteLevelSet("pause-items");
    ProgramRun run(x, dir, rom, {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)});
    ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    quorix_test::ProgramConsoleRam ram(run.pid(), image);
    const MenuPath path = TakeTheMenuToTheLevel(x, run, ram, window, save);
    ASSERT_TRUE(path.level.settled_in(quorix_test::kSyntheticLevelId) && path.level.player != 0)
        << path.starts << " STARTs, " << path.as << " As; " << Describe(path.level) << "\n" << run.output();
    WaitUntilTheGameRuns(ram, run);
    PauseWatch watch(ram, run);
    HeldKeys keys(x, window);
    ASSERT_TRUE(PlayerInControl(watch.WaitFor(PlayerInControl))) << watch.Trail();

    const LevelView paused = PressFor(watch, keys, run, XK_Return, PauseTakesInput);
    ASSERT_TRUE(PauseTakesInput(paused)) << watch.Trail();
    EXPECT_EQ(paused.cursor, kWorldItem) << watch.Trail();
    EXPECT_EQ(paused.first_image, 33) << watch.Trail();
    const LevelView world = PressFor(watch, keys, run, XK_space, OnTheWorldScreen);
    ASSERT_TRUE(OnTheWorldScreen(world)) << watch.Trail();
    EXPECT_EQ(world.pending_cursor, 0) << "the world shown is the current group's: " << watch.Trail();
    EXPECT_EQ(world.first_image, 42) << watch.Trail();
    EXPECT_EQ(world.page_entries, quorix_test::kFirstGroupPageEntries) << watch.Trail();
    EXPECT_EQ(world.world_entry, 0) << watch.Trail();
    const auto showing = [](int32_t entry) {
        return [entry](const LevelView& v) { return v.message == quorix_test::world_entry_message(static_cast<uint32_t>(entry)); };
    };
    EXPECT_TRUE(showing(0)(watch.WaitFor(showing(0)))) << watch.Trail();
    const LevelView right = MoveWorldCursor(watch, keys, XK_d, -1, 0);
    EXPECT_TRUE(OnTheWorldScreen(right)) << watch.Trail();
    EXPECT_TRUE(showing(right.world_entry)(watch.WaitFor(showing(right.world_entry)))) << watch.Trail();
    const LevelView down = MoveWorldCursor(watch, keys, XK_s, 0, 1);
    EXPECT_TRUE(showing(down.world_entry)(watch.WaitFor(showing(down.world_entry)))) << watch.Trail();

    // A, once the game's controller read has seen it held and then let go.
    PressFor(watch, keys, run, XK_space, [](const LevelView& v) { return (v.held & kHeldA) != 0; });
    const LevelView cycled = watch.WaitFor([](const LevelView& v) { return (v.held & kHeldA) == 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(OnTheWorldScreen(watch.Look())) << watch.Trail();
    EXPECT_EQ(watch.Look().pending_cursor, 0) << "A left the current group for one without progress: " << watch.Trail();
    EXPECT_EQ(cycled.first_image, 42) << watch.Trail();

    EXPECT_TRUE(PlayerInControl(PressFor(watch, keys, run, XK_Return, PlayerInControl))) << watch.Trail();
    EXPECT_TRUE(ClockRuns(watch)) << watch.Trail();

    ASSERT_TRUE(PauseTakesInput(PressFor(watch, keys, run, XK_Return, PauseTakesInput))) << watch.Trail();
    EXPECT_EQ(watch.Look().cursor, kWorldItem) << "the pause did not start on its first item again: " << watch.Trail();
    ASSERT_EQ(ChoosePauseItem(watch, keys, run, kActorItem).cursor, kActorItem) << watch.Trail();
    EXPECT_TRUE(PlayerInControl(PressFor(watch, keys, run, XK_space, PlayerInControl))) << watch.Trail();
    const auto player_message = [](const LevelView& v) { return v.message == quorix_test::kFirstPlayerMessage; };
    EXPECT_TRUE(player_message(watch.WaitFor(player_message))) << watch.Trail();
    EXPECT_TRUE(ClockRuns(watch)) << watch.Trail();

    x.Close(window);
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.output();
    EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
}

// The first group's time counter in a slot's blocks (big-endian, at its record's +0x0E).
uint16_t FirstGroupTime(const uint8_t* blocks) {
    return static_cast<uint16_t>(blocks[qg::LevelProgress::kTime] << 8 | blocks[qg::LevelProgress::kTime + 1]);
}

// The program's present trace (on through this environment variable) writes one line for each
// two seconds of presents.
constexpr const char* kPresentTrace = "QUORIX_PRESENT_TRACE";
constexpr const char* kPresentTraceLine = "[present-trace] ";

size_t PresentTraceLines(const std::string& output) {
    size_t lines = 0;
    for (size_t at = output.find(kPresentTraceLine); at != std::string::npos; at = output.find(kPresentTraceLine, at + 1)) {
        ++lines;
    }
    return lines;
}

// Whether a run with the present trace on goes on presenting: `windows` more windows of presents
// are traced from now on (within two minutes) and the program still runs. A window closes with
// the first present two seconds after it opened, so they span at least 2 x (`windows` - 1)
// seconds of presents.
bool KeepsPresenting(ProgramRun& run, size_t windows) {
    const size_t from = PresentTraceLines(run.output());
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120); std::chrono::steady_clock::now() < until;) {
        if (run.Ended()) return false;
        if (PresentTraceLines(run.output()) >= from + windows) return !run.Ended();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The pause menu's third item by the keyboard, in level 7 of the program users run (reached
// through the menu, two seconds of the game's clock played there). START (Return), S twice and A
// (Space) ask whether to quit (page 6); B (Z) goes back to the pause page, on its first item,
// still in the level. The third item again and A on the question add the game's clock (stopped
// while the pause is open) to the first group's time counter in the game's time units, save and
// go back to the title: the slot image the game saved holds the counter and so does the save
// file. The title stays on, the program presenting its frames there for several seconds (on the
// way, the renderer's check of console RAM finds most of the level's depth buffer changed and
// discards it in a frame that clears it again); closing the window then ends the program
// normally. The next start, on that configuration folder: the file select loads slot 0 with that
// counter.
TEST(WholeGameProgram, ThePauseMenusQuitGoesBackOnBAndItsSaveOfTheGameTimeReachesTheNextStart) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const auto [dir, image, rom, save] = WriteLevelSet("pause-quit");
    const std::vector<std::string> microcode = {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)};
    const float unit = std::bit_cast<float>(
        static_cast<uint32_t>(image.console_ram()[(qg::progress::kTimeUnit - 0x80000000u) ^ 3] << 24 |
                              image.console_ram()[(qg::progress::kTimeUnit + 1 - 0x80000000u) ^ 3] << 16 |
                              image.console_ram()[(qg::progress::kTimeUnit + 2 - 0x80000000u) ^ 3] << 8 |
                              image.console_ram()[(qg::progress::kTimeUnit + 3 - 0x80000000u) ^ 3]));
    ASSERT_GT(unit, 0.0f);
    const size_t data = qg::eeprom::kBlockBytes * qg::eeprom::data_block(0);
    uint16_t expected = 0;
    {
        std::vector<std::string> traced = microcode;
        traced.push_back(std::string(kPresentTrace) + "=1");
        ProgramRun run(x, dir, rom, traced);
        ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
        const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
        ASSERT_NE(window, 0u) << run.output();
        quorix_test::ProgramConsoleRam ram(run.pid(), image);
        const MenuPath path = TakeTheMenuToTheLevel(x, run, ram, window, save);
        ASSERT_TRUE(path.level.settled_in(quorix_test::kSyntheticLevelId) && path.level.player != 0)
            << path.starts << " STARTs, " << path.as << " As; " << Describe(path.level) << "\n" << run.output();
        WaitUntilTheGameRuns(ram, run);
        PauseWatch watch(ram, run);
        HeldKeys keys(x, window);
        ASSERT_TRUE(PlayerInControl(watch.WaitFor(PlayerInControl))) << watch.Trail();
        const float entered = watch.Look().time;
        watch.WaitFor([&](const LevelView& v) { return v.time >= entered + 2.0f; }, std::chrono::seconds(60));

        const auto asking = [](const LevelView& v) { return v.page == qg::MenuPanel::kQuitConfirm; };
        ASSERT_TRUE(PauseTakesInput(PressFor(watch, keys, run, XK_Return, PauseTakesInput))) << watch.Trail();
        ASSERT_EQ(ChoosePauseItem(watch, keys, run, kQuitItem).cursor, kQuitItem) << watch.Trail();
        ASSERT_TRUE(asking(PressFor(watch, keys, run, XK_space, asking))) << watch.Trail();
        const LevelView back = PressFor(watch, keys, run, XK_z, PauseTakesInput);
        ASSERT_TRUE(PauseTakesInput(back)) << watch.Trail();
        EXPECT_EQ(back.cursor, kWorldItem) << watch.Trail();
        EXPECT_EQ(back.level, quorix_test::kSyntheticLevelId) << watch.Trail();

        ASSERT_EQ(ChoosePauseItem(watch, keys, run, kQuitItem).cursor, kQuitItem) << watch.Trail();
        const LevelView asked = PressFor(watch, keys, run, XK_space, asking);
        ASSERT_TRUE(asking(asked)) << watch.Trail();
        EXPECT_GE(asked.time, entered + 2.0f) << watch.Trail();
        expected = static_cast<uint16_t>(asked.first_group_time + static_cast<int32_t>(asked.time / unit));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const LevelView title = PressFor(watch, keys, run, XK_space, [](const LevelView& t) { return t.level == quorix_test::kFirstIntroLevel; });
        ASSERT_EQ(title.level, quorix_test::kFirstIntroLevel) << "not back at the title: " << watch.Trail();
        EXPECT_EQ(FirstGroupTime(title.slot_image.data()), expected) << watch.Trail();
        // The runtime's save thread writes the file after the game's EEPROM writes return.
        std::string file;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); std::chrono::steady_clock::now() < until;) {
            file = ReadAll(save);
            if (file.size() == 512 && FirstGroupTime(reinterpret_cast<const uint8_t*>(file.data()) + data) == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(file.size(), 512u);
        EXPECT_EQ(FirstGroupTime(reinterpret_cast<const uint8_t*>(file.data()) + data), expected)
            << "the save file does not hold the time the quit added";
        EXPECT_TRUE(KeepsPresenting(run, 4)) << "the title did not stay on: " << run.output();
        EXPECT_EQ(watch.Look().level, quorix_test::kFirstIntroLevel) << watch.Trail();
        x.Close(window);
        EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.output();
        EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
    }

    ProgramRun run(x, dir, rom, microcode);
    ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    quorix_test::ProgramConsoleRam ram(run.pid(), image);
    LevelView at_select;
    const MenuPath path = ContinueToTheLevel(x, run, ram, window, [&] { at_select = ReadLevelView(ram.copy()); });
    ASSERT_TRUE(path.select.settled_in(quorix_test::kFileSelectLevel)) << Describe(path.select) << "\n" << run.output();
    EXPECT_EQ(FirstGroupTime(at_select.slot_image.data()), expected) << "the file select did not load the saved time: " << Describe(at_select);
    x.Close(window);
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.output();
    EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
}

// Level 7 asked for at power-on (the presents benchmark's level case, whose cartridge has no
// first-frame clear): with and without the menu's data, at the game's own refresh rate (0) and
// at the display's (1), the game settles in the level with its player, and 20 seconds of the
// keyboard's walk and jump keys pass with no runtime error, the program running and the game
// still in the level at the end.
// The keys never reach the player there, and the case checks why: the start-up puts the menu
// panel on the title page, whose showing at every level start holds the pause lock of the input
// (input mode 4: the HUD alone takes the controller), and only the pause's closing (the file
// select's A, START in a level) lets go of it. A level asked for at power-on skips the title
// flow, so the panel stays on the title page, shown, the lock held, and the player gets the
// neutral controller record: it stands where the level start put it.
TEST(WholeGameProgram, ALevelAskedForAtPowerOnTakesTwentySecondsOfKeysWithoutAnErrorWhileTheTitleHoldsTheInput) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const struct {
        bool menu;
        int refresh_rate;
    } cases[] = {{false, 0}, {false, 1}, {true, 0}, {true, 1}};
    for (const auto& c : cases) {
        const std::string name = std::string(c.menu ? "with" : "without") + " the menu, refresh rate " + std::to_string(c.refresh_rate);
        SCOPED_TRACE(name);
        const fs::path dir = Scratch(std::string("level-at-power-on-") + (c.menu ? "menu-" : "") + std::to_string(c.refresh_rate));
        quorix_test::WholeGameImage image;
        image.synthetic_game(kFiller);
        quorix_test::write_synthetic_microcode(image);
        quorix_test::write_synthetic_level(image);
        if (c.menu) quorix_test::write_menu(image);
        quorix_test::request_level_at_power_on(image, quorix_test::kSyntheticLevelId);
        const fs::path rom = OrangeRun::Written(image, dir / "game.z64");
        fs::create_directories(dir / "cfg" / "quorix-m");
        std::ofstream(dir / "cfg" / "quorix-m" / "quorix-m-settings.ini") << "refresh_rate=" << c.refresh_rate << "\n";
        ProgramRun run(x, dir, rom, {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)});
        ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
        const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
        ASSERT_NE(window, 0u) << run.output();
        quorix_test::ProgramConsoleRam ram(run.pid(), image);
        const GameWhere level =
            WaitWhere(ram, run, [](const GameWhere& w) { return w.settled_in(quorix_test::kSyntheticLevelId) && w.player != 0; });
        ASSERT_TRUE(level.settled_in(quorix_test::kSyntheticLevelId) && level.player != 0)
            << Describe(level) << "\nexit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
        // The title page holds the pause lock: the HUD alone takes the controller.
        const auto title_holds_the_input = [&] {
            const LevelView v = ReadLevelView(ram.copy());
            const uint32_t locks = ram.u32(qg::input::kInputLockFlags).value_or(0);
            return v.page == qg::MenuPanel::kTitle && v.panel_state == qg::HudElement::kShown &&
                   (locks & qg::input::kPauseLock) != 0 && v.mode == 4;
        };
        EXPECT_TRUE(title_holds_the_input()) << Describe(ReadLevelView(ram.copy())) << ", input locks "
                                             << ram.u32(qg::input::kInputLockFlags).value_or(0);
        const LevelView before = ReadLevelView(ram.copy());
        {
            HeldKeys keys(x, window);
            const std::set<KeySym> steps[] = {{XK_w}, {XK_w, XK_d}, {XK_space}, {XK_d}, {XK_s}, {}, {XK_a}, {XK_s, XK_a}, {XK_space}};
            size_t step = 0;
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                 std::chrono::steady_clock::now() < until && !run.Ended(); step++) {
                keys.Hold(steps[step % std::size(steps)]);
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
            }
        }
        const std::string output = run.output();
        EXPECT_FALSE(run.Ended()) << "the program ended during the play, exit " << run.Wait(std::chrono::seconds(0)) << "\n" << output;
        EXPECT_EQ(output.find("[runtime-error]"), std::string::npos) << output;
        EXPECT_EQ(Where(ram).level, quorix_test::kSyntheticLevelId) << Describe(Where(ram));
        EXPECT_TRUE(title_holds_the_input()) << Describe(ReadLevelView(ram.copy())) << ", input locks "
                                             << ram.u32(qg::input::kInputLockFlags).value_or(0);
        const LevelView after = ReadLevelView(ram.copy());
        std::printf("%s: the player moved by %.3f units across the floor while the keys were held\n", name.c_str(),
                    std::hypot(after.position[0] - before.position[0], after.position[1] - before.position[1]));
    }
}

// Level 7's message in the window of the program users run: reached through the menu by the
// keyboard, the level starts with the player in its message trigger box, and the message box
// opens on the level's message and holds it. Once the picture holds still, the window shows,
// where the box stands in the frame (its place read from the game's element), the box's colour in
// its padding left of the text, and each glyph of the line in the text's colour over the middle
// of its letter's lit texels, at the advance the text code gives each glyph. The shot is kept as
// whole-game-level-message.png.
TEST(WholeGameProgram, TheLevelsMessageShowsItsGlyphsInTheWindow) {
    quorix_test::XSession x(1280, 800);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    const fs::path dir = Scratch("level-message");
    quorix_test::WholeGameImage image = OrangeFirstFrame();
    quorix_test::write_synthetic_level_with_message(image);
    quorix_test::write_menu(image);
    const fs::path rom = OrangeRun::Written(image, dir / "game.z64");
    ProgramRun run(x, dir, rom, {"QUORIX_TEST_MICROCODE=" + quorix_test::microcode_setting(image)});
    ASSERT_TRUE(run.WaitFor("first game frame presented")) << "exit " << run.Wait(std::chrono::seconds(0)) << "\n" << run.output();
    const Window window = x.WaitFor(kGameTitle, std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << run.output();
    quorix_test::ProgramConsoleRam ram(run.pid(), image);
    // Through the menu to the level, the file select's picture (the cleared screen) taken on the
    // way: the level's picture is the first still one after it that differs from it.
    const fs::path save = dir / "cfg" / "quorix-m" / "saves" / "quorix.xbqa.us.bin";
    PressUntil(x, run, window, XK_Return, 90, [&] { return fs::exists(save); });
    ASSERT_TRUE(fs::exists(save)) << "the file select was not reached\n" << run.output();
    const quorix_test::Shot cleared = ShotAt(x, run, window, {"message-file-select", "first game frame presented"});
    ASSERT_GT(cleared.width, 0) << run.output();
    PressUntil(x, run, window, XK_space, 20, [&] { return Where(ram).level != quorix_test::kFileSelectLevel; });
    const GameWhere level =
        WaitWhere(ram, run, [](const GameWhere& w) { return w.settled_in(quorix_test::kSyntheticLevelId) && w.player != 0; });
    ASSERT_TRUE(level.settled_in(quorix_test::kSyntheticLevelId) && level.player != 0) << Describe(level) << "\n" << run.output();

    namespace qg = quorix::game;
    namespace qt = quorix_test;
    const uint32_t box = qg::hud::kMessageBox;
    // The message is up, its box open (the box draws its text from the waiting step on) and its
    // whole text revealed.
    const auto showing = [&] {
        return ram.s32(box + qg::MessageBox::kCurrent + qg::MessageSlot::kId).value_or(-1) == qt::kLevelMessageId &&
               ram.s32(box + qg::HudElement::kState).value_or(-1) == qg::HudElement::kShown &&
               ram.s32(box + qg::MessageBox::kStep).value_or(-1) >= qg::MessageBox::kStepWaiting &&
               ram.s32(box + qg::MessageBox::kRevealing).value_or(-1) == 0;
    };
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !showing() && !run.Ended() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(showing()) << Describe(Where(ram)) << "\n" << run.output();
    const int32_t bx = ram.s32(box + qg::HudElement::kX).value_or(0), by = ram.s32(box + qg::HudElement::kY).value_or(0);

    // What of the box and its text a picture of the window does not show: the box's padding left
    // of the text, halfway down the box, in the box's colour; and each glyph's lit texels, two in
    // from the ink's edges, in the text's colour (each looked at in the middle of where the frame
    // pixel shows).
    const auto window_at = [&](const quorix_test::Shot& shot, int32_t fx, int32_t fy) {
        return FrameTexelInWindow(fx, fy, 0, 0, shot.width, shot.height);
    };
    const auto misses_of = [&](const quorix_test::Shot& shot) {
        std::string misses;
        const int32_t box_height = qg::MessageBox::kLinePixels + qg::MessageBox::kBoxPadding;
        const auto& b = qt::kLevelMessageBoxColour;
        const std::array<int, 2> padding = window_at(shot, bx + qg::MessageBox::kTextInset / 2, by + box_height / 2);
        const size_t boxed = PixelsShowing(shot, padding, 1, {b[0], b[1], b[2]});
        if (boxed != 9) {
            misses += " the box's padding at (" + std::to_string(padding[0]) + ", " + std::to_string(padding[1]) + ") shows " +
                      std::to_string(boxed) + " of 9 pixels in the box's colour;";
        }
        const auto& c = qt::kLevelMessageTextColour;
        const int32_t left = bx + qg::MessageBox::kTextInset, top = by + qg::MessageBox::kTextInset;
        for (size_t i = 0; i < qt::kLevelMessageLine.size(); i++) {
            const int32_t glyph_left = left + qt::kGlyphWidth * static_cast<int32_t>(i);
            size_t lit = 0, looked = 0;
            for (int32_t ty = qt::kGlyphInkTop + 2; ty <= qt::kGlyphInkBottom - 2; ty++) {
                for (int32_t tx = qt::kGlyphInkLeft + 2; tx <= qt::kGlyphInkRight - 2; tx++) {
                    lit += PixelsShowing(shot, window_at(shot, glyph_left + tx, top + ty), 0, {c[0], c[1], c[2]});
                    looked++;
                }
            }
            if (lit != looked) {
                misses += std::string(" glyph ") + std::to_string(i) + " '" + qt::kLevelMessageLine[i] + "' at frame (" +
                          std::to_string(glyph_left) + ", " + std::to_string(top) + ") shows " + std::to_string(lit) +
                          " of its " + std::to_string(looked) + " inner texels lit;";
            }
        }
        return misses;
    };
    // The window's picture once it holds still (two grabs a quarter second apart differing in at
    // most 2% of their pixels, the player balancing) and shows the message: the program presents
    // what the game's memory already holds a frame or more later, and a loaded machine can hold
    // the level's picture still that long.
    quorix_test::Shot shot, before = x.Grab(window);
    std::string misses = "no picture of the window's size was taken";
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !run.Ended() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        shot = x.Grab(window);
        if (shot.width == cleared.width && shot.height == cleared.height && ShareDiffering(shot, before) <= 0.02) {
            misses = misses_of(shot);
            if (misses.empty()) break;
        }
        before = shot;
    }
    if (shot.width > 0) KeepShot(shot, misses.empty() ? "level-message" : "level-message-unsettled");
    EXPECT_EQ(misses, "") << "the level's message is not in the window as drawn (the last picture is kept as "
                          << (misses.empty() ? "whole-game-level-message.png" : "whole-game-level-message-unsettled.png") << ")";
    EXPECT_TRUE(showing()) << "the message closed while the window was looked at";
    EXPECT_EQ(run.output().find("[runtime-error]"), std::string::npos) << run.output();
}

} // namespace
