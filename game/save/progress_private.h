// Helpers the save and progress files share: reading a group's LevelProgress record.
#pragma once

#include "quorix_game/save.h"

namespace quorix::game::progress_detail {

// Whether collectible n (0-99) of the record at `record` is collected.
inline bool collected(const uint8_t* rdram, uint32_t record, int32_t n) {
    if (n < 64) {
        return (mivora::read_u64(rdram, record + LevelProgress::kLow) >> n) & 1;
    }
    // Collectibles 64-99 are bits 28-63 of the second u64.
    return (mivora::read_u64(rdram, record + LevelProgress::kHigh) >> (n - 64 + 28)) & 1;
}

inline void set_collected(uint8_t* rdram, uint32_t record, int32_t n) {
    const uint32_t field = n < 64 ? record + LevelProgress::kLow : record + LevelProgress::kHigh;
    const int32_t bit = n < 64 ? n : n - 64 + 28;
    mivora::write_u64(rdram, field, mivora::read_u64(rdram, field) | (uint64_t{1} << bit));
}

// The summed value (1, 5 or 10 each) of a record's collected collectibles.
inline int32_t group_value(const uint8_t* rdram, uint32_t record) {
    int32_t value = 0;
    for (int32_t n = 0; n < progress::kCollectibles; n++) {
        if (collected(rdram, record, n)) {
            value += progress::collectible_value(n);
        }
    }
    return value;
}

inline uint16_t flags(const uint8_t* rdram, uint32_t record) {
    return static_cast<uint16_t>(read_u16(rdram, record + LevelProgress::kFlags) & LevelProgress::kFlagMask);
}

inline uint32_t group_record(uint32_t group) { return progress::kBlock + LevelProgress::kSize * group; }
inline uint32_t group_flag_byte(uint32_t group) { return progress::kBlock + progress::kFlagBytes + group; }

} // namespace quorix::game::progress_detail
