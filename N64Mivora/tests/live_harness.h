// Test harness: loads a packed fixture mod into console RAM at its linked addresses, translates
// every function with the live generator and registers them for lookup by address.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mivora/mivora.h"
#include "n64mivora/context.h"
#include "n64mivora/live_generator.h"

namespace n64mivora_test {

std::vector<uint8_t> read_file(const std::string& path);
std::string fixture_dir(const std::string& name);

// A process-wide table of translated functions by console address, standing in for the
// runtime's function lookup.
void register_function(uint32_t vram, mivora_func_t* func);
mivora_func_t* lookup_function(int32_t vram);

// Inputs with the test lookup, the runtime's traps and recording event/hook handlers.
N64Mivora::LiveGeneratorInputs default_inputs();

struct TriggeredEvent {
    uint32_t index;
};
extern std::vector<uint32_t> triggered_events;

struct TranslatedMod {
    N64Mivora::Context context;
    std::vector<int32_t> section_addresses;
    N64Mivora::LiveGeneratorOutput output;
    bool translated = false;
    // The function of that exported name (null when absent).
    mivora_func_t* function(const std::string& name) const;
};

// Reads mod_binary.bin / mod_syms.bin from dir, places the sections in RAM at their linked
// addresses, translates every function and registers it. A failure leaves translated false.
std::unique_ptr<TranslatedMod> load_mod(uint8_t* rdram, const std::string& dir,
                                        N64Mivora::LiveGeneratorInputs inputs = default_inputs());

// Translates an already prepared context (no RAM placement); used for hand-built code.
std::unique_ptr<TranslatedMod> translate_context(N64Mivora::Context context,
                                                 N64Mivora::LiveGeneratorInputs inputs = default_inputs());

}  // namespace n64mivora_test
