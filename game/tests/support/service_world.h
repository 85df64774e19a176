// The world the level puzzles' and mini-games' service tests share: a world on the real memory
// map whose timelines, song requests, countdown, sound layer and message box are the game's own
// (the music library below them recorded, music_library_recorder.h), with the classes these types
// need: the base classes, a plain body class and a timeline definition class. Definitions are
// objects of the world like the level's own; a test observes what runs through their records,
// the song request stack and the countdown's step. Include it once per test program.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "mivora/rom.h"
#include "music_library_recorder.h"
#include "quorix_game/animation.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/message_texts.h"

namespace service_world {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;

inline void quiet(uint8_t*, mivora_context*) {}

inline constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kBodyClass = 0x80740200,
                          kDefinitionClass = 0x80740300, kFunctions = 0x80741000;
inline constexpr int32_t kBodyClassId = 20, kDefinitionClassId = 40;
// Every song's bytes: one short range of the cartridge.
inline constexpr uint32_t kSongRom = 0xF0000, kSongBytes = 0x40, kSongs = 16;

class ServiceWorld : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        music_library::reset(ram);
        quorix_test::game_data::plant_sound_law(ram);
        quorix_test::game_data::plant_hud(ram);
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        body_class(kBodyClass, kBodyClassId);
        ClassBuilder(ram, kDefinitionClass).parent(kBaseClass).id(kDefinitionClassId).instance_size(TimelineDefinition::kRecords + 4)
            .slot(ObjectClass::kMessage, quiet, kFunctions);
        // The songs' cartridge ranges and an empty request stack; the texts' index (none here) and
        // pool; the cartridge both load from.
        for (uint32_t song = 0; song < kSongs; song++) {
            const uint32_t range = SoundLayer::kRomRanges + 8 * (song + 2);
            ram.set_words(range, {0xB0000000 + kSongRom, 0xB0000000 + kSongRom + kSongBytes});
        }
        for (uint32_t w : {SongState::kCount, SongState::kNextId, SongState::kState, SongState::kHandle}) ram.set_word(w, 0);
        const quorix_test::MessageTexts texts;
        quorix_test::CartridgeImage image;
        texts.put(image);
        mivora::set_rom_contents(std::vector<uint8_t>(image.bytes()));
        texts.plant(ram);
        set_time(100.0f);
    }

    // A body class of the test with quiet setters and messages.
    ClassBuilder body_class(uint32_t at, int32_t id, uint32_t parent = kBodyBase) {
        ClassBuilder b(ram, at);
        b.parent(parent)
            .id(id)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x360)
            .slot(ObjectClass::kMessage, quiet, kFunctions)
            .slot(ObjectClass::kPairExclusion, func_800508A4, function_address::func_800508A4)
            .slot(ObjectClass::kUnfreeze, quiet, kFunctions)
            .slot(ObjectClass::kSetPosition, quiet, kFunctions)
            .slot(ObjectClass::kSetRotation, quiet, kFunctions)
            .slot(ObjectClass::kSetVelocity, quiet, kFunctions)
            .slot(ObjectClass::kSetAngularVelocity, quiet, kFunctions);
        return b;
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    float time() const { return ram.f32(FrameClock::kAddress + FrameClock::kGameTime); }
    uint32_t body(int32_t id, uint32_t cls = kBodyClass) {
        const uint32_t b = new_object(cls, 0, id);
        attach(b);
        return b;
    }
    bool in_world(uint32_t o) { return Call(ram).args({o}).run(func_800830C0).v0u() != 0; }

    // A timeline definition in the world: no tracks, no events, no start object of its own,
    // holding at its end after `duration` seconds.
    uint32_t definition(int32_t id, float duration = 4.0f) {
        const uint32_t d = new_object(kDefinitionClass, 0, id);
        ram.set_word(d + TimelineDefinition::kStartId, static_cast<uint32_t>(TimelineDefinition::kNoStartObject));
        ram.set_f32(d + TimelineDefinition::kDuration, duration);
        attach(d);
        return d;
    }
    // The records a definition runs as, newest first.
    std::vector<uint32_t> records(uint32_t def) const {
        std::vector<uint32_t> out;
        for (uint32_t r = ram.word(def + TimelineDefinition::kRecords); r != 0; r = ram.word(r + TimelineRecord::kNextOfDefinition)) out.push_back(r);
        return out;
    }
    int running(uint32_t def) const { return static_cast<int>(records(def).size()); }
    // The objects its records run on.
    std::vector<uint32_t> targets(uint32_t def) const {
        std::vector<uint32_t> out;
        for (uint32_t r : records(def)) out.push_back(ram.word(r + TimelineRecord::kTarget));
        return out;
    }
    float rate(uint32_t def) const { return ram.f32(records(def).at(0) + TimelineRecord::kRate); }
    float timeline_time(uint32_t def) const { return ram.f32(records(def).at(0) + TimelineRecord::kTime); }

    // The songs the request stack holds, bottom first.
    std::vector<int32_t> songs() const {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < ram.word(SongState::kCount); i++) {
            out.push_back(static_cast<int32_t>(ram.word(MusicRequest::kStack + MusicRequest::kSize * i + MusicRequest::kRomRange)) - 2);
        }
        return out;
    }
    // The countdown's step (idle 0, counting 2).
    int32_t countdown_step() const { return static_cast<int32_t>(ram.word(hud::kElementDA8 + HudElement::kStep)); }
};

} // namespace service_world
