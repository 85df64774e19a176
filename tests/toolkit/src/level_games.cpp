/*
 * ContactPlanter builds contact bookkeeping in console RAM for tests. take hands out zeroed blocks
 * from a bump pointer. plant gives a body a group slot the first time it is needed, then pushes a
 * pair record onto that slot's list; the pair points at a new two-sided contact record. clear
 * empties that list.
 */
#include "quorix_test/level_games.h"

#include "quorix_game/physics.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"

namespace quorix_test::level_games {

using namespace quorix::game;

uint32_t ContactPlanter::take(uint32_t bytes) {
    const uint32_t at = next_;
    // Advances by the size rounded up to a multiple of 16, so every block starts 16-aligned: 20
    // bytes moves next_ by 32, while only the requested 20 bytes (five words) are zeroed.
    next_ += (bytes + 15u) & ~15u;
    for (uint32_t k = 0; k < bytes; k += 4) ram_.set_word(at + k, 0);
    return at;
}

uint32_t ContactPlanter::plant(uint32_t body, uint32_t root, uint32_t other, uint32_t other_root) {
    uint32_t slot = ram_.word(body + PhysicsBody::kGroupSlot);
    // A zero slot word means the body has no group slot yet; the new slot points back at the body.
    if (slot == 0) {
        slot = take(BodyGroupSlot::kSize);
        ram_.set_word(slot + BodyGroupSlot::kBody, body);
        ram_.set_word(body + PhysicsBody::kGroupSlot, slot);
    }
    const uint32_t contact = take(ContactRecord::kSize);
    ram_.set_word(contact + ContactRecord::kSideA + ContactRecord::kRoot, root);
    ram_.set_word(contact + ContactRecord::kSideA + ContactRecord::kBody, body);
    ram_.set_word(contact + ContactRecord::kSideB + ContactRecord::kRoot, other_root);
    ram_.set_word(contact + ContactRecord::kSideB + ContactRecord::kBody, other);
    const uint32_t pair = take(16);
    ram_.set_word(pair + PairRecord::kContact, contact);
    ram_.set_word(pair + PairRecord::kOther, other);
    // The pair is pushed at the head of the slot's list, so the most recently planted contact is
    // found first.
    ram_.set_word(pair + PairRecord::kNext, ram_.word(slot + BodyGroupSlot::kPairs));
    ram_.set_word(slot + BodyGroupSlot::kPairs, pair);
    return contact;
}

void ContactPlanter::clear(uint32_t body) {
    // Only the list head is reset; the slot stays attached to the body and the old records stay in
    // memory, so a later plant reuses the same slot.
    if (const uint32_t slot = ram_.word(body + PhysicsBody::kGroupSlot); slot != 0) ram_.set_word(slot + BodyGroupSlot::kPairs, 0);
}

} // namespace quorix_test::level_games
