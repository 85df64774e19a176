// Walks the function-pointer tables of the game's data that the registered game code calls
// through, and names every address the function table lacks.
#include "quorix_game/function_tables.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_set>

#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/data.h"
#include "quorix_game/data_reached_functions.h"
#include "quorix_game/effects.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/music.h"
#include "quorix_game/object.h"
#include "tessaline/error_handling.h"
#include "game_tables_private.h"

namespace quorix::game {
namespace {

using tables_detail::hex2;
using tables_detail::hex8;
using tables_detail::in_console_ram;

// The HUD elements the game code drives through their class slots: the ones it names, and the
// list of elements updated every frame.
constexpr uint32_t kNamedElements[] = {hud::kMessageBox,  hud::kProgressBF0, hud::kProgressC40, MenuPanel::kAddress,
                                       hud::kProgressD00, hud::kLevelPage,   hud::kElementDA8,  hud::kElementE00,
                                       hud::kWorldCursor, hud::kProgressAE0, hud::kProgressA90};
// Every slot of a HUD element class, from its initialisation to its value setter: the passes,
// the layout and the element code call each of them (a zero one the class does not have).
constexpr uint32_t kHudClassSize = HudElement::kSlotSetValue + 4;

// The object class registry runs up to the property descriptor table, the next record of the
// game's data; its words are class descriptors by class id (0 for an id without a class).
constexpr uint32_t kRegistryCount = (PropertyDescriptor::kTable - class_registry::kTable) / 4;
// A class descriptor's callback slots, from the constructor to the last slot.
constexpr uint32_t kFirstClassSlot = ObjectClass::kConstruct, kClassSize = ObjectClass::kFluidFlow + 4;
// Parent chains are a few classes deep; a longer one is a damaged image's loop.
constexpr int kMostParents = 64;

// The CameraPreset rows (behaviour classes of the camera requests' objects): five callbacks a row.
constexpr uint32_t kPresetRows = 8, kPresetRowSize = 20;
constexpr uint32_t kPresetSlots[] = {CameraHandler::kBecameHead, CameraHandler::kStoppedBeingHead, CameraHandler::kAdded,
                                     CameraHandler::kRemoved, CameraMotion::kPresetTick};

// The music library's scheduler hooks: install, wait-frame, do-task.
constexpr uint32_t kSchedulerHookCount = 3;

constexpr uint32_t kEffectSlots[] = {EffectType::kInit, EffectType::kKill, EffectType::kUpdate, EffectType::kDraw,
                                     EffectType::kContact};
constexpr const char* kEffectSlotNames[] = {"init", "kill", "update", "draw", "contact"};

class Walk {
public:
    Walk(const uint8_t* rdram, const std::function<bool(uint32_t)>& has_function) : rdram_(rdram), has_function_(has_function) {}

    // An entry the game calls whatever it holds: a zero there is missing too.
    void entry(uint32_t address, const std::string& place) {
        if (has_function_(address) || !seen_.insert(address).second) return;
        missing_.push_back(MissingFunction{address, place});
    }
    // An optional entry: zero means the table has no function there.
    void optional(uint32_t address, const std::string& place) {
        if (address != 0) entry(address, place);
    }
    uint32_t word(uint32_t address) const { return read_u32(rdram_, address); }

    // A table of `count` rows of `size` bytes, each holding the given optional slots.
    template <size_t N>
    void rows(uint32_t table, uint32_t count, uint32_t size, const uint32_t (&slots)[N], const std::string& what) {
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t row = table + size * i;
            for (uint32_t slot : slots) {
                optional(word(row + slot), "slot +" + hex2(slot) + " of " + what + " at " + hex8(row));
            }
        }
    }

