/*
 * Sets up game objects for tests directly in console RAM. It registers host functions at console
 * addresses, writes class records word by word, loads a level from a synthetic cartridge image,
 * and creates objects in a world and links them into it. ClassBuilder writes the fields of one
 * class record and returns itself so calls can be chained. WorldFixture runs the engine setup,
 * plants game data and creates a world that it marks as current; new_object then allocates
 * instances of a built class in that world. Every call into game code goes through Call, which
 * passes the arguments and reads v0 back.
 */
#include "quorix_test/game_objects.h"

#include "mivora/overlays.h"
#include "mivora/rom.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_streams.h"

namespace quorix_test {

using namespace quorix::game;

// Returns the address unchanged, so a caller can register a function and store its address in one
// expression, as the three-argument slot does.
uint32_t place_function(uint32_t address, mivora_func_t* function) {
    mivora::overlays::add_loaded_function(static_cast<int32_t>(address), function);
    return address;
}

// Zeroes 0xB0 bytes (44 words) from the start of the record, so any field or slot that a test
// never sets reads as 0 rather than as leftover RAM.
ClassBuilder::ClassBuilder(ConsoleRam& ram, uint32_t address) : ram_(ram), address_(address) {
    for (uint32_t offset = 0; offset < 0xB0; offset += 4) {
        ram_.set_word(address_ + offset, 0);
    }
}
ClassBuilder& ClassBuilder::parent(uint32_t parent_class) {
    ram_.set_word(address_ + ObjectClass::kParent, parent_class);
    return *this;
}
ClassBuilder& ClassBuilder::id(int32_t class_id) {
    ram_.set_word(address_ + ObjectClass::kClassId, static_cast<uint32_t>(class_id));
    return *this;
}
ClassBuilder& ClassBuilder::flags(uint32_t flags) {
    ram_.set_word(address_ + ObjectClass::kFlags, flags);
    return *this;
}
ClassBuilder& ClassBuilder::instance_size(uint32_t bytes) {
    ram_.set_word(address_ + ObjectClass::kInstanceSize, bytes);
    return *this;
}
ClassBuilder& ClassBuilder::slot(uint32_t offset, uint32_t function_address) {
    ram_.set_word(address_ + offset, function_address);
    return *this;
}
// Registers recorder at the address at, then stores that same address in the slot at offset.
ClassBuilder& ClassBuilder::slot(uint32_t offset, mivora_func_t* recorder, uint32_t at) {
    return slot(offset, place_function(at, recorder));
}

// Builds a cartridge whose header lists two levels: level 0 at 0x1000 and the given level at
// 0x3000, both measured from the game-data start. Level 0 gets only a bare block header, and the
// given level gets block. The image then replaces the ROM, and after that func_800856AC runs.
void load_level_cartridge(ConsoleRam& ram, int32_t level, const std::vector<uint8_t>& block) {
    GameDataHeaderWriter header;
    header.levels = {{0, 0x1000}, {static_cast<uint32_t>(level), 0x3000}};
    CartridgeImage image;
    image.put_bytes(kGameDataHeaderRomOffset, header.bytes());
    image.put_bytes(kGameDataRomOffset + 0x1000, level_block_header(0));
    image.put_bytes(kGameDataRomOffset + 0x3000, block);
    mivora::set_rom_contents(std::vector<uint8_t>(image.bytes()));
    Call(ram).run(func_800856AC);
}

uint32_t load_level(ConsoleRam& ram, int32_t level) {
    // The new world is stored as current before any of the following calls receive it. Each later
    // step uses the result of the one before; for example, the block that func_80087F58 returns
    // for the level goes to func_800882B8 together with world and 1.
    const uint32_t world = Call(ram).run(func_8008AC50).v0u();
    ram.set_word(quorix::game::world::kCurrentWorldWord, world);
    Call(ram).args({world}).run(func_80087FEC);
    const uint32_t block = Call(ram).args({static_cast<uint32_t>(level)}).run(func_80087F58).v0u();
    Call(ram).args({world, block, 1}).run(func_800882B8);
    Call(ram).args({world}).run(func_80088150);
    return world;
}

WorldFixture::WorldFixture() {
    // func_80061300 runs before the game data is planted and the world is created. The world is
    // then stored as current, so game code that reads kCurrentWorldWord finds it.
    Call(ram).run(func_80061300);
    game_data::plant_all(ram);
    world = Call(ram).run(func_8008AC50).v0u();
    ram.set_word(quorix::game::world::kCurrentWorldWord, world);
}

uint32_t WorldFixture::new_object(uint32_t object_class, uint32_t parent, int32_t id, int32_t child_capacity) {
    // The size comes from the class record's instance size, so the class must have been built with
    // instance_size set. A record that was only zeroed gives a size of 0.
    const uint32_t size = ram.word(object_class + ObjectClass::kInstanceSize);
    const uint32_t object = Call(ram).args({size}).run(main_alloc_bzero).v0u();
    ram.set_word(object + GameObject::kClass, object_class);
    ram.set_word(object + GameObject::kId, static_cast<uint32_t>(id));
    // The instance index starts at -1, stored as 0xFFFFFFFF.
    ram.set_word(object + GameObject::kInstance, static_cast<uint32_t>(-1));
    ram.set_word(object + GameObject::kWorld, world);
    ram.set_word(object + GameObject::kParent, parent);
    ram.set_word(object + GameObject::kChildCapacity, static_cast<uint32_t>(child_capacity));
    // Only classes flagged kFlagBody get their root and body indices set to -1. Other objects
    // leave those offsets as the allocation returned them.
    if ((ram.word(object_class + ObjectClass::kFlags) & ObjectClass::kFlagBody) != 0) {
        ram.set_word(object + PhysicsBody::kRootBodyIndex, static_cast<uint32_t>(-1));
        ram.set_word(object + PhysicsBody::kBodyIndex, static_cast<uint32_t>(-1));
    }
    return object;
}

// Both helpers pass this fixture's world and then the object to the game routine.
void WorldFixture::attach(uint32_t object) { Call(ram).args({world, object}).run(func_8008C148); }
void WorldFixture::detach(uint32_t object) { Call(ram).args({world, object}).run(func_8008C590); }

} // namespace quorix_test
