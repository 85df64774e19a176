// The player's health, a global counter: every heal and hit goes through one routine that
// decides whether the player's action state accepts it, plays the hurt reaction, clamps the
// counter, shows the health display and moves the player into its hurt or dying state. A twin
// answers the question alone; the maximum follows the save's health upgrades.
#include <bit>

#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/sound.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace S = PlayerState;
namespace W = player_words;

constexpr int32_t kRefusingScene = 1;
constexpr uint32_t kNoDamageOption = 0x400;

// Whether a change is accepted now: the refusals of damage, then the player's action state.
bool accepted(const uint8_t* rdram, int32_t change) {
    const uint32_t player = read_u32(rdram, W::kPlayerObject);
    const bool damage = change < 0;
    if (damage && (read_s32(rdram, W::kSceneFadingOut) == kRefusingScene ||
                   (player != 0 && (word_at(rdram, player, Player::kHurtModel) != 0 || option(rdram, kNoDamageOption))))) {
        return false;
    }
    if (player == 0) {
        return true;
    }
    switch (state_of(rdram, player)) {
    case S::kThrow:
        return true;
    case S::kHurt:
    case S::kHurtOther:
        return !damage;
    case S::kDying:
    case S::kDyingOther:
    case S::kSpecial:
        return false;
    default:
        return !damage || play_input_live(rdram);
    }
}

} // namespace

// Applies a health change (a0, s32) when accepted; damage hurts the player with the reaction
// state a1 (its dying twin at health 0).
GAME_FUNCTION(0x8002A86C, func_8002A86C) {
    namespace D = player_data::health;
    const auto change = static_cast<int32_t>(a0(ctx));
    const auto reaction = static_cast<int32_t>(a1(ctx));
    if (!accepted(rdram, change)) {
        return;
    }
    const uint32_t player = read_u32(rdram, W::kPlayerObject);
    const bool hurt = change < 0 && player != 0;
    if (hurt) {
        const auto r = static_cast<int32_t>(call(rdram, ctx, func_80099A34));
        const uint32_t sound = r <= D::kHurtSoundSplit ? D::kHurtSound : D::kOtherHurtSound;
        positional_sound(rdram, ctx, world_of(rdram, player), sound, 0, player, read_u32(rdram, D::kHurtSoundFar),
                         read_u32(rdram, D::kHurtSoundNear), read_u32(rdram, D::kHurtSoundNear));
        const uint32_t pattern = change <= -2 ? 1 : 2;
        call(rdram, ctx, func_80074C30, {W::kRumble, pattern, f32_bits(0.4f)});
    }
    int32_t health = read_s32(rdram, W::kHealth) + change;
    if (health < 0) {
        health = 0;
    } else if (health > read_s32(rdram, W::kMaxHealth)) {
        health = read_s32(rdram, W::kMaxHealth);
    }
    write_s32(rdram, W::kHealth, health);
    call_class_slot(rdram, ctx, W::kHealthDisplay, HudElement::kSlotShowFor, {f32_bits(5.0f)});
    if (hurt) {
        int32_t state = reaction;
        if (health == 0 && reaction == S::kHurt) {
            state = S::kDying;
        } else if (health == 0 && reaction == S::kHurtOther) {
            state = S::kDyingOther;
        }
        call(rdram, ctx, func_800592B4, {player, static_cast<uint32_t>(state)});
    }
}

// 1 when func_8002A86C would accept the change (a0) now; changes nothing.
GAME_FUNCTION(0x8002A7B4, func_8002A7B4) { set_v0(ctx, accepted(rdram, static_cast<int32_t>(a0(ctx))) ? 1 : 0); }

// The maximum health: 3 and one per health upgrade of the save.
GAME_FUNCTION(0x8002A780, func_8002A780) {
    const uint32_t upgrades = read_u32(rdram, W::kPackedProgress) >> W::kBonusShift;
    const int32_t maximum = W::kBaseHealth + std::popcount(upgrades & ((1u << W::kBonusBits) - 1));
    write_s32(rdram, W::kMaxHealth, maximum);
    set_v0(ctx, static_cast<uint32_t>(maximum));
}
