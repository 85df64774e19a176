// Builds a timeline definition from its level data: the motion tracks with their position,
// rotation, shape and value channels (key times, vectors, tangents, the rotation steps and the
// shape matrices worked out once here), the time-sorted events with their arguments, and the
// definition's set-up: value channels bound to their objects and the automatic start.
#include "animation_private.h"
#include "objects_private.h"
#include "quorix_game/data.h"
#include "quorix_game/functions.h"
#include "quorix_game/memory.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

using namespace objects_detail;

// The 16-byte records some events point to.
namespace EventRecord {
inline constexpr uint32_t kSize = 16;
inline constexpr int32_t kPlainSound = 477;   // kinds 24 and 25: this id clears the record's first word
}
// Kind 41: the first halfword's top bit asks for these flags; its other bits are the index.
inline constexpr uint32_t kAnimationFlagBit = 0x8000, kAnimationIndexMask = 0x7FFF, kAnimationFlags = 7;

class Reader {
public:
    Reader(uint8_t* rdram, mivora_context* ctx, uint32_t cursor) : rdram_(rdram), ctx_(ctx), cursor_(cursor) {}

    uint32_t cursor() const { return cursor_; }
    void align() { write_u32(rdram_, cursor_, (read_u32(rdram_, cursor_) + 3) & ~3u); }
    uint32_t word() { return call(rdram_, ctx_, read_s32_unaligned, {cursor_}); }
    uint32_t half() { return call(rdram_, ctx_, read_s16_unaligned_, {cursor_}); }
    void vector(uint32_t out) { call(rdram_, ctx_, read_vec3f, {cursor_, out}); }
    // Key k of n: 0 for the first, `last` for the last, otherwise the next word of the data.
    void key_time(int32_t k, int32_t n, float last, uint32_t out) {
        call_with_stack(rdram_, ctx_, func_80021138,
                        {cursor_, static_cast<uint32_t>(k), static_cast<uint32_t>(n), f32_bits(last), out});
    }

private:
    uint8_t* rdram_;
    mivora_context* ctx_;
    uint32_t cursor_;
};

int32_t sign_extend_half(uint32_t half) { return static_cast<int16_t>(static_cast<uint16_t>(half)); }

uint32_t key_size(const uint8_t* rdram, uint32_t table, int32_t kind) {
    return read_u32(rdram, table + 4 * static_cast<uint32_t>(kind));
}

// Kind and count halfwords of a channel, then its zeroed keys; returns the keys and the count.
struct Keys {
    uint32_t keys, size;
    int32_t count, kind;
};
Keys read_channel_head(uint8_t* rdram, mivora_context* ctx, Reader& in, uint32_t owner, const KeyChannel& channel) {
    const auto kind = static_cast<int32_t>(in.half());
    write_s32(rdram, owner + channel.kind, kind);
    const auto count = static_cast<int32_t>(in.half());
    write_s32(rdram, owner + channel.count, count);
    const uint32_t size = key_size(rdram, channel.key_sizes, kind);
    const uint32_t keys = call(rdram, ctx, main_alloc_bzero, {static_cast<uint32_t>(count) * size});
    write_u32(rdram, owner + channel.keys, keys);
    return {keys, size, count, kind};
}

// Position or rotation keys: time, vector, and the kind's tangents or extra words.
void read_vector_keys(uint8_t* rdram, mivora_context* ctx, Reader& in, const Keys& k, float duration) {
    for (int32_t i = 0; i < k.count; i++) {
        const uint32_t key = k.keys + k.size * static_cast<uint32_t>(i);
        in.key_time(i, k.count, duration, key + Key::kTime);
        in.vector(key + Key::kVector);
        if (k.kind == Key::kCubic) {
            in.vector(key + Key::kIncoming);
            in.vector(key + Key::kOutgoing);
        } else if (k.kind == Key::kHeld) {
            for (uint32_t w = 0; w < Key::kExtraWords; w++) {
                write_u32(rdram, key + Key::kExtra + 4 * w, in.word());
            }
        }
    }
}

// Sets `bit` of the track's flags when the first and last keys' vectors lie farther apart than
// the game's f64 threshold.
void mark_open_path(uint8_t* rdram, mivora_context* ctx, uint32_t track, const Keys& k, uint32_t threshold, uint32_t bit) {
    if (k.count <= 0) {
        return;
    }
    const uint32_t last = k.keys + k.size * static_cast<uint32_t>(k.count - 1);
    call(rdram, ctx, vec3f_dist, {k.keys + Key::kVector, last + Key::kVector});
    if (static_cast<double>(f0(ctx)) > mivora::read_f64(rdram, threshold)) {
        write_u32(rdram, track + MotionTrack::kFlags, read_u32(rdram, track + MotionTrack::kFlags) | bit);
    }
}

