/*
 * Builds ring-sequence level data for tests. plant_descriptors maps property indices to fields of
 * the ring-sequence group, the sequence ring and the physics body. group_record and ring_record
 * serialise properties under those same indices, so they must be given the same Descriptors that
 * was planted. plant_bindings fills each ring's transition bindings.
 */
#include "quorix_test/ring_sequence_level.h"

#include "quorix_game/minigames.h"
#include "quorix_game/object.h"
#include "quorix_test/game_streams.h"

namespace quorix_test::ring_sequence {

namespace G = quorix::game::RingSequence;
namespace S = quorix::game::SequenceRing;
namespace B = quorix::game::PhysicsBody;

// Descriptor kinds: 0 sets a byte to 1, 2 stores a word.
constexpr uint32_t kFlag = 0, kWord = 2;

void plant_descriptors(ConsoleRam& ram, const Descriptors& d) {
    // Each pair is a descriptor index and the field offset it targets, and every one is planted as
    // a word descriptor.
    const std::pair<uint16_t, uint32_t> words[] = {{d.count, G::kCount},       {d.look_ahead, G::kLookAhead},
                                                   {d.limit, G::kLimit},       {d.reward_id, G::kRewardId},
                                                   {d.number, S::kNumber},     {d.group_id, S::kGroupId},
                                                   {d.radius, S::kRadius},     {d.linear_mode, B::kLinearMode},
                                                   {d.angular_mode, B::kAngularMode}};
    for (const auto& [index, offset] : words) place_property_descriptor(ram, index, kWord, offset);
    place_property_descriptor(ram, d.touch_mode, kFlag, G::kMode);
    place_property_descriptor(ram, d.wait_for_animation, kFlag, G::kWaitForAnimation);
}

std::vector<uint8_t> group_record(const Group& g, const Descriptors& d) {
    PropertyChunk p;
    p.word(d.count, static_cast<uint32_t>(g.count)).word(d.look_ahead, static_cast<uint32_t>(g.look_ahead)).f32(d.limit, g.limit);
    // A group with no reward leaves out the reward property entirely.
    if (g.reward_id != G::kNoReward) p.word(d.reward_id, static_cast<uint32_t>(g.reward_id));
    // Flags carry no value: the property's presence alone makes the flag descriptor set its byte
    // to 1.
    if (g.touch_mode) p.flag(d.touch_mode);
    if (g.wait_for_animation) p.flag(d.wait_for_animation);
    return p.bytes();
}

std::vector<uint8_t> ring_record(const Ring& r, const Descriptors& d) {
    ModelObjectRecord m;
    m.children = S::kTransitionCount;
    m.position = r.position;
    m.rotation = r.axis_angle;
    m.properties.word(d.number, static_cast<uint32_t>(r.number))
        .word(d.group_id, static_cast<uint32_t>(r.group_id))
        .word(d.radius, static_cast<uint32_t>(r.radius))
        .word(d.linear_mode, r.motion_mode)
        .word(d.angular_mode, r.motion_mode);
    return m.bytes();
}

void plant_bindings(ConsoleRam& ram, uint32_t table, const std::array<int32_t, 7>& ids) {
    // {flags, id, unused, field}: flags 0 binds the first match in the ring's own subtree.
    for (uint32_t k = 0; k < ids.size(); k++) {
        // Entry k sits 16 bytes apart and targets transition field k: k = 3 lands at table + 48
        // and binds kTransitions + 12.
        ram.set_words(table + 16 * k, {0, static_cast<uint32_t>(ids[k]), 0, S::kTransitions + 4 * k});
    }
}

} // namespace quorix_test::ring_sequence
