// Level requests and the level change run between frames: the old world is torn down, the clock
// reset, the new world built from the level data and the player placed; levels of one group hand
// chosen objects' states over across visits through a carry-over block.
#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/levels.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

// Rounds a byte count up to the next multiple of 4 (5 becomes 8, 8 stays 8), so each stored state
// and each entry's data starts on a word boundary.
uint32_t pad4(uint32_t n) { return (n + 3) & ~3u; }

// The world is read from the fixed word on every call. Once the level change stores the new world
// there, helpers that go through this read it instead of the old one.
uint32_t current_world(const uint8_t* rdram) { return read_u32(rdram, world::kCurrentWorldWord); }

// The index is not range-checked here; the level change only calls this once its target is known
// not to be -1.
uint32_t level_entry(const uint8_t* rdram, int32_t index) {
    return read_u32(rdram, game_tables::kLevelTable) + LevelTableEntry::kSize * static_cast<uint32_t>(index);
}

// A linear scan of the root-body array; the first body whose instance key matches wins. A count of
// zero or less, or no match, gives 0.
uint32_t find_root_body(const uint8_t* rdram, uint32_t world, int32_t key) {
    const int32_t count = read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount);
    const uint32_t array = read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t body = read_u32(rdram, array + 4 * static_cast<uint32_t>(i));
        if (read_s32(rdram, body + GameObject::kInstance) == key) {
            return body;
        }
    }
    return 0;
}

// Only kind, level and entrance are reset; the extra word keeps its last value until the next
// accepted request overwrites it.
void clear_request(uint8_t* rdram) {
    write_s32(rdram, LevelRequest::kKind, LevelRequest::kNone);
    write_s32(rdram, LevelRequest::kLevel, LevelRequest::kNone);
    write_s32(rdram, LevelRequest::kEntrance, LevelRequest::kNone);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Posts a level request; one already pending keeps its place and this one is dropped. The
// redirect flag turns any request into one for level 5 at entrance 477.
GAME_FUNCTION(0x80095440, func_80095440) {
    const uint32_t kind = a0(ctx);
    const uint32_t level = a1(ctx);
    const uint32_t entrance = a2(ctx);
    const uint32_t extra = a3(ctx);
    // A request counts as pending while its kind is anything but kNone. The newer one is ignored,
    // not queued.
    if (read_s32(rdram, LevelRequest::kKind) != LevelRequest::kNone) {
        return;
    }
    call_class_slot(rdram, ctx, hud::kMessageBox, HudElement::kSlot14);
    call(rdram, ctx, func_80061ED0);
    // The redirect is one-shot: the flag is cleared once it has taken effect. Kind and extra still
    // come from the caller.
    if (read_u32(rdram, level_change::kRedirectFlag) != 0) {
        write_s32(rdram, LevelRequest::kLevel, level_change::kRedirectLevel);
        write_s32(rdram, LevelRequest::kEntrance, level_change::kRedirectEntrance);
        write_u32(rdram, level_change::kRedirectFlag, 0);
    } else {
        write_u32(rdram, LevelRequest::kLevel, level);
        write_u32(rdram, LevelRequest::kEntrance, entrance);
    }
    // Kind is written after level and entrance. Since kind is what marks a request as pending, the
    // other fields are already in place when it becomes visible.
    write_u32(rdram, LevelRequest::kKind, kind);
    write_u32(rdram, LevelRequest::kExtra, extra);
}

// A plain change to a level with the music silenced first.
GAME_FUNCTION(0x80088934, func_80088934) {
    const uint32_t level = a0(ctx);
    // The float argument travels in f12. The level change later calls the same function with the
    // stored master volume.
    write_u32(rdram, SongState::kRememberedMix, 0);
    ctx->f12.fl = 0.0f;
    call(rdram, ctx, func_800914A8);
    // Kind 0 with -1 for entrance and extra.
    call(rdram, ctx, func_80095440, {0, level, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)});
}

