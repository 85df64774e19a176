// Writer of the contact lists the body solver keeps, for fixtures of the routines that read them:
// a body's group slot (PhysicsBody +0x1C4), its list of pair nodes {+0x00 first contact, +0x04
// next node} in the order written, and the 180-byte contact records of each chain, linked
// through +0xB0. Each side of a record names its root at +0x00 and its own body at +0x04.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quorix_test/console_ram.h"

namespace quorix_test {

struct ContactSide {
    uint32_t root = 0, body = 0;
    std::array<float, 3> point{}, velocity{};
    int32_t material = 0;
};

struct ContactSpec {
    ContactSide a, b;
    std::array<float, 3> normal{0.0f, 0.0f, 1.0f};  // as seen from side a
    std::array<float, 3> velocity_difference{};    // +0x8C
    float separation = 0.0f;                        // +0x60
    float impact = 0.0f;                            // the solver's first word, +0xA4
};

class ContactListWriter {
public:
    // Slots, nodes and records are taken in order from [area, area + bytes).
    ContactListWriter(ConsoleRam& ram, uint32_t area, uint32_t bytes);
    // The group slot of the body (made, with an empty pair list, when it has none).
    uint32_t slot(uint32_t body);
    // Shares the group slot of `root` with `body`, as the bodies below a root body do.
    void share_slot(uint32_t body, uint32_t root);
    // Appends a chain of these contacts (one pair node) to the end of the body's list; returns
    // the records in chain order.
    std::vector<uint32_t> chain(uint32_t body, const std::vector<ContactSpec>& contacts);
    // A record on no list.
    uint32_t record(const ContactSpec& spec);
    // Empties the body's list (its slot stays).
    void clear(uint32_t body);

private:
    uint32_t take(uint32_t bytes);
    void write(uint32_t at, const ContactSpec& spec);
    ConsoleRam& ram_;
    uint32_t next_, end_;
};

} // namespace quorix_test
