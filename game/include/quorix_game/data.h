// Readers of the game's data: the LZ block decompressor, the chunk format of the ROM's level data
// (tag, size including the 8-byte header, payload), the unaligned value readers, and the object
// properties through which an object record sets fields or calls setters of a new object.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// One record of the game's decompression parameter table (only three fields are used).
namespace LzParams {
inline constexpr uint32_t kBias = 0x02, kShift = 0x08, kMask = 0x0E, kSize = 16;  // u16, s32, u16
inline constexpr uint32_t kTable = 0x800AF720;
} // namespace LzParams

namespace Chunk {
inline constexpr uint32_t kTag = 0x0, kSize = 0x4, kHeaderSize = 8;
}

// One entry of the property descriptor table, indexed by property index.
namespace collision_data {
inline constexpr uint32_t kNoFace = 0x800ADAB0;  // the face record of tree nodes without a face
}

namespace PropertyDescriptor {
inline constexpr uint32_t kKind = 0x0, kOffset = 0x4, kHandler = 0x8, kSize = 12;
inline constexpr uint32_t kTable = 0x800ACA24;
// The table runs up to the no-face record, the next record of the game's data.
inline constexpr uint32_t kCount = (collision_data::kNoFace - kTable) / kSize;
} // namespace PropertyDescriptor

// The game data header in the ROM and the permanent tables filled from it. Offsets in the header
// are relative to the data area (texture_words::kTextureArea, the same base).
namespace GameDataHeader {
inline constexpr uint32_t kCartridgeAddress = 0xB00B0464;
inline constexpr uint32_t kVersion = 0x00, kTextureSlotCount = 0x04, kMessageCount = 0x06, kLevelCount = 0x08,
                          kAddressTableCount = 0x0A, kAddressTableOffset = 0x0C, kTextureSlots = 0x10;
inline constexpr uint32_t kExpectedVersion = 289;
inline constexpr uint32_t kMessageEntryBytes = 8, kLevelEntryBytes = 8;
// A texture-slot word whose top four bits are this value is a plain colour, not an offset.
inline constexpr uint32_t kPlainColourKind = 8;
} // namespace GameDataHeader

namespace game_tables {
inline constexpr uint32_t kLevelTable = 0x800ADAC8;     // LevelTableEntry array
inline constexpr uint32_t kLevelCount = 0x800ADACC;
inline constexpr uint32_t kMessageTable = 0x800ADAD8;   // MessageTableEntry array
inline constexpr uint32_t kMessageCount = 0x800ADADC;
inline constexpr uint32_t kMessagePool = 0x800AC384;    // NodePool of message buffers
inline constexpr uint32_t kMessageBuffers = 4;
inline constexpr uint32_t kSmallestMessageBuffer = 34;
} // namespace game_tables

// Words of level loading: the block instancers of the block being loaded (linked through their
// +0x5C; 0 outside block loading).
namespace level_words {
inline constexpr uint32_t kInstancerList = 0x800ADAE4;
}

// The level start's and level set-up's own values and the ids it looks for.
namespace level_start {
inline constexpr uint32_t kFixedSlotIds = 0x800AC790;      // 21 object ids (game data)
inline constexpr uint32_t kAnimationSlotIds = 0x800AC7E4;  // 3 object ids (game data)
inline constexpr uint32_t kFixedSlotCount = 21, kAnimationSlotCount = 3;
inline constexpr uint32_t kCommonLevelId = 0;      // the block every level loads first
inline constexpr uint32_t kRemovedObjectId = 83;   // taken out of the world after the common block
inline constexpr uint32_t kSkyObjectId = 161;      // names the sky's texture slot
inline constexpr uint32_t kSkyTextureSlot = 0x230; // s32 of the sky object
inline constexpr int32_t kNoSky = -1;
inline constexpr uint32_t kLevelBufferBytes = 24;
inline constexpr uint32_t kInitialLightWord = 0x01000000;
inline constexpr uint32_t kPreSimulationStep = 0x8001D734;  // f32 step length (game data)
inline constexpr int kPreSimulationSteps = 500;
} // namespace level_start

// CollisionMesh: the mesh header an object record's collision chunk fills (faces and edges as in
// physics.h).
namespace CollisionMesh {
inline constexpr uint32_t kVertexCount = 0x00, kVertices = 0x04, kFaceCount = 0x08, kFaces = 0x0C, kEdgeCount = 0x10,
                          kEdges = 0x14, kSize = 24;
}
// The object record of model objects (read by the common model-object load slot).
namespace ObjectRecord {
inline constexpr uint32_t kSubmodelScratchBytes = 20480, kSubmodelParameterBytes = 16;
inline constexpr uint32_t kBoundsTag = 15, kBoundsBytes = 24;
inline constexpr uint32_t kSmallestCollisionChunk = 9;
inline constexpr uint32_t kMesh = 0x140;                // CollisionMesh as read
inline constexpr uint32_t kFlagSharedMesh = 0x8000;     // GameObject flags: the working mesh shares its arrays
} // namespace ObjectRecord

