// The mod symbol file "mod_syms.bin" (magic "N64MSYMS", version 1): reader and writer.
// The file describes the code image "mod_binary.bin": sections, functions, relocations,
// dependencies, imports, exports, replacements, callbacks, provided events and hooks.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "n64mivora/context.h"

namespace N64Mivora {

enum class ModSymbolsError : int {
    Good = 0,
    NotASymbolFile = 1,            // no data, fewer than 12 bytes, or wrong magic
    UnknownSymbolFileVersion = 2,  // any version but 1
    CorruptSymbolFile = 3,         // a record check failed (the reason is printed on stdout)
    FunctionOutOfBounds = 4,       // a function or section lies outside the code image
};

inline constexpr char kModSymbolsMagic[8] = {'N', '6', '4', 'M', 'S', 'Y', 'M', 'S'};
inline constexpr uint32_t kModSymbolsVersion = 1;

// Relocation target codes in the file.
inline constexpr uint32_t kFileSectionImport = 0xFFFFFFFEu;
inline constexpr uint32_t kFileSectionEvent = 0xFFFFFFFDu;
inline constexpr uint32_t kFileSectionLocalBit = 0x80000000u;

// Reads a symbol file and the code image it describes into context (reset first). On any
// result but Good the context is left as freshly constructed. sections_by_vrom maps the ROM
// address of each game code section to its section index.
ModSymbolsError parse_mod_symbols(std::span<const uint8_t> symbol_data, std::span<const uint8_t> image_data,
                                  const std::unordered_map<uint32_t, uint16_t>& sections_by_vrom,
                                  Context& context);

// Writes a context back into the version-1 format (functions are listed per section through
// section_functions; game references name their section by reference_sections' ROM address).
// Returns an empty vector on an internal error (printed on stdout).
std::vector<uint8_t> symbols_to_bin_v1(const Context& context);

}  // namespace N64Mivora