// Performs the pending level request between frames (on the pacer's kind-1 frame message).
GAME_FUNCTION(0x800954FC, func_800954FC) {
    const int32_t current = read_s32(rdram, progress::kLastLevelIndex);
    const int32_t requested = read_s32(rdram, LevelRequest::kLevel);
    uint32_t level_world = current_world(rdram);
    int32_t target = current;
    // With no request, or a request that resolves to the level already loaded, target stays at the
    // current index. The old world's call is only made when the index really changes.
    if (requested != -1) {
        const auto index = static_cast<int32_t>(call(rdram, ctx, func_80087FA0, {static_cast<uint32_t>(requested)}));
        if (index != current) {
            target = static_cast<int32_t>(call(rdram, ctx, func_80087FA0, {static_cast<uint32_t>(requested)}));
            call(rdram, ctx, func_80091070, {level_world});
        }
    }
    // Happens only when no level is loaded and none was named. The request is dropped with no
    // teardown and no heap push, so no pop is owed.
    if (target == -1) {
        clear_request(rdram);
        return;
    }
    call(rdram, ctx, push_second_heap_state);
    call(rdram, ctx, func_8006C870, {static_cast<uint32_t>(-1)});

    const int32_t current_id = read_s32(rdram, progress::kCurrentLevel);
    bool keep_world = false;
    // The world is kept only for a within-group request to the same level (or to none) whose
    // entrance is either not found or has a zero reload byte. Otherwise the kind is demoted to
    // plain, which also rules out the carry-over below.
    if ((requested == -1 || requested == current_id) && read_s32(rdram, LevelRequest::kKind) == LevelRequest::kWithinGroup) {
        const uint32_t start = call(rdram, ctx, func_8009DF9C, {read_u32(rdram, LevelRequest::kEntrance)});
        if (start == 0 || read_u8(rdram, start + level_change::kEntranceReloads) == 0) {
            keep_world = true;
        } else {
            write_s32(rdram, LevelRequest::kKind, LevelRequest::kPlain);
        }
    }

    if (!keep_world) {
        uint32_t list = 0, old_block = 0;
        const int32_t old_id = current_id;
        const auto group = static_cast<int32_t>(call(rdram, ctx, func_800423B4, {static_cast<uint32_t>(requested)}));
        // Carry-over needs a within-group kind and both level ids in the same group other than -1.
        if (read_s32(rdram, LevelRequest::kKind) == LevelRequest::kWithinGroup && group != -1 &&
            static_cast<int32_t>(call(rdram, ctx, func_800423B4, {static_cast<uint32_t>(current_id)})) == group) {
            // The list is built while the current-world word still names the old world, so it
            // holds the old level's states.
            list = call(rdram, ctx, func_800958A0);
            const uint32_t block = read_u32(rdram, level_world + GameWorld::kCarryOverBlock);
            // The old block is copied into the second heap because the world it belongs to is torn
            // down before the new block is built.
            if (block != 0) {
                const uint32_t size = read_u32(rdram, block + CarryOverBlock::kTotal);
                old_block = call(rdram, ctx, alloc_second_heap, {size});
                call(rdram, ctx, custom_memcpy, {old_block, block, size});
            }
        }
        call_class_slot(rdram, ctx, hud::kElementDA8, HudElement::kSlotStateChange, {0});
        call(rdram, ctx, func_80074C88, {menu_words::kRumble, level_change::kRumbleReset});
        call(rdram, ctx, func_80039D98, {CameraRecord::kAddress, 1});
        // Only when a level was loaded before; the current game time is passed in f12.
        if (current != -1) {
            ctx->f12.fl = game_time(rdram);
            call(rdram, ctx, func_80042474);
            call(rdram, ctx, func_80043EF0);
        }
        call(rdram, ctx, func_80042188, {static_cast<uint32_t>(target)});
        call(rdram, ctx, func_8008AE1C, {level_world});
        // Writing zero bits sets the game time to 0.0f.
        call(rdram, ctx, func_80037EC0, {FrameClock::kAddress, 0});

        level_world = call(rdram, ctx, func_8008AC50);
        // The new world is published before the builders and the restore run. The restore reads
        // the current-world word, so it writes into the new world's bodies.
        write_u32(rdram, world::kCurrentWorldWord, level_world);
        call(rdram, ctx, func_80087FEC, {level_world});
        call(rdram, ctx, func_800882B8, {level_world, read_u32(rdram, level_entry(rdram, target) + LevelTableEntry::kBlock), 1});
        call(rdram, ctx, func_80088150, {level_world});

        // The target level's stored states are restored first, which marks their entry used; the
        // new block then drops that entry and adds the list under the old level's id. For example,
        // with a block holding only level 3 and a move from 4 to 3, level 3's states are restored
        // and the new block holds one entry keyed 4.
        if (old_block != 0) {
            call(rdram, ctx, func_80095A48, {old_block, read_u32(rdram, level_entry(rdram, target) + LevelTableEntry::kId)});
            write_u32(rdram, level_world + GameWorld::kCarryOverBlock,
                      call(rdram, ctx, func_80095B54, {old_block, list, static_cast<uint32_t>(old_id)}));
        } else if (list != 0) {
            write_u32(rdram, level_world + GameWorld::kCarryOverBlock,
                      call(rdram, ctx, func_80095B54, {0, list, static_cast<uint32_t>(old_id)}));
        }
    }

    // The master volume is passed in f12, the same way silencing passes 0.0.
    ctx->f12.fl = read_f32(rdram, level_change::kMasterVolume);
    call(rdram, ctx, func_800914A8);
    call(rdram, ctx, func_8009099C, {level_world});

    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    // A player arriving with zero health is given the animation and refilled to the maximum
    // health.
    if (read_u32(rdram, progress::kHealth) == 0 && player != 0) {
        const uint32_t animation = call(rdram, ctx, func_80020714, {0});
        call(rdram, ctx, func_80020050, {player, animation, level_change::kPlayerAnimationMode});
        write_u32(rdram, progress::kHealth, read_u32(rdram, progress::kMaxHealth));
    }
    if (player != 0) {
        // When the player has a control record, its controlled actor is passed instead of the
        // player.
        const uint32_t record = read_u32(rdram, player + level_change::kPlayerControlRecord);
        call(rdram, ctx, func_8006CAF8, {record != 0 ? read_u32(rdram, record + level_change::kControlledActor) : player});
    } else {
        call(rdram, ctx, func_8006CA6C);
    }
    call(rdram, ctx, func_8009E5EC, {level_world, read_u32(rdram, LevelRequest::kEntrance), player, read_u32(rdram, LevelRequest::kExtra)});
    call(rdram, ctx, func_80099C40, {level_world, read_u32(rdram, level_world + GameWorld::kRootBodies + ListRecord::kCount),
                                     read_u32(rdram, level_world + GameWorld::kRootBodies + ListRecord::kArray), 0});
    call(rdram, ctx, func_8007F368, {0, 0});
    call(rdram, ctx, pop_second_heap_state);
    // Cleared last, so a new request can only be accepted after the change is complete.
    clear_request(rdram);
}

