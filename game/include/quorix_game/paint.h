// Paint and changing appearance: vertex tints by ranges, repaintable texture colours and the
// colour regions that add to the player's two colour masks, and morph targets blended into a
// model instance's private copies of its mesh. Everything runs on the game thread; the records
// live in console RAM where the renderer reads them, so a changed byte shows on the next frame.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// ---- Vertex tint by ranges ----
// Fields of a tinted object (a GameObject with a loaded model).
namespace TintedModel {
inline constexpr uint32_t kVertexCount = 0xE4;   // s32
inline constexpr uint32_t kVertexArray = 0xE8;   // 16-byte vertices
inline constexpr uint32_t kColourSet = 0xEC;     // VertexColourSet or 0
inline constexpr uint32_t kRangeCount = 0xF8;    // s32: TintRange entries of the colour set
} // namespace TintedModel
namespace TintVertex {
inline constexpr uint32_t kBaseColour = 0x06;    // s16; negative: never recoloured
inline constexpr uint32_t kRed = 0x0C, kGreen = 0x0D, kBlue = 0x0E, kSize = 16;
} // namespace TintVertex
namespace VertexColourSet {
inline constexpr uint32_t kWeights = 0x00;       // one s8 per vertex, or 0
inline constexpr uint32_t kBaseColours = 0x08;   // 3 bytes per base-colour index
inline constexpr uint32_t kRegionRanges = 0x24;  // s16 range number per region-tree node
inline constexpr uint32_t kRanges = 0x28;        // TintRange array or 0
} // namespace VertexColourSet
namespace TintRange {
inline constexpr uint32_t kTint = 0x00, kPaintable = 0x04, kFirst = 0x08, kEnd = 0x0C, kSize = 16;
} // namespace TintRange
namespace tint_data {
inline constexpr uint32_t kColourTable = 0x800AB5E0;   // 3 bytes per tint index
inline constexpr uint32_t kStepTable = 0x800AB5F8;     // 8 bytes per wanted tint: byte h = the tint between
inline constexpr int32_t kTintCount = 8;
inline constexpr uint32_t kProgressLimit = 0x8001C810; // f64
inline constexpr uint32_t kProgressAbove = 0x8001C818;
inline constexpr uint32_t kUnsignedBias = 0x8001C81C;  // 2^31
inline constexpr uint32_t kSplit = 0x8001C820;         // X
inline constexpr uint32_t kWeightDivisor = 0x8001C824; // D
inline constexpr uint32_t kLumaRed = 0x8001C828, kLumaGreen = 0x8001C82C, kLumaBlue = 0x8001C830, kLumaScale = 0x8001C834;
inline constexpr uint32_t kPlainBrightness = 0x8001C838;
inline constexpr uint32_t kFixedAbove = 0x8001C83C, kFixedFraction = 0x8001C840;
inline constexpr uint32_t kComplementBase = 0x8001C844; // K
inline constexpr uint32_t kDoneAt = 0x8001C848;
inline constexpr uint32_t kMessageRangeDone = 15;      // argument {object, tint}
} // namespace tint_data

// ---- Texture colour copies and colour regions ----
namespace TextureColourRecord {
inline constexpr uint32_t kTexture = 0x00, kCopyCount = 0x04, kCopies = 0x08, kSize = 12;
inline constexpr int32_t kEmpty = -1;
} // namespace TextureColourRecord
namespace TextureColourCopy {
inline constexpr uint32_t kBytes = 0x00, kColours = 0x04, kSaved = 0x08, kBrightness = 0x0C, kSize = 16;
} // namespace TextureColourCopy
// The level texture record as the copies read it.
namespace PaintableTexture {
inline constexpr uint32_t kBlockCount = 0x15;    // u8
inline constexpr uint32_t kBlocks = 0x24;        // address of the block-record address array
inline constexpr uint32_t kBlockBytes = 0x0C;    // u16 of a block record
inline constexpr uint32_t kBlockColours = 0x14;  // address of a block record's colour data
} // namespace PaintableTexture
namespace ColourRegion {
inline constexpr uint32_t kTree = 0x180;         // region tree root
inline constexpr uint32_t kColourBits = 0x270;   // s32 bits to add, 0 = clear
inline constexpr uint32_t kRaisedPointFlag = 0x4000;  // GameObject::kFlags: test point raised
inline constexpr uint32_t kRaise = 0x170;        // f32 of the tested object
} // namespace ColourRegion
namespace texture_colour_data {
inline constexpr uint32_t kTintTableWord = 0x800AB57C; // address of 3 bytes per tint
inline constexpr uint32_t kLumaRed = 0x8001C8C4, kLumaGreen = 0x8001C8C8, kLumaBlue = 0x8001C8CC, kLumaScale = 0x8001C8D0;
inline constexpr uint32_t kCurve = 0x8001C8B8;         // c0, c1, c2
inline constexpr uint32_t kBrightnessLimit = 0x8001C8D8; // f64
inline constexpr uint32_t kBrightnessAbove = 0x8001C8E0;
inline constexpr uint32_t kUnsignedBias = 0x8001C8E4;
// The player's two record arrays of 8 and the sub-objects they go with.
inline constexpr uint32_t kPlayerRecordsA = 0x514, kPlayerRecordsB = 0x574, kPlayerPartA = 0x274, kPlayerPartB = 0x270;
inline constexpr int32_t kPlayerRecordCount = 8;
} // namespace texture_colour_data
// The two colour masks in SaveProgress: the first in bits 3-1 of the progress word, the second
// split with its bit 2 in bit 0 of that word and bits 1-0 in bits 31-30 of the unlock word.
namespace colour_masks {
uint32_t first(const uint8_t* rdram);
uint32_t second(const uint8_t* rdram);
void store(uint8_t* rdram, uint32_t first, uint32_t second);
} // namespace colour_masks

