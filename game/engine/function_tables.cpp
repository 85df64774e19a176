// Walks the function-pointer tables of the game's data that the registered game code calls
// through, and names every address the function table lacks.
#include "quorix_game/function_tables.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "tessaline/error_handling.h"

namespace quorix::game {
namespace {

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The HUD elements the game code drives through their class slots: the ones it names, and the
// list of elements updated every frame.
constexpr uint32_t kNamedElements[] = {hud::kMessageBox,  hud::kProgressBF0, hud::kProgressC40, MenuPanel::kAddress,
                                       hud::kProgressD00, hud::kLevelPage,   hud::kElementDA8,  hud::kElementE00,
                                       hud::kWorldCursor, hud::kProgressAE0, hud::kProgressA90};
constexpr uint32_t kClassSlots[] = {HudElement::kSlotUpdate, HudElement::kSlotNotice, HudElement::kSlot14,
                                    HudElement::kSlot18, HudElement::kSlotStateChange};

// A record the walk may read: inside the console's memory. The tables come from the cartridge,
// so a damaged image may hold anything; reading outside it would fault instead of reporting.
bool in_console_ram(uint32_t address, uint32_t size) {
    return address >= mivora::kRdramBase && address - mivora::kRdramBase <= mivora::kConsoleRamSize - size;
}

class Walk {
public:
    Walk(bool (*has_function)(uint32_t)) : has_function_(has_function) {}

    void entry(uint32_t address, const std::string& place) {
        if (has_function_(address) || !seen_.insert(address).second) return;
        missing_.push_back(MissingFunction{address, place});
    }
    std::vector<MissingFunction> take() { return std::move(missing_); }

private:
    bool (*has_function_)(uint32_t);
    std::unordered_set<uint32_t> seen_;
    std::vector<MissingFunction> missing_;
};

} // namespace

std::vector<MissingFunction> find_missing_functions(const uint8_t* rdram, bool (*has_function)(uint32_t)) {
    Walk walk(has_function);
    for (uint32_t i = 0; i < startup::kFunctionCount; i++) {
        const uint32_t at = startup::kFunctionList + 4 * i;
        walk.entry(read_u32(rdram, at), "start-up function " + std::to_string(i + 1) + " at " + hex8(at));
    }
    for (uint32_t i = 0; i < ButtonSequence::kRecordCount; i++) {
        const uint32_t record = ButtonSequence::kFirstRecord + ButtonSequence::kSize * i;
        walk.entry(read_u32(rdram, record + ButtonSequence::kCallback), "callback of the button sequence at " + hex8(record));
    }
    std::vector<uint32_t> elements(std::begin(kNamedElements), std::end(kNamedElements));
    for (uint32_t i = 0; i < hud::kUpdatedElementCount; i++) {
        const uint32_t element = read_u32(rdram, hud::kUpdatedElements + 4 * i);
        if (in_console_ram(element, 4) && std::find(elements.begin(), elements.end(), element) == elements.end()) {
            elements.push_back(element);
        }
    }
    for (uint32_t element : elements) {
        const uint32_t klass = read_u32(rdram, element + HudElement::kClass);
        if (!in_console_ram(klass, HudElement::kSlotStateChange + 4)) {
            continue; // no class the game could call through either
        }
        for (uint32_t slot : kClassSlots) {
            const uint32_t address = read_u32(rdram, klass + slot);
            if (address == 0) continue;
            char place[96];
            std::snprintf(place, sizeof place, "slot +0x%02X of the class at 0x%08X of the HUD element at 0x%08X", slot, klass, element);
            walk.entry(address, place);
        }
    }
    return walk.take();
}

std::string describe_missing_functions(const std::vector<MissingFunction>& missing) {
    std::string text = "The game's data calls " + std::to_string(missing.size()) +
                       (missing.size() == 1 ? " function" : " functions") + " this build does not have:";
    for (const MissingFunction& m : missing) {
        text += "\n" + hex8(m.address) + " (" + m.place + ")";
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

std::string function_table_problem(const uint8_t* rdram, bool (*has_function)(uint32_t), bool (*in_code)(uint32_t)) {
    const std::vector<MissingFunction> missing = find_missing_functions(rdram, has_function);
    std::vector<MissingFunction> foreign;
    for (const MissingFunction& m : missing) {
        if (!in_code(m.address)) foreign.push_back(m);
    }
    if (!foreign.empty()) return describe_foreign_entries(foreign);
    if (!missing.empty()) return describe_missing_functions(missing);
    return "";
}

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
    const std::string problem = function_table_problem(
        rdram, [](uint32_t address) { return mivora::overlays::find_function(address) != nullptr; }, in_game_code);
    if (!problem.empty()) {
        TESSALINE_FATAL(problem.c_str());
    }
}

std::string cartridge_data_problem(const uint8_t* rdram) { return function_table_problem(rdram, registered_function, in_game_code); }

} // namespace quorix::game
