// The whole game's synthetic data set: the words of the game's data that hold the game's state
// from power-on (no level yet, no request, no message, the clocks at zero), each with the value
// the game starts from.
#include <cstdint>

#include "quorix_game/actors.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/levels.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/whole_game.h"

namespace quorix_test {
namespace {
namespace qg = quorix::game;
constexpr uint32_t kNone = 0xFFFFFFFFu;
} // namespace

WholeGameImage& WholeGameImage::power_on_state() {
    // No level request: kind, level and entrance -1, no extra.
    game_u32(qg::LevelRequest::kKind, kNone, "the level request");
    game_u32(qg::LevelRequest::kLevel, kNone, "the level request");
    game_u32(qg::LevelRequest::kEntrance, kNone, "the level request");
    game_u32(qg::LevelRequest::kExtra, 0, "the level request");
    // No level entered and no group.
    game_u32(qg::progress::kLastLevelIndex, kNone, "the current level words");
    game_u32(qg::progress::kCurrentLevel, kNone, "the current level words");
    game_u32(qg::progress::kCurrentGroup, kNone, "the current level words");
    // No message showing: id -1 and four zero words.
    game_u32(qg::hud::kMessageQueueState, kNone, "the message queue state");
    game_zero(qg::hud::kMessageQueueState + 4, 16, "the message queue state");
    // The frame clock stopped at zero.
    game_zero(qg::FrameClock::kAddress, qg::FrameClock::kOsTime + 8, "the frame clock");
    // The controller records: nothing held, no stick.
    game_zero(qg::input::kLiveController, 2 * qg::ControllerState::kSize, "the controller records");
    // Input taken by nobody yet; no button sequence under way.
    game_u32(qg::input::kInputModeWord, 0, "the input mode words");
    game_u32(qg::input::kInputLockFlags, 0, "the input mode words");
    game_u32(qg::input::kSequenceListHead, 0, "the button sequence list");
    // The serial queue as the game's data leaves it before the controller set-up (an entry of
    // the start-up list) creates it.
    game_zero(qg::input::kSiQueue, 0x18, "the serial queue");
    // No redirect of the next level change.
    game_u32(qg::level_change::kRedirectFlag, 0, "the level redirect flag");
    // The rumble record: no rumble pak, motor still.
    game_zero(qg::RumbleState::kAddress, qg::RumbleState::kPak + 4, "the rumble record");
    // No cartridge read queued.
    game_zero(qg::DmaRequest::kHead, 8, "the cartridge read queue");
    // The sound layer before its start-up: nothing released, starting or stacked.
    game_zero(qg::SoundLayer::kReleasedCount, 8, "the sound layer's counts");
    game_zero(qg::SongState::kCount, 4, "the sound layer's counts");
    return *this;
}

WholeGameImage& WholeGameImage::game_data_header() {
    // Version 289 with no texture slot, no message and no level yet.
    return rom_bytes(kGameDataHeaderRomOffset, GameDataHeaderWriter{}.bytes(), "the game data header");
}

} // namespace quorix_test