// Kind-1 rotation keys carry the turn from each key's rotation to the next as a rotation vector.
void compute_rotation_steps(uint8_t* rdram, mivora_context* ctx, const Keys& k) {
    StackFrame frame(rdram, ctx, 16 + 3 * Mtx3f::kSize);
    uint32_t r = frame.at(16);
    uint32_t next = r + Mtx3f::kSize;
    const uint32_t turn = next + Mtx3f::kSize;
    call(rdram, ctx, mtx3f_axis_angle, {k.keys + Key::kVector, r});
    for (int32_t i = 0; i + 1 < k.count; i++) {
        const uint32_t key = k.keys + k.size * static_cast<uint32_t>(i);
        call(rdram, ctx, mtx3f_axis_angle, {key + k.size + Key::kVector, next});
        call(rdram, ctx, func_800576E0, {r, next, turn});
        call(rdram, ctx, func_8005759C, {turn, key + Key::kStep});
        std::swap(r, next);
    }
}

// Shape keys: a scale vector along axes turned by a rotation vector, kept as Rm x diag(S) x Rm^T.
void read_shape_keys(uint8_t* rdram, mivora_context* ctx, Reader& in, const Keys& k, float duration) {
    StackFrame frame(rdram, ctx, 16 + 2 * Vec3f::kSize + 3 * Mtx3f::kSize);
    const uint32_t scale = frame.at(16), spin = scale + Vec3f::kSize, rm = spin + Vec3f::kSize,
                   g = rm + Mtx3f::kSize, product = g + Mtx3f::kSize;
    for (int32_t i = 0; i < k.count; i++) {
        const uint32_t key = k.keys + k.size * static_cast<uint32_t>(i);
        in.key_time(i, k.count, duration, key + Key::kTime);
        in.vector(scale);
        in.vector(spin);
        call(rdram, ctx, mtx3f_axis_angle, {spin, rm});
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                write_u32(rdram, g + Mtx3f::at(r, c), r == c ? read_u32(rdram, scale + 4 * static_cast<uint32_t>(r)) : 0);
            }
        }
        call(rdram, ctx, mtx3f_concat, {g, rm, product});
        call(rdram, ctx, func_80057778, {rm, product, key + Key::kMatrix});
    }
}

void read_value_channels(uint8_t* rdram, mivora_context* ctx, Reader& in, uint32_t track, float duration) {
    // The count is a halfword: the cursor is left two bytes past a word until the first channel aligns.
    const auto count = static_cast<int32_t>(in.half());
    write_s32(rdram, track + MotionTrack::kValueCount, count);
    const uint32_t channels = call(rdram, ctx, main_alloc_bzero, {static_cast<uint32_t>(count) * ValueTrack::kSize});
    write_u32(rdram, track + MotionTrack::kValueTracks, channels);
    for (int32_t c = 0; c < count; c++) {
        const uint32_t channel = channels + ValueTrack::kSize * static_cast<uint32_t>(c);
        in.align();
        write_u32(rdram, channel + ValueTrack::kObjectId, in.word());
        const Keys k = read_channel_head(rdram, ctx, in, channel, ValueTrack::kChannel);
        for (int32_t i = 0; i < k.count; i++) {
            const uint32_t key = k.keys + k.size * static_cast<uint32_t>(i);
            in.key_time(i, k.count, duration, key + Key::kTime);
            write_u32(rdram, key + Key::kValue, in.word());
            if (k.kind == Key::kCubic) {
                write_u32(rdram, key + Key::kValueIncoming, in.word());
                write_u32(rdram, key + Key::kValueOutgoing, in.word());
            }
        }
    }
}

