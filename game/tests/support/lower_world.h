// The fixture the lower object types' tests share: a world on the real memory map with the math
// constants, the unit axes, the base classes, the recording effect class, a body class builder
// and object creation through the types' real constructors; the game's sound layer over the
// recorded music library (sound laws planted, the camera at the origin the listener while no
// actor is controlled) and the game's message box with the texts these types ask for. Include
// after lower_object_fakes.h.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "lower_object_fakes.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/messages.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/lower_objects.h"
#include "quorix_test/message_texts.h"

namespace lower_test {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using Vec = std::array<float, 3>;

inline constexpr uint32_t kAnyObject = 0x80700000, kAnyBody = 0x80700100;
inline constexpr uint32_t kClasses = 0x80701000;        // test classes, 0x100 apart
inline constexpr uint32_t kFunctions = 0x80720000;      // test functions, 0x10 apart
inline constexpr uint32_t kScratch = 0x80730000;        // records the tests lay out
inline constexpr uint32_t kContacts = 0x80740000;       // contact records

// The texts the lower object types show: the track puzzle's marker counts and wrong marker, the
// summon pad's lock, the switches' hint and shortfall, the seat's hint.
inline quorix_test::MessageTexts lower_texts() { return {{117, 118, 119, 199, 213, 222, 230}}; }

class LowerWorld : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        lower_fakes::reset();
        music_library::reset(ram);
        quorix_test::game_data::plant_sound_law(ram);
        lower_texts().load(ram);
        quorix_test::lower::plant_axes(ram);
        quorix_test::lower::plant_base_classes(ram, kAnyObject, kAnyBody);
        ClassBuilder(ram, lower_fakes::effect_class).slot(0, lower_fakes::effect_initialiser, function(lower_fakes::effect_initialiser));
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 10.0f);
        ram.set_word(input::kInputModeWord, input::kModePlayer);
    }

    // A test function placed in the function table; the same function gets one address.
    uint32_t function(mivora_func_t* f) {
        for (const auto& [fn, at] : placed_) {
            if (fn == f) return at;
        }
        const uint32_t at = kFunctions + 0x10u * static_cast<uint32_t>(placed_.size());
        placed_.emplace_back(f, at);
        return quorix_test::place_function(at, f);
    }
    // A body class of the type with the stock body slots.
    ClassBuilder body_class(int index, int32_t id, uint32_t flags = 0, uint32_t size = 0x460) {
        return quorix_test::lower::body_class(ram, class_at(index), kAnyBody, id, flags, size);
    }
    static uint32_t class_at(int index) { return kClasses + 0x100u * static_cast<uint32_t>(index); }
    // A zeroed object of the class made by the constructor (a0 object, a1 world, a2 parent).
    uint32_t make(uint32_t object_class, mivora_func_t* constructor, uint32_t parent = 0, int32_t id = 0) {
        const uint32_t size = ram.word(object_class + ObjectClass::kInstanceSize);
        const uint32_t object = Call(ram).args({size}).run(main_alloc_bzero).v0u();
        ram.set_word(object + GameObject::kClass, object_class);
        Call(ram).args({object, world, parent}).run(constructor);
        ram.set_word(object + GameObject::kId, static_cast<uint32_t>(id));
        return object;
    }
    // A plain body (the body constructor).
    uint32_t body(uint32_t object_class, uint32_t parent = 0, int32_t id = 0) { return make(object_class, func_8007F580, parent, id); }

    void set_s32(uint32_t at, int32_t v) { ram.set_word(at, static_cast<uint32_t>(v)); }
    int32_t s32(uint32_t at) const { return static_cast<int32_t>(ram.word(at)); }
    void set_f64(uint32_t at, double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        ram.set_word(at, static_cast<uint32_t>(bits >> 32));
        ram.set_word(at + 4, static_cast<uint32_t>(bits));
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    float time() const { return ram.f32(FrameClock::kAddress + FrameClock::kGameTime); }
    Vec vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void set_vec(uint32_t at, const Vec& v) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
    }
    // Places a body's position both as requested and current.
    void place(uint32_t object, const Vec& p) {
        set_vec(object + GameObject::kLocalPosition, p);
        set_vec(object + GameObject::kWorldPosition, p);
    }
    bool in_world(uint32_t body) { return Call(ram).args({body}).run(func_800830C0).v0() != 0; }
    // The effects the sound layer had the music library start, in order.
    static std::vector<uint32_t> sounds() { return music_library::effects(); }
    // The world's sound emitters, newest first: each node's effect id.
    std::vector<uint32_t> emitter_effects() const {
        std::vector<uint32_t> out;
        for (uint32_t node = ram.word(world + SoundEmitter::kListHead); node != 0; node = ram.word(node + SoundEmitter::kNext)) {
            out.push_back(ram.word(node + SoundEmitter::kEffect));
        }
        return out;
    }
    // Whether the node is on the world's emitter list.
    bool emitter_listed(uint32_t node) const {
        for (uint32_t n = ram.word(world + SoundEmitter::kListHead); n != 0; n = ram.word(n + SoundEmitter::kNext)) {
            if (n == node) return true;
        }
        return false;
    }
    // One pass of the world's sound tick (the emitters' update).
    void sound_tick() { Call(ram).args({world}).run(func_8009099C); }
    // The text the message box loads (-1 none).
    int32_t loading_text() const { return quorix_test::message_loading(ram); }
    // The text the box was asked to load (-1 none), whose load is then cancelled through the
    // box's own cancel, as a box that showed and closed it leaves it: a later request of the
    // same text loads it again.
    int32_t take_text() {
        const int32_t id = loading_text();
        Call(ram).args({hud::kMessageBox}).run(func_8007A23C);
        return id;
    }
    // Any object (a body or not): in its world's object array.
    bool listed(uint32_t object) { return Call(ram).args({object}).run(func_80050948).v0() != 0; }

private:
    std::vector<std::pair<mivora_func_t*, uint32_t>> placed_;
};

} // namespace lower_test
