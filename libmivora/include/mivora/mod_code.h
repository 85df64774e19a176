// The code of one loaded mod seen from the loader: native functions by mod function index,
// the functions behind the mod's imports, the game functions it calls directly and where its
// sections lie in console RAM. Live-translated code and offline native libraries both offer it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mivora/mod_errors.h"
#include "mivora/mods.h"

namespace N64Mivora {
struct UnlinkedCall;
} // namespace N64Mivora

namespace mivora::mods {

// What the loader hands a code handle: the mod's first global event index and the runtime
// entry points translated mod code calls.
struct ModCodeHandleInputs {
    uint32_t base_event_index = 0;
    void (*trigger_event)(uint8_t* rdram, mivora_context* ctx, uint32_t event_index) = nullptr;
    mivora_func_t* (*get_function)(int32_t vram) = nullptr;
    void (*cop0_status_write)(mivora_context* ctx, uint64_t value) = nullptr;
    uint64_t (*cop0_status_read)(mivora_context* ctx) = nullptr;
    void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    void (*trap)(const char* func, uint32_t vram) = nullptr;
    int32_t* reference_section_addresses = nullptr;
};

// The entry points and section table of the running runtime.
ModCodeHandleInputs runtime_code_inputs(uint32_t base_event_index);

// Where translated mod code's call through a slot the loader never linked goes: the end of the
// run through the game-code error path (the message names the calling mod function, its console
// address, the call's target and the thread), never a jump to an unset address.
[[noreturn]] void unlinked_call(uint8_t* rdram, mivora_context* ctx, const N64Mivora::UnlinkedCall* call);

class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() = 0;
    virtual uint32_t get_api_version() = 0;
    virtual void set_imported_function(size_t import_index, GenericFunction func) = 0;
    virtual CodeModLoadError populate_reference_symbols(const N64Mivora::Context& context, std::string& error_param) = 0;
    virtual uint32_t get_base_event_index() = 0;
    virtual void set_local_section_address(size_t section_index, int32_t address) = 0;
    virtual GenericFunction get_function_handle(size_t func_index) = 0;
};

// 1 is Good, 0xFFFFFFFF NoSpecifiedApiVersion, anything else UnsupportedApiVersion with the
// version in decimal as the param.
CodeModLoadError validate_api_version(uint32_t version, std::string& error_param);

} // namespace mivora::mods
