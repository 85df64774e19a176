// The whole game's synthetic data set: what the sound layer's start-up reads (the music
// library's scheduler hooks, its state words before the start-up, the synthesizer's constants,
// the effect definitions, the audio task's routine table, then the music).
#include <cstdint>
#include <vector>

#include "quorix_game/audio.h"
#include "quorix_game/functions.h"
#include "quorix_game/music.h"
#include "quorix_game/sound.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/whole_game_song.h"

namespace quorix_test {
namespace {
namespace qg = quorix::game;
namespace f = qg::function_address;

// Words of the game's data the library keeps in its own files (named here once for the set).
constexpr uint32_t kHooksTable = 0x80019870;        // the library's own three scheduler hooks
constexpr uint32_t kPiHandleListHead = 0x800187BC;  // the console OS's list of PI handles
constexpr uint32_t kFrameRounding = 0x80000790;     // f64 rounding of the frame length
constexpr uint32_t kEffectCount = 0x80019860, kEffectTable = 0x80019864;  // the effect definitions
constexpr uint32_t kInitialEffect = 0x800196D8;     // the definition the start-up asks for
// The channel defaults (f32): last pitch, bend range, attack, decay, release.
constexpr uint32_t kChannelDefaults = 0x800005F4;
} // namespace

WholeGameImage& WholeGameImage::sound() {
    // The library's scheduler hooks: install, wait for a frame, run a task.
    constexpr const char* kHooks = "the audio scheduler hooks";
    game_u32(kHooksTable, f::__OsSchedInstall_0000D8AC, kHooks);
    game_u32(kHooksTable + 4, f::__OsSchedWaitFrame_0000D914, kHooks);
    game_u32(kHooksTable + 8, f::__OsSchedDoTask_0000D97C, kHooks);
    game_u32(qg::MusicLibrary::kSchedulerHooks, kHooksTable, kHooks);
    // Before the start-up: no PI handle but the first, no synthesizer built.
    game_u32(kPiHandleListHead, 0, "the PI handle list");
    game_u32(qg::SynthDriver::kGlobalsWord, 0, "the synthesizer's words");
    game_u32(qg::SynthDriver::kAddressWord, 0, "the synthesizer's words");
    // No buffer synthesised yet; the frame toggle at its start.
    game_u32(qg::MusicLibrary::kPreviousBuffer, 0, "the music library's words");
    game_u32(qg::MusicLibrary::kFrameToggle, 0, "the music library's words");
    // The frame length rounds to the nearest sample.
    game_u32(kFrameRounding, 0x3FE00000, "the synthesizer's constants");
    game_u32(kFrameRounding + 4, 0, "the synthesizer's constants");
    // A channel starts at pitch 10000 with a bend range of one, no attack, decay or release.
    const float defaults[5] = {10000.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 5; i++) game_f32(kChannelDefaults + 4 * i, defaults[i], "the channel defaults");
    // Times in microseconds to samples: rounded to nearest (+0.5), or down (+0).
    namespace tc = qg::time_conversion;
    const auto f64 = [&](uint32_t at, double value) {
        uint64_t bits;
        __builtin_memcpy(&bits, &value, sizeof bits);
        game_u32(at, static_cast<uint32_t>(bits >> 32), "the time conversions");
        game_u32(at + 4, static_cast<uint32_t>(bits), "the time conversions");
    };
    f64(tc::kNoRoundDivisor, 1e6);
    f64(tc::kNoRoundAddend, 0.5);
    f64(tc::kRoundedDivisor, 1e6);
    f64(tc::kRoundedAddend, 0.0);
    // One effect: a single section, a 1000-sample line tapped at 300 samples, feedback and
    // feed-forward of 1/8 and a gain of 1/4, no chorus, no low-pass. The table names it alone.
    constexpr const char* kEffects = "the effect definitions";
    const uint32_t definition[10] = {1, 1000, 0, 300, 0x1000, 0x1000, 0x2000, 0, 0, 0};
    for (uint32_t i = 0; i < 10; i++) game_u32(kInitialEffect + 4 * i, definition[i], kEffects);
    game_u32(kEffectCount, 1, kEffects);
    game_u32(kEffectTable, kInitialEffect, kEffects);
    game_u32(kEffectTable + 4, 0, kEffects);
    // The audio task's data, which the task runner copies into the signal processor's data
    // memory: each opcode the synthesizer writes names its routine; opcode 0, opcodes 7 and 8 (whose
    // bytes the loop state overwrites) and the pole filter (this game has no filter routine) name
    // the routine that does nothing. The constants and coefficients follow with the music.
    constexpr const char* kTaskData = "the audio microcode's task data";
    const uint16_t routines[16] = {0x10EC, 0x139C, 0x119C, 0x1A64, 0x11C8, 0x17EC, 0x1208, 0x17D4,
                                   0x17D4, 0x127C, 0x1348, 0x1248, 0x1C84, 0x12D4, 0x17D4, 0x1384};
    for (uint32_t i = 0; i < 16; i += 2) {
        game_u32(qg::MusicLibrary::kAudioMicrocodeData + 2 * i,
                 static_cast<uint32_t>(routines[i]) << 16 | routines[i + 1], kTaskData);
    }
    // The banks, the song and what a sounding note reads.
    write_music(*this);
    return *this;
}

} // namespace quorix_test
