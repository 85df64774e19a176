// The colour-checking gate: when the player comes near it compares his two colour masks with the
// right pair (3 and 5); success shows a message, opens at one rate and stops checking; a refusal
// shows another message, sounds and plays at another rate; leaving sets a third rate. Every gate
// of the level shares one word telling whether the player was near in the last frame.
#include "paint/paint_private.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::paint;
namespace G = ColourGate;
namespace D = colour_gate_data;

namespace {

void set_rate(uint8_t* rdram, mivora_context* ctx, uint32_t definition, uint32_t rate_constant) {
    call_with_stack(rdram, ctx, func_80024938, {definition, 0, 1, f32_bits(0.0f), read_u32(rdram, rate_constant)});
}
void show_text(uint8_t* rdram, mivora_context* ctx, uint32_t gate, int32_t id) {
    call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, static_cast<uint32_t>(id), gate, 0, f32_bits(0.0f)});
}

} // namespace

// Set-up: the last timeline child (scanned from the end, the lowest index wins) starts at the
// initial rate; in level 18 without an object 166 the gate is open for good.
GAME_FUNCTION(0x8006ADDC, func_8006ADDC) {
    const uint32_t gate = a0(ctx);
    uint32_t definition = 0;
    for (int32_t i = kit::child_count(rdram, gate) - 1; i >= 0; i--) {
        const uint32_t c = kit::child(rdram, gate, i);
        if (class_has(rdram, c, paint_class_flags::kTimeline)) definition = c;
    }
    write_u32(rdram, gate + G::kTimeline, definition);
    if (definition != 0) {
        call_with_stack(rdram, ctx, func_80024508,
                        {definition, 0, static_cast<uint32_t>(-1), f32_bits(0.0f), read_u32(rdram, D::kStartRate)});
    }
    if (read_s32(rdram, progress::kCurrentLevel) == G::kSpecialLevel && find(rdram, ctx, gate, G::kKeyId) == 0) {
        write_u32(rdram, gate + G::kTimeline, 0);
    }
}

// Update: the body's update, then the approach test against the player's colour masks.
GAME_FUNCTION(0x8006AE88, func_8006AE88) {
    const uint32_t gate = a0(ctx), step = a1(ctx);
    call(rdram, ctx, func_80080E80, {gate, step});
    const uint32_t definition = read_u32(rdram, gate + G::kTimeline);
    if (definition == 0) return;
    call(rdram, ctx, vec3f_dist, {player_object(rdram) + GameObject::kWorldPosition, gate + GameObject::kWorldPosition});
    const bool near = f0(ctx) < read_f32(rdram, D::kDistance);
    if (read_u32(rdram, D::kPlayerWasNear) != 0) {
        if (!near) set_rate(rdram, ctx, definition, D::kLeaveRate);
    } else if (near) {
        const bool special = read_s32(rdram, progress::kCurrentLevel) == G::kSpecialLevel;
        if (colour_masks::first(rdram) == G::kRightFirst && colour_masks::second(rdram) == G::kRightSecond) {
            show_text(rdram, ctx, gate, special ? G::kSuccessSpecial : G::kSuccess);
            set_rate(rdram, ctx, definition, D::kSuccessRate);
            write_u32(rdram, gate + G::kTimeline, 0);
        } else {
            show_text(rdram, ctx, gate, special ? G::kRefusalSpecial : G::kRefusal);
            call_with_stack(rdram, ctx, func_8009067C,
                            {kit::world_of(rdram, gate), G::kRefusalSound, 0, gate, read_u32(rdram, D::kSoundFar),
                             read_u32(rdram, D::kSoundNear), read_u32(rdram, D::kSoundNear)});
            set_rate(rdram, ctx, definition, D::kRefusalRate);
        }
    }
    write_u32(rdram, D::kPlayerWasNear, near ? 1u : 0u);
}
