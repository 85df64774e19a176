// What the player's files share: the behaviour kit's vectors and float calls, a bump allocator
// over the routine's own stack frame for the records the game's math routines write, float calls
// whose words spill onto the stack, wrappers of the game's math routines the player's code calls by
// name, the walk over a body's contacts, the player's stages that other files run, and the
// routines of other subsystems the player calls.
#pragma once

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/player.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

// ---- Routines of other subsystems the player calls ----
// Object behaviours II.
DECLARE_GAME_FUNCTION(func_8006B430);   // a0 anchor, a1 Vec3f out: its world point
DECLARE_GAME_FUNCTION(func_8006A654);   // a0 n, a1 slot array: every entry free
DECLARE_GAME_FUNCTION(func_8006A67C);   // a0 n, a1 slot array: filled from the owner's model
DECLARE_GAME_FUNCTION(func_8006A8C0);   // a0 variant, a1 n, a2 slot array
DECLARE_GAME_FUNCTION(func_8006AAE4);   // a0 hazard, a1 0, a2 part, a3 count word, sp+16 n, sp+20 slot array
DECLARE_GAME_FUNCTION(func_80055F14);   // a0 interaction object, a1 state
DECLARE_GAME_FUNCTION(func_80068E40);   // a0 model, a1 -1, a2 look, a3 f32 1.0
// Actor behaviours, effects and rumble.
DECLARE_GAME_FUNCTION(func_8006C090);   // a0 object, a1, a2: controllable-actor constructor
DECLARE_GAME_FUNCTION(func_8006C39C);   // a0 actor, a1 ControllerState, a2 dt bits: actor input base
DECLARE_GAME_FUNCTION(func_8006C1E4);   // a0 actor, a1 gained, a2 other: control-change step
DECLARE_GAME_FUNCTION(func_8006C0E4);   // a0 actor, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_8006C518);   // a0 actor, a1 dt bits, a2 camera record
DECLARE_GAME_FUNCTION(func_8006C5A0);   // a0 actor, a1 0, a2 0, a3 dt bits, sp+16 heading, +20 heading out, +24 magnitude out
DECLARE_GAME_FUNCTION(func_80070A64);   // a0 world, a1 effect type -> v0 effect
DECLARE_GAME_FUNCTION(func_800748F8);   // a0 effect, a1 phase (0 run, 2 end)
DECLARE_GAME_FUNCTION(func_800710B8);   // a0 effect, a1 callback, a2 argument
DECLARE_GAME_FUNCTION(func_80072AD8);   // a0 effect, a1 mode, a2 followed
DECLARE_GAME_FUNCTION(func_800712B0);   // a0 type, a1 position, a2 axis, a3 0, sp+16.. parameters
DECLARE_GAME_FUNCTION(func_80074C30);   // a0 rumble record, a1 pattern, a2 f32 seconds
DECLARE_GAME_FUNCTION(func_8007B884);   // a0 from, a1 to, a2 f32 blend, a3 out -> v0 1 when found
DECLARE_GAME_FUNCTION(func_80084AC4);   // a0 mode record, a1 player mode
// The carrying body (grab beam).
DECLARE_GAME_FUNCTION(func_80047C30);   // a0 beam, a1 owner, a2 model, a3 f32, sp+16 f32, +20 points, +24 count
DECLARE_GAME_FUNCTION(func_80047DB8);   // a0 body -> v0 the beam holding it (modes 2-5) or 0
DECLARE_GAME_FUNCTION(func_80048DA4);   // a0 beam, a1 mode, a2 body or 0
DECLARE_GAME_FUNCTION(func_80049130);   // a0 flags, a1 A, a2 B, a3 count, sp+16 list, +20 hit out, +24 normal out -> v0 body
DECLARE_GAME_FUNCTION(func_8004B420);   // a0 beam, a1 camera: draws it
DECLARE_GAME_FUNCTION(func_8004B8BC);   // a0 beam, a1 offset or 0, a2 out: the hold point
DECLARE_GAME_FUNCTION(func_8004BB64);   // a0 beam, a1 link: applies its stored velocity changes
DECLARE_GAME_FUNCTION(func_8004C268);   // a0 beam, a1 dt bits: the per-frame update
DECLARE_GAME_FUNCTION(func_8004C2A8);   // a0 beam, a1 message, a2 data
DECLARE_GAME_FUNCTION(func_8004C44C);   // a0 beam: owner and held body as one group
// The capture bubble.
DECLARE_GAME_FUNCTION(func_8002CCCC);   // a0 bubble, a1 object it encloses
// The camera mod's first-person hook (a0 the player; it works below sp).
DECLARE_GAME_FUNCTION(quorix_mod_camera_first_person);

