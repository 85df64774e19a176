// Code sections and the function map behind every indirect call of translated code.
#include "mivora/overlays.h"

#include "tessaline/error_handling.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
int32_t* section_addresses = nullptr;
// Zero-initialised: every page starts absent. Never freed at exit (see FunctionMap).
mivora_func_t* const* mivora_function_pages[MIVORA_FUNCTION_PAGE_COUNT] = {};
}

namespace mivora::overlays {
namespace {

// The function map: console address -> native function, as a two-level table indexed by the
// address itself (a collision-free hash): the console window 0x80000000..0x9FFFFFFF is cut into
// 64 KiB pages, each page an array of 16,384 function slots (one per 4-byte instruction). A
// lookup is a mask test, two dependent loads and two null tests; no probing, no locking, no
// allocation. Pages are allocated on the first insertion into them (the game's first MiB of
// code takes 17 pages of 128 KiB). The page table is the exported mivora_function_pages, so
// LOOKUP_FUNC in translated code finds its target inline. Addresses outside the window (never
// code in this system) go to a small side map. Writes happen only while no lookup can run (game
// start, mod loading, or translated code on the one running console thread).
class FunctionMap {
public:
    static constexpr uint32_t kWindowBase = 0x80000000u;
    static constexpr uint32_t kWindowSize = 0x20000000u;
    static constexpr unsigned kPageShift = MIVORA_FUNCTION_PAGE_SHIFT;
    static constexpr uint32_t kPageMask = (1u << kPageShift) - 1;
    static constexpr size_t kSlotsPerPage = (1u << kPageShift) / 4;
    static_assert((kWindowSize >> kPageShift) == MIVORA_FUNCTION_PAGE_COUNT);

    // Null when absent or outside the window.
    static mivora_func_t* find_in_window(uint32_t key) {
        const uint32_t offset = key - kWindowBase;
        if ((offset & ~(kWindowSize - 4)) == 0) [[likely]] { // in the window and 4-aligned
            if (mivora_func_t* const* page = mivora_function_pages[offset >> kPageShift]) [[likely]] {
                return page[(offset & kPageMask) >> 2];
            }
        }
        return nullptr;
    }

    // Null when absent.
    static mivora_func_t* find(uint32_t key) {
        const uint32_t offset = key - kWindowBase;
        if ((offset & ~(kWindowSize - 4)) == 0) {
            return find_in_window(key);
        }
        const auto it = outside().find(key);
        return it != outside().end() ? it->second : nullptr;
    }

    static void insert_or_assign(uint32_t key, mivora_func_t* value) {
        const uint32_t offset = key - kWindowBase;
        if ((offset & ~(kWindowSize - 4)) == 0) {
            writable_page(offset)[(offset & kPageMask) >> 2] = value;
            return;
        }
        outside()[key] = value;
    }

    static void erase(uint32_t key) {
        const uint32_t offset = key - kWindowBase;
        if ((offset & ~(kWindowSize - 4)) == 0) {
            if (mivora_function_pages[offset >> kPageShift] != nullptr) {
                writable_page(offset)[(offset & kPageMask) >> 2] = nullptr;
            }
            return;
        }
        outside().erase(key);
    }

    static void clear() {
        for (auto& page : mivora_function_pages) {
            delete[] page;
            page = nullptr;
        }
        outside().clear();
    }

private:
    static mivora_func_t** writable_page(uint32_t offset) {
        auto& page = mivora_function_pages[offset >> kPageShift];
        if (page == nullptr) {
            page = new mivora_func_t*[kSlotsPerPage]();
        }
        // Every page was allocated here, writable.
        return const_cast<mivora_func_t**>(page);
    }

