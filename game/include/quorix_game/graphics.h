// The game's scene graphics: textures and their ROM blocks, materials and their display lists,
// model blocks turned into display lists and submodels, and the render list. Records are
// described once here with their named offsets; all of it runs on the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// ---- Textures ----

// 24 bytes from the main pool; the first 16 are the ROM block's header unchanged.
namespace TextureRecord {
inline constexpr uint32_t kWidth = 0x00, kHeight = 0x02, kSizeCode = 0x04, kFormat = 0x05, kRowBytes = 0x06,
                          kPixelBytes = 0x08, kPaletteBytes = 0x0C, kPixels = 0x10, kPalette = 0x14;
inline constexpr uint32_t kSize = 24, kHeaderBytes = 16;
inline constexpr uint8_t kFormatIndexed = 2, kSize4Bit = 0;
} // namespace TextureRecord

// A texture block in the ROM: header, 8-byte load descriptor, stored pixels, palette.
namespace TextureBlock {
inline constexpr uint32_t kDescriptor = 0x10, kPixels = 0x18;
// Load descriptor: handler index, LZ parameter index, stored size.
inline constexpr uint32_t kHandlerIndex = 0x0, kParamsIndex = 0x1, kStoredBytes = 0x4, kDescriptorBytes = 8;
} // namespace TextureBlock

namespace texture_words {
inline constexpr uint32_t kHandlerTable = 0x800AF4F0;     // console addresses of the block handlers
inline constexpr uint32_t kRebuildListHead = 0x800AF4F8;  // material instances rebuilt every frame
// The handler table ends where the rebuild list's head word begins.
inline constexpr uint32_t kHandlerCount = (kRebuildListHead - kHandlerTable) / 4;
inline constexpr uint32_t kAddressTable = 0x800AF4FC;     // texture address table (second heap) or 0
inline constexpr uint32_t kAddressCount = 0x800AF500;
inline constexpr uint32_t kAddressTableRom = 0x800AF504;
inline constexpr uint32_t kTextureArea = 0xB00B0460;      // entries are offsets from here in the ROM
inline constexpr uint32_t kLevelTable = 0x800ADAD0;       // TextureTableEntry array
inline constexpr uint32_t kLevelTableCount = 0x800ADAD4;
inline constexpr uint32_t kHudImageTableBytes = 0x110;    // the HUD image table and the word after it
} // namespace texture_words

// One material slot of the level texture table, and a material instance kept by an object.
namespace TextureTableEntry {
inline constexpr uint32_t kMaterial = 0x0, kCommandCount = 0x4, kDisplayList = 0x8, kScrollState = 0xC, kSize = 16;
}

// Top four bits of a material reference: 0 a plain colour, 8 a loaded record, else a ROM address.
inline uint32_t reference_kind(uint32_t reference) { return reference >> 28; }
inline constexpr uint32_t kReferenceColour = 0, kReferenceLoaded = 8;

// ---- Materials ----

namespace MaterialRecord {
inline constexpr uint32_t kReference = 0x00, kMode = 0x04, kFlags = 0x08, kScaleS = 0x0A, kScaleT = 0x0C,
                          kWrapS = 0x0E, kWrapT = 0x0F, kEnvColour = 0x10, kTextureCount = 0x15,
                          kFrameSpeed = 0x16, kScrollS0 = 0x18, kScrollT0 = 0x1A, kScrollS1 = 0x1C, kScrollT1 = 0x1E,
                          kMaskS = 0x20, kMaskT = 0x21, kTexelOffset = 0x22, kTextures = 0x24;
inline constexpr uint32_t kSize = 40, kRomHeaderBytes = 28, kRomIndices = 0x1C;
inline constexpr uint16_t kFlagTwoSided = 0x001, kFlagPointSampled = 0x002, kFlagMipChain = 0x040,
                          kFlagSeveralTextures = 0x080, kCombinerSelector = 0x3CC;
} // namespace MaterialRecord

namespace MaterialScrollState {
inline constexpr uint32_t kNext = 0x00, kAutomatic = 0x04, kFrame = 0x08, kScrollS0 = 0x0C, kScrollT0 = 0x10,
                          kScrollS1 = 0x14, kScrollT1 = 0x18, kSize = 28;
}