// ---- Morph targets ----
namespace MorphBaseMesh {
inline constexpr uint32_t kColourCount = 0x04, kColours = 0x08, kVertexCount = 0x0C, kVertices = 0x10,
                          kTexcoordCount = 0x18, kTexcoords = 0x1C;
} // namespace MorphBaseMesh
namespace MorphTarget {
inline constexpr uint32_t kVertexOffsets = 0x18, kColours = 0x1C, kTexcoordOffsets = 0x20;
inline constexpr uint32_t kHasVertices = 0x1, kHasColours = 0x2, kHasTexcoords = 0x4;
} // namespace MorphTarget

// ---- Paint projectile ----
namespace PaintProjectile {
inline constexpr uint32_t kState = 0x230, kStateTime = 0x234, kDetach = 0x238, kAlternativeForce = 0x23C, kTint = 0x240,
                          kTarget = 0x244, kRange = 0x248;
inline constexpr int32_t kIdle = 0, kFlying = 1, kPainting = 2, kSplat = 3;
inline constexpr uint32_t kEffectType = 7, kSplashSound = 87;
inline constexpr int32_t kEffectBodyId = 1, kPartClass = 70;
inline constexpr uint32_t kNoPaintFlag = 0x800;   // GameObject::kFlags: contacts ignored
// A contact pair: two 48-byte halves (root, touched object, contact point), then the normal.
inline constexpr uint32_t kHalfSize = 48, kHalfRoot = 0x00, kHalfTouched = 0x04, kHalfPoint = 0x0C, kPairNormal = 0x64;
} // namespace PaintProjectile
namespace paint_projectile_data {
inline constexpr uint32_t kSplatTime = 0x8001C84C, kFlightTime = 0x8001C850, kShedPeriod = 0x8001C854;
inline constexpr uint32_t kBurstElevation = 0x8001C858, kBurstScale = 0x8001C860;   // low, high
inline constexpr uint32_t kShedScale = 0x8001C868, kShedAngle = 0x8001C870, kShedDamping = 0x8001C878;
inline constexpr uint32_t kPaintingEnd = 0x8001C87C;
inline constexpr uint32_t kSprayElevation = 0x8001C880, kSpraySpeed = 0x8001C888, kSprayScale = 0x8001C890;
inline constexpr uint32_t kSmallestStart = 0x8001C898, kSplashFar = 0x8001C89C, kSplashNear = 0x8001C8A0;
inline constexpr uint32_t kTopWeight = 0x8001C8A4;
inline constexpr uint32_t kForceStep = 0x800AB638;   // Vec3f
} // namespace paint_projectile_data