    std::vector<MissingFunction> take() { return std::move(missing_); }

private:
    const uint8_t* rdram_;
    const std::function<bool(uint32_t)>& has_function_;
    std::unordered_set<uint32_t> seen_;
    std::vector<MissingFunction> missing_;
};

void walk_startup(Walk& walk) {
    for (uint32_t i = 0; i < startup::kFunctionCount; i++) {
        const uint32_t at = startup::kFunctionList + 4 * i;
        walk.entry(walk.word(at), "start-up function " + std::to_string(i + 1) + " at " + hex8(at));
    }
}

void walk_button_sequences(Walk& walk) {
    for (uint32_t i = 0; i < ButtonSequence::kRecordCount; i++) {
        const uint32_t record = ButtonSequence::kFirstRecord + ButtonSequence::kSize * i;
        walk.entry(walk.word(record + ButtonSequence::kCallback), "callback of the button sequence at " + hex8(record));
    }
}

void walk_hud(Walk& walk) {
    std::vector<uint32_t> elements(std::begin(kNamedElements), std::end(kNamedElements));
    for (uint32_t i = 0; i < hud::kUpdatedElementCount; i++) {
        const uint32_t element = walk.word(hud::kUpdatedElements + 4 * i);
        if (in_console_ram(element, 4) && std::find(elements.begin(), elements.end(), element) == elements.end()) {
            elements.push_back(element);
        }
    }
    for (uint32_t element : elements) {
        const uint32_t klass = walk.word(element + HudElement::kClass);
        if (!in_console_ram(klass, kHudClassSize)) {
            continue; // no class the game could call through either
        }
        for (uint32_t slot = 0; slot < kHudClassSize; slot += 4) {
            walk.optional(walk.word(klass + slot), "slot +" + hex2(slot) + " of the class at " + hex8(klass) +
                                                       " of the HUD element at " + hex8(element));
        }
    }
}

void walk_classes(const uint8_t* rdram, Walk& walk) {
    tables_detail::for_each_object_class(rdram, [&](uint32_t klass, const std::string& what) {
        for (uint32_t slot = kFirstClassSlot; slot < kClassSize; slot += 4) {
            walk.optional(walk.word(klass + slot), "slot +" + hex2(slot) + " of the class at " + hex8(klass) + " (" + what + ")");
        }
    });
}

// The property descriptors whose kind calls a handler (every odd kind) with the value an object
// record gives; a zero handler is a descriptor the table does not use.
void walk_property_descriptors(Walk& walk) {
    for (uint32_t i = 0; i < PropertyDescriptor::kCount; i++) {
        const uint32_t at = PropertyDescriptor::kTable + PropertyDescriptor::kSize * i;
        if ((walk.word(at + PropertyDescriptor::kKind) & 1) == 0) continue;
        walk.optional(walk.word(at + PropertyDescriptor::kHandler),
                      "handler of property descriptor " + std::to_string(i) + " at " + hex8(at));
    }
}

void walk_effect_types(Walk& walk) {
    for (uint32_t i = 0; i < EffectType::kCount; i++) {
        const uint32_t descriptor = EffectType::kTable + EffectType::kSize * i;
        const uint32_t type_id = i == 0 ? 0 : i + 1;
        for (size_t s = 0; s < std::size(kEffectSlots); s++) {
            walk.optional(walk.word(descriptor + kEffectSlots[s]), std::string(kEffectSlotNames[s]) + " of effect type " +
                                                                     std::to_string(type_id) + " at " + hex8(descriptor));
        }
    }
}

// The song command table holds 128 entries by its index, but the SDK's video mode table follows
// it in the game's data after 76: the entries from command 0xCC on are video mode words, never
// routines, and no song uses those bytes. Walking them would refuse every cartridge.
constexpr uint32_t kSongCommandsBeforeVideoModes =
    (boot::kVideoModeTable - MusicLibrary::kCommandTable) / 4 < MusicLibrary::kCommandCount
        ? (boot::kVideoModeTable - MusicLibrary::kCommandTable) / 4
        : MusicLibrary::kCommandCount;

void walk_song_commands(Walk& walk) {
    for (uint32_t i = 0; i < kSongCommandsBeforeVideoModes; i++) {
        const uint32_t at = MusicLibrary::kCommandTable + 4 * i;
        walk.optional(walk.word(at), "routine of song command " + hex2(0x80 | i) + " at " + hex8(at));
    }
}

void walk_timelines_and_cameras(Walk& walk) {
    walk.optional(walk.word(InstanceDescriptor::kAddress + InstanceDescriptor::kInitialiser),
                  "initialiser of the track-instance descriptor at " + hex8(InstanceDescriptor::kAddress));
    walk.optional(walk.word(InstanceDescriptor::kAddress + InstanceDescriptor::kRelease),
                  "release routine of the track-instance descriptor at " + hex8(InstanceDescriptor::kAddress));
    walk.rows(CameraBehaviour::kFreeRow, kPresetRows, kPresetRowSize, kPresetSlots, "the camera preset row");
    // The timeline camera's behaviour object names its preset row in its first word.
    const uint32_t row = walk.word(timeline_data::kCameraDescriptor);
    if (in_console_ram(row, kPresetRowSize)) {
        walk.rows(row, 1, kPresetRowSize, kPresetSlots,
                  "the preset row of the timeline camera at " + hex8(timeline_data::kCameraDescriptor) + ",");
    }
}

void walk_handlers(Walk& walk) {
    for (uint32_t i = 0; i < texture_words::kHandlerCount; i++) {
        const uint32_t at = texture_words::kHandlerTable + 4 * i;
        walk.optional(walk.word(at), "texture block handler " + std::to_string(i) + " at " + hex8(at));
    }
    const uint32_t hooks = walk.word(MusicLibrary::kSchedulerHooks);
    if (in_console_ram(hooks, 4 * kSchedulerHookCount)) {
        for (uint32_t i = 0; i < kSchedulerHookCount; i++) {
            walk.entry(walk.word(hooks + 4 * i), "audio scheduler hook " + std::to_string(i + 1) + " at " + hex8(hooks + 4 * i));
        }
    }
}

// The name the game's code gives a function it knows by its address alone.
std::string function_name(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "func_%08X", address);
    return text;
}

} // namespace