// The record of the block-instancer class.
namespace BlockInstancer {
inline constexpr uint32_t kLevelIndex = 0x18, kPosition = 0x1C, kRotation = 0x28, kInstances = 0x4C,
                          kPerInstance = 0x50, kObjects = 0x54, kNextToPlace = 0x58, kNext = 0x5C;
} // namespace BlockInstancer

namespace LevelTableEntry {
inline constexpr uint32_t kId = 0x0, kBlock = 0x4, kSize = 8;
}

namespace MessageTableEntry {
inline constexpr uint32_t kValue = 0x0, kByteSize = 0x2, kAddress = 0x4, kSize = 8;
}

// The class registry: one ObjectClass address per class id.
namespace class_registry {
inline constexpr uint32_t kTable = 0x800AC7F0;
}

// Object chunk payload: class id, object id, then the record the class's load slot reads.
namespace ObjectChunk {
inline constexpr uint32_t kClassId = 0x0, kObjectId = 0x4, kRecord = 0x8;
}

// Level block header chunk payload: object count, carry-over mode, value count, values.
namespace LevelBlockHeader {
inline constexpr uint32_t kObjectCount = 0x0, kCarryOverMode = 0x4, kValueCount = 0x8, kValues = 0xC;
}

} // namespace quorix::game

DECLARE_GAME_FUNCTION(decompress);           // a0 LzParams, a1 source length, a2 source, a3 output length, sp+16 output
DECLARE_GAME_FUNCTION(read_vec3f);           // a0 cursor word, a1 Vec3f out
DECLARE_GAME_FUNCTION(read_s16_unaligned_);  // a0 cursor word -> v0 0..65535
DECLARE_GAME_FUNCTION(read_f32_unaligned);   // a0 cursor word -> f0
DECLARE_GAME_FUNCTION(read_s32_unaligned);   // a0 cursor word -> v0
DECLARE_GAME_FUNCTION(func_80085D04);        // a0 cursor word, a1 position out, a2 rotation out
DECLARE_GAME_FUNCTION(func_80085D94);        // a0 cursor word, a1 count out, a2 array out, sp+16 scratch flag
DECLARE_GAME_FUNCTION(func_80085530);        // a0 ROM cursor word -> v0 new position (skips a chunk)
DECLARE_GAME_FUNCTION(func_80085584);        // a0 ROM cursor word, a1 payload out (second heap)
DECLARE_GAME_FUNCTION(func_8008561C);        // a0 from ROM, a1 cursor word, a2 tag -> v0 1 when it matched
DECLARE_GAME_FUNCTION(func_80085978);        // a0 property index, a1 cursor word, a2 object -> v0 1
DECLARE_GAME_FUNCTION(func_80085C68);        // a0 cursor word, a1 object: a property chunk
DECLARE_GAME_FUNCTION(func_80087554);        // load slots: a0 object, a1 ROM cursor word, a2 record
DECLARE_GAME_FUNCTION(func_80087E88);
DECLARE_GAME_FUNCTION(func_80087D4C);
DECLARE_GAME_FUNCTION(func_80087BF8);
// ---- Object creation and level data ----
DECLARE_GAME_FUNCTION(func_800872F8);        // a0 class id, a1 argument 1, a2 argument 2 -> v0 object
DECLARE_GAME_FUNCTION(func_80087374);        // a0 source object, a1, a2 constructor arguments -> v0 copy
DECLARE_GAME_FUNCTION(func_80087418);        // a0 ROM cursor word, a1 world, a2 parent -> v0 object
DECLARE_GAME_FUNCTION(func_800856AC);        // reads the game data header into the tables
DECLARE_GAME_FUNCTION(func_80087FA0);        // a0 level id -> v0 level-table index or -1
DECLARE_GAME_FUNCTION(func_80087F58);        // a0 level id -> v0 block address or 0
DECLARE_GAME_FUNCTION(func_800882B8);        // a0 world, a1 block address, a2 read header
DECLARE_GAME_FUNCTION(func_80087FEC);        // a0 world: level start
DECLARE_GAME_FUNCTION(func_80088150);        // a0 world: level set-up
DECLARE_GAME_FUNCTION(func_8008BCE8);        // a0 world: pre-simulation of 500 steps
DECLARE_GAME_FUNCTION(func_80088524);        // load slot of block instancers: a0 object, a1 ROM cursor word, a2 record
DECLARE_GAME_FUNCTION(func_80085E90);        // a0 cursor word, a1 CollisionMesh: faces and edge records
DECLARE_GAME_FUNCTION(func_800861A8);        // a0 cursor word, a1 mesh, a2 count out, a3 second out, sp+16 nodes out