// Game data the materials read.
namespace material_data {
inline constexpr uint32_t kFrameScale = 0x8001D880;
// (speed scale, modulus) of the four scrolls, in the order of the record's speeds.
inline constexpr uint32_t kScrollScale[4] = {0x8001D884, 0x8001D88C, 0x8001D894, 0x8001D89C};
inline constexpr uint32_t kScrollModulus[4] = {0x8001D888, 0x8001D890, 0x8001D898, 0x8001D8A0};
inline constexpr uint32_t kCombiners = 0x8001D8A4;            // 21 descriptors of 8 bytes
inline constexpr uint32_t kCombinerPassThrough = 0x8001D944;  // second cycle of a pass-through form
// Plain-colour form: the six channel scales, each followed by its conversion threshold.
inline constexpr uint32_t kColourScales = 0x8001D94C;
inline constexpr uint32_t kTileScale1 = 0x8001D97C, kTileScale2 = 0x8001D980;
inline constexpr uint32_t kScrollModulusS = 0x8001D984, kScrollModulusT = 0x8001D988;
inline constexpr uint32_t kTextureScale = 0x8001D98C;
inline constexpr uint32_t kLight1Colour = 0x800A539C, kLight2Colour = 0x800A5398;
inline constexpr uint32_t kBuildBufferBytes = 1024;
} // namespace material_data

// ---- Render list ----

// RenderMode bytes (byte 0 is the word's most significant byte).
namespace render_mode {
inline uint32_t pass_class(uint32_t mode) { return mode >> 28; }
inline uint32_t cycle_form(uint32_t mode) { return (mode >> 24) & 0xF; }
inline uint32_t layer(uint32_t mode) { return mode & 0xFF; }
// The layer the game derives from bytes 0-2.
uint32_t layer_of(uint32_t mode);
inline constexpr uint32_t kOpaque = 1, kTranslucent = 2;
} // namespace render_mode

namespace RenderEntry {
inline constexpr uint32_t kDisplayList = 0x00, kMatrix = 0x04, kMatrix2 = 0x08, kKey = 0x0C, kMode = 0x10,
                          kAlpha = 0x14, kSize = 24;
}

namespace render_list {
inline constexpr uint32_t kCursorWord = 0x800AF300;
inline constexpr uint32_t kEntries = 0x80600000;
inline constexpr uint32_t kSortArray = 0x80700000;
inline constexpr uint32_t kCapacity = 32768;
inline constexpr uint32_t kBandTopScale = 0x8001D72C, kBandBottomScale = 0x8001D730;
} // namespace render_list

// The scene's screen area (inclusive pixel corners) inside the 320 x 240 frame.
namespace scene_screen {
inline constexpr uint32_t kLeft = 18, kTop = 14, kRight = 301, kBottom = 225;
}

// ShadowRecord: the ground point below an object, the shadow matrix (three rows laying the shadow
// model onto the ground plane), and the placed, reusable and never-reuse bytes (the last set by
// the owner of a kept record).
namespace ShadowRecord {
inline constexpr uint32_t kPoint = 0x00, kMatrix = 0x0C, kPlaced = 0x30, kReusable = 0x31, kNeverReuse = 0x32;
inline constexpr uint32_t kSize = 0x34;
} // namespace ShadowRecord

namespace sky_data {
inline constexpr uint32_t kPitchRowsScale = 0x8001D728;
inline constexpr uint32_t kScreenRows = 240;
} // namespace sky_data

// ---- Models ----

// The parts of a model are the object's DrawEntry records (object.h).
namespace ModelStorage {
inline constexpr uint32_t kVertexBytes = 0x00, kColourCount = 0x04, kColours = 0x08, kPositionCount = 0x0C,
                          kPositions = 0x10, kPositionIndex = 0x14, kCoordinateCount = 0x18, kCoordinates = 0x1C,
                          kCoordinateIndex = 0x20, kNodeData = 0x24, kSubmodelParameters = 0x28, kSize = 48;
}

namespace model_data {
inline constexpr uint32_t kNoOverride = 0x8001D6C4;         // build_model_gfx's "no override" key
inline constexpr uint32_t kNoOverrideStandAlone = 0x8001D6C0;  // create_submodel's
inline constexpr uint32_t kDefaultCameraMask = 0x40000000;
} // namespace model_data

} // namespace quorix::game