// The carry records of the current world's offered root bodies, by its carry mode.
GAME_FUNCTION(0x800958A0, func_800958A0) {
    const uint32_t world = current_world(rdram);
    const uint32_t mode = read_u32(rdram, world + GameWorld::kCarryOverMode);
    uint32_t head = 0;
    // A mode above 2 offers nothing. Mode 0 passes all = 0, which filters bodies by selector;
    // modes 1 and 2 offer every root body.
    if (mode <= 2) {
        head = call(rdram, ctx, func_80095930, {read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray),
                                               read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount), 0,
                                               mode == 0 ? 0u : 1u});
    }
    set_v0(ctx, head);
}

// Pushes a carry record for every offered body whose save slot returns a state; the list ends up
// in reverse array order.
GAME_FUNCTION(0x80095930, func_80095930) {
    const uint32_t array = a0(ctx);
    const auto count = static_cast<int32_t>(a1(ctx));
    uint32_t head = a2(ctx);
    const uint32_t all = a3(ctx);
    StackFrame frame(rdram, ctx, 0x20);
    // A stack word that the save slot fills with the state's byte count. It is read back right
    // after each call.
    const uint32_t size = frame.at(0x10);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t body = read_u32(rdram, array + 4 * static_cast<uint32_t>(i));
        const uint32_t selector = read_u32(rdram, body + carry_slots::kSelector);
        // When not offering all, bodies whose selector is 0 or 1 are skipped.
        if (all == 0 && (selector == 0 || selector == 1)) {
            continue;
        }
        const uint32_t state = call_class_slot(rdram, ctx, body, carry_slots::kSave, {size});
        // A zero state means the body has nothing to carry. Records are pushed at the head, so
        // bodies A, B, C that all save come out as C, B, A.
        if (state != 0) {
            const uint32_t record = call(rdram, ctx, alloc_second_heap, {CarryRecord::kBytes});
            // The instance key is what the restore matches against a root body of the new world.
            write_u32(rdram, record + CarryRecord::kKey, read_u32(rdram, body + GameObject::kInstance));
            write_u32(rdram, record + CarryRecord::kSize, read_u32(rdram, size));
            write_u32(rdram, record + CarryRecord::kState, state);
            write_u32(rdram, record + CarryRecord::kNext, head);
            head = record;
        }
    }
    set_v0(ctx, head);
}

