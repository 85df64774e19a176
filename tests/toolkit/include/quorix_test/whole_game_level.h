// The whole game's synthetic data set, its one small level: the common block every level loads
// first, level 7 (the level a new game's first scene asks for), the object classes their objects
// name, the class registry's entries for them and the game's data the level's load, set-up and
// frames read. Each is a named writer of the formats the game's readers take.
#pragma once

#include <array>
#include <cstdint>

#include "quorix_test/whole_game.h"

namespace quorix_test {

// The level of the data set: the first scene of a new game.
inline constexpr int32_t kSyntheticLevelId = 7;
// Where the level blocks lie on the cartridge (after the sound banks, up to the image's end).
inline constexpr uint32_t kLevelBlocksRom = 0x110000;

// The level's start marker: the point the player is placed at.
inline constexpr std::array<float, 3> kSyntheticStartPoint{4.0f, 2.0f, 3.0f};

// The game data header with the common block (level id 0) and the synthetic level in its level
// table, both blocks on the cartridge, the class descriptors and registry entries of the objects
// they hold, the fixed and animation template ids, and the game's data the level change reads.
// Replaces the header game_data_header wrote.
WholeGameImage& write_synthetic_level(WholeGameImage& image);

// The game as it would be once a level request was posted before the first frame: the request
// record asks for `level` at its default entrance, so the first level change loads it (the
// title's own request finds this one pending and is dropped). Replaces what power_on_state wrote
// in the request record.
WholeGameImage& request_level_at_power_on(WholeGameImage& image, int32_t level);

} // namespace quorix_test
