// Sequences played on the player: timelines of hosts the level binds to it, at most one at a
// time, recorded with their kind. A sequence waiting for ground starts once the player stands;
// idle variations follow a weighted table whose rows name the rows that may come next.
#include "player/player_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/functions.h"
#include "quorix_game/vector_math.h"

namespace quorix::game::player_detail {

void start_sequence(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t host, int32_t kind, float rate) {
    namespace P = Player;
    write_s32(rdram, player + P::kSequenceKind, kind);
    write_u32(rdram, player + P::kSequence, host);
    copy_vec3(rdram, player + GameObject::kHomePosition, player + GameObject::kLocalPosition);
    call(rdram, ctx, func_80057D28, {player + GameObject::kLocalRotation, 0, player + GameObject::kHomeRotation});
    const uint32_t any_alias = 0xFFFFFFFF;
    call_with_stack(rdram, ctx, func_80024508, {host, player, any_alias, f32_bits(0.0f), f32_bits(rate)});
}

} // namespace quorix::game::player_detail

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {
namespace P = Player;
}

// Starts a sequence of a kind (1 waits for ground, 2 scripted, 3 idle) unless one is recorded.
GAME_FUNCTION(0x80058EC0, func_80058EC0) {
    const uint32_t player = a0(ctx), host = a1(ctx);
    const auto kind = static_cast<int32_t>(a2(ctx));
    if (word_at(rdram, player, P::kSequence) != 0) {
        return;
    }
    if (kind == P::kWaitingForGround && s32_at(rdram, player, P::kSupported) == 0) {
        write_s32(rdram, player + P::kSequenceKind, P::kWaitingForGround);
        write_u32(rdram, player + P::kSequence, host);
        return;
    }
    start_sequence(rdram, ctx, player, host, kind == P::kWaitingForGround ? P::kScripted : kind,
                   read_f32(rdram, player_data::sequence::kRate));
}

// Stops the running sequence: the body modes back, and for a playing sequence the track
// instances it drives end and its timelines stop. The words of a playing sequence are cleared
// when its end reaches the message handler.
GAME_FUNCTION(0x80058F68, func_80058F68) {
    const uint32_t player = a0(ctx);
    const uint32_t host = word_at(rdram, player, P::kSequence);
    if (host == 0) {
        return;
    }
    const uint32_t mode = word_at(rdram, player, GameObject::kParent) != 0 ? PhysicsBody::kModeLocked : PhysicsBody::kModeFree;
    set_modes(rdram, ctx, player, mode, mode);
    if (s32_at(rdram, player, P::kSequenceKind) == P::kWaitingForGround) {
        write_s32(rdram, player + P::kSequenceKind, P::kNoSequence);
        write_u32(rdram, player + P::kSequence, 0);
        return;
    }
    for (uint32_t object : {player, word_at(rdram, player, P::kUpperBody), word_at(rdram, player, P::kLowerBody)}) {
        const uint32_t instance = word_at(rdram, object, GameObject::kTrackInstance);
        if (instance == 0) {
            continue;
        }
        const uint32_t record = word_at(rdram, instance, TrackInstance::kRecord);
        if (record != 0 && word_at(rdram, record, TimelineRecord::kDefinition) == host) {
            const uint32_t release = word_at(rdram, word_at(rdram, instance, TrackInstance::kDescriptor), InstanceDescriptor::kRelease);
            const uint32_t end_mode = 4;
            call_address(rdram, ctx, release, {instance, end_mode});
        }
    }
    const uint32_t running = word_at(rdram, player, P::kSequence);
    if (running != 0) {
        call(rdram, ctx, func_80024BF8, {running, player});
    }
}

// Plays the current idle row's sequence when nothing runs, and picks the next row by weight.
GAME_FUNCTION(0x8005908C, func_8005908C) {
    const uint32_t player = a0(ctx);
    const uint32_t row = IdleRow::kTable + IdleRow::kSize * static_cast<uint32_t>(s32_at(rdram, player, P::kIdleRow));
    const uint32_t host = word_at(rdram, player, P::kIdleSequences + 4 * read_u32(rdram, row + IdleRow::kHost));
    if (host != 0 && word_at(rdram, player, P::kSequence) == 0) {
        start_sequence(rdram, ctx, player, host, P::kIdle, read_f32(rdram, player_data::sequence::kIdleRate));
    }
    const auto candidate = [&](int32_t k) { return row + IdleRow::kCandidates + IdleRow::kCandidateSize * static_cast<uint32_t>(k); };
    int32_t total = 0;
    for (int32_t k = 0; k < IdleRow::kCandidateCount; k++) {
        total += read_s16(rdram, candidate(k) + IdleRow::kWeight);
    }
    // A row whose weights sum to 0 has no next row to choose (the remainder would divide by
    // zero): it stays the current row.
    if (total == 0) {
        return;
    }
    const int32_t x = static_cast<int32_t>(call(rdram, ctx, func_80099A34)) % total;
    int32_t running = 0;
    for (int32_t k = 0; k < IdleRow::kCandidateCount; k++) {
        running += read_s16(rdram, candidate(k) + IdleRow::kWeight);
        if (running > x) {
            write_s32(rdram, player + P::kIdleRow, read_s16(rdram, candidate(k) + IdleRow::kNext));
            return;
        }
    }
}
