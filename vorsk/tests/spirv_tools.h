// The SPIR-V assembler and validator of spirv-tools, run as programs by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorsk::testing {

// Assembles SPIR-V text; an empty result when the text does not assemble.
std::vector<uint32_t> assemble(const std::string& text);
// spirv-val's verdict on a module (Vulkan 1.2 rules); its messages go to `messages`.
bool validate(const std::vector<uint8_t>& module, std::string* messages = nullptr);
// Opcodes of a module in order.
std::vector<uint32_t> opcodes(const std::vector<uint8_t>& module);
std::vector<uint32_t> toWords(const std::vector<uint8_t>& bytes);

}  // namespace vorsk::testing