namespace quorix::game::player_detail {

// The behaviour kit's helpers these files call.
using kit::add, kit::call_f, kit::call_ff, kit::copy_words, kit::cross, kit::dot, kit::length, kit::load_vec3,
    kit::scale, kit::store_vec3, kit::sub, kit::Vec3, kit::world_of;

inline void copy_vec3(uint8_t* rdram, uint32_t to, uint32_t from) { copy_words(rdram, to, from, 3); }
inline Vec3 neg(const Vec3& a) { return {-a[0], -a[1], -a[2]}; }

// Reads and writes of a record's fields.
inline int32_t s32_at(const uint8_t* rdram, uint32_t record, uint32_t field) { return read_s32(rdram, record + field); }
inline uint32_t word_at(const uint8_t* rdram, uint32_t record, uint32_t field) { return read_u32(rdram, record + field); }

inline int32_t state_of(const uint8_t* rdram, uint32_t player) { return read_s32(rdram, player + Player::kState); }
inline int32_t carry_mode(const uint8_t* rdram, uint32_t player) { return read_s32(rdram, player + Player::kCarryMode); }
inline bool option(const uint8_t* rdram, uint32_t bit) { return (read_u32(rdram, input::kEffectWord) & bit) != 0; }
inline bool play_input_live(const uint8_t* rdram) {
    return (read_u32(rdram, input::kInputModeWord) & player_bits::kPlayInput) != 0;
}
// The first word of the player's mode record, or 0 without one.
inline int32_t player_mode(const uint8_t* rdram, uint32_t player) {
    const uint32_t record = read_u32(rdram, player + Player::kModeRecord);
    return record != 0 ? read_s32(rdram, record + PlayerModeRecord::kMode) : 0;
}
inline bool has_mode_record(const uint8_t* rdram, uint32_t player) { return read_u32(rdram, player + Player::kModeRecord) != 0; }
// The object's track instance (context record) flags, or 0 without one.
inline uint32_t context_flags(const uint8_t* rdram, uint32_t object) {
    const uint32_t record = read_u32(rdram, object + GameObject::kTrackInstance);
    return record != 0 ? read_u32(rdram, record + TrackInstance::kFlags) : 0;
}
inline void or_flags(uint8_t* rdram, uint32_t object, uint32_t field, uint32_t bits) {
    write_u32(rdram, object + field, read_u32(rdram, object + field) | bits);
}
inline void clear_flags(uint8_t* rdram, uint32_t object, uint32_t field, uint32_t bits) {
    write_u32(rdram, object + field, read_u32(rdram, object + field) & ~bits);
}

// Console memory for a routine's records, taken from its own stack frame: 16 bytes of home area
// for its callees, then the blocks in the order asked. Lives as long as the routine.
class Locals {
public:
    Locals(uint8_t* rdram, mivora_context* ctx, uint32_t bytes) : frame_(rdram, ctx, 16 + bytes), end_(16 + bytes) {}
    uint32_t take(uint32_t bytes) {
        const uint32_t at = frame_.at(next_);
        next_ += (bytes + 3u) & ~3u;
        if (next_ > end_) {
            fail();
        }
        return at;
    }
    uint32_t vec3() { return take(12); }
    uint32_t mtx3() { return take(36); }
    uint32_t word() { return take(4); }

private:
    [[noreturn]] static void fail();
    StackFrame frame_;
    uint32_t next_ = 16, end_;
};

// Word arguments from register `first` (4 is a0) onward, those past a3 on the stack from sp + 16.
template <size_t N>
uint32_t call_from(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, int first, const uint32_t (&words)[N]) {
    uint64_t* regs[] = {&ctx->r4, &ctx->r5, &ctx->r6, &ctx->r7};
    const size_t in_registers = N < static_cast<size_t>(8 - first) ? N : static_cast<size_t>(8 - first);
    if (in_registers == N) {
        for (size_t i = 0; i < N; i++) {
            *regs[first - 4 + static_cast<int>(i)] = sign_extend(words[i]);
        }
        func(rdram, ctx);
        return v0(ctx);
    }
    StackFrame frame(rdram, ctx, 16 + 4 * static_cast<uint32_t>(N - in_registers));
    for (size_t i = 0; i < N; i++) {
        const int position = first + static_cast<int>(i);
        if (position < 8) {
            *regs[position - 4] = sign_extend(words[i]);
        } else {
            frame.stack_out(position - 4, words[i]);
        }
    }
    func(rdram, ctx);
    return v0(ctx);
}
// f12 first, then word arguments from a1, those past a3 on the stack; returns v0.
template <size_t N>
uint32_t call_f_with_stack(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float x, const uint32_t (&words)[N]) {
    ctx->f12.fl = x;
    return call_from(rdram, ctx, func, 5, words);
}
// f12 and f14 first, then word arguments from a2, those past a3 on the stack; returns v0.
template <size_t N>
uint32_t call_ff_with_stack(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float x, float y,
                            const uint32_t (&words)[N]) {
    ctx->f12.fl = x;
    ctx->f14.fl = y;
    return call_from(rdram, ctx, func, 6, words);
}

// ---- The game's math routines, by what they give ----
float atan2_of(uint8_t* rdram, mivora_context* ctx, float y, float x);
float wrap(uint8_t* rdram, mivora_context* ctx, float angle);
float sine(uint8_t* rdram, mivora_context* ctx, float angle);
float cosine(uint8_t* rdram, mivora_context* ctx, float angle);
float arc_cosine(uint8_t* rdram, mivora_context* ctx, float x);
float random_between(uint8_t* rdram, mivora_context* ctx, float low, float high);
// out = (r cos a, r sin a, z).
void polar(uint8_t* rdram, mivora_context* ctx, uint32_t out, float angle, float r, float z);
// out = a x s + b x t.
void scale_add(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t a, float s, uint32_t b, float t);
// out = in x s.
void scale_vector(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t in, float s);
// out = a x t + b x (K - t).
void lerp(uint8_t* rdram, mivora_context* ctx, uint32_t out, float t, uint32_t a, uint32_t b);
float safe_normalize(uint8_t* rdram, mivora_context* ctx, uint32_t v, uint32_t fallback);
float normalize(uint8_t* rdram, mivora_context* ctx, uint32_t v);
float magnitude(uint8_t* rdram, mivora_context* ctx, uint32_t v);
float distance(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b);
void cross_product(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t a, uint32_t b);
void set_components(uint8_t* rdram, mivora_context* ctx, uint32_t out, float x, float y, float z);
// The rotation about a unit axis by an angle.
void rotation_about(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t axis, float angle);
// in turned about a unit axis by an angle.
void turn_about(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t in, uint32_t axis, float angle);
void yaw_pitch(uint8_t* rdram, mivora_context* ctx, uint32_t out, float yaw, float pitch);
// mtx3f_concat with its arguments in the order the player's routines give them.
void concat(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t a, uint32_t b);
void rotate(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t matrix, uint32_t v);
void identity(uint8_t* rdram, mivora_context* ctx, uint32_t out);
float clamp_abs(uint8_t* rdram, mivora_context* ctx, float x, float limit);
// The world point of an anchor.
void anchor_point(uint8_t* rdram, mivora_context* ctx, uint32_t anchor, uint32_t out);
void release_sound(uint8_t* rdram, mivora_context* ctx, uint32_t holder_word);
void play(uint8_t* rdram, mivora_context* ctx, uint32_t id);
// Body motion modes (func_80081FB8 without axes).
void set_modes(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t linear, uint32_t angular);
void set_carry(uint8_t* rdram, mivora_context* ctx, uint32_t player, int32_t mode, uint32_t object);
// Sets a new effect up through its type's first slot (effect, position, f32 bits, data).
void set_up_effect(uint8_t* rdram, mivora_context* ctx, uint32_t effect, uint32_t position, uint32_t value_bits,
                   uint32_t data);
// An object's velocity through its class slot.
void set_velocity(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t v);

// Calls f(contact) for every contact of every chain of the body's contact list, in list and
// chain order, until f returns false.
template <class F>
void for_each_contact(const uint8_t* rdram, uint32_t body, F&& f) {
    const uint32_t slot = read_u32(rdram, body + PhysicsBody::kGroupSlot);
    if (slot == 0) {
        return;
    }
    for (uint32_t node = read_u32(rdram, slot + BodyGroupSlot::kPairs); node != 0;
         node = read_u32(rdram, node + PairRecord::kNext)) {
        for (uint32_t contact = read_u32(rdram, node + PairRecord::kContact); contact != 0;
             contact = read_u32(rdram, contact + ContactRecord::kNext)) {
            if (!f(contact)) {
                return;
            }
        }
    }
}
// The record of a contact's side (0 or 1).
inline uint32_t side_record(uint32_t contact, uint32_t side) {
    return contact + (side == 0 ? ContactRecord::kSideA : ContactRecord::kSideB);
}

// ---- The player's steps that more than one of its routines run ----
// The support test: the supporting contact copied, the flag and its time.
void support_test(uint8_t* rdram, mivora_context* ctx, uint32_t player);
// The stick's steering of the tongue in action state 8.
void aim_tongue(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t controller, float dt);
// The carry modes driven by the buttons (the input handler's step).
void carry_step(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t controller, float dt);
// Starts a sequence from its start pose (the steps of func_80058EC0 after its checks).
void start_sequence(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t host, int32_t kind, float rate);
// Stages of the frame update.
void upper_body_facing(uint8_t* rdram, mivora_context* ctx, uint32_t player, float dt);
void carry_stage(uint8_t* rdram, mivora_context* ctx, uint32_t player, float dt);
void part_targets(uint8_t* rdram, mivora_context* ctx, uint32_t player, float dt);
// The wall filter with its threshold and minimum horizontal normal length.
void wall_filter(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t v, float threshold, double minimum);

} // namespace quorix::game::player_detail
