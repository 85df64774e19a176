// The whole game's synthetic data set, the routines the game reaches only through its own data:
// the console addresses the set's data names for the controller set-up (a word of the start-up
// list), the model builder and the four stock setters (class slots +0x68 and +0x58 to +0x64) and
// the two texture block handlers (the handler table's words). The game start places each at the
// address the data names (quorix_game/data_reached_functions.h).
//
// None is an address a build could guess: each lies in the game's code where no function of
// this build starts, away from where earlier builds placed the controller set-up (0x8004E4E8, as
// the eighth start-up word) and the model builder (0x80086500); the start-up list names the
// controller set-up as its third word; the handler table names the decompression first and the
// plain copy second, each at an address of its own.
#pragma once

#include <cstdint>

namespace quorix_test::data_reached {

inline constexpr uint32_t kControllerSetUpIndex = 2;
inline constexpr uint32_t kControllerSetUp = 0x80012A40;
inline constexpr uint32_t kModelBuilder = 0x8005B210;
inline constexpr uint32_t kPositionSetter = 0x8005D120, kRotationSetter = 0x8005D4A0, kVelocitySetter = 0x8005D7C0,
                          kAngularVelocitySetter = 0x8005DA30;
inline constexpr uint8_t kDecompressHandler = 0, kCopyHandler = 1;
inline constexpr uint32_t kTextureDecompress = 0x8008E2D0, kTextureCopy = 0x8008E150;

// Every address above, for the checks that none is a function of this build.
inline constexpr uint32_t kAll[] = {kControllerSetUp, kModelBuilder,      kPositionSetter, kRotationSetter,
                                    kVelocitySetter,  kAngularVelocitySetter, kTextureDecompress, kTextureCopy};

} // namespace quorix_test::data_reached
