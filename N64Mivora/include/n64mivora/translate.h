// The per-function translator: decodes a function's words, analyses its jump tables and
// drives a code generator instruction by instruction, keeping the MIPS delay-slot rules.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "n64mivora/context.h"
#include "n64mivora/generator.h"

namespace N64Mivora {

enum class JalResolution { NoMatch = 0, Match = 1, CreateStatic = 2, Ambiguous = 3 };

// Finds the function a call to target names, preferring the caller's section.
JalResolution resolve_jal(const Context& context, size_t section_index, uint32_t target, size_t& out_function_index);

// Translates one function with any generator. False when it cannot be translated (the reason
// is printed on standard error).
bool mivoraile_function_custom(const Generator& generator, const Context& context, size_t function_index,
                               std::ostream& output, std::span<std::vector<uint32_t>> static_funcs_out,
                               bool tag_reference_relocs);

// Translates one function to C text written to output.
bool mivoraile_function(const Context& context, size_t function_index, std::ostream& output,
                        std::span<std::vector<uint32_t>> static_funcs_out, bool tag_reference_relocs);

}  // namespace N64Mivora
