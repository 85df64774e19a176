// Bodies that move under the world step for game fixtures: the body-motion, contact and pair
// constants of the game's data planted with values under which bodies integrate without loss,
// settle on meshes and come to rest (the values the physics world scenario proves), and class
// descriptors of plain physics bodies whose slots name the game's own body routines.
#pragma once

#include <cstdint>

#include "quorix_test/console_ram.h"
#include "quorix_test/game_objects.h"

namespace quorix_test {

// The world step's smallest steps of 0.001 s, integration without loss, corrections from 1e-6,
// rest below a squared speed or acceleration of 1e-3, clamps far away and unit responses.
void plant_body_integration(ConsoleRam& ram);

// Contacts: friction 0.6 and restitution 0.3 for material 0, and the contact tests' units.
void plant_contact_response(ConsoleRam& ram);

// The collision tree's data, then both of the above. Plant after the world fixture's own data;
// a fixture that wants other values sets them after this call.
void plant_body_motion(ConsoleRam& ram);

// A body class whose slots are the base body routines: integration, corrections, geometry
// refresh, the placement hook, the empty final slot, no pair exclusion, the resting pass and the
// response rows. The message and unfreeze slots are the caller's (a message slot must be set).
ClassBuilder body_class(ConsoleRam& ram, uint32_t address, uint32_t parent_class, int32_t id, uint32_t instance_size);

} // namespace quorix_test