// ---- Colour puzzles ----
// ObjectClass::kFlags bits these types test: paint may take hold; a timeline child.
namespace paint_class_flags {
inline constexpr uint32_t kPaintable = 0x4, kTimeline = 0x40;
}
namespace DialPuzzleManager {
inline constexpr uint32_t kTargets = 0x230, kIndicators = 0x244, kDials = 0x258, kReward = 0x26C, kBest = 0x270,
                          kSolved = 0x274;
inline constexpr int32_t kSlots = 5, kId = 273, kRewardId = 274, kAlternativeId = 168;
inline constexpr uint32_t kCueFewer = 19, kCueAll = 20, kCueMore = 18, kChimeSound = 78;
inline constexpr uint32_t kSolvedLevelFlag = 2;
} // namespace DialPuzzleManager
namespace DialPuzzleMember {
inline constexpr uint32_t kSlot = 0x230, kManager = 0x234, kTint = 0x238, kEmitter = 0x23C;
}
namespace dial_puzzle_data {
inline constexpr uint32_t kStartTints = 0x800AB644, kAlternativeTints = 0x800AB658;   // five s32 by slot
inline constexpr uint32_t kAlignment = 0x8001C8A8;
inline constexpr uint32_t kChimeFar = 0x8001C8AC, kChimeNear = 0x8001C8B0, kChimeBase = 0x8001C8B4;
} // namespace dial_puzzle_data
namespace PieceColourPuzzle {
inline constexpr uint32_t kFirstTimeline = 0x230, kSecondTimeline = 0x234, kShowEnd = 0x238, kState = 0x23C,
                          kBest = 0x240;
inline constexpr int32_t kCounting = 0, kWaiting = 1, kDone = 2;
inline constexpr int32_t kPieceClass = 78, kTimelineId = 472, kPieces = 4;
inline constexpr uint32_t kLevelFlag = 1, kCue = 18;
inline constexpr uint32_t kPieceSlot = 0x230;
} // namespace PieceColourPuzzle
namespace piece_puzzle_data {
inline constexpr uint32_t kWantedTints = 0x800AB66C;   // s32 by piece slot
}
namespace ColourGate {
inline constexpr uint32_t kTimeline = 0x230;
inline constexpr int32_t kSpecialLevel = 18, kKeyId = 166;
inline constexpr uint32_t kRightFirst = 3, kRightSecond = 5;
inline constexpr int32_t kRefusalSpecial = 178, kSuccessSpecial = 179, kRefusal = 180, kSuccess = 181;
inline constexpr uint32_t kRefusalSound = 84;
} // namespace ColourGate
namespace colour_gate_data {
inline constexpr uint32_t kPlayerWasNear = 0x800E4E60;   // shared by every gate of the level
inline constexpr uint32_t kStartRate = 0x8001C8E8, kDistance = 0x8001C8EC, kSuccessRate = 0x8001C8F0,
                          kSoundFar = 0x8001C8F4, kSoundNear = 0x8001C8F8, kRefusalRate = 0x8001C8FC,
                          kLeaveRate = 0x8001C900;
} // namespace colour_gate_data

DECLARE_GAME_FUNCTION(func_80068E40);   // a0 object, a1 range (negative: all), a2 tint, a3 progress bits
DECLARE_GAME_FUNCTION(func_8006A654);   // a0 count, a1 TextureColourRecord array
DECLARE_GAME_FUNCTION(func_8006A67C);   // a0 count, a1 array: builds the copies
DECLARE_GAME_FUNCTION(func_8006A8C0);   // a0 tint (0 restores), a1 count, a2 array
DECLARE_GAME_FUNCTION(func_8006AAE4);   // a0 region, a1 bits, a2 tested, a3 mask word, sp+16 count, sp+20 array
DECLARE_GAME_FUNCTION(func_8006ABB4);   // colour-region update: a0 region, a1 dt bits
DECLARE_GAME_FUNCTION(func_8006DAC0);   // morph-target load: a0 target, a1 cursor, a2 data
DECLARE_GAME_FUNCTION(func_8006DBCC);   // a0 target, a1 weight bits, a2 mesh, a3 &V, sp+16 &K, sp+20 &X

DECLARE_GAME_FUNCTION(func_80069380);   // projectile force: a0 object, a1 dt
DECLARE_GAME_FUNCTION(func_800693C0);   // projectile update: a0 object, a1 dt
DECLARE_GAME_FUNCTION(func_80069658);   // a0, a1 -> v0 both bodies fixed
DECLARE_GAME_FUNCTION(func_80069678);   // contact: a0 object, a1 pair, a2 own side
DECLARE_GAME_FUNCTION(func_800699D0);   // a0 object, a1 state, a2 target, a3 range
DECLARE_GAME_FUNCTION(func_80069CF0);   // plain dial-puzzle member set-up
DECLARE_GAME_FUNCTION(func_80069D28);   // member messages
DECLARE_GAME_FUNCTION(func_80069D88);   // dial set-up
DECLARE_GAME_FUNCTION(func_80069DF8);   // indicator set-up
DECLARE_GAME_FUNCTION(func_80069E50);   // target set-up
DECLARE_GAME_FUNCTION(func_8006A004);   // manager set-up
DECLARE_GAME_FUNCTION(func_8006A0C0);   // manager update
DECLARE_GAME_FUNCTION(func_80069EE0);   // manager messages
DECLARE_GAME_FUNCTION(func_8006A2E4);   // a0 puzzle -> v0 correct pieces
DECLARE_GAME_FUNCTION(func_8006A394);   // piece puzzle set-up
DECLARE_GAME_FUNCTION(func_8006A430);   // piece puzzle update
DECLARE_GAME_FUNCTION(func_8006A5D8);   // a0 puzzle, a1 state
DECLARE_GAME_FUNCTION(func_8006ADDC);   // colour gate set-up
DECLARE_GAME_FUNCTION(func_8006AE88);   // colour gate update

} // namespace quorix::game