    static std::unordered_map<uint32_t, mivora_func_t*>& outside() {
        static auto* map = new std::unordered_map<uint32_t, mivora_func_t*>();
        return *map;
    }
};


struct LoadedSection {
    int32_t loaded_ram_addr;
    size_t position;
};

// Process-wide state. No locks: see the header for who writes and when.
overlay_section_table_data_t sections_info{};
overlays_by_index_t overlays_info{};
std::vector<int32_t> section_address_storage;
std::unordered_map<uint32_t, uint16_t> code_sections_by_rom;
std::vector<LoadedSection> loaded_sections;
// The functions placed at run time, by section position (see place_function), in the order placed.
std::vector<std::vector<FuncEntry>> placed_functions;


bool valid_position(uint16_t position) { return sections_info.code_sections != nullptr && position < sections_info.num_code_sections; }

// The entry of the function starting `offset` bytes into the section at `position`, registered or
// placed at run time; null when none starts there.
const FuncEntry* function_entry(uint16_t position, uint32_t offset) {
    if (!valid_position(position)) return nullptr;
    const SectionTableEntry& section = sections_info.code_sections[position];
    if (offset >= section.size) return nullptr;
    for (size_t i = 0; i < section.num_funcs; i++) {
        if (section.funcs[i].offset == offset) return &section.funcs[i];
    }
    if (position < placed_functions.size()) {
        for (const FuncEntry& entry : placed_functions[position]) {
            if (entry.offset == offset) return &entry;
        }
    }
    return nullptr;
}

void load_overlay(size_t position, int32_t ram) {
    const SectionTableEntry& section = sections_info.code_sections[position];
    for (size_t i = 0; i < section.num_funcs; i++) {
        FunctionMap::insert_or_assign(static_cast<uint32_t>(ram) + section.funcs[i].offset, section.funcs[i].func);
    }
    loaded_sections.push_back({ram, position});
    section_addresses[section.index] = ram;
}

// Removes the functions of a loaded section and puts its address slot back to the default.
void unload_loaded_section(const LoadedSection& loaded) {
    const SectionTableEntry& section = sections_info.code_sections[loaded.position];
    for (size_t i = 0; i < section.num_funcs; i++) {
        FunctionMap::erase(static_cast<uint32_t>(loaded.loaded_ram_addr) + section.funcs[i].offset);
    }
    section_addresses[section.index] = static_cast<int32_t>(section.ram_addr);
}

[[gnu::cold, gnu::noinline, noreturn]] void function_not_found(int32_t vram) {
    const uint32_t address = static_cast<uint32_t>(vram);
    char text[400];
    std::snprintf(text, sizeof text,
                  "Failed to find function at 0x%08X: the game's code on its %s called %s, where this build has no "
                  "function. The ROM file may be damaged or incomplete, or a mod may be at fault.",
                  address, tessaline::error_handling::current_thread_description().c_str(),
                  address == 0 ? "through a function word that holds 0" : "an address");
    tessaline::error_handling::fatal(text);
}

} // namespace

void register_overlays(const overlay_section_table_data_t& sections, const overlays_by_index_t& overlays) {
    sections_info = sections;
    overlays_info = overlays;
}

void init_overlays() {
    FunctionMap::clear();
    section_address_storage.assign(sections_info.total_num_sections, 0);
    section_addresses = section_address_storage.data();
    loaded_sections.clear();
    placed_functions.assign(sections_info.code_sections != nullptr ? sections_info.num_code_sections : 0, {});

    SectionTableEntry* sections = sections_info.code_sections;
    const size_t count = sections != nullptr ? sections_info.num_code_sections : 0;
    std::sort(sections, sections + count,
              [](const SectionTableEntry& a, const SectionTableEntry& b) { return a.rom_addr < b.rom_addr; });
    for (size_t i = 0; i < count; i++) {
        section_addresses[sections[i].index] = static_cast<int32_t>(sections[i].ram_addr);
        code_sections_by_rom[sections[i].rom_addr] = static_cast<uint16_t>(i);
    }

    for (size_t s = 0; s < num_patch_code_sections; s++) {
        const SectionTableEntry& section = patch_code_sections[s];
        for (size_t f = 0; f < section.num_funcs; f++) {
            FunctionMap::insert_or_assign(section.ram_addr + section.funcs[f].offset, section.funcs[f].func);
        }
    }
}

void add_loaded_function(int32_t ram_addr, mivora_func_t* func) {
    FunctionMap::insert_or_assign(static_cast<uint32_t>(ram_addr), func);
}

void place_function(uint32_t vram, mivora_func_t* func) {
    FunctionMap::insert_or_assign(vram, func);
    for (uint16_t position = 0; position < placed_functions.size(); position++) {
        const SectionTableEntry& section = sections_info.code_sections[position];
        if (vram < section.ram_addr || vram - section.ram_addr >= section.size) continue;
        const uint32_t offset = vram - section.ram_addr;
        // The room reaches to the next function of the section, registered or placed.
        uint32_t next = section.size;
        for (size_t i = 0; i < section.num_funcs; i++) {
            if (section.funcs[i].offset > offset) next = std::min(next, section.funcs[i].offset);
        }
        for (const FuncEntry& placed : placed_functions[position]) {
            if (placed.offset > offset) next = std::min(next, placed.offset);
        }
        placed_functions[position].push_back(FuncEntry{func, offset, next - offset});
        return;
    }
}

const std::unordered_map<uint32_t, uint16_t>& get_vrom_to_section_map() { return code_sections_by_rom; }

std::span<const SectionTableEntry> get_code_sections() {
    if (sections_info.code_sections == nullptr) {
        return {};
    }
    return {sections_info.code_sections, sections_info.num_code_sections};
}

uint32_t get_section_ram_addr(uint16_t position) { return sections_info.code_sections[position].ram_addr; }

std::span<const RelocEntry> get_section_relocs(uint16_t position) {
    if (!valid_position(position)) {
        return {};
    }
    const SectionTableEntry& section = sections_info.code_sections[position];
    if (section.relocs == nullptr) {
        return {};
    }
    return {section.relocs, section.num_relocs};
}

mivora_func_t* get_func_by_section_index_function_offset(uint16_t position, uint32_t offset) {
    if (const FuncEntry* entry = function_entry(position, offset)) {
        return entry->func;
    }
    if (position == 0xFFFE && is_manual_patch_symbol(offset)) {
        const auto& symbols = manual_patch_symbols_by_vram();
        const auto it = symbols.find(offset);
        return it != symbols.end() ? it->second : nullptr;
    }
    return nullptr;
}

bool get_func_entry_by_section_index_function_offset(uint16_t position, uint32_t offset, FuncEntry& out) {
    const FuncEntry* entry = function_entry(position, offset);
    if (entry == nullptr) {
        return false;
    }
    out = *entry;
    return true;
}

mivora_func_t* find_function(uint32_t vram) { return FunctionMap::find(vram); }

mivora_func_t* get_func_by_section_rom_function_vram(uint32_t rom, uint32_t vram) {
    const auto it = code_sections_by_rom.find(rom);
    if (it == code_sections_by_rom.end()) {
        return nullptr;
    }
    const uint16_t position = it->second;
    return get_func_by_section_index_function_offset(position, vram - sections_info.code_sections[position].ram_addr);
}

} // namespace mivora::overlays

