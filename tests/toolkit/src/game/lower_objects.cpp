/*
 * Plants the low-level game state that lower-layer tests need in console RAM, and builds the byte
 * records those tests feed in as stream data. plant_axes and plant_timeline_scene write constants
 * and class records. body_class builds a body class with its full set of slots. ContactWriter lays
 * out contact and pair records in a bump region so a test can hand the solver contacts it has
 * prepared. The write_ helpers fill binding, controller and burst records at fixed offsets.
 * point_record, key_record and path_record emit big-endian records, each ending in the bytes of a
 * default PropertyChunk.
 */
#include "quorix_test/lower_objects.h"

#include <bit>

#include "quorix_test/game_bodies.h"
#include "quorix_test/game_streams.h"

#include "quorix_game/actors.h"
#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix_test::lower {

using namespace quorix::game;

void plant_axes(ConsoleRam& ram, float low, float high) {
    // Unit X, Y and Z go to the billboard fallback, kReferenceAxisB and kReferenceAxisA, in that
    // order.
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const uint32_t at[3] = {camera_data::kBillboardFallback, kReferenceAxisB, kReferenceAxisA};
    for (int a = 0; a < 3; a++) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(at[a] + 4 * k, axes[a][k]);
    }
    ram.set_f32(math_data::kDistanceValueLow, low);
    ram.set_f32(math_data::kDistanceValueHigh, high);
}

void plant_base_classes(ConsoleRam& ram, uint32_t any_object, uint32_t any_body) {
    // Writes only ids, the parent and the flag. Because each ClassBuilder zeroes its record first,
    // calling this again wipes any slots set on these classes since the last call.
    ClassBuilder(ram, any_object).id(ObjectClass::kAnyObjectId);
    ClassBuilder(ram, any_body).parent(any_object).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
}

void plant_timeline_scene(ConsoleRam& ram, uint32_t any_object, uint32_t any_body, uint32_t definition_class) {
    plant_body_motion(ram);
    // The actor roster starts empty, with index kNone and count 0.
    ram.set_word(ActorRoster::kIndex, static_cast<uint32_t>(ActorRoster::kNone));
    ram.set_word(ActorRoster::kCount, 0);
    plant_axes(ram);
    plant_base_classes(ram, any_object, any_body);
    // The definition class has parent any_object, instance size 0x130 and only the message slot
    // set; all its other slots stay 0.
    ClassBuilder(ram, definition_class).parent(any_object).id(kTimelineDefinitionClassId).instance_size(0x130)
        .slot(ObjectClass::kMessage, func_80050C58, function_address::func_80050C58);
    // The timeline constants are written at mixed widths. The bound and the start and end windows
    // are f64 values written through write_f64, and the rest are f32. With both windows at 0.0 and
    // the end snap at 0, no window widening applies.
    ram.set_f32(timeline_data::kIdleRate, 1e-6f);
    ram.set_f32(timeline_data::kFreeFactor, 1.0f);
    mivora::write_f64(ram, timeline_data::kFactorBound, 10.0);
    ram.set_f32(timeline_data::kFactorAboveBound, 1.0f);
    ram.set_f32(timeline_data::kIdleFactor, 1e-6f);
    mivora::write_f64(ram, timeline_data::kEndWindow, 0.0);
    ram.set_f32(timeline_data::kEndSnap, 0.0f);
    mivora::write_f64(ram, timeline_data::kStartWindow, 0.0);
    ram.set_f32(timeline_data::kStillStep, 1e-6f);
    ram.set_f32(timeline_data::kPlayToEndRate, 1.0f);
}

