// Writers of a ring sequence's level data: the property descriptors its records name, the group's
// record (a property chunk), a ring's record (a model object with its pose, its number, group,
// radius and fixed motion modes, and its seven transition definitions as children) and the
// binding table through which a ring finds those definitions by id.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quorix_test/console_ram.h"

namespace quorix_test::ring_sequence {

// Property descriptor indices the records use (any free indices of the game's table).
struct Descriptors {
    uint16_t count = 60, look_ahead = 61, limit = 62, reward_id = 63, touch_mode = 64, wait_for_animation = 65;
    uint16_t number = 66, group_id = 67, radius = 68, linear_mode = 69, angular_mode = 70;
};
// Places the descriptors: word stores into the group's and the ring's fields, flags for the two
// mode bytes.
void plant_descriptors(ConsoleRam& ram, const Descriptors& d = {});

struct Group {
    int32_t count = 0, look_ahead = 0;
    float limit = 0.0f;
    int32_t reward_id = -1;   // -1: none (the record then names none)
    bool touch_mode = false, wait_for_animation = false;
};
// The group's record as its load slot reads it: only a property chunk.
std::vector<uint8_t> group_record(const Group& g, const Descriptors& d = {});

struct Ring {
    std::array<float, 3> position{}, axis_angle{};
    int32_t number = 0, group_id = 0, radius = 0;
    uint32_t motion_mode = 0;   // written to both motion modes (the fixed mode keeps a ring still)
};
// The ring's record: a model object without model or mesh, followed by its seven transition
// definitions (the caller appends those chunks right after this one).
std::vector<uint8_t> ring_record(const Ring& r, const Descriptors& d = {});

// The ring binding table at `table`: entry k binds the child with id ids[k] into transition k.
void plant_bindings(ConsoleRam& ram, uint32_t table, const std::array<int32_t, 7>& ids);

} // namespace quorix_test::ring_sequence
