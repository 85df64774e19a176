// Writers for the records the lower object types (explosives, containers, switches, vehicles, the
// track puzzle and the rest) read: the game's unit axes and clamp bounds, body class chains with
// the stock body slots, body-pair contact records, binding tables, controller records and burst
// records. Addresses are given by the caller; nothing here is allocated behind its back except
// from the scratch areas it is handed.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "mivora/mivora.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_objects.h"

namespace quorix_test::lower {

// The three unit direction vectors (x at 0x800AF770, y at 0x800AF77C, z at 0x800AF788) and the
// game's distance-value clamp bounds [low, high].
void plant_axes(ConsoleRam& ram, float low = -1e6f, float high = 1e6f);

// The class chain every object and body class derives from: class id 0 at `any_object` and class
// id 1 (body flag) at `any_body`.
void plant_base_classes(ConsoleRam& ram, uint32_t any_object, uint32_t any_body);

// A scene of real bodies and timelines: the body-motion constants, no actor under control, the
// unit axes, the two base classes and a timeline definition class at `definition_class` (class id
// 43) whose messages go on to its listeners through the object graph's event routine; timelines
// advance freely by dt x rate, without snapping windows, and play to their end at rate 1.
inline constexpr int32_t kTimelineDefinitionClassId = 43;
void plant_timeline_scene(ConsoleRam& ram, uint32_t any_object, uint32_t any_body, uint32_t definition_class);

// A body class with the stock body slots (tick, integration, corrections, post-update, transform
// setters, lookup by id, message, placement hook, final, pair exclusion, unfreeze) placed at their
// own addresses; the caller adds or overrides its type's slots.
ClassBuilder body_class(ConsoleRam& ram, uint32_t at, uint32_t parent, int32_t id, uint32_t flags, uint32_t instance_size);

// Contacts between two bodies in their world's pair lists (each body's root group slot): records
// and pair entries come from the scratch area given; contacts added to one pair chain through
// +0xB0 in the order added.
class ContactWriter {
public:
    ContactWriter(ConsoleRam& ram, uint32_t scratch) : ram_(ram), next_(scratch) {}
    struct Side {
        uint32_t root = 0, body = 0;
        float point[3] = {0, 0, 0};
    };
    // A contact with side A = a, side B = b: the normal (from B towards A), the contact vector
    // +0x8C and the f32 at +0xA8. Returns the contact's address.
    uint32_t add(const Side& a, const Side& b, std::initializer_list<float> normal = {0, 0, 1},
                 std::initializer_list<float> vector = {0, 0, 0}, float resting = 0.0f);
    // Empties both bodies' pair lists (the records stay where they are).
    void clear(uint32_t body_a, uint32_t body_b);

private:
    uint32_t take(uint32_t bytes);
    uint32_t pair_of(uint32_t from, uint32_t to);
    ConsoleRam& ram_;
    uint32_t next_;
};

// One entry of a binding table (16 bytes: flags, id, the field offset at +0xC).
void write_binding(ConsoleRam& ram, uint32_t table, int index, uint32_t flags, int32_t id, uint32_t field);
// A decoded controller record at `at`.
void write_controller(ConsoleRam& ram, uint32_t at, float x, float y, uint16_t held, uint16_t pressed);
// A burst parameter record: effect type, trail type (-1 none), initialiser argument, elevation
// table (n entries), speed range, vertical factor, +0x34 value, jitter, acceleration, lead, +0x4C.
struct BurstRecordFields {
    int32_t effect = 1, trail = -1;
    uint32_t init_argument = 0;
    std::vector<float> elevations{0.0f, 0.5f};
    float speed_low = 1.0f, speed_high = 1.0f, vertical = 1.0f, word80 = 0.0f, jitter = 0.0f;
    float acceleration[3] = {0, 0, 0};
    float lead = 0.0f;
    uint32_t word08 = 0;
};
void write_burst_record(ConsoleRam& ram, uint32_t at, const BurstRecordFields& fields);

// Level records (big-endian, as a level's object chunk carries them) of the small object kinds
// the track puzzle's level uses, each with an empty property chunk: a point (three floats: the
// grid origin), a key (point, axis-angle rotation, a halfword, six floats) and a path (loop word,
// counted points).
using Point = std::array<float, 3>;
std::vector<uint8_t> point_record(const Point& point);
std::vector<uint8_t> key_record(const Point& point, const Point& axis_angle);
std::vector<uint8_t> path_record(uint32_t loop, const std::vector<Point>& points);

} // namespace quorix_test::lower
