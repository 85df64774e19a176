// What the HUD's files share: the constants of the game's data they read (each named once by
// its console address), the element list, time conversions of the console SDK and the small
// accessors of elements, layouts, sprites and images.
#pragma once

#include <cstdint>

#include "quorix_game/class_slots.h"
#include "quorix_game/console_float.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"

namespace quorix::game::hud_detail {

namespace data = hud_data;

// ---- Words of other subsystems ----
inline constexpr uint32_t kGameMode = MenuPanel::kAddress + MenuPanel::kPage;
inline constexpr uint32_t kCurrentLevelIndex = MenuPanel::kAddress + MenuPanel::kPendingCursor;
inline constexpr uint32_t kFadeElement = MenuPanel::kAddress;
inline constexpr uint32_t kHudImageCount = HudImage::kTable + texture_words::kHudImageTableBytes;
inline constexpr uint32_t kHudImageSlots = 68, kHudImageSlotsLateModes = 58;
inline constexpr int32_t kLastEarlyMode = 3;
inline constexpr uint32_t kDisplayListHead = DisplayListHead::kAreaSize;
inline constexpr uint32_t kWriteCursor = DisplayListHead::kWriteCursor;

// Sound ids.
inline constexpr uint32_t kSoundTickOdd = 32, kSoundTickEven = 43, kSoundCountdownEnd = 33;

// ---- Console SDK time ----
// OS ticks to microseconds and back (unsigned 64-bit, truncating).
inline uint64_t ticks_to_micros(uint64_t ticks) { return ticks * 64 / 3000; }
inline uint64_t micros_to_ticks(uint64_t micros) { return micros * 3000 / 64; }
inline uint64_t os_time(const uint8_t* rdram) { return mivora::read_u64(rdram, FrameClock::kAddress + FrameClock::kOsTime); }
// Seconds since an OS-tick stamp: microseconds as an unsigned 64-bit value converted to f32,
// over the given microseconds-per-second constant.
inline float seconds_since(const uint8_t* rdram, uint32_t stamp_address, uint32_t micros_per_second) {
    const uint64_t ticks = os_time(rdram) - mivora::read_u64(rdram, stamp_address);
    return static_cast<float>(ticks_to_micros(ticks)) / read_f32(rdram, micros_per_second);
}

// ---- Elements ----
inline uint32_t element_at(const uint8_t* rdram, uint32_t index) { return read_u32(rdram, hud::kUpdatedElements + 4 * index); }
inline int32_t state_of(const uint8_t* rdram, uint32_t e) { return read_s32(rdram, e + HudElement::kState); }
inline uint32_t layout_of(const uint8_t* rdram, uint32_t e) { return read_u32(rdram, e + HudElement::kLayout); }
inline uint32_t layout_record(uint32_t index) { return HudLayout::kTable + HudLayout::kSize * index; }
inline int32_t layout_index(uint32_t record) {
    return static_cast<int32_t>(record - HudLayout::kTable) >> 5;
}
inline float duration_of(const uint8_t* rdram, uint32_t e) { return read_f32(rdram, layout_of(rdram, e) + HudLayout::kDuration); }

// ---- Sprites and images ----
inline uint32_t sprite_at(const uint8_t* rdram, uint32_t e, int32_t k) {
    return read_u32(rdram, e + HudElement::kEntries) + HudSprite::kSize * static_cast<uint32_t>(k);
}
inline uint32_t sprite_end(const uint8_t* rdram, uint32_t e) { return sprite_at(rdram, e, read_s32(rdram, e + HudElement::kCount)); }
inline void set_sprite(uint8_t* rdram, uint32_t s, int32_t image, int32_t x, int32_t y, int32_t lit) {
    write_s32(rdram, s + HudSprite::kImage, image);
    write_s32(rdram, s + HudSprite::kX, x);
    write_s32(rdram, s + HudSprite::kY, y);
    write_s32(rdram, s + HudSprite::kLit, lit);
}
// The material of a HUD image, 0 when the slot is empty (or the index is -1).
inline uint32_t image_material(const uint8_t* rdram, int32_t image) { return hud_image_material(rdram, image); }
// A material's texture of the given frame.
inline uint32_t material_texture(const uint8_t* rdram, uint32_t material, uint32_t frame) {
    return read_u32(rdram, read_u32(rdram, material + MaterialRecord::kTextures) + 4 * frame);
}
// Frame-0 width and height of an image; 0 when the slot is empty.
inline int32_t image_width(const uint8_t* rdram, int32_t image) { return hud_image_width(rdram, image); }
inline int32_t image_height(const uint8_t* rdram, int32_t image) { return hud_image_height(rdram, image); }

} // namespace quorix::game::hud_detail