// The arguments of one event, laid out by its kind.
void read_event_arguments(uint8_t* rdram, mivora_context* ctx, Reader& in, uint32_t event, int32_t kind) {
    switch (kind) {
    case 0:
        for (uint32_t h = 0; h < 4; h++) {
            write_u16(rdram, event + TimelineEvent::kHalf0 + 2 * h, static_cast<uint16_t>(in.half()));
        }
        break;
    case 2: case 6: case 10: case 11: case 18: case 19: case 21: case 23: case 29: case 30: case 31: case 32:
    case 33: case 34: case 35: case 36: case 37: case 39: case 40:
        write_u32(rdram, event + TimelineEvent::kArg0, in.word());
        break;
    case 4: case 8:
        write_u32(rdram, event + TimelineEvent::kArg0, in.word());
        write_u32(rdram, event + TimelineEvent::kArg1, in.word());
        break;
    case 5:
        write_s32(rdram, event + TimelineEvent::kArg0, sign_extend_half(in.half()));
        write_s32(rdram, event + TimelineEvent::kArg1, sign_extend_half(in.half()));
        break;
    case 17: case 20: case 22:
        write_u32(rdram, event + TimelineEvent::kArg0, in.word());
        write_u16(rdram, event + TimelineEvent::kHalf2, static_cast<uint16_t>(in.half()));
        write_u16(rdram, event + TimelineEvent::kHalf3, static_cast<uint16_t>(in.half()));
        break;
    case 24: case 25: {
        write_u16(rdram, event + TimelineEvent::kHalf0, static_cast<uint16_t>(in.half()));
        write_u16(rdram, event + TimelineEvent::kHalf1, static_cast<uint16_t>(in.half()));
        const uint32_t record = call(rdram, ctx, main_alloc_bzero, {EventRecord::kSize});
        write_u32(rdram, event + TimelineEvent::kArg1, record);
        for (uint32_t w = 1; w < 4; w++) {
            write_s32(rdram, record + 4 * w, sign_extend_half(in.half()));
        }
        write_s32(rdram, record, read_s32(rdram, record + 8) == EventRecord::kPlainSound ? 0 : 1);
        break;
    }
    case 26: {
        const uint32_t record = call(rdram, ctx, main_alloc_bzero, {EventRecord::kSize});
        write_u32(rdram, event + TimelineEvent::kArg0, record);
        write_s32(rdram, record, sign_extend_half(in.half()));
        write_s32(rdram, record + 4, sign_extend_half(in.half()));
        write_u32(rdram, record + 8, in.word());
        write_u32(rdram, record + 12, in.word());
        break;
    }
    case 41: {
        const uint32_t first = in.half();
        write_u16(rdram, event + TimelineEvent::kHalf0, static_cast<uint16_t>(first & kAnimationIndexMask));
        write_u16(rdram, event + TimelineEvent::kHalf1, static_cast<uint16_t>(in.half()));
        write_u32(rdram, event + TimelineEvent::kArg1, (first & kAnimationFlagBit) != 0 ? kAnimationFlags : 0);
        break;
    }
    case 42:
        write_u16(rdram, event + TimelineEvent::kHalf0, static_cast<uint16_t>(in.half()));
        write_u16(rdram, event + TimelineEvent::kHalf1, static_cast<uint16_t>(in.half()));
        break;
    default:
        break;   // 1, 3, 7, 9, 12 to 16, 27, 28, 38 and kinds above 42 carry nothing
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::objects_detail;

// The key-time rule: the first key is at 0, the last at `last`, the others read from the data.
GAME_FUNCTION(0x80021138, func_80021138) {
    const uint32_t cursor = a0(ctx);
    const auto index = static_cast<int32_t>(a1(ctx));
    const auto count = static_cast<int32_t>(a2(ctx));
    const uint32_t last = a3(ctx);
    const uint32_t out = stack_arg(rdram, ctx, 16);
    if (index == 0) {
        write_u32(rdram, out, 0);
    } else if (index == count - 1) {
        write_u32(rdram, out, last);
    } else {
        write_u32(rdram, out, call(rdram, ctx, read_s32_unaligned, {cursor}));
    }
}

// The definition loader (a slot of the definition's class): tracks, events, trailer, then the
// property chunk that follows; pops the second-heap state the level reader pushed.
GAME_FUNCTION(0x80021174, func_80021174) {
    const uint32_t definition = a0(ctx);
    const uint32_t data = a2(ctx);
    StackFrame frame(rdram, ctx, 24);
    const uint32_t cursor = frame.at(16);
    write_u32(rdram, cursor, data);
    Reader in(rdram, ctx, cursor);

    write_u32(rdram, definition + TimelineDefinition::kStartId, in.word());
    write_u32(rdram, definition + TimelineDefinition::kDuration, in.word());
    const float duration = read_f32(rdram, definition + TimelineDefinition::kDuration);
    const auto track_count = static_cast<int32_t>(in.word());
    write_s32(rdram, definition + TimelineDefinition::kTrackCount, track_count);
    const uint32_t tracks = call(rdram, ctx, main_alloc_bzero, {static_cast<uint32_t>(track_count) * MotionTrack::kSize});
    write_u32(rdram, definition + TimelineDefinition::kTracks, tracks);

    for (int32_t t = 0; t < track_count; t++) {
        const uint32_t track = tracks + MotionTrack::kSize * static_cast<uint32_t>(t);
        in.align();
        write_u32(rdram, track + MotionTrack::kTargetId, in.word());
        write_u32(rdram, track + MotionTrack::kFlags, 0);
        const Keys position = read_channel_head(rdram, ctx, in, track, MotionTrack::kPosition);
        read_vector_keys(rdram, ctx, in, position, duration);
        mark_open_path(rdram, ctx, track, position, animation_data::kOpenPositionPath, MotionTrack::kOpenPosition);
        const Keys rotation = read_channel_head(rdram, ctx, in, track, MotionTrack::kRotation);
        read_vector_keys(rdram, ctx, in, rotation, duration);
        // Without keys there is nothing to turn (the first key's matrix would go unused).
        if (rotation.kind == Key::kLinear && rotation.count > 0) {
            compute_rotation_steps(rdram, ctx, rotation);
        }
        mark_open_path(rdram, ctx, track, rotation, animation_data::kOpenRotationPath, MotionTrack::kOpenRotation);
        const Keys shape = read_channel_head(rdram, ctx, in, track, MotionTrack::kShape);
        read_shape_keys(rdram, ctx, in, shape, duration);
        read_value_channels(rdram, ctx, in, track, duration);
    }

    in.align();
    const auto event_count = static_cast<int32_t>(in.word());
    write_s32(rdram, definition + TimelineDefinition::kEventCount, event_count);
    const uint32_t events = call(rdram, ctx, main_alloc_nozero, {static_cast<uint32_t>(event_count) * TimelineEvent::kSize});
    write_u32(rdram, definition + TimelineDefinition::kEvents, events);
    for (int32_t i = 0; i < event_count; i++) {
        const uint32_t event = events + TimelineEvent::kSize * static_cast<uint32_t>(i);
        in.align();
        const auto kind = static_cast<int32_t>(in.word());
        write_s32(rdram, event + TimelineEvent::kKind, kind);
        write_u32(rdram, event + TimelineEvent::kTime, in.word());
        if (read_f32(rdram, event + TimelineEvent::kTime) < 0.0f) {
            write_s32(rdram, definition + TimelineDefinition::kStartEventCount, i + 1);
        }
        read_event_arguments(rdram, ctx, in, event, kind);
    }

    in.align();
    write_u32(rdram, definition + TimelineDefinition::kActivityMask, in.word());
    call(rdram, ctx, func_80085C68, {cursor, definition});
    call(rdram, ctx, pop_second_heap_state);
}

// Set-up: queues the automatic start when the definition asks for one, then binds every value
// channel to the object of its id (0 when the world has none).
GAME_FUNCTION(0x80021CEC, func_80021CEC) {
    const uint32_t definition = a0(ctx);
    const uint32_t world = read_u32(rdram, definition + GameObject::kWorld);
    if (read_u8(rdram, definition + TimelineDefinition::kAutoStart) != 0) {
        call_with_stack(rdram, ctx, func_8008CCE8, {world, function_address::func_80021DCC, definition, 0, 0});
    }
    const uint32_t tracks = read_u32(rdram, definition + TimelineDefinition::kTracks);
    for (int32_t t = 0; t < read_s32(rdram, definition + TimelineDefinition::kTrackCount); t++) {
        const uint32_t track = tracks + MotionTrack::kSize * static_cast<uint32_t>(t);
        const uint32_t channels = read_u32(rdram, track + MotionTrack::kValueTracks);
        for (int32_t c = 0; c < read_s32(rdram, track + MotionTrack::kValueCount); c++) {
            const uint32_t channel = channels + ValueTrack::kSize * static_cast<uint32_t>(c);
            write_u32(rdram, channel + ValueTrack::kObject,
                      call(rdram, ctx, func_8008BE8C, {world, read_u32(rdram, channel + ValueTrack::kObjectId)}));
        }
    }
}

// The automatic start: on the object of the start id (none for -1), at time 0, at rate 0 for a
// definition of end mode 3 and the game's start rate otherwise.
GAME_FUNCTION(0x80021DCC, func_80021DCC) {
    const uint32_t definition = a0(ctx);
    const int32_t id = read_s32(rdram, definition + TimelineDefinition::kStartId);
    uint32_t target = 0;
    if (id != TimelineDefinition::kNoStartObject) {
        target = call(rdram, ctx, func_8008BE8C, {read_u32(rdram, definition + GameObject::kWorld), static_cast<uint32_t>(id)});
    }
    const float rate = read_s32(rdram, definition + TimelineDefinition::kEndMode) == TimelineDefinition::kEndHoldStill
                           ? 0.0f
                           : read_f32(rdram, animation_data::kAutomaticStartRate);
    call_with_stack(rdram, ctx, func_80024508,
                    {definition, target, static_cast<uint32_t>(TimelineDefinition::kNoStartObject), 0, f32_bits(rate)});
}
