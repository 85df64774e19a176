// Whether the player stands on something, from the contacts the body solver recorded for it: a
// quick query for a supporting contact with one partner, else a general test that weighs up to
// 16 contact normals with the dense solver and accepts the support when the weighted vertical
// components reach a threshold. The contact found is copied into the player.
#include "player/player_private.h"
#include "quorix_game/functions.h"

namespace quorix::game::player_detail {

void support_test(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    namespace P = Player;
    if (word_at(rdram, player, GameObject::kParent) != 0) {
        write_s32(rdram, player + P::kSupported, 0);
        return;
    }
    uint32_t partner = word_at(rdram, player, P::kRidden);
    if (partner == 0) {
        partner = word_at(rdram, player, P::kLowerBody);
    }
    uint32_t contact = call(rdram, ctx, func_800848A4, {player, partner, player + P::kSupportSide});
    if (contact == 0) {
        contact = call(rdram, ctx, func_80059BD8, {player, player + P::kSupportSide});
        if (contact == 0) {
            write_s32(rdram, player + P::kSupported, 0);
            return;
        }
    }
    copy_words(rdram, player + P::kSupportContact, contact, ContactRecord::kSize / 4);
    write_s32(rdram, player + P::kSupported, 1);
    write_s32(rdram, player + P::kSettled, 0);
    write_s32(rdram, player + P::kHoverUsed, 0);
    write_f32(rdram, player + P::kSupportTime, game_time(rdram));
}

} // namespace quorix::game::player_detail

using namespace quorix::game;
using namespace quorix::game::player_detail;

// The general test: the lowest contact of the body (by its side's point height), accepted when
// the dense solver's weights over the first 16 normals give enough vertical support.
GAME_FUNCTION(0x80059BD8, func_80059BD8) {
    namespace S = player_data::support;
    namespace C = ContactRecord;
    const uint32_t body = a0(ctx), side_out = a1(ctx);

    constexpr int32_t kMax = S::kNormals;
    std::array<Vec3, kMax> normals{};
    int32_t n = 0;
    float best = read_f32(rdram, S::kBestStart);
    uint32_t chosen = 0, chosen_side = 0;
    for_each_contact(rdram, body, [&](uint32_t contact) {
        uint32_t side;
        Vec3 normal = load_vec3(rdram, contact + C::kNormal);
        if (word_at(rdram, contact, C::kSideA + C::kRoot) == body) {
            side = 0;
        } else if (word_at(rdram, contact, C::kSideB + C::kRoot) == body) {
            side = 1;
            normal = neg(normal);
        } else {
            return true;
        }
        normals[static_cast<size_t>(n++)] = normal;
        const float height = read_f32(rdram, side_record(contact, side) + C::kPoint + 8);
        if (height < best) {
            best = height;
            chosen = contact;
            chosen_side = side;
        }
        return n < kMax;
    });
    if (n == 0) {
        set_v0(ctx, 0);
        return;
    }

    const auto count = static_cast<uint32_t>(n);
    Locals locals(rdram, ctx, 4 * (kMax * kMax + 2 * kMax));
    const uint32_t matrix = locals.take(4 * count * count), rhs = locals.take(4 * count), weights = locals.take(4 * count);
    for (uint32_t k = 0; k < count; k++) {
        for (uint32_t i = 0; i < count; i++) {
            write_f32(rdram, matrix + 4 * (k * count + i), dot(normals[k], normals[i]));
        }
        write_f32(rdram, rhs + 4 * k, -normals[k][2]);
    }
    call_with_stack(rdram, ctx, func_8003F4C0, {count, matrix, rhs, 0, weights});
    float sum = read_f32(rdram, S::kSumBase);
    for (uint32_t i = 0; i < count; i++) {
        sum += read_f32(rdram, weights + 4 * i) * normals[i][2];
    }
    if (sum < read_f32(rdram, S::kThreshold) || chosen == 0) {
        set_v0(ctx, 0);
        return;
    }
    write_u32(rdram, side_out, chosen_side);
    set_v0(ctx, chosen);
}

// The support test as a class routine.
GAME_FUNCTION(0x80059E44, func_80059E44) { support_test(rdram, ctx, a0(ctx)); }
