// The whole game's synthetic data set, its one small level: the common block every level loads
// first, level 7 (the level a new game's first scene asks for), the object classes their objects
// name, the class registry's entries for them and the game's data the level's load, set-up and
// frames read. Each is a named writer of the formats the game's readers take.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quorix_test/game_streams.h"
#include "quorix_test/whole_game.h"

namespace quorix_test {

// The level of the data set: the first scene of a new game.
inline constexpr int32_t kSyntheticLevelId = 7;
// Where the level blocks lie on the cartridge (after the sound banks, up to the image's end).
inline constexpr uint32_t kLevelBlocksRom = 0x110000;

// The camera's lens (the camera writer's): the vertical field of view in radians and the aspect
// of its width to its height.
inline constexpr float kCameraFieldOfView = 0.8f, kCameraAspect = 1.25f;
// The orbit camera's starting zoom row (the middle of the three a body's view settings give): the
// eye this far out horizontally from the player's ground point and this high above it, looking at
// it; its heading at the level start is the player's settings heading (the eye on the +x side).
inline constexpr float kCameraStartDistance = 14.0f, kCameraStartHeight = 5.5f;

// The level's objects: the start marker's point (where the level start places the player), the
// floor (a slab of 40 x 40 units whose top is at height 0), a crate (a solid cube resting on the
// floor), a switch (a plate on the floor), a token and the player, by object id and place.
inline constexpr std::array<float, 3> kSyntheticStartPoint{4.0f, 4.0f, 1.0f};
// (The floor's id is not 2: an object of id 2 never pairs with the player.)
inline constexpr uint32_t kMarkerId = 1, kFloorId = 6, kCrateId = 3, kSwitchId = 4, kTokenId = 5, kPlayerId = 10;
// The radius of the player's lower body, the sphere it stands on.
inline constexpr float kPlayerLowerBodyRadius = 0.4f;
// Where the level's record puts the player before the level start places it at the marker.
inline constexpr std::array<float, 3> kPlayerLoadPoint{0.0f, -6.0f, 1.0f};
// The class ids of the level's own classes (the start marker's is the game's).
inline constexpr int32_t kFloorClassId = 45, kCrateClassId = 46, kSwitchClassId = 47, kTokenClassId = 48;
inline constexpr float kFloorHalf = 20.0f, kCrateHalf = 0.4f, kSwitchHalf = 1.5f;
inline constexpr std::array<float, 3> kCratePoint{8.0f, 0.0f, 0.4f}, kSwitchPoint{-8.0f, 0.0f, 0.0f},
                                      kTokenPoint{0.0f, 8.0f, 1.0f};

// The texels of the level's textured materials (opaque, as 8-bit channels the 16-bit texels keep
// exactly): the floor's texture, stored plain, its -x half in the first colour and its +x half in
// the second; the crate's, stored compressed, the same way.
inline constexpr std::array<std::array<uint8_t, 3>, 2> kFloorTexels{{{0xF8, 0x00, 0xF8}, {0xF8, 0xF8, 0x00}}};
inline constexpr std::array<std::array<uint8_t, 3>, 2> kCrateTexels{{{0x00, 0xF8, 0xF8}, {0x80, 0x00, 0xF8}}};

// The post: a static body of a model record, textured with the crate's material, of the object
// type whose load slot is the rolling creature's load (it marks the object as having no home
// marker before the common load of model objects runs).
inline constexpr uint32_t kPostId = 11;
inline constexpr int32_t kPostClassId = 51;
inline constexpr std::array<float, 3> kPostPoint{-4.0f, -6.0f, 0.5f}, kPostHalf{0.3f, 0.3f, 0.5f};
// The beacon: a light object (no model) whose class moves it with the game's stock setters, and
// the level's timeline that moves it (it starts by itself when the level is set up). The
// timeline's track keys the beacon from kBeaconStart to kBeaconTarget, turning it about the
// vertical by kBeaconTurn radians, within the first 80% of its kBeaconSeconds; at 90% two snap
// events push the keyed position and rotation through the beacon's class slots (position
// +0x58 with velocity +0x60, rotation +0x5C with angular velocity +0x64), and the timeline holds at
// its end.
inline constexpr uint32_t kBeaconId = 12, kLevelTimelineId = 13;
inline constexpr int32_t kBeaconClassId = 52;
inline constexpr std::array<float, 3> kBeaconStart{-2.0f, 10.0f, 1.0f}, kBeaconTarget{2.0f, 10.0f, 3.0f};
inline constexpr float kBeaconTurn = 1.5f, kBeaconSeconds = 1.0f;

// A level block of the data set and the level ids the header's level table lists it under.
struct LevelBlock {
    std::vector<int32_t> ids;
    std::vector<uint8_t> bytes;
    std::string_view what;
};
// Places the blocks on the cartridge after those already there and lists them in the game data
// header's level table (the header as written so far, rewritten).
WholeGameImage& add_level_blocks(WholeGameImage& image, const std::vector<LevelBlock>& blocks);

// The game data header with the common block (level id 0) and the synthetic level in its level
// table, both blocks on the cartridge, the class descriptors and registry entries of the objects
// they hold (the model builder and the stock setters at the set's own addresses,
// whole_game_routines.h), the level's textures and materials (the texture blocks in the header's
// texture address table, whole_game_textures.h), the level's timeline with the timeline
// definitions' class, the fixed and animation template ids, and the game's data the level change
// reads. Replaces the header game_data_header wrote.
WholeGameImage& write_synthetic_level(WholeGameImage& image);
// The same level with its message: the level's text (the font, the message on the cartridge and
// in the header, whole_game_text.h) and, in the level's block, the message trigger box about the
// start marker that shows it while the player stands there.
WholeGameImage& write_synthetic_level_with_message(WholeGameImage& image);

// Puts a further level block on the cartridge at `rom` and adds it to the level table of the game
// data header as written so far (write_synthetic_level first).
WholeGameImage& add_level_block(WholeGameImage& image, int32_t id, uint32_t rom, const std::vector<uint8_t>& block,
                                std::string_view what);

// The game data header as the image holds it so far, and the image with `header` written in
// its place (for writers that add texture slots or tables to it).
GameDataHeaderWriter written_game_data_header(const WholeGameImage& image);
WholeGameImage& rewrite_game_data_header(WholeGameImage& image, const GameDataHeaderWriter& header);
// The first ROM offset from `from` on (16-byte aligned) where `size` bytes are all unwritten.
uint32_t free_rom(const WholeGameImage& image, uint32_t from, size_t size);

// The game as it would be once a level request was posted before the first frame: the request
// record asks for `level` at its default entrance, so the first level change loads it (the
// title's own request finds this one pending and is dropped). Replaces what power_on_state wrote
// in the request record.
WholeGameImage& request_level_at_power_on(WholeGameImage& image, int32_t level);

} // namespace quorix_test
