// PlaneTree: space divided by planes into leaves, each leaf one triangle (a triple of point
// indices) of the tree's point array, so a point finds its triangle by a few plane tests.
#pragma once

#include "quorix_game/game_function.h"

namespace quorix::game {

namespace PlaneTree {
inline constexpr uint32_t kPointsFromSecondHeap = 0x04, kPointCount = 0x18, kPoints = 0x1C, kTripleCount = 0x20,
                          kTriples = 0x24, kNodeCount = 0x28, kNodes = 0x2C, kItemStride = 0x30, kItems = 0x34;
inline constexpr uint32_t kTripleSize = 12;
inline constexpr int32_t kVectorItems = 4;   // an item kind of one Vec3f per point
inline constexpr uint32_t kBelowThreshold = 0x8001B840;   // f32 of the game's data
} // namespace PlaneTree

// PlaneNode (24 bytes): a plane and two children; a child with bit 0 set is a tagged leaf.
namespace PlaneNode {
inline constexpr uint32_t kNormal = 0x00, kDistance = 0x0C, kBelow = 0x10, kAbove = 0x14, kSize = 24;
inline constexpr uint32_t kLeafTag = 1;
} // namespace PlaneNode

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_80052500);   // a0 tree, a2 level record: the loader
DECLARE_GAME_FUNCTION(func_80052770);   // a0 tree, a1 point -> v0 triple, v1 tagged leaf word
DECLARE_GAME_FUNCTION(func_800527F8);   // a0 tree, a1 i -> v0 item address
DECLARE_GAME_FUNCTION(func_80052810);   // the same