std::vector<MissingFunction> find_missing_functions(const uint8_t* rdram, const std::function<bool(uint32_t)>& has_function) {
    Walk walk(rdram, has_function);
    walk_startup(walk);
    walk_button_sequences(walk);
    walk_hud(walk);
    walk_classes(rdram, walk);
    walk_property_descriptors(walk);
    walk_effect_types(walk);
    walk_timelines_and_cameras(walk);
    walk_song_commands(walk);
    walk_handlers(walk);
    return walk.take();
}

std::string describe_missing_functions(const std::vector<MissingFunction>& missing) {
    std::string text = "The game's data calls " + std::to_string(missing.size()) +
                       (missing.size() == 1 ? " function" : " functions") + " this build does not have:";
    for (const MissingFunction& m : missing) {
        text += "\n" + (m.address == 0 ? std::string("no function") : function_name(m.address)) + " at " +
                hex8(m.address) + " (" + m.place + ")";
    }
    return text;
}

std::string describe_foreign_entries(const std::vector<MissingFunction>& foreign) {
    std::string text = "This ROM's contents do not match the game this build is for: " + foreign.front().place + " holds " +
                       hex8(foreign.front().address) + ", which is not an address of the game's code";
    if (foreign.size() > 1) {
        text += " (and " + std::to_string(foreign.size() - 1) + (foreign.size() == 2 ? " other entry" : " other entries") +
                " of its tables)";
    }
    return text + ". Choose an unmodified US ROM of Quorix: Vantage on Hull.";
}

std::string function_table_problem(const uint8_t* rdram, const std::function<bool(uint32_t)>& has_function,
                                   bool (*in_code)(uint32_t), const std::string& placement_refusal) {
    const std::vector<MissingFunction> missing = find_missing_functions(rdram, has_function);
    std::vector<MissingFunction> foreign;
    for (const MissingFunction& m : missing) {
        if (!in_code(m.address)) foreign.push_back(m);
    }
    if (!foreign.empty()) return describe_foreign_entries(foreign);
    if (!placement_refusal.empty()) return placement_refusal;
    if (!missing.empty()) return describe_missing_functions(missing);
    return "";
}

namespace tables_detail {

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string hex2(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

bool in_console_ram(uint32_t address, uint32_t size) {
    return address >= mivora::kRdramBase && address - mivora::kRdramBase <= mivora::kConsoleRamSize - size;
}

void for_each_object_class(const uint8_t* rdram, const std::function<void(uint32_t klass, const std::string& what)>& visit) {
    std::unordered_set<uint32_t> walked;
    for (uint32_t id = 0; id < kRegistryCount; id++) {
        const std::string what = "class id " + std::to_string(id);
        uint32_t klass = read_u32(rdram, class_registry::kTable + 4 * id);
        for (int depth = 0; depth < kMostParents && in_console_ram(klass, kClassSize); depth++) {
            if (!walked.insert(klass).second) break; // walked already, through another id or child
            visit(klass, depth == 0 ? what : "a parent of " + what);
            klass = read_u32(rdram, klass + ObjectClass::kParent);
        }
    }
}

} // namespace tables_detail

bool in_game_code(uint32_t address) {
    for (const SectionTableEntry& section : mivora::overlays::get_code_sections()) {
        if (address >= section.ram_addr && address - section.ram_addr < section.size) return true;
    }
    return false;
}

bool registered_function(uint32_t address) {
    for (const SectionTableEntry& section : mivora::overlays::get_code_sections()) {
        if (address < section.ram_addr || address - section.ram_addr >= section.size) continue;
        for (size_t i = 0; i < section.num_funcs; i++) {
            if (section.ram_addr + section.funcs[i].offset == address) return true;
        }
    }
    return false;
}

void check_function_tables(const uint8_t* rdram) {
    // The start placed the functions the data reaches; the texture block handlers it leaves to
    // their first blocks.
    const std::string problem = function_table_problem(
        rdram,
        [](uint32_t address) { return mivora::overlays::find_function(address) != nullptr || awaits_texture_block(address); },
        in_game_code);
    if (!problem.empty()) {
        TESSALINE_FATAL(problem.c_str());
    }
}

std::string cartridge_data_problem(const uint8_t* rdram) {
    // The same placement the game start makes, here only worked out.
    const DataReachedFunctions placed = find_data_reached_functions(rdram, registered_function, in_game_code);
    return function_table_problem(
        rdram, [&](uint32_t address) { return registered_function(address) || placed.places(address); }, in_game_code,
        placed.refusal);
}

} // namespace quorix::game