using namespace mivora::overlays;

namespace {
// Everything but a hit inside the window: addresses outside it, and the not-found trap.
[[gnu::noinline]] mivora_func_t* get_function_slow(int32_t vram) {
    mivora_func_t* func = FunctionMap::find(static_cast<uint32_t>(vram));
    if (func == nullptr) {
        function_not_found(vram);
    }
    return func;
}
} // namespace

extern "C" mivora_func_t* get_function(int32_t vram) {
    // The hot path stays frame-free; misses leave through a tail call.
    if (mivora_func_t* func = FunctionMap::find_in_window(static_cast<uint32_t>(vram))) [[likely]] {
        return func;
    }
    return get_function_slow(vram);
}

extern "C" void load_overlays(uint32_t rom, int32_t ram_addr, uint32_t size) {
    const SectionTableEntry* sections = sections_info.code_sections;
    const size_t count = sections != nullptr ? sections_info.num_code_sections : 0;
    const uint32_t range_end = rom + size;
    size_t first = 0;
    while (first < count && sections[first].rom_addr < rom) {
        first++;
    }
    size_t last = count;
    for (size_t i = 0; i < count; i++) {
        if (sections[i].rom_addr + sections[i].size > range_end) {
            last = i;
            break;
        }
    }
    for (size_t i = first; i < last; i++) {
        load_overlay(i, static_cast<int32_t>(static_cast<uint32_t>(ram_addr) + (sections[i].rom_addr - rom)));
    }
}

extern "C" void unload_overlay_by_id(uint32_t id) {
    const size_t position = static_cast<size_t>(overlays_info.table[id]);
    const auto it = std::find_if(loaded_sections.begin(), loaded_sections.end(),
                                 [&](const LoadedSection& s) { return s.position == position; });
    if (it == loaded_sections.end()) {
        return;
    }
    unload_loaded_section(*it);
    loaded_sections.erase(it);
}

extern "C" void load_overlay_by_id(uint32_t id, uint32_t ram_addr) {
    const size_t position = static_cast<size_t>(overlays_info.table[id]);
    const SectionTableEntry& section = sections_info.code_sections[position];
    if (section_addresses[section.index] != static_cast<int32_t>(section.ram_addr)) {
        // Loaded elsewhere: move it rather than keep two copies mapped.
        unload_overlay_by_id(id);
    }
    load_overlay(position, static_cast<int32_t>(ram_addr));
}

extern "C" void unload_overlays(int32_t ram_addr, uint32_t size) {
    const uint32_t ram = static_cast<uint32_t>(ram_addr);
    for (size_t i = 0; i < loaded_sections.size();) {
        const LoadedSection& loaded = loaded_sections[i];
        const SectionTableEntry& section = sections_info.code_sections[loaded.position];
        const uint32_t a = static_cast<uint32_t>(loaded.loaded_ram_addr);
        const uint32_t s = section.size;
        if (ram + size <= a || ram >= a + s) {
            i++;
            continue;
        }
        if (a < ram || a + s > ram + size) {
            char text[320];
            std::snprintf(text, sizeof text,
                          "Cannot partially unload section\n  rom: 0x%08X size: 0x%08X loaded_addr: 0x%08X\n"
                          "  unloaded_ram: 0x%08X unloaded_size : 0x%08X",
                          section.rom_addr, s, a, ram, size);
            tessaline::error_handling::fatal(text);
        }
        unload_loaded_section(loaded);
        loaded_sections.erase(loaded_sections.begin() + static_cast<std::ptrdiff_t>(i));
    }
}
