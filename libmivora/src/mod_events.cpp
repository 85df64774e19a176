// Mod events: a table of callbacks per global event index (the runtime's base events first,
// then each code mod's own), built while mods load and read without a lock while the game runs.
#include <algorithm>
#include <cstdio>

#include "mivora/mods.h"
#include "mod_runtime_links.h"

namespace mivora::mods {
namespace {

struct EventCallback {
    size_t mod_index;
    GenericFunction func;
};

// Written on the Game Start Thread while mods load (under mod_context_mutex), read-only while
// the game runs.
std::vector<std::vector<EventCallback>> event_callbacks;

} // namespace

void setup_events(size_t count) { event_callbacks.resize(count); }
void reset_events() { event_callbacks.clear(); }
size_t num_event_entries() { return event_callbacks.size(); }

void register_event_callback(size_t event_index, size_t mod_index, GenericFunction func) {
    event_callbacks[event_index].push_back(EventCallback{mod_index, func});
}

void finish_event_setup(const ModContext& context) {
    for (auto& callbacks : event_callbacks) {
        std::stable_sort(callbacks.begin(), callbacks.end(), [&](const EventCallback& a, const EventCallback& b) {
            return context.get_mod_order_index(a.mod_index) < context.get_mod_order_index(b.mod_index);
        });
    }
}

} // namespace mivora::mods

extern "C" void mivora_trigger_event(uint8_t* rdram, mivora_context* ctx, uint32_t event_index) {
    using mivora::mods::event_callbacks;
    if (event_index >= event_callbacks.size()) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index, event_callbacks.size());
        std::fflush(stdout);
        mivora::mods::fatal_mod_error("Encountered an error with loaded mods: event index out of bounds");
    }
    // Every callback starts from the caller's registers; what a callback leaves in them is lost.
    const mivora_context saved = *ctx;
    for (const auto& callback : event_callbacks[event_index]) {
        std::get<mivora_func_t*>(callback.func)(rdram, ctx);
        *ctx = saved;
    }
}
