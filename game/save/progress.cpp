// Progress: the current level selects its group's LevelProgress record and flag byte; the
// object behaviours, the HUD and the game modes ask about them, and the updates mark progress,
// keep the totals, notify the HUD and save.
#include <bit>

#include "quorix_game/class_slots.h"
#include "quorix_game/console_float.h"
#include "quorix_game/data.h"
#include "quorix_game/menu.h"
#include "quorix_game/save.h"
#include "save/progress_private.h"

DECLARE_GAME_FUNCTION(func_8002A780); // recalculates the maximum health from the bonus bits
DECLARE_GAME_FUNCTION(func_8002A86C); // a0 health change, a1 0: adds to the health, clamped
DECLARE_GAME_FUNCTION(func_8008C148); // a0 world, a1 object: attaches the object
DECLARE_GAME_FUNCTION(func_8006B76C); // a0 object, a1 state

namespace quorix::game {
namespace {

using namespace progress_detail;

// ---- the game's data ----
float time_unit(const uint8_t* rdram) { return read_f32(rdram, progress::kTimeUnit); }
float total_time_factor(const uint8_t* rdram) { return read_f32(rdram, progress::kTotalTimeFactor); }
// The level code's table of 8-byte entries (first word a level number) and its last index.
uint32_t level_table(const uint8_t* rdram) { return read_u32(rdram, game_tables::kLevelTable); }
int32_t last_level_index(const uint8_t* rdram) { return read_s32(rdram, game_tables::kLevelCount); }

constexpr uint32_t kLevelEntrySize = 8;
constexpr uint32_t kCurrentWorldWord = world::kCurrentWorldWord;
constexpr uint32_t kPlayerWord = menu_words::kPlayerObject;
constexpr uint32_t kPlayerRewardObject = 0x984; // the object attached when a group is full
constexpr uint32_t kObjectSlotRewarded = 0x74;
constexpr uint32_t kRewardState = 1;

// HUD elements told about progress (slot +0x10 with 5.0 seconds).
constexpr uint32_t kHudFlags = hud::kLevelPage, kHudFlagByte = hud::kProgressBF0, kHudCollectible = hud::kProgressD00,
                   kHudGroupFull = hud::kProgressC40;
constexpr uint32_t kHudSlotNotice = 0x10;
constexpr float kNoticeSeconds = 5.0f;

constexpr int32_t kLevelFive = 5, kLevelFortySix = 46;
constexpr uint16_t kTimeCounterMax = 0xFFFF;

struct GroupRange {
    int32_t first, last, group, first_level;
};
constexpr GroupRange kGroups[] = {{14, 17, 1, 14}, {18, 21, 2, 18}, {22, 28, 3, 22},
                                  {29, 33, 6, 29}, {34, 39, 5, 35}, {40, 43, 4, 40}};
constexpr int32_t kGroupZeroFirstLevel = 5;

const GroupRange* range_of(int32_t level) {
    for (const GroupRange& r : kGroups) {
        if (level >= r.first && level <= r.last) {
            return &r;
        }
    }
    return nullptr;
}

uint32_t current_record(const uint8_t* rdram) { return read_u32(rdram, progress::kCurrentRecordWord); }
uint32_t current_flag_byte(const uint8_t* rdram) { return read_u32(rdram, progress::kCurrentFlagByteWord); }

void notify(uint8_t* rdram, mivora_context* ctx, uint32_t element) {
    call_class_slot(rdram, ctx, element, kHudSlotNotice, {f32_bits(kNoticeSeconds)});
}

void save(uint8_t* rdram, mivora_context* ctx) { call(rdram, ctx, func_80043EF0); }

uint32_t packed_address() { return progress::kBlock + progress::kPackedWord; }

// Sets `bits` in the word; true when that changed it.
bool set_bits(uint8_t* rdram, uint32_t address, uint32_t bits) {
    const uint32_t before = read_u32(rdram, address);
    write_u32(rdram, address, before | bits);
    return (before | bits) != before;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::progress_detail;

// Selects the level at an index of the level table: the current level number, its group, the
// group's record and flag byte, and the group's collected value. Entering level 5 or 46 marks a
// progress bit (and saves). An index outside the table leaves no current level (group -1) with
// group 0's record and flag byte in place.
GAME_FUNCTION(0x80042188, func_80042188) {
    const int32_t index = static_cast<int32_t>(a0(ctx));
    write_s32(rdram, progress::kLastLevelIndex, index);
    if (index < 0 || index > last_level_index(rdram)) {
        write_s32(rdram, progress::kCurrentLevel, -1);
        write_u32(rdram, progress::kCurrentRecordWord, group_record(0));
        write_u32(rdram, progress::kCurrentFlagByteWord, group_flag_byte(0));
        write_s32(rdram, progress::kCurrentGroup, -1);
        write_s32(rdram, progress::kGroupValue, 0);
        return;
    }
    const int32_t level = read_s32(rdram, level_table(rdram) + kLevelEntrySize * static_cast<uint32_t>(index));
    write_s32(rdram, progress::kCurrentLevel, level);
    const uint32_t group = call(rdram, ctx, func_800423B4, {static_cast<uint32_t>(level)});
    write_u32(rdram, progress::kCurrentGroup, group);
    write_u32(rdram, progress::kCurrentRecordWord, group_record(group));
    write_u32(rdram, progress::kCurrentFlagByteWord, group_flag_byte(group));

    bool changed = false;
    if (level == kLevelFive) {
        changed = set_bits(rdram, progress::kBlock + progress::kBitsWord6C, 0x1);
    } else if (level == kLevelFortySix) {
        changed = set_bits(rdram, packed_address(), 1u << 22);
    }
    write_s32(rdram, progress::kGroupValue, group_value(rdram, group_record(group)));
    if (changed) {
        save(rdram, ctx);
    }
}

// The first level of a level number's group (group 0's levels 1-13, 44 and 45 start at 5;
// numbers of no group are their own first level).
GAME_FUNCTION(0x80042348, func_80042348) {
    const int32_t level = static_cast<int32_t>(a0(ctx));
    int32_t first = level;
    if (const GroupRange* r = range_of(level)) {
        first = r->first_level;
    } else if ((level >= 1 && level <= 13) || level == 44 || level == 45) {
        first = kGroupZeroFirstLevel;
    }
    set_v0(ctx, static_cast<uint32_t>(first));
}

// The group (0-6) of a level number.
GAME_FUNCTION(0x800423B4, func_800423B4) {
    const int32_t level = static_cast<int32_t>(a0(ctx));
    const GroupRange* r = range_of(level);
    set_v0(ctx, static_cast<uint32_t>(r != nullptr ? r->group : 0));
}

// Adds elapsed time (in the game's time unit) to the current record's time counter, saturating.
GAME_FUNCTION(0x80042474, func_80042474) {
    const float elapsed = f12(ctx);
    const uint32_t counter = current_record(rdram) + LevelProgress::kTime;
    const int32_t sum = static_cast<int32_t>(read_u16(rdram, counter)) + trunc_w(elapsed / time_unit(rdram));
    write_u16(rdram, counter, sum > kTimeCounterMax ? kTimeCounterMax : static_cast<uint16_t>(sum));
}

// The total play time over the seven groups.
GAME_FUNCTION(0x800424B0, func_800424B0) {
    int32_t sum = 0;
    for (uint32_t group = 0; group < progress::kGroupCount; group++) {
        sum += read_u16(rdram, group_record(group) + LevelProgress::kTime);
    }
    set_f0(ctx, static_cast<float>(sum) * total_time_factor(rdram));
}

// Whether any group has a collectible or a flag (the time counters do not count).
GAME_FUNCTION(0x800425B4, func_800425B4) {
    uint32_t any = 0;
    for (uint32_t group = 0; group < progress::kGroupCount && any == 0; group++) {
        const uint32_t record = group_record(group);
        if (mivora::read_u64(rdram, record + LevelProgress::kLow) != 0 || read_u32(rdram, record + LevelProgress::kHigh) != 0 ||
            read_u16(rdram, record + LevelProgress::kFlags) != 0) {
            any = 1;
        }
    }
    set_v0(ctx, any);
}

// Sets flag n of the current record; the flag total goes up even for a flag already set.
GAME_FUNCTION(0x80042640, func_80042640) {
    const uint32_t n = a0(ctx);
    write_s32(rdram, progress::kFlagTotal, read_s32(rdram, progress::kFlagTotal) + 1);
    const uint32_t field = current_record(rdram) + LevelProgress::kFlags;
    write_u16(rdram, field, static_cast<uint16_t>(read_u16(rdram, field) | (1u << (n & 31))));
    save(rdram, ctx);
    notify(rdram, ctx, kHudFlags);
}

// Collects collectible n of the current record (its value is added even when it was collected
// before); saves when the group value's tens change; at 200 or more, hands the player's reward
// object to the world.
GAME_FUNCTION(0x80042710, func_80042710) {
    const int32_t n = static_cast<int32_t>(a0(ctx));
    set_collected(rdram, current_record(rdram), n);
    const int32_t value = progress::collectible_value(n);
    const int32_t before = read_s32(rdram, progress::kGroupValue);
    const int32_t after = before + value;
    write_s32(rdram, progress::kGroupValue, after);
    write_s32(rdram, progress::kTotalValue, read_s32(rdram, progress::kTotalValue) + value);
    if (before / 10 != after / 10) {
        save(rdram, ctx);
    }
    if (after >= progress::kFullGroupValue) {
        const uint32_t player = read_u32(rdram, kPlayerWord);
        const uint32_t reward = player != 0 ? read_u32(rdram, player + kPlayerRewardObject) : 0;
        if (player != 0 && reward != 0) {
            call(rdram, ctx, func_8008C148, {read_u32(rdram, kCurrentWorldWord), reward});
            call(rdram, ctx, func_8006B76C, {reward, kRewardState});
            if (class_slot(rdram, reward, kObjectSlotRewarded) != 0) {
                call_class_slot(rdram, ctx, reward, kObjectSlotRewarded);
            }
            notify(rdram, ctx, kHudGroupFull);
        }
    }
    notify(rdram, ctx, kHudCollectible);
}

// Sets bit n of the current flag byte.
GAME_FUNCTION(0x8004296C, func_8004296C) {
    const uint32_t n = a0(ctx);
    const uint32_t byte = current_flag_byte(rdram);
    write_u8(rdram, byte, static_cast<uint8_t>(read_u8(rdram, byte) | (1u << (n & 31))));
    notify(rdram, ctx, kHudFlagByte);
    save(rdram, ctx);
}

// Sets bonus bit n (each raises the maximum health by one) and refills the health.
GAME_FUNCTION(0x800429C0, func_800429C0) {
    const uint32_t n = a0(ctx);
    const uint32_t bit = progress::kBonusShift + n;
    write_u32(rdram, packed_address(), read_u32(rdram, packed_address()) | (bit < 32 ? 1u << bit : 0u));
    call(rdram, ctx, func_8002A780);
    call(rdram, ctx, func_8002A86C, {read_u32(rdram, progress::kMaxHealth), 0});
    save(rdram, ctx);
}

// Flag n (0-11) of the current record, as its bit value (12 to 31 give 0).
GAME_FUNCTION(0x80042A28, func_80042A28) {
    const uint32_t n = a0(ctx);
    call(rdram, ctx, func_80042A50, {n, current_record(rdram)});
}

// Flag n (0-11) of any record, as its bit value.
GAME_FUNCTION(0x80042A50, func_80042A50) {
    const uint32_t n = a0(ctx);
    const uint32_t record = a1(ctx);
    set_v0(ctx, flags(rdram, record) & (1u << (n & 31)));
}

// Whether collectible n of the current record is collected.
GAME_FUNCTION(0x80042AA0, func_80042AA0) {
    const uint32_t n = a0(ctx);
    call(rdram, ctx, func_80042AC8, {n, current_record(rdram)});
}

// Whether collectible n (0-99) of any record is collected.
GAME_FUNCTION(0x80042AC8, func_80042AC8) {
    const int32_t n = static_cast<int32_t>(a0(ctx));
    const uint32_t record = a1(ctx);
    set_v0(ctx, collected(rdram, record, n) ? 1 : 0);
}

// Bit n (0-7) of the current flag byte, as its bit value.
GAME_FUNCTION(0x80042BA0, func_80042BA0) {
    const uint32_t n = a0(ctx);
    set_v0(ctx, read_u8(rdram, current_flag_byte(rdram)) & (1u << (n & 31)));
}

// Whether bits 0-6 of the current flag byte are all set.
GAME_FUNCTION(0x80042BBC, func_80042BBC) {
    set_v0(ctx, (read_u8(rdram, current_flag_byte(rdram)) & 0x7F) == 0x7F ? 1 : 0);
}

// The number of set bits of the current flag byte.
GAME_FUNCTION(0x80042BD8, func_80042BD8) {
    set_v0(ctx, static_cast<uint32_t>(std::popcount(read_u8(rdram, current_flag_byte(rdram)))));
}

// Bit 0x80 of the current flag byte (0 or 0x80).
GAME_FUNCTION(0x80042C04, func_80042C04) { set_v0(ctx, read_u8(rdram, current_flag_byte(rdram)) & 0x80); }

// Sets bit 0x80 of the current flag byte and saves.
GAME_FUNCTION(0x80042C18, func_80042C18) {
    const uint32_t byte = current_flag_byte(rdram);
    write_u8(rdram, byte, static_cast<uint8_t>(read_u8(rdram, byte) | 0x80));
    save(rdram, ctx);
}

// Bit n (0-11) of the packed progress word's 12-bit field, as its bit value within the field.
GAME_FUNCTION(0x80042C48, func_80042C48) {
    const uint32_t n = a0(ctx);
    const uint32_t field = (read_u32(rdram, packed_address()) >> progress::kFieldShift) & 0xFFF;
    set_v0(ctx, field & (1u << (n & 31)));
}

// Sets bit n of the packed progress word's 12-bit field (not saved here).
GAME_FUNCTION(0x80042C68, func_80042C68) {
    const uint32_t n = a0(ctx);
    const uint32_t bit = (1u << (n & 31)) & 0xFFF;
    write_u32(rdram, packed_address(), read_u32(rdram, packed_address()) | (bit << progress::kFieldShift));
}
