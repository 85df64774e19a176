/*
 * Builds a physics-body class record in console RAM and wires the game's standard body handlers
 * into its update, correction, placement and solver slots.
 */
#include "quorix_test/game_bodies.h"

#include "quorix_game/frame.h"
#include "quorix_game/functions.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_test/collision.h"

namespace quorix_test {

using namespace quorix::game;

// Returns the builder by value so a caller can chain more slots onto the same record. The
// ClassBuilder constructor zeroes the record first, so any slot not set here reads as 0.
ClassBuilder body_class(ConsoleRam& ram, uint32_t address, uint32_t parent_class, int32_t id, uint32_t instance_size) {
    ClassBuilder b(ram, address);
    // Each three-argument slot registers the host function at its address and then stores that
    // address. kFlagBody is also what WorldFixture::new_object checks before it sets a new
    // object's body indices to -1.
    b.parent(parent_class)
        .id(id)
        .flags(ObjectClass::kFlagBody)
        .instance_size(instance_size)
        .slot(ObjectClass::kUpdate, func_8007F660, function_address::func_8007F660)
        .slot(ObjectClass::kApplyCorrections, func_8007F96C, function_address::func_8007F96C)
        .slot(ObjectClass::kPostUpdate, func_8007FB7C, function_address::func_8007FB7C)
        .slot(ObjectClass::kPlacementHook, func_8007FFB0, function_address::func_8007FFB0)
        .slot(ObjectClass::kFinal, func_80084894, function_address::func_80084894)
        .slot(ObjectClass::kPairExclusion, func_800508A4, function_address::func_800508A4)
        .slot(solver_slots::kResting, func_8008080C, function_address::func_8008080C)
        .slot(solver_slots::kResponseRows, func_800801C0, function_address::func_800801C0);
    return b;
}

} // namespace quorix_test