// This version differs from body_class in game_bodies.cpp in three ways. It ORs kFlagBody into the
// caller's flags, and it also fills the unfreeze, set-position, set-rotation, velocity, lookup,
// message and pre-update slots. kUnfreeze shares func_80084894 with kFinal, and func_8008080C goes
// in kPreUpdate rather than in a solver slot.
ClassBuilder body_class(ConsoleRam& ram, uint32_t at, uint32_t parent, int32_t id, uint32_t flags, uint32_t instance_size) {
    ClassBuilder c(ram, at);
    c.parent(parent).id(id).flags(flags | ObjectClass::kFlagBody).instance_size(instance_size);
    c.slot(ObjectClass::kUpdate, func_8007F660, function_address::func_8007F660)
        .slot(ObjectClass::kApplyCorrections, func_8007F96C, function_address::func_8007F96C)
        .slot(ObjectClass::kPostUpdate, func_8007FB7C, function_address::func_8007FB7C)
        .slot(ObjectClass::kPlacementHook, func_8007FFB0, function_address::func_8007FFB0)
        .slot(ObjectClass::kFinal, func_80084894, function_address::func_80084894)
        .slot(ObjectClass::kPairExclusion, func_800508A4, function_address::func_800508A4)
        .slot(ObjectClass::kUnfreeze, func_80084894, function_address::func_80084894)
        .slot(ObjectClass::kSetPosition, func_80081728, function_address::func_80081728)
        .slot(ObjectClass::kSetRotation, func_800818D0, function_address::func_800818D0)
        .slot(ObjectClass::kSetVelocity, func_80081CA0, function_address::func_80081CA0)
        .slot(ObjectClass::kSetAngularVelocity, func_80081D60, function_address::func_80081D60)
        .slot(ObjectClass::kLookup, func_80080038, function_address::func_80080038)
        .slot(ObjectClass::kMessage, func_80084704, function_address::func_80084704)
        .slot(ObjectClass::kPreUpdate, func_8008080C, function_address::func_8008080C);
    return c;
}

// Hands out space from next_, advancing it by the size rounded up to a multiple of 8. For example,
// take(20) zeroes 20 bytes and moves next_ on by 24. Zeroing runs a word at a time, so take(18)
// zeroes 20 bytes, which is still inside the 24 it reserved.
uint32_t ContactWriter::take(uint32_t bytes) {
    const uint32_t at = next_;
    next_ += (bytes + 7) & ~7u;
    for (uint32_t i = 0; i < bytes; i += 4) ram_.set_word(at + i, 0);
    return at;
}

// The pair record of `from`'s group slot naming `to`, made (with its twin) when missing.
uint32_t ContactWriter::pair_of(uint32_t from, uint32_t to) {
    // The pair list hangs off the group slot stored on the body. It is singly linked and ends at
    // 0.
    const uint32_t slot = ram_.word(from + PhysicsBody::kGroupSlot);
    for (uint32_t r = ram_.word(slot + BodyGroupSlot::kPairs); r != 0; r = ram_.word(r + PairRecord::kNext)) {
        if (ram_.word(r + PairRecord::kOther) == to) return r;
    }
    // take(16) zeroes the record, so its twin and contact fields read 0 until add sets them. The
    // record is pushed at the head of the list.
    const uint32_t r = take(16);
    ram_.set_word(r + PairRecord::kOther, to);
    ram_.set_word(r + PairRecord::kNext, ram_.word(slot + BodyGroupSlot::kPairs));
    ram_.set_word(slot + BodyGroupSlot::kPairs, r);
    return r;
}

uint32_t ContactWriter::add(const Side& a, const Side& b, std::initializer_list<float> normal, std::initializer_list<float> vector,
                            float resting) {
    // Only as many normal and velocity-difference components are written as each list holds. Any
    // component left out stays 0 from take.
    const uint32_t c = take(ContactRecord::kSize);
    const Side* sides[2] = {&a, &b};
    for (uint32_t s = 0; s < 2; s++) {
        const uint32_t side = c + (s == 0 ? ContactRecord::kSideA : ContactRecord::kSideB);
        ram_.set_word(side + ContactRecord::kRoot, sides[s]->root);
        ram_.set_word(side + ContactRecord::kBody, sides[s]->body);
        for (uint32_t k = 0; k < 3; k++) ram_.set_f32(side + ContactRecord::kPoint + 4 * k, sides[s]->point[k]);
    }
    uint32_t k = 0;
    for (float v : normal) ram_.set_f32(c + ContactRecord::kNormal + 4 * k++, v);
    k = 0;
    for (float v : vector) ram_.set_f32(c + ContactRecord::kVelocityDifference + 4 * k++, v);
    ram_.set_f32(c + ContactRecord::kRestingValue, resting);
    // Pairs are keyed by the sides' roots, not their bodies, and each direction has its own
    // record. The twin links are rewritten on every add with the same values once both records
    // exist.
    const uint32_t ab = pair_of(a.root, b.root), ba = pair_of(b.root, a.root);
    ram_.set_word(ab + PairRecord::kTwin, ba);
    ram_.set_word(ba + PairRecord::kTwin, ab);
    // Append to the pair's chain (both records of a pair share it).
    uint32_t head = ram_.word(ab + PairRecord::kContact);
    // The first contact of a pair is stored in both records. Later contacts are appended at the
    // chain's tail, which both records reach through that shared head.
    if (head == 0) {
        ram_.set_word(ab + PairRecord::kContact, c);
        ram_.set_word(ba + PairRecord::kContact, c);
    } else {
        while (ram_.word(head + ContactRecord::kNext) != 0) head = ram_.word(head + ContactRecord::kNext);
        ram_.set_word(head + ContactRecord::kNext, c);
    }
    return c;
}

