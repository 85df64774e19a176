/*
 * Creates physics bodies and grab-beam records in console RAM for beam tests, then calls the game
 * routine that builds a beam. new_body allocates through WorldFixture::new_object and fills in the
 * transform, mass and inertia. make_sphere adds the sphere flag and radii on top of that.
 * write_attachment fills an attachment record, and create writes the point list and hands
 * everything to func_80047C30.
 */
#include "quorix_test/grab_beam.h"

#include <cmath>

#include "mivora/rdram.h"
#include "quorix_game/engine.h"
#include "quorix_game/grab_beam.h"
#include "quorix_game/object.h"
#include "quorix_test/call.h"

namespace quorix_test::beam {

using namespace quorix::game;
namespace d = beam_data;

namespace {

void set_vec(ConsoleRam& ram, uint32_t at, const Vec& v) {
    // Writes the three components as consecutive floats at at, at+4 and at+8.
    for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
}

} // namespace

uint32_t new_body(WorldFixture& fixture, uint32_t body_class, const Vec& position, float mass, const Vec& inertia, uint32_t parent) {
    ConsoleRam& ram = fixture.ram;
    // The object gets id 0 and a child capacity of 8, with the given parent.
    const uint32_t b = fixture.new_object(body_class, parent, 0, 8);
    for (uint32_t rotation : {GameObject::kLocalRotation, GameObject::kWorldRotation, GameObject::kHomeRotation}) {
        // Writes 1.0 at offsets 0, 16 and 32 of each rotation block. The other entries keep what
        // the allocation left there.
        for (uint32_t r = 0; r < 3; r++) ram.set_f32(b + rotation + 16 * r, 1.0f);
    }
    // The same position goes to the local, world, previous and home positions, so the body starts
    // at rest with no offset between frames.
    for (uint32_t at : {GameObject::kLocalPosition, GameObject::kWorldPosition, PhysicsBody::kPreviousPosition, GameObject::kHomePosition}) {
        set_vec(ram, b + at, position);
    }
    ram.set_f32(b + PhysicsBody::kMass, mass);
    set_vec(ram, b + PhysicsBody::kInertia, inertia);
    // Overwrites the solver flags with only kFlagSelfActive. make_sphere therefore has to run
    // after this, since it ORs its own flag into these flags.
    ram.set_word(b + PhysicsBody::kSolverFlags, PhysicsBody::kFlagSelfActive);
    ram.set_half(b + GameObject::kScaleDivisor, GameObject::kInitialScaleDivisor);
    return b;
}

void make_sphere(ConsoleRam& ram, uint32_t body, float radius) {
    // Keeps the existing flags and adds kFlagSphere. The one radius is written to the sphere,
    // bounding and object radius fields.
    ram.set_word(body + PhysicsBody::kSolverFlags, ram.word(body + PhysicsBody::kSolverFlags) | PhysicsBody::kFlagSphere);
    ram.set_f32(body + PhysicsBody::kSphereRadius, radius);
    ram.set_f32(body + PhysicsBody::kBoundingRadius, radius);
    ram.set_f32(body + GameObject::kRadius, radius);
}

void write_attachment(ConsoleRam& ram, uint32_t at, uint32_t parent, const Vec& point) {
    ram.set_word(at + BeamAttachment::kParent, parent);
    set_vec(ram, at + BeamAttachment::kPoint, point);
}

void create(ConsoleRam& ram, uint32_t beam, uint32_t owner, uint32_t marker, float parameter1, float parameter2,
            const std::vector<uint32_t>& points, uint32_t points_at) {
    // The point addresses are written as words starting at points_at before the call. The routine
    // receives that address, the count, and both parameters as raw float bits through f32_bits.
    for (uint32_t i = 0; i < points.size(); i++) ram.set_word(points_at + 4 * i, points[i]);
    Call(ram)
        .args({beam, owner, marker, f32_bits(parameter1), f32_bits(parameter2), points_at, static_cast<uint32_t>(points.size())})
        .run(func_80047C30);
}

} // namespace quorix_test::beam