// Hands the states stored for a level back to the current world's root bodies and uses the entry
// up; states whose body is gone are skipped.
GAME_FUNCTION(0x80095A48, func_80095A48) {
    namespace B = CarryOverBlock;
    const uint32_t block = a0(ctx);
    const auto level_id = static_cast<int32_t>(a1(ctx));
    const uint32_t world = current_world(rdram);
    const int32_t entries = read_s32(rdram, block + B::kCount);
    // Only the first entry whose key is this level id is restored. If none matches, the block is
    // left unchanged.
    for (int32_t e = 0; e < entries; e++) {
        const uint32_t entry = block + B::kEntries + B::kEntryBytes * static_cast<uint32_t>(e);
        if (read_s32(rdram, entry + B::kEntryKey) != level_id) {
            continue;
        }
        // The entry's offset is relative to the entry itself, as the block builder writes it.
        const uint32_t data = entry + read_u32(rdram, entry + B::kEntryOffset);
        const uint32_t end = data + read_u32(rdram, entry + B::kEntrySize);
        for (uint32_t at = data; at < end;) {
            const auto key = read_s32(rdram, at + B::kStateKey);
            const uint32_t size = read_u32(rdram, at + B::kStateSize);
            const uint32_t body = find_root_body(rdram, world, key);
            if (body != 0) {
                call_class_slot(rdram, ctx, body, carry_slots::kRestore, {at + B::kStateHeader, size});
            }
            // Each state is a header followed by its data padded to 4. A 6-byte state moves the
            // cursor by the header size plus 8.
            at += B::kStateHeader + pad4(size);
        }
        // Marking the entry used makes the next block build leave it out, so the states are handed
        // back only once.
        write_s32(rdram, entry + B::kEntryKey, B::kUsed);
        return;
    }
}

