/*
 * Keeps a process-wide table from console address to translated function, builds generator inputs
 * that send status-register access, traps, function lookup, unlinked calls and events to the
 * runtime or to this harness, and turns mod contexts into translated functions. load_mod reads the
 * symbol and binary fixtures, parses them into a context, copies each section into console RAM at
 * its linked address and zeroes its bss, then hands off to translate_context. translate_context
 * stores the section addresses that generated code reads at run time, feeds every function to one
 * LiveGenerator, finishes it, and registers the functions by address only when every step
 * succeeded.
 */
#include "live_harness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "mivora/mod_code.h"
#include "mivora/rdram.h"
#include "n64mivora/mod_symbols.h"

namespace n64mivora_test {
namespace {

// A function-local static, so the table exists on first use whatever order the test files' globals
// are built in.
std::unordered_map<uint32_t, mivora_func_t*>& registry() {
    static std::unordered_map<uint32_t, mivora_func_t*> table;
    return table;
}

// Only the event index is kept; the RAM and context arguments are ignored. Entries pile up for the
// life of the process, since nothing here clears them.
void record_event(uint8_t*, mivora_context*, uint32_t index) { triggered_events.push_back(index); }

// The runtime's status-register functions take and give 64-bit values; the generated code
// passes and reads 32 bits.
uint32_t status_read(mivora_context* ctx) { return static_cast<uint32_t>(cop0_status_read(ctx)); }
// The 32-bit value widens with zero extension to the runtime's 64-bit parameter.
void status_write(mivora_context* ctx, uint32_t value) { cop0_status_write(ctx, value); }


}  // namespace

std::vector<uint32_t> triggered_events;

// The extra parentheses stop the declaration being read as a function declaration. A file that
// cannot be opened gives an empty vector.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string fixture_dir(const std::string& name) { return std::string(N64MIVORA_FIXTURE_DIR) + "/" + name; }

// A later registration at the same address replaces the earlier one.
void register_function(uint32_t vram, mivora_func_t* func) { registry()[vram] = func; }

// The generated code passes addresses as int32_t; casting back to uint32_t makes 0x80100000, which
// arrives negative, match its key. An unknown address ends the process with exit code 1 instead of
// returning null.
mivora_func_t* lookup_function(int32_t vram) {
    auto found = registry().find(static_cast<uint32_t>(vram));
    if (found == registry().end()) {
        std::fprintf(stderr, "No function registered at 0x%08X\n", static_cast<uint32_t>(vram));
        std::exit(1);
    }
    return found->second;
}

N64Mivora::LiveGeneratorInputs default_inputs() {
    N64Mivora::LiveGeneratorInputs inputs;
    inputs.base_event_index = 0;
    inputs.cop0_status_write = &status_write;
    inputs.cop0_status_read = &status_read;
    inputs.switch_error = &switch_error;
    inputs.do_break = &do_break;
    inputs.trap = &trap_error;
    inputs.get_function = &lookup_function;
    // The mod loader's own target for a call it never linked.
    inputs.unlinked_call = &mivora::mods::unlinked_call;
    inputs.trigger_event = &record_event;
    return inputs;
}

// context.functions and output.functions share indices, so the first name match picks the output
// slot; a short or empty output (a failed translation) gives null.
mivora_func_t* TranslatedMod::function(const std::string& name) const {
    for (size_t i = 0; i < context.functions.size(); i++) {
        if (context.functions[i].name == name) {
            return i < output.functions.size() ? output.functions[i] : nullptr;
        }
    }
    return nullptr;
}

std::unique_ptr<TranslatedMod> translate_context(N64Mivora::Context context, N64Mivora::LiveGeneratorInputs inputs) {
    auto mod = std::make_unique<TranslatedMod>();
    mod->context = std::move(context);
    // At least one element, so data() is never null even with no sections. The heap buffer stays
    // put while the TranslatedMod lives, which the generator relies on, since it keeps the
    // pointer.
    mod->section_addresses.resize(std::max<size_t>(mod->context.sections.size(), 1));
    for (size_t i = 0; i < mod->context.sections.size(); i++) {
        mod->section_addresses[i] = static_cast<int32_t>(mod->context.sections[i].ram_addr);
    }
    inputs.local_section_addresses = mod->section_addresses.data();
    // One generator for all functions, so calls between them can be resolved when it finishes.
    N64Mivora::LiveGenerator generator(mod->context.functions.size(), inputs);
    bool ok = true;
    // Translation stops at the first function that fails; the produced text goes to a stream that
    // is thrown away.
    for (size_t i = 0; i < mod->context.functions.size() && ok; i++) {
        std::ostringstream discard;
        ok = N64Mivora::mivoraile_function_live(generator, mod->context, i, discard, {}, true);
    }
    mod->output = generator.finish();
    mod->translated = ok && mod->output.good;
    // Functions are registered by their vram only when the whole translation succeeded.
    if (mod->translated) {
        for (size_t i = 0; i < mod->context.functions.size(); i++) {
            register_function(mod->context.functions[i].vram, mod->output.functions[i]);
        }
    }
    return mod;
}

std::unique_ptr<TranslatedMod> load_mod(uint8_t* rdram, const std::string& dir, N64Mivora::LiveGeneratorInputs inputs) {
    const auto syms = read_file(dir + "/mod_syms.bin");
    const auto image = read_file(dir + "/mod_binary.bin");
    N64Mivora::Context context;
    // On a parse failure nothing is written to RAM and the returned mod has translated left false.
    if (N64Mivora::parse_mod_symbols(syms, image, {}, context) != N64Mivora::ModSymbolsError::Good) {
        return std::make_unique<TranslatedMod>();
    }
    context.rom = image;
    context.keep_all_reference_relocs = true;
    for (const auto& section : context.sections) {
        // Each section's bytes come from image at rom_addr; its bss follows directly after the
        // data, at ram_addr + size, and is zeroed byte by byte.
        mivora::copy_to_console(rdram, section.ram_addr,
                                std::span<const uint8_t>(image.data() + section.rom_addr, section.size));
        for (uint32_t i = 0; i < section.bss_size; i++) {
            mivora::write_u8(rdram, section.ram_addr + section.size + i, 0);
        }
    }
    return translate_context(std::move(context), std::move(inputs));
}

}  // namespace n64mivora_test