// ---- Textures ----
DECLARE_GAME_FUNCTION(load_texture);                // a0 address-table entry -> v0 TextureRecord
DECLARE_GAME_FUNCTION(texture_handler_copy);        // a0 ROM pixels, a1 descriptor, a2 record
DECLARE_GAME_FUNCTION(texture_handler_decompress);  // a0 ROM pixels, a1 descriptor, a2 record
DECLARE_GAME_FUNCTION(adjust_texture_table);
DECLARE_GAME_FUNCTION(reset_texture_table);
DECLARE_GAME_FUNCTION(func_800942E0);               // level teardown of the texture table
// ---- Materials ----
DECLARE_GAME_FUNCTION(load_textured_material);      // a0 reference word -> v0 MaterialRecord
DECLARE_GAME_FUNCTION(func_80093DDC);               // a0 out, a1 slot -> v0 out (RenderMode of a slot)
DECLARE_GAME_FUNCTION(func_800923E8);               // a0 head, a1 material, a2 base, a3 level; tmem, palette, row
DECLARE_GAME_FUNCTION(func_800922C4);               // a0 instance, a1 owner-animated -> v0 list address
DECLARE_GAME_FUNCTION(func_80092050);               // rebuilds every animated instance
DECLARE_GAME_FUNCTION(func_80092094);               // a0 instance
DECLARE_GAME_FUNCTION(func_800926B8);               // a0 head, a1 instance: the material's list
// ---- Render list, scene draw and sky ----
DECLARE_GAME_FUNCTION(add_render_entry);            // a0 list, a1 matrix, a2 matrix 2, a3 key bits; mode, alpha
DECLARE_GAME_FUNCTION(func_8008B594);               // a0 world, a1 camera: render-list pass
DECLARE_GAME_FUNCTION(func_8008B4BC);               // a0 count, a1 entry addresses: heap sort by key
DECLARE_GAME_FUNCTION(func_8008B3DC);               // a0 count, a1 entry addresses, a2 opening count out
DECLARE_GAME_FUNCTION(func_8008B694);               // a0 world, a1 camera: scene draw
DECLARE_GAME_FUNCTION(func_8008AEA0);               // a0 world, a1 camera: sky
// Ground probes and drop shadows.
DECLARE_GAME_FUNCTION(func_8007BA10);               // a0 body, a1 f32 z limit, a2 maximum, a3 out -> v0 bodies below
DECLARE_GAME_FUNCTION(func_8007BC24);               // a0 world, a1 body, a2 position, a3 f32 depth; fraction, point, body out -> v0 face
DECLARE_GAME_FUNCTION(func_8007BF84);               // a0 world, a1 viewer, a2 body, a3 position; size, depth, mode, record -> v0 placed
DECLARE_GAME_FUNCTION(func_8007C1C0);               // a0 camera, a1 position, a2 model, a3 record
DECLARE_GAME_FUNCTION(func_8007C3F4);               // a0 camera, a1 world, a2 object, a3 f32 size; depth, model
DECLARE_GAME_FUNCTION(func_8007C52C);               // a0 camera, a1 world, a2 position, a3 f32 size; depth, kept record
DECLARE_GAME_FUNCTION(func_8007C67C);               // a0 camera, a1 world, a2 object A, a3 object B; depth
// Special draws.
DECLARE_GAME_FUNCTION(func_8006EF70);               // a0 centre, a1 axis A, a2 axis B; sizes A and B, colour
DECLARE_GAME_FUNCTION(func_8006F4A4);               // a0 view point, a1 n, a2 points, a3 f32 w0; colour A, f32 w1, colour B
// ---- Models ----
DECLARE_GAME_FUNCTION(build_model_gfx);             // a0 object, a1 block size, a2 block, a3 flags
DECLARE_GAME_FUNCTION(create_submodel);             // a0 object, a1 head, a2 mode
DECLARE_GAME_FUNCTION(func_80086310);               // a0 object, a1 texture index, a2 command

// ---- Hooks of the presentation layer around the scene's commands (register contracts noted) ----
DECLARE_GAME_FUNCTION(quorix_presentation_render_entry);  // sees add_render_entry's arguments
DECLARE_GAME_FUNCTION(quorix_presentation_sky_rows);      // t1 first row (may replace), s3 texture, s4 rows, s0 camera, f0 pitch
DECLARE_GAME_FUNCTION(quorix_presentation_sky_uv);        // v0 the texture-coordinate word (may add rows)
DECLARE_GAME_FUNCTION(quorix_presentation_sky_end);
extern "C" void quorix_presentation_background_begin(uint8_t* rdram);
// Game functions of other subsystems the scene draw calls.
DECLARE_GAME_FUNCTION(func_8007125C);               // a0 world, a1 camera: effect draws
DECLARE_GAME_FUNCTION(func_80091F54);               // a0 0 or -1: the music scene hook
