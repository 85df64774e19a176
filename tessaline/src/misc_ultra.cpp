// The stored callback sets and the small console functions that need no other state.
#include "tessaline/callbacks.h"
#include "tessaline/ultra.h"

namespace tessaline {
namespace {
// Written once by set_callbacks before any runtime thread starts; read-only afterwards.
rsp::callbacks_t rsp_callbacks{};
renderer::callbacks_t renderer_callbacks{};
audio_callbacks_t audio_callbacks{};
input::callbacks_t input_callbacks{};
events::callbacks_t events_callbacks{};
threads::callbacks_t threads_callbacks{};
} // namespace

// Each setter copies the whole set into its stored field. Later changes to the caller's set do not
// reach the runtime. The getters return references to these stored copies.
void rsp::set_callbacks(const callbacks_t& callbacks) { rsp_callbacks = callbacks; }
const rsp::callbacks_t& rsp::get_callbacks() { return rsp_callbacks; }
void renderer::set_callbacks(const callbacks_t& callbacks) { renderer_callbacks = callbacks; }
const renderer::callbacks_t& renderer::get_callbacks() { return renderer_callbacks; }
void set_audio_callbacks(const audio_callbacks_t& callbacks) { audio_callbacks = callbacks; }
const audio_callbacks_t& get_audio_callbacks() { return audio_callbacks; }
void input::set_callbacks(const callbacks_t& callbacks) { input_callbacks = callbacks; }
const input::callbacks_t& input::get_callbacks() { return input_callbacks; }
void events::set_callbacks(const callbacks_t& callbacks) { events_callbacks = callbacks; }
const events::callbacks_t& events::get_callbacks() { return events_callbacks; }
void threads::set_callbacks(const callbacks_t& callbacks) { threads_callbacks = callbacks; }
const threads::callbacks_t& threads::get_callbacks() { return threads_callbacks; }

// Forwards each set to its own setter, in order. From here on the getters answer with these
// copies, and any callback left null in a set is seen as absent by its callers.
void set_callbacks(const rsp::callbacks_t& rsp, const renderer::callbacks_t& renderer, const audio_callbacks_t& audio,
                   const input::callbacks_t& input, const gfx_callbacks_t& gfx, const events::callbacks_t& events,
                   const error_handling::callbacks_t& error_handling, const threads::callbacks_t& threads) {
    rsp::set_callbacks(rsp);
    renderer::set_callbacks(renderer);
    set_audio_callbacks(audio);
    input::set_callbacks(input);
    events::set_callbacks(events);
    error_handling::set_callbacks(error_handling);
    threads::set_callbacks(threads);
}

} // namespace tessaline

void osInitialize() {}

// Only addresses in 0x80000000..0xBFFFFFFF are masked. Any address outside that range is returned
// unchanged.
uint32_t osVirtualToPhysical(uint32_t address) {
    // KSEG0 and KSEG1 are unmapped windows onto physical memory.
    if (address >= 0x80000000u && address <= 0xBFFFFFFFu) {
        // Masking keeps the low 29 bits. For example, 0x80001000 gives 0x00001000 and 0xA4000000
        // gives 0x04000000.
        return address & 0x1FFFFFFFu;
    }
    return address;
}
