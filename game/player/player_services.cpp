// The game's routines the player's code calls by name, wrapped by what they give: angles and
// trigonometry, vectors and rotations, anchors, sounds, body modes and the carrying body's mode.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "tessaline/error_handling.h"

namespace quorix::game::player_detail {

// Locals::take calls this once its running offset passes the 16-byte home area plus the bytes the
// routine reserved; it stops through the fatal-error path and never returns, as its [[noreturn]]
// declaration needs.
void Locals::fail() { TESSALINE_FATAL("A player routine asked for more of its stack frame than it reserved"); }

// y goes in f12 and x in f14, so the routine receives them in atan2's (y, x) order; call_ff hands
// back its float result.
float atan2_of(uint8_t* rdram, mivora_context* ctx, float y, float x) { return call_ff(rdram, ctx, func_8009990C, y, x); }
float wrap(uint8_t* rdram, mivora_context* ctx, float angle) { return call_f(rdram, ctx, func_80098900, angle); }
float sine(uint8_t* rdram, mivora_context* ctx, float angle) { return call_f(rdram, ctx, func_8009911C, angle); }
float cosine(uint8_t* rdram, mivora_context* ctx, float angle) { return call_f(rdram, ctx, func_8009913C, angle); }
float arc_cosine(uint8_t* rdram, mivora_context* ctx, float x) { return call_f(rdram, ctx, func_800995F8, x); }
// The low bound rides in f12 and the high bound in f14.
float random_between(uint8_t* rdram, mivora_context* ctx, float low, float high) {
    return call_ff(rdram, ctx, func_80098ED4, low, high);
}

// All four words go in a0-a3: the out address, then angle, radius and z as raw float bits, so none
// of them travels in a float register.
void polar(uint8_t* rdram, mivora_context* ctx, uint32_t out, float angle, float r, float z) {
    call(rdram, ctx, func_8009A85C, {out, f32_bits(angle), f32_bits(r), f32_bits(z)});
}
// s goes in f12, and the words start at a1: a in a1, t's bits in a2, b in a3, and out, the fifth
// argument, spills to sp+16 in the frame call_f_with_stack reserves.
void scale_add(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t a, float s, uint32_t b, float t) {
    call_f_with_stack(rdram, ctx, vec3f_scale_add, s, {a, f32_bits(t), b, out});
}
// s goes in f12, in goes in a1 and out in a2.
void scale_vector(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t in, float s) {
    call_f(rdram, ctx, vec3f_scale, s, {in, out});
}
// t goes in f12, then a, b and out in a1-a3.
void lerp(uint8_t* rdram, mivora_context* ctx, uint32_t out, float t, uint32_t a, uint32_t b) {
    call_f(rdram, ctx, vec3f_lerp, t, {a, b, out});
}
// The fallback address goes in a1, and the length comes back in f0, read right after the call, as
// in the three wrappers below.
float safe_normalize(uint8_t* rdram, mivora_context* ctx, uint32_t v, uint32_t fallback) {
    call(rdram, ctx, vec3f_safe_normalize, {v, fallback});
    return f0(ctx);
}
float normalize(uint8_t* rdram, mivora_context* ctx, uint32_t v) {
    call(rdram, ctx, vec3f_normalize, {v});
    return f0(ctx);
}
float magnitude(uint8_t* rdram, mivora_context* ctx, uint32_t v) {
    call(rdram, ctx, vec3f_magnitude, {v});
    return f0(ctx);
}
float distance(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b) {
    call(rdram, ctx, vec3f_dist, {a, b});
    return f0(ctx);
}
// The routine takes out last, so the wrapper moves it from first place to a2.
void cross_product(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t a, uint32_t b) {
    call(rdram, ctx, vec3f_cross_product, {a, b, out});
}
void set_components(uint8_t* rdram, mivora_context* ctx, uint32_t out, float x, float y, float z) {
    call(rdram, ctx, set_vec3f_components, {out, f32_bits(x), f32_bits(y), f32_bits(z)});
}
// angle goes in f12, then the axis in a1 and out in a2.
void rotation_about(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t axis, float angle) {
    call_f(rdram, ctx, mtx3f_rotate_axis, angle, {axis, out});
}
// angle goes in f12; the routine takes the axis before the input vector, then out.
void turn_about(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t in, uint32_t axis, float angle) {
    call_f(rdram, ctx, func_8009AFB4, angle, {axis, in, out});
}
// yaw goes in f12, pitch in f14, and out starts the words at a2.
void yaw_pitch(uint8_t* rdram, mivora_context* ctx, uint32_t out, float yaw, float pitch) {
    call_ff(rdram, ctx, func_80057BAC, yaw, pitch, {out});
}
void concat(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t a, uint32_t b) {
    call(rdram, ctx, mtx3f_concat, {a, b, out});
}
void rotate(uint8_t* rdram, mivora_context* ctx, uint32_t out, uint32_t matrix, uint32_t v) {
    call(rdram, ctx, vec3f_rotate, {matrix, v, out});
}
void identity(uint8_t* rdram, mivora_context* ctx, uint32_t out) { call(rdram, ctx, func_80056BD0, {out}); }
float clamp_abs(uint8_t* rdram, mivora_context* ctx, float x, float limit) {
    return call_ff(rdram, ctx, clampf_abs, x, limit);
}

void anchor_point(uint8_t* rdram, mivora_context* ctx, uint32_t anchor, uint32_t out) {
    call(rdram, ctx, func_8006B430, {anchor, out});
}
void release_sound(uint8_t* rdram, mivora_context* ctx, uint32_t holder_word) {
    call(rdram, ctx, func_800904E4, {holder_word});
}
// The constants named full_volume and centre are both 128, and the second word is 0.
void play(uint8_t* rdram, mivora_context* ctx, uint32_t id) {
    const uint32_t full_volume = 128, centre = 128;
    call(rdram, ctx, play_sound, {id, 0, full_volume, centre});
}
// The two zeros sit in a2 and at sp+16, the fifth word, which call_with_stack spills to the stack;
// linear goes in a1 and angular in a3.
void set_modes(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t linear, uint32_t angular) {
    call_with_stack(rdram, ctx, func_80081FB8, {body, linear, 0, angular, 0});
}
// The beam lives inside the player record, so its address is the player's plus Player::kBeam; the
// mode travels as its two's-complement word.
void set_carry(uint8_t* rdram, mivora_context* ctx, uint32_t player, int32_t mode, uint32_t object) {
    call(rdram, ctx, func_80048DA4, {player + Player::kBeam, static_cast<uint32_t>(mode), object});
}
void set_up_effect(uint8_t* rdram, mivora_context* ctx, uint32_t effect, uint32_t position, uint32_t value_bits,
                   uint32_t data) {
    // The set-up code is found in two reads: the effect's type pointer, then the code address
    // stored at kSetUp in that type record, called with the four words in a0-a3.
    const uint32_t type = read_u32(rdram, effect + PlayerEffect::kType);
    call_address(rdram, ctx, read_u32(rdram, type + PlayerEffect::kSetUp), {effect, position, value_bits, data});
}
void set_velocity(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t v) {
    call_class_slot(rdram, ctx, object, ObjectClass::kSetVelocity, {v});
}

} // namespace quorix::game::player_detail
