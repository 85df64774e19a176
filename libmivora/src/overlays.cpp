// Code sections and the function map behind every indirect call of translated code.
#include "mivora/overlays.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
int32_t* section_addresses = nullptr;
}

namespace mivora::overlays {
namespace {

// Open-addressing map from console address to native function: linear probing over a
// power-of-two table with keys and values in separate arrays, so a lookup touches one or two
// cache lines of keys and one value. Lookups never lock or allocate; writes happen only while
// no lookup can run (game start, mod loading, or translated code on the one running thread).
class FunctionMap {
public:
    FunctionMap() { rehash(kInitialCapacity); }

    mivora_func_t* find(uint32_t key) const {
        if (key == kEmpty) {
            return zero_value_;
        }
        size_t i = slot_of(key);
        while (true) {
            const uint32_t k = keys_[i];
            if (k == key) {
                return values_[i];
            }
            if (k == kEmpty) {
                return nullptr;
            }
            i = (i + 1) & mask_;
        }
    }

    void insert_or_assign(uint32_t key, mivora_func_t* value) {
        if (key == kEmpty) {
            zero_value_ = value;
            return;
        }
        if ((size_ + 1) * 2 > capacity()) {
            rehash(capacity() * 2);
        }
        size_t i = slot_of(key);
        while (keys_[i] != kEmpty && keys_[i] != key) {
            i = (i + 1) & mask_;
        }
        if (keys_[i] == kEmpty) {
            size_++;
        }
        keys_[i] = key;
        values_[i] = value;
    }

    void erase(uint32_t key) {
        if (key == kEmpty) {
            zero_value_ = nullptr;
            return;
        }
        size_t i = slot_of(key);
        while (keys_[i] != key) {
            if (keys_[i] == kEmpty) {
                return;
            }
            i = (i + 1) & mask_;
        }
        // Backward-shift deletion keeps every probe chain unbroken without tombstones.
        size_t hole = i;
        size_t j = i;
        while (true) {
            j = (j + 1) & mask_;
            if (keys_[j] == kEmpty) {
                break;
            }
            const size_t home = slot_of(keys_[j]);
            // Move j into the hole when its home is not cyclically within (hole, j].
            const bool home_in_range = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (!home_in_range) {
                keys_[hole] = keys_[j];
                values_[hole] = values_[j];
                hole = j;
            }
        }
        keys_[hole] = kEmpty;
        values_[hole] = nullptr;
        size_--;
    }

    void clear() {
        std::fill(keys_.get(), keys_.get() + capacity(), kEmpty);
        std::fill(values_.get(), values_.get() + capacity(), nullptr);
        size_ = 0;
        zero_value_ = nullptr;
    }

private:
    static constexpr uint32_t kEmpty = 0;
    static constexpr size_t kInitialCapacity = 4096;

    size_t capacity() const { return mask_ + 1; }
    // Function addresses are multiples of 4; Fibonacci hashing spreads them over the table.
    size_t slot_of(uint32_t key) const { return static_cast<size_t>((key * 0x9E3779B1u) >> shift_); }

    void rehash(size_t new_capacity) {
        std::unique_ptr<uint32_t[]> old_keys = std::move(keys_);
        std::unique_ptr<mivora_func_t*[]> old_values = std::move(values_);
        const size_t old_capacity = old_keys ? capacity() : 0;
        keys_ = std::make_unique<uint32_t[]>(new_capacity);
        values_ = std::make_unique<mivora_func_t*[]>(new_capacity);
        mask_ = new_capacity - 1;
        shift_ = 32 - static_cast<unsigned>(std::countr_zero(new_capacity));
        size_ = 0;
        for (size_t i = 0; i < old_capacity; i++) {
            if (old_keys[i] != kEmpty) {
                insert_or_assign(old_keys[i], old_values[i]);
            }
        }
    }

