// The translation context: everything known about one body of MIPS code (a mod's image, or the
// game functions translated again to carry hooks) that the translator and the mod loader share.
// The symbol-file reader fills it, the loader completes it, the translator only reads it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace N64Mivora {

// Special 16-bit section indices of a relocation target.
inline constexpr uint16_t SectionAbsolute = 0xFFFE;
inline constexpr uint16_t SectionImport = 0xFFFD;
inline constexpr uint16_t SectionEvent = 0xFFFC;
// Every section index from here up is special when choosing a section for call resolution.
inline constexpr uint16_t SectionSpecialStart = 65500;

struct Reloc {
    uint32_t address = 0;               // console address of the relocated instruction or word
    uint32_t target_section_offset = 0;
    uint32_t symbol_index = 0;          // import or event index for the two special targets
    uint16_t target_section = 0;
    uint8_t type = 0;                   // MIPS ELF type: 2 word, 4 jump target, 5 hi16, 6 lo16
    bool reference_symbol = false;      // the target lies outside this code
};

struct Section {
    uint32_t rom_addr = 0;  // offset of the section's bytes in the code image
    uint32_t ram_addr = 0;  // linked console address
    uint32_t size = 0;
    uint32_t bss_size = 0;
    std::vector<Reloc> relocs;
    std::string name;
    bool relocatable = false;  // addressed through the runtime's section address table
    bool fixed_address = false;
    bool globally_loaded = false;
    std::optional<uint32_t> global_pointer;
};

struct Function {
    uint32_t vram = 0;
    uint32_t rom = 0;               // offset in the code image
    std::vector<uint32_t> words;    // as read from the image, not yet byte-swapped
    std::string name;               // empty unless exported
    uint16_t section_index = 0;
    bool stubbed = false;
    std::map<int32_t, std::string> function_hooks;  // text output only; -1 is the entry
};

struct ReferenceSection {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    bool relocatable = false;
};

struct ReferenceSymbol {
    std::string name;
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
    bool is_function = false;
};

struct ImportSymbol {
    ReferenceSymbol base;  // section 0xFFFD, offset 0, function
    uint64_t dependency_index = 0;
};

struct EventSymbol {
    ReferenceSymbol base;  // section 0xFFFC, offset 0, function
};

struct SymbolReference {
    uint16_t section_index = 0;
    uint64_t symbol_index = 0;
};

struct DependencyEvent {
    uint64_t dependency_index = 0;
    std::string event_name;
};

struct Callback {
    uint64_t function_index = 0;
    uint64_t dependency_event_index = 0;
};

struct FunctionReplacement {
    uint32_t func_index = 0;
    uint32_t section_vrom = 0;  // ROM address of the game section holding the target
    uint32_t vram = 0;          // console address of the replaced game function
    uint32_t flags = 0;         // bit 0: may replace a function the system's patches replace
};

struct FunctionHook {
    uint32_t func_index = 0;
    uint32_t section_vrom = 0;
    uint32_t vram = 0;
    uint32_t flags = 0;  // bit 0: run at the function's return instead of its entry
};

class Context {
public:
    std::vector<ReferenceSection> reference_sections;
    std::vector<ReferenceSymbol> reference_symbols;
    std::unordered_map<std::string, SymbolReference> reference_symbols_by_name;
    bool keep_all_reference_relocs = false;

    std::vector<Section> sections;
    std::vector<Function> functions;
    std::vector<std::vector<size_t>> section_functions;  // used by the symbol-file writer
    std::unordered_map<uint32_t, std::vector<size_t>> functions_by_vram;
    std::unordered_map<uint16_t, uint16_t> section_remap;
    std::vector<uint8_t> rom;  // the code image
    bool skip_jal_addend_check = true;
    bool use_lookup_for_all_calls = false;

    std::vector<std::string> dependencies;
    std::unordered_map<std::string, size_t> dependencies_by_name;
    std::vector<ImportSymbol> import_symbols;
    std::vector<DependencyEvent> dependency_events;
    std::vector<std::unordered_map<std::string, size_t>> dependency_events_by_name;
    std::vector<std::unordered_map<std::string, size_t>> dependency_imports_by_name;
    std::vector<FunctionReplacement> replacements;
    std::vector<size_t> exported_funcs;
    std::vector<Callback> callbacks;
    std::vector<EventSymbol> event_symbols;
    std::vector<FunctionHook> hooks;
    bool trace_mode = false;

    Context() = default;
    Context(const Context&) = default;
    Context(Context&&) = default;
    Context& operator=(const Context&) = default;
    Context& operator=(Context&&) = default;

    // Registers an event this code provides; its index is the current number of events. A name
    // registered before is pointed at the new event (both events are kept).
    void add_event_symbol(const std::string& name);

    // Start of the function's words in the image; the end of its address range.
    static uint32_t function_end(const Function& f) { return f.vram + 4 * static_cast<uint32_t>(f.words.size()); }
};

}  // namespace N64Mivora
