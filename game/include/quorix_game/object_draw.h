// Object drawing: the object-level visibility test, the model draw of an object's DrawEntry
// parts into the render list (with the presentation layer's hooks naming each matrix), billboard
// matrices, and the standard, animated, strip and direction draws kinds place in their slots.
#pragma once

#include "quorix_game/game_function.h"

namespace quorix::game {

namespace draw_data {
inline constexpr uint32_t kModeZeroFactor = 0x80019FCC, kEntryMarker = 0x80019FF4, kScaleNumerator = 0x80019FFC,
                          kFadeUnsignedBound = 0x80019FF8, kFadeScale = 0x8001A000, kPivotFactorA = 0x80019FEC,
                          kPivotFactorB = 0x80019FF0, kAnimatedScale = 0x80019FD0, kStandardScale = 0x8001A3D0,
                          kStripScale = 0x8001A010, kDirectionScale = 0x8001A014, kStripMinWidth = 0x8001A008 /* f64 */;
inline constexpr uint32_t kSecondaryC0 = 0x8009F470, kSecondaryC1 = 0x8009F474, kSecondaryC2 = 0x8009F478,
                          kSecondaryLow = 0x8009F47C, kSecondaryHigh = 0x8009F480, kSecondaryHeightScale = 0x8001A3D4;
// The graphics context's billboard bases.
inline constexpr uint32_t kBillboardBasis = 0xFC, kScreenBasis = 0xD8;
// Call-site tags the presentation layer keys matrices by.
inline constexpr uint32_t kSiteRenderEntry = 0x8001F084, kSiteStandard = 0x80026240, kSiteAnimated = 0x8001E9CC,
                          kSiteStrip = 0x8001F26C, kSiteDirection = 0x8001F33C;
// The drop shadows' model draws: from a shadow record, flat, turned, kept and the pair shadow.
inline constexpr uint32_t kSiteShadowFromRecord = 0x8007C298, kSiteShadowFlat = 0x8007C3CC,
                          kSiteShadowTurned = 0x8007C504, kSiteShadowKept = 0x8007C654, kSiteShadowPair = 0x8007CA04;
inline constexpr uint32_t kMatrixBytes = 64;
// Body draw mode (bits 28-29 of the body flags word) and the body extent of the secondary draw.
inline constexpr uint32_t kBodyDrawShift = 28, kBodyExtent = 0x174;
} // namespace draw_data

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_8001E824);   // a0 object, a1 camera -> v0 1 visible
DECLARE_GAME_FUNCTION(func_8001ECEC);   // a0 object, a1 flag target, a2 camera, a3 position, sp+16 rotation, sp+20 extra, sp+24 scale, sp+28 fade
DECLARE_GAME_FUNCTION(func_8001EA18);   // a0 object, a1 entry, a2 position, a3 rotation, sp+16 scale -> v0 matrix
DECLARE_GAME_FUNCTION(func_800261D0);   // a0 object, a1 camera: standard draw
DECLARE_GAME_FUNCTION(func_8001E954);   // a0 object, a1 camera: animated draw
DECLARE_GAME_FUNCTION(func_8001F128);   // a0 object, a1 flag target, a2 camera, a3 start, sp+16 end, sp+20 width, sp+24 fade
DECLARE_GAME_FUNCTION(func_8001F2A4);   // a0 object, a1 flag target, a2 camera, a3 position, sp+16 direction, sp+20 fade
// ---- Services of other subsystems ----
DECLARE_GAME_FUNCTION(add_render_entry);   // a0 list, a1 matrix, a2 extra, a3 depth bits, sp+16 flags, sp+20 fade byte
DECLARE_GAME_FUNCTION(func_8007C2BC);      // a0 camera, a1 world, a2 object, a3 f32, sp+16 f32: secondary draw
// Presentation hooks of the front end.
extern "C" void quorix_presentation_callsite(mivora_context* ctx, uint32_t callee, uint32_t site);
extern "C" void quorix_presentation_enter_call(mivora_context* ctx, uint32_t callee);
extern "C" void quorix_presentation_model_range_begin(uint8_t* rdram, mivora_context* ctx);
extern "C" void quorix_presentation_model_range_end(uint8_t* rdram, mivora_context* ctx);
extern "C" void quorix_presentation_shared_mode0_begin(uint8_t* rdram, mivora_context* ctx);
extern "C" void quorix_presentation_shared_mode0_end();
extern "C" void quorix_presentation_zarnet_token_matrix(uint8_t* rdram, mivora_context* ctx);
extern "C" void quorix_presentation_submodel_matrix_begin(uint8_t* rdram, mivora_context* ctx);
extern "C" void quorix_presentation_submodel_matrix_end(uint8_t* rdram, mivora_context* ctx);
