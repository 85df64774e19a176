// Hooks: mod functions that run when a game function is entered or returns. The hooked code
// calls run_hook with its slot; return hooks read the hooked function's results through the
// eleven "mivorahook_get_return_*" exports.
#include <algorithm>
#include <cstdio>

#include "mivora/mods.h"
#include "mod_runtime_links.h"

namespace mivora::mods {
namespace {

// One hook registered in a slot: the mod that owns it, for ordering in finish_hook_setup, and the
// function run_hook calls as a mivora_func_t*.
struct HookEntry {
    size_t mod_index;
    GenericFunction func;
};

// The hooks of one slot, plus whether they run at return; set_hook_type sets the flag, and
// finish_hook_setup reverses the order for return hooks.
struct HookTableEntry {
    std::vector<HookEntry> hooks;
    bool is_return_hook = false;
};

// Built on the Game Start Thread while mods load, read-only while the game runs.
std::vector<HookTableEntry> hook_table;

// The registers of the hooked function at each running run_hook of this thread, innermost last.
thread_local std::vector<mivora_context> hook_contexts;

// Sign-extends the low 32 bits of a register, e.g. 0x0000000080000000 becomes 0xFFFFFFFF80000000.
uint64_t sext32(uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// Readers outside a running hook have nothing to read and answer 0.
const mivora_context* saved_registers() { return hook_contexts.empty() ? nullptr : &hook_contexts.back(); }

// The u32 and ptr exports share this reader, so all three return the same sign-extended low word
// of the hooked r2.
void get_return_s32(uint8_t*, mivora_context* ctx) {
    const mivora_context* saved = saved_registers();
    ctx->r2 = saved ? sext32(saved->r2) : 0;
}
void get_return_s16(uint8_t*, mivora_context* ctx) {
    const mivora_context* saved = saved_registers();
    ctx->r2 = saved ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(saved->r2))) : 0;
}
void get_return_u16(uint8_t*, mivora_context* ctx) {
    const mivora_context* saved = saved_registers();
    ctx->r2 = saved ? static_cast<uint16_t>(saved->r2) : 0;
}
void get_return_s8(uint8_t*, mivora_context* ctx) {
    const mivora_context* saved = saved_registers();
    ctx->r2 = saved ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(saved->r2))) : 0;
}
void get_return_u8(uint8_t*, mivora_context* ctx) {
    const mivora_context* saved = saved_registers();
    ctx->r2 = saved ? static_cast<uint8_t>(saved->r2) : 0;
}
// The 64-bit result is read as two halves, r2 and r3, each sign-extended from its own low 32 bits.
void get_return_s64(uint8_t*, mivora_context* ctx) {
    const mivora_context* saved = saved_registers();
    ctx->r2 = saved ? sext32(saved->r2) : 0;
    ctx->r3 = saved ? sext32(saved->r3) : 0;
}
// Only the low 32 bits of f0 are copied; the rest of the caller's f0 is left as it was.
void get_return_float(uint8_t*, mivora_context* ctx) {
    const mivora_context* saved = saved_registers();
    ctx->f0.u32l = saved ? saved->f0.u32l : 0;
}
// The double is taken as the low words of f0 and f1.
void get_return_double(uint8_t*, mivora_context* ctx) {
    const mivora_context* saved = saved_registers();
    ctx->f0.u32l = saved ? saved->f0.u32l : 0;
    ctx->f1.u32l = saved ? saved->f1.u32l : 0;
}

} // namespace

void setup_hooks(size_t count) { hook_table.resize(count); }
void reset_hooks() { hook_table.clear(); }
size_t num_hook_slots() { return hook_table.size(); }

void register_hook(size_t slot, size_t mod_index, GenericFunction func) {
    hook_table[slot].hooks.push_back(HookEntry{mod_index, func});
}

// Only affects ordering once finish_hook_setup runs, so it must be called before it.
void set_hook_type(size_t slot, bool at_return) { hook_table[slot].is_return_hook = at_return; }

// Sorts by load order, reversed for return hooks: with mods at order positions 0, 1 and 2, entry
// hooks run 0, 1, 2 and return hooks run 2, 1, 0. The stable sort keeps one mod's hooks in
// registration order.
void finish_hook_setup(const ModContext& context) {
    for (HookTableEntry& entry : hook_table) {
        const bool reverse = entry.is_return_hook;
        std::stable_sort(entry.hooks.begin(), entry.hooks.end(), [&](const HookEntry& a, const HookEntry& b) {
            const size_t pa = context.get_mod_order_index(a.mod_index);
            const size_t pb = context.get_mod_order_index(b.mod_index);
            return reverse ? pa > pb : pa < pb;
        });
    }
}

// Pushes the hooked function's registers so the get_return exports can read them; the thread_local
// stack lets a hook trigger further hooks, each nested call pushing and popping its own entry.
void run_hook(uint8_t* rdram, mivora_context* ctx, size_t slot) {
    if (slot >= hook_table.size()) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", slot, hook_table.size());
        std::fflush(stdout);
        fatal_mod_error("Encountered an error with loaded mods: hook slot out of bounds");
    }
    hook_contexts.push_back(*ctx);
    for (const HookEntry& hook : hook_table[slot].hooks) {
        std::get<mivora_func_t*>(hook.func)(rdram, ctx);
        *ctx = hook_contexts.back();
    }
    hook_contexts.pop_back();
}

// Eleven export names map onto eight readers; the unsigned 32-bit, pointer and unsigned 64-bit
// names reuse the signed readers.
void register_hook_exports() {
    overlays::register_base_export("mivorahook_get_return_s32", &get_return_s32);
    overlays::register_base_export("mivorahook_get_return_u32", &get_return_s32);
    overlays::register_base_export("mivorahook_get_return_ptr", &get_return_s32);
    overlays::register_base_export("mivorahook_get_return_s16", &get_return_s16);
    overlays::register_base_export("mivorahook_get_return_u16", &get_return_u16);
    overlays::register_base_export("mivorahook_get_return_s8", &get_return_s8);
    overlays::register_base_export("mivorahook_get_return_u8", &get_return_u8);
    overlays::register_base_export("mivorahook_get_return_s64", &get_return_s64);
    overlays::register_base_export("mivorahook_get_return_u64", &get_return_s64);
    overlays::register_base_export("mivorahook_get_return_float", &get_return_float);
    overlays::register_base_export("mivorahook_get_return_double", &get_return_double);
}

} // namespace mivora::mods
