/*
 * Builds game contact lists inside one fixed RAM area. take hands out zeroed blocks one after
 * another, rounded up to 8 bytes. slot gives a body its group slot and records it in the body's
 * kGroupSlot field. chain appends a 16-byte pair node to the end of a slot's pair list, with
 * contact records linked behind that node.
 */
#include "quorix_test/contacts.h"

#include <stdexcept>

#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"

namespace quorix_test {

using namespace quorix::game;

ContactListWriter::ContactListWriter(ConsoleRam& ram, uint32_t area, uint32_t bytes) : ram_(ram), next_(area), end_(area + bytes) {}

uint32_t ContactListWriter::take(uint32_t bytes) {
    const uint32_t at = next_;
    // Sizes round up to 8 bytes, so a 20-byte request uses 24.
    next_ += (bytes + 7u) & ~7u;
    if (next_ > end_) {
        throw std::runtime_error("the contact-list area is full");
    }
    // Zeroing runs in whole words, so a 10-byte request clears 12 bytes.
    for (uint32_t k = 0; k < bytes; k += 4) {
        ram_.set_word(at + k, 0);
    }
    return at;
}

uint32_t ContactListWriter::slot(uint32_t body) {
    uint32_t s = ram_.word(body + PhysicsBody::kGroupSlot);
    // A 0 in kGroupSlot means the body has no slot yet; one is made once and reused afterwards.
    if (s == 0) {
        s = take(BodyGroupSlot::kSize);
        ram_.set_word(s + BodyGroupSlot::kBody, body);
        ram_.set_word(body + PhysicsBody::kGroupSlot, s);
    }
    return s;
}

// The body is pointed at the root's slot, which is created if needed. Any slot the body had before
// stays allocated but is no longer referenced from the body.
void ContactListWriter::share_slot(uint32_t body, uint32_t root) { ram_.set_word(body + PhysicsBody::kGroupSlot, slot(root)); }

void ContactListWriter::write(uint32_t at, const ContactSpec& spec) {
    namespace C = ContactRecord;
    const auto vec = [&](uint32_t where, const std::array<float, 3>& v) {
        for (uint32_t k = 0; k < 3; k++) {
            ram_.set_f32(where + 4 * k, v[k]);
        }
    };
    // Both sides use the same field offsets, added to their own side base.
    for (const auto& [side, s] : {std::pair{C::kSideA, spec.a}, std::pair{C::kSideB, spec.b}}) {
        ram_.set_word(at + side + C::kRoot, s.root);
        ram_.set_word(at + side + C::kBody, s.body);
        ram_.set_word(at + side + C::kMaterial, static_cast<uint32_t>(s.material));
        vec(at + side + C::kPoint, s.point);
        vec(at + side + C::kPointVelocity, s.velocity);
    }
    ram_.set_f32(at + C::kSeparation, spec.separation);
    vec(at + C::kNormal, spec.normal);
    vec(at + C::kVelocityDifference, spec.velocity_difference);
    ram_.set_f32(at + C::kSolverWords, spec.impact);
}

uint32_t ContactListWriter::record(const ContactSpec& spec) {
    const uint32_t at = take(ContactRecord::kSize);
    write(at, spec);
    return at;
}

std::vector<uint32_t> ContactListWriter::chain(uint32_t body, const std::vector<ContactSpec>& contacts) {
    const uint32_t s = slot(body);
    const uint32_t node = take(16);
    uint32_t link = s + BodyGroupSlot::kPairs;
    // The walk follows the kNext links to the last pair node. The new node came from take, so its
    // kNext is already 0 and it ends the list.
    while (ram_.word(link) != 0) {
        link = ram_.word(link) + PairRecord::kNext;
    }
    ram_.set_word(link, node);
    std::vector<uint32_t> records;
    // The first contact is linked from the node's kContact word and each later one from the
    // previous record's kNext. An empty contacts list leaves the node with no contacts and returns
    // an empty vector.
    uint32_t previous = node + PairRecord::kContact;
    for (const ContactSpec& spec : contacts) {
        const uint32_t at = record(spec);
        ram_.set_word(previous, at);
        previous = at + ContactRecord::kNext;
        records.push_back(at);
    }
    return records;
}

// Only the list head is cleared; the node and record blocks stay taken in the area.
void ContactListWriter::clear(uint32_t body) { ram_.set_word(slot(body) + BodyGroupSlot::kPairs, 0); }

} // namespace quorix_test