// A new carry-over block in the main pool: the old block's unused entries, then one entry for
// the list under the level id; 0 when it would hold no entry.
GAME_FUNCTION(0x80095B54, func_80095B54) {
    namespace B = CarryOverBlock;
    const uint32_t old = a0(ctx);
    const uint32_t list = a1(ctx);
    const uint32_t level_id = a2(ctx);
    // With no old block, only the list can supply an entry.
    const int32_t old_count = old != 0 ? read_s32(rdram, old + B::kCount) : 0;
    auto old_entry = [&](int32_t e) { return old + B::kEntries + B::kEntryBytes * static_cast<uint32_t>(e); };
    uint32_t entries = 0, data_bytes = 0;
    for (int32_t e = 0; e < old_count; e++) {
        if (read_s32(rdram, old_entry(e) + B::kEntryKey) != B::kUsed) {
            entries++;
            // Data is counted padded, though each entry keeps its exact size.
            data_bytes += pad4(read_u32(rdram, old_entry(e) + B::kEntrySize));
        }
    }
    uint32_t list_bytes = 0;
    for (uint32_t r = list; r != 0; r = read_u32(rdram, r + CarryRecord::kNext)) {
        // Two records of sizes 6 and 12 add two headers plus 8 plus 12.
        list_bytes += B::kStateHeader + pad4(read_u32(rdram, r + CarryRecord::kSize));
    }
    if (list != 0) {
        entries++;
        data_bytes += list_bytes;
    }
    // With no surviving entry and no list, 0 is returned and nothing is allocated.
    if (entries == 0) {
        set_v0(ctx, 0);
        return;
    }
    // The layout is the block header, then the entry table, then all entries' data in table order.
    const uint32_t total = B::kEntries + B::kEntryBytes * entries + data_bytes;
    // Allocated in the main pool rather than the second heap, so the block remains after the level
    // change's heap pop.
    const uint32_t block = call(rdram, ctx, main_alloc_nozero, {total});
    write_u32(rdram, block + B::kTotal, total);
    write_u32(rdram, block + B::kCount, entries);
    uint32_t entry = block + B::kEntries;
    uint32_t cursor = block + B::kEntries + B::kEntryBytes * entries;
    for (int32_t e = 0; e < old_count; e++) {
        const uint32_t from = old_entry(e);
        if (read_s32(rdram, from + B::kEntryKey) == B::kUsed) {
            continue;
        }
        const uint32_t size = read_u32(rdram, from + B::kEntrySize);
        write_u32(rdram, entry + B::kEntryKey, read_u32(rdram, from + B::kEntryKey));
        write_u32(rdram, entry + B::kEntrySize, size);
        // The offset is stored relative to the entry, so the restore and the next build find the
        // data from the entry's own address.
        write_u32(rdram, entry + B::kEntryOffset, cursor - entry);
        call(rdram, ctx, custom_memcpy, {cursor, from + read_u32(rdram, from + B::kEntryOffset), size});
        cursor += pad4(size);
        entry += B::kEntryBytes;
    }
    if (list != 0) {
        write_u32(rdram, entry + B::kEntryKey, level_id);
        // The recorded size includes every state's header and padding, and matches the bytes the
        // loop below writes.
        write_u32(rdram, entry + B::kEntrySize, list_bytes);
        write_u32(rdram, entry + B::kEntryOffset, cursor - entry);
        for (uint32_t r = list; r != 0; r = read_u32(rdram, r + CarryRecord::kNext)) {
            const uint32_t size = read_u32(rdram, r + CarryRecord::kSize);
            write_u32(rdram, cursor + B::kStateKey, read_u32(rdram, r + CarryRecord::kKey));
            write_u32(rdram, cursor + B::kStateSize, size);
            call(rdram, ctx, custom_memcpy, {cursor + B::kStateHeader, read_u32(rdram, r + CarryRecord::kState), size});
            cursor += B::kStateHeader + pad4(size);
        }
    }
    set_v0(ctx, block);
}

// The first root body of the world with the carry key, or 0.
GAME_FUNCTION(0x80095A08, func_80095A08) {
    const uint32_t world = a0(ctx);
    const auto key = static_cast<int32_t>(a1(ctx));
    // The first root body with that instance key, as used by the restore.
    set_v0(ctx, find_root_body(rdram, world, key));
}