    std::unique_ptr<uint32_t[]> keys_;
    std::unique_ptr<mivora_func_t*[]> values_;
    size_t mask_ = 0;
    unsigned shift_ = 0;
    size_t size_ = 0;
    mivora_func_t* zero_value_ = nullptr;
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

FunctionMap& func_map() {
    static FunctionMap map;
    return map;
}

bool valid_position(uint16_t position) { return sections_info.code_sections != nullptr && position < sections_info.num_code_sections; }

void load_overlay(size_t position, int32_t ram) {
    const SectionTableEntry& section = sections_info.code_sections[position];
    for (size_t i = 0; i < section.num_funcs; i++) {
        func_map().insert_or_assign(static_cast<uint32_t>(ram) + section.funcs[i].offset, section.funcs[i].func);
    }
    loaded_sections.push_back({ram, position});
    section_addresses[section.index] = ram;
}

// Removes the functions of a loaded section and puts its address slot back to the default.
void unload_loaded_section(const LoadedSection& loaded) {
    const SectionTableEntry& section = sections_info.code_sections[loaded.position];
    for (size_t i = 0; i < section.num_funcs; i++) {
        func_map().erase(static_cast<uint32_t>(loaded.loaded_ram_addr) + section.funcs[i].offset);
    }
    section_addresses[section.index] = static_cast<int32_t>(section.ram_addr);
}

[[gnu::cold, gnu::noinline, noreturn]] void function_not_found(int32_t vram) {
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", static_cast<uint32_t>(vram));
    std::fflush(stderr);
    std::exit(1);
}

} // namespace

void register_overlays(const overlay_section_table_data_t& sections, const overlays_by_index_t& overlays) {
    sections_info = sections;
    overlays_info = overlays;
}

void init_overlays() {
    func_map().clear();
    section_address_storage.assign(sections_info.total_num_sections, 0);
    section_addresses = section_address_storage.data();
    loaded_sections.clear();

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
            func_map().insert_or_assign(section.ram_addr + section.funcs[f].offset, section.funcs[f].func);
        }
    }
}

void add_loaded_function(int32_t ram_addr, mivora_func_t* func) {
    func_map().insert_or_assign(static_cast<uint32_t>(ram_addr), func);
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
    if (valid_position(position)) {
        const SectionTableEntry& section = sections_info.code_sections[position];
        if (offset < section.size) {
            for (size_t i = 0; i < section.num_funcs; i++) {
                if (section.funcs[i].offset == offset) {
                    return section.funcs[i].func;
                }
            }
        }
    }
    if (position == 0xFFFE && is_manual_patch_symbol(offset)) {
        const auto& symbols = manual_patch_symbols_by_vram();
        const auto it = symbols.find(offset);
        return it != symbols.end() ? it->second : nullptr;
    }
    return nullptr;
}

bool get_func_entry_by_section_index_function_offset(uint16_t position, uint32_t offset, FuncEntry& out) {
    if (!valid_position(position)) {
        return false;
    }
    const SectionTableEntry& section = sections_info.code_sections[position];
    if (offset >= section.size) {
        return false;
    }
    for (size_t i = 0; i < section.num_funcs; i++) {
        if (section.funcs[i].offset == offset) {
            out = section.funcs[i];
            return true;
        }
    }
    return false;
}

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

extern "C" mivora_func_t* get_function(int32_t vram) {
    mivora_func_t* func = func_map().find(static_cast<uint32_t>(vram));
    if (func == nullptr) [[unlikely]] {
        function_not_found(vram);
    }
    return func;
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
            std::fprintf(stderr,
                         "Cannot partially unload section\n  rom: 0x%08X size: 0x%08X loaded_addr: 0x%08X\n"
                         "  unloaded_ram: 0x%08X unloaded_size : 0x%08X\n",
                         section.rom_addr, s, a, ram, size);
            std::fflush(stderr);
            std::exit(1);
        }
        unload_loaded_section(loaded);
        loaded_sections.erase(loaded_sections.begin() + static_cast<std::ptrdiff_t>(i));
    }
}