// Empties only the pair lists of the two bodies' group slots. next_ does not move back, so the
// records already taken stay in place and are not reused.
void ContactWriter::clear(uint32_t body_a, uint32_t body_b) {
    for (uint32_t body : {body_a, body_b}) {
        ram_.set_word(ram_.word(body + PhysicsBody::kGroupSlot) + BodyGroupSlot::kPairs, 0);
    }
}

void write_binding(ConsoleRam& ram, uint32_t table, int index, uint32_t flags, int32_t id, uint32_t field) {
    // Each entry is 16 bytes: flags, id, a zero word, then field. For example, index 2 writes at
    // table+32.
    const uint32_t e = table + 16u * static_cast<uint32_t>(index);
    ram.set_words(e, {flags, static_cast<uint32_t>(id), 0, field});
}

// Writes x and y, a zero third float, held and pressed halfwords at 0xC and 0xE, and a zero
// halfword at 0x10.
void write_controller(ConsoleRam& ram, uint32_t at, float x, float y, uint16_t held, uint16_t pressed) {
    ram.set_f32(at, x);
    ram.set_f32(at + 4, y);
    ram.set_f32(at + 8, 0.0f);
    ram.set_half(at + 0xC, held);
    ram.set_half(at + 0xE, pressed);
    ram.set_half(at + 0x10, 0);
}

void write_burst_record(ConsoleRam& ram, uint32_t at, const BurstRecordFields& f) {
    ram.set_word(at + 0x00, static_cast<uint32_t>(f.effect));
    ram.set_word(at + 0x04, static_cast<uint32_t>(f.trail));
    ram.set_word(at + 0x08, f.init_argument);
    // The elevation count goes at 0x0C and the elevations start at 0x10. The next field sits at
    // 0x28, so at most six elevations fit before they reach speed_low.
    ram.set_word(at + 0x0C, static_cast<uint32_t>(f.elevations.size()));
    for (size_t i = 0; i < f.elevations.size(); i++) ram.set_f32(at + 0x10 + 4 * static_cast<uint32_t>(i), f.elevations[i]);
    ram.set_f32(at + 0x28, f.speed_low);
    ram.set_f32(at + 0x2C, f.speed_high);
    ram.set_f32(at + 0x30, f.vertical);
    ram.set_f32(at + 0x34, f.word80);
    ram.set_f32(at + 0x38, f.jitter);
    for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 0x3C + 4 * k, f.acceleration[k]);
    ram.set_f32(at + 0x48, f.lead);
    ram.set_word(at + 0x4C, f.word08);
}

namespace {
void put_word(std::vector<uint8_t>& out, uint32_t v) {
    // Writes the highest byte first; for example, 0x12345678 appends 12 34 56 78.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void put_point(std::vector<uint8_t>& out, const Point& p) {
    // Each float is stored as its raw IEEE bits, big-endian.
    for (float v : p) put_word(out, std::bit_cast<uint32_t>(v));
}
void put_properties(std::vector<uint8_t>& out) {
    const auto props = PropertyChunk().bytes();
    out.insert(out.end(), props.begin(), props.end());
}
} // namespace

std::vector<uint8_t> point_record(const Point& point) {
    std::vector<uint8_t> out;
    put_point(out, point);
    put_properties(out);
    return out;
}

std::vector<uint8_t> key_record(const Point& point, const Point& axis_angle) {
    // Layout: point, axis-angle, four zero bytes, six zero words, then the property bytes.
    std::vector<uint8_t> out;
    put_point(out, point);
    put_point(out, axis_angle);
    out.insert(out.end(), {0, 0, 0, 0});   // the halfword, then padding to the six floats
    for (int i = 0; i < 6; i++) put_word(out, 0);
    put_properties(out);
    return out;
}

std::vector<uint8_t> path_record(uint32_t loop, const std::vector<Point>& points) {
    std::vector<uint8_t> out;
    // The count is taken from the vector, so it always matches the number of points that follow.
    put_word(out, loop);
    put_word(out, static_cast<uint32_t>(points.size()));
    for (const auto& p : points) put_point(out, p);
    put_properties(out);
    return out;
}

} // namespace quorix_test::lower
