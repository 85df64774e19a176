// Live-translated code: a mod's MIPS functions (or hooked game functions) turned into native
// functions by the live translator when the handle is made.
#include <sstream>
#include <string>

#include "mivora/overlays.h"
#include "mod_code_private.h"
#include "n64mivora/live_generator.h"
#include "tessaline/error_handling.h"

extern "C" void pause_self(uint8_t* rdram);

namespace mivora::mods {
namespace {

// The translator's entry points take 32-bit status words; the runtime's take 64-bit values.
void status_write(mivora_context* ctx, uint32_t value) { cop0_status_write(ctx, value); }
// The 64-bit status value is truncated to its low 32 bits for the translator.
uint32_t status_read(mivora_context* ctx) { return static_cast<uint32_t>(cop0_status_read(ctx)); }

// The handle runs the live translator over every function of the mod's context once, in the
// constructor. The results stay in output_, where import, reference and function handles are read
// and written afterwards.
class LiveMivorailerCodeHandle final : public ModCodeHandle {
public:
    LiveMivorailerCodeHandle(const N64Mivora::Context& context, const ModCodeHandleInputs& inputs,
                             std::unordered_map<size_t, size_t> entry_hooks, std::unordered_map<size_t, size_t> return_hooks,
                             std::vector<size_t> local_section_index_map, bool regenerated)
        : base_event_index_(inputs.base_event_index) {
        // A regenerated handle gets no section array of its own. Its code reads the reference
        // section addresses instead, and set_local_section_address then does nothing.
        if (!regenerated) {
            // At least one element is allocated, even for a context with no sections.
            section_addresses_ = std::make_unique<int32_t[]>(std::max<size_t>(context.sections.size(), 1));
        }
        N64Mivora::LiveGeneratorInputs live;
        live.base_event_index = inputs.base_event_index;
        live.cop0_status_write = &status_write;
        live.cop0_status_read = &status_read;
        live.switch_error = inputs.switch_error;
        live.do_break = inputs.do_break;
        live.trap = inputs.trap;
        live.unlinked_call = &unlinked_call;
        live.get_function = inputs.get_function;
        live.syscall_handler = nullptr;
        live.pause_self = &pause_self;
        live.trigger_event = inputs.trigger_event;
        live.reference_section_addresses = inputs.reference_section_addresses;
        live.local_section_addresses = regenerated ? inputs.reference_section_addresses : section_addresses_.get();
        live.run_hook = &run_hook;
        live.entry_func_hooks = std::move(entry_hooks);
        live.return_func_hooks = std::move(return_hooks);
        live.local_section_index_map = std::move(local_section_index_map);

        N64Mivora::LiveGenerator generator(context.functions.size(), live);
        bool translated = true;
        // Translation stops at the first function that fails. The generated source text goes to a
        // stream that is thrown away.
        for (size_t i = 0; i < context.functions.size(); i++) {
            std::ostringstream discarded;
            if (!N64Mivora::mivoraile_function_live(generator, context, i, discarded, {}, true)) {
                translated = false;
                break;
            }
        }
        // finish() runs even after a failed translation, so output_ always exists. is_good_ is
        // true only if every function translated and the output reports good.
        output_ = std::make_unique<N64Mivora::LiveGeneratorOutput>(generator.finish());
        is_good_ = translated && output_->good;
    }

    bool good() override { return is_good_; }
    uint32_t get_api_version() override { return 1; }
    void set_imported_function(size_t import_index, GenericFunction func) override {
        // The GenericFunction must hold a mivora_func_t*; std::get throws std::bad_variant_access
        // for any other alternative.
        output_->populate_import_symbol_jumps(import_index, std::get<mivora_func_t*>(func));
    }

    CodeModLoadError populate_reference_symbols(const N64Mivora::Context&, std::string& error_param) override {
        // Each reference jump is bound to the game function at its section index and offset. The
        // context argument is unused, and a failure leaves jumps before it already set.
        for (size_t i = 0; i < output_->num_reference_symbol_jumps(); i++) {
            const N64Mivora::ReferenceJumpDetails details = output_->get_reference_symbol_jump_details(i);
            mivora_func_t* func = overlays::get_func_by_section_index_function_offset(details.section, details.section_offset);
            if (func == nullptr) {
                error_param = reference_symbol_location(details.section, details.section_offset);
                return CodeModLoadError::InvalidReferenceSymbol;
            }
            output_->set_reference_symbol_jump(i, func);
        }
        return CodeModLoadError::Good;
    }

    uint32_t get_base_event_index() override { return base_event_index_; }
    void set_local_section_address(size_t section_index, int32_t address) override {
        // Writes are dropped for regenerated handles, which have no local section array.
        if (section_addresses_) {
            section_addresses_[section_index] = address;
        }
    }
    // func_index is not checked here and must be below the context's function count.
    GenericFunction get_function_handle(size_t func_index) override { return output_->functions[func_index]; }

private:
    uint32_t base_event_index_ = 0;
    std::unique_ptr<N64Mivora::LiveGeneratorOutput> output_;
    bool is_good_ = false;
    std::unique_ptr<int32_t[]> section_addresses_;
};

} // namespace

void unlinked_call(uint8_t*, mivora_context*, const N64Mivora::UnlinkedCall* call) {
    std::string what = "translated mod code called a function that was never linked";
    // The target name is added only when both the call record and its target are present.
    if (call != nullptr && call->target != nullptr) what = what + " (" + call->target + ")";
    tessaline::error_handling::game_code_error(what, call != nullptr ? call->function : nullptr,
                                               call != nullptr ? call->function_vram : 0);
}

std::unique_ptr<ModCodeHandle> make_live_code_handle(const N64Mivora::Context& context, const ModCodeHandleInputs& inputs,
                                                     std::unordered_map<size_t, size_t> entry_hooks,
                                                     std::unordered_map<size_t, size_t> return_hooks,
                                                     std::vector<size_t> local_section_index_map, bool regenerated) {
    // A handle is returned even when translation failed; callers must check good().
    return std::make_unique<LiveMivorailerCodeHandle>(context, inputs, std::move(entry_hooks), std::move(return_hooks),
                                                      std::move(local_section_index_map), regenerated);
}

} // namespace mivora::mods
