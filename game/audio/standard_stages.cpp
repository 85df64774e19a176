// The standard synthesizer's stages (nothing in the game starts them): the output stage, the
// main and aux buses, and per voice the envelope mixer, the resampler and the load filter
// (ADPCM or raw 16-bit samples). Each pull writes commands of the standard set, naming its
// buffers through set-buffer commands; events apply at their exact sample, so a pull may cover
// part of a sub-frame.
#include "audio_commands.h"
#include "standard_chain_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace C = audio_commands;
namespace S = audio_commands::standard;
namespace F = AudioFilter;
namespace E = EnvmixerFilter;
namespace L = LoadFilter;
namespace R = ResampleFilter;
namespace V = StandardEvent;
namespace W = WaveRecord;

// Gain of the mix commands that add each main-bus source's aux buffers into main left and right:
// the largest positive 16-bit value.
constexpr uint32_t kUnityGain = 0x7FFF;
// Top index of pan and effect mix: the right side and the wet gain read the gain table at 127
// minus the index, so the two sides mirror each other (pan 0 gives the left the table's entry 0
// and the right its entry 127).
constexpr int32_t kGainSteps = 127;
// Takes the top three bits off an address; the codebook, loop state and decoder state addresses go
// into commands through this mask rather than through physical().
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
// Bit pattern of the f32 written back into the resampler when its ratio passes the limit, so later
// pulls find it already clamped.
constexpr uint32_t kClampedRatioBits = 0x3FFFFEB0; // 1.99996
// A pitch ratio of 1.0 in the resample command's 16-bit pitch field: a ratio of 1.5 becomes 49152.
constexpr float kPitchOne = 32768.0f;
// One ADPCM frame holds 16 samples in 9 bytes (frames_for shifts by 4, bytes are 9 per frame); a
// codebook entry takes 16 bytes per order and predictor.
constexpr int32_t kFrameSamples = 16, kFrameBytes = 9, kBookBytesPerEntry = 16;
constexpr uint32_t kLoopStateBytes = 32;
// The wave-record type that switches a load filter to raw 16-bit samples; the ADPCM type comes
// from WaveRecord.
constexpr uint8_t kTypeRaw = 1;

// Command words take physical addresses, so every state buffer named in a command goes through the
// OS conversion routine first.
uint32_t physical(uint8_t* rdram, mivora_context* ctx, uint32_t address) {
    return call(rdram, ctx, osVirtualToPhysical_mivora, {address});
}

// The game's second copy of the envelope mixer's steps (envelope_mixer.cpp), on its own tables and rate routine: keep both.
int16_t gain(const uint8_t* rdram, int32_t index) { return read_s16(rdram, kStandardGainTable + 2 * static_cast<uint32_t>(index)); }
// Q15 product: a gain of 0x7FFF at volume 0x4000 gives (32767 * 16384) >> 15 = 16383.
int16_t scaled(int32_t g, int32_t volume) { return static_cast<int16_t>((g * volume) >> 15); }
// Reads a signed 16-bit field of a filter; set_half below keeps only the low 16 bits of the value
// it writes.
int16_t half(const uint8_t* rdram, uint32_t filter, uint32_t field) { return read_s16(rdram, filter + field); }
void set_half(uint8_t* rdram, uint32_t filter, uint32_t field, int32_t value) {
    write_u16(rdram, filter + field, static_cast<uint16_t>(value));
}
// The left target: the gain table at the pan index, scaled by the mixer's volume.
int16_t left_target(const uint8_t* rdram, uint32_t e) { return scaled(gain(rdram, half(rdram, e, E::kPan)), half(rdram, e, E::kVolume)); }
// The right target reads the table at 127 minus pan, so pan 64 and 63 swap the two sides' gains.
int16_t right_target(const uint8_t* rdram, uint32_t e) {
    return scaled(gain(rdram, kGainSteps - half(rdram, e, E::kPan)), half(rdram, e, E::kVolume));
}

// Calls the standard rate routine directly: from and to go in as doubles in the two float argument
// registers, the ramp length and the fraction's address in stack slots 4 and 5; the integer step
// comes back in v0, and the fraction is left to the routine through the address it receives.
int16_t ramp_step(uint8_t* rdram, mivora_context* ctx, int32_t from, int32_t to, int32_t count, uint32_t fraction_address) {
    ctx->f12.d = static_cast<double>(from);
    ctx->f14.d = static_cast<double>(to);
    // The frame gives the outgoing stack arguments a place; it must stay alive until the routine
    // returns.
    StackFrame frame(rdram, ctx, 0x18);
    frame.stack_out(4, static_cast<uint32_t>(count));
    frame.stack_out(5, fraction_address);
    _getRate_00016834(rdram, ctx);
    return static_cast<int16_t>(v0(ctx));
}

// A standard pull called directly: filter, &offset, count, time, list pointer.
uint32_t call_pull(uint8_t* rdram, mivora_context* ctx, mivora_func_t* routine, uint32_t filter, uint32_t out_offset,
                   int32_t count, int32_t time, uint32_t ptr) {
    // The five pull arguments: filter, offset address and count in a0 to a2, time in a3, the list
    // pointer as the stack's fifth word.
    return call_with_stack(rdram, ctx, routine,
                           {filter, out_offset, static_cast<uint32_t>(count), static_cast<uint32_t>(time), ptr});
}

// Standard pull arguments.
struct PullArgs {
    // filter is the filter's header; out_offset is the guest address of a 16-bit dmem offset,
    // which pulls read and may move.
    uint32_t filter, out_offset;
    int32_t count, time;
    // The command-list pointer each pull continues from and returns.
    uint32_t ptr;
};
// The fifth argument is read from stack offset 16, past the four register slots.
PullArgs pull_args(const uint8_t* rdram, const mivora_context* ctx) {
    return {a0(ctx), a1(ctx), static_cast<int32_t>(a2(ctx)), static_cast<int32_t>(a3(ctx)), stack_arg(rdram, ctx, 16)};
}

// A volume, pan or effect-mix event, as the live envelope mixer applies it.
void apply_mix_event(uint8_t* rdram, mivora_context* ctx, uint32_t e, uint32_t event, int32_t samples) {
    // Kind picks the change below; the current gains are settled first, so the ramp in progress is
    // frozen at the event's sample before a new target applies.
    const int16_t kind = read_s16(rdram, event + V::kKind);
    const int32_t elapsed = read_s32(rdram, e + E::kElapsed);
    const int32_t ramp = read_s32(rdram, e + E::kRampLength);
    // At the very first sample of a pull, or once the ramp has run out, the gains jump to the
    // targets: with ramp 100 and elapsed 120 both sides snap to left_target and right_target.
    if (samples == 0 || elapsed >= ramp) {
        const int16_t left = left_target(rdram, e), right = right_target(rdram, e);
        set_half(rdram, e, E::kLeftTarget, left);
        set_half(rdram, e, E::kRightTarget, right);
        // Elapsed set equal to the ramp length marks the ramp finished.
        write_s32(rdram, e + E::kElapsed, ramp);
        set_half(rdram, e, E::kCurrentLeft, left);
        set_half(rdram, e, E::kCurrentRight, right);
    } else {
        // Mid-ramp, each side's gain is what the volume routine gives for the current value, the
        // elapsed samples and that side's step with its fraction.
        const auto running = [&](uint32_t current, uint32_t step, uint32_t fraction) {
            return static_cast<int16_t>(call(rdram, ctx, _getVol_00016AB4,
                                             {static_cast<uint32_t>(static_cast<int32_t>(half(rdram, e, current))),
                                              static_cast<uint32_t>(elapsed),
                                              static_cast<uint32_t>(static_cast<int32_t>(half(rdram, e, step))),
                                              read_u16(rdram, e + fraction)}));
        };
        set_half(rdram, e, E::kCurrentLeft, running(E::kCurrentLeft, E::kLeftStep, E::kLeftStepFraction));
        set_half(rdram, e, E::kCurrentRight, running(E::kCurrentRight, E::kRightStep, E::kRightStepFraction));
    }
    // After settling, a side's current gain is never left at 0: a 0 becomes 1.
    for (uint32_t side : {E::kCurrentLeft, E::kCurrentRight}) {
        if (half(rdram, e, side) == 0) {
            set_half(rdram, e, side, 1);
        }
    }
    const int32_t data = read_s32(rdram, event + V::kData);
    // Pan takes the event's data as the new table index.
    if (kind == ParamEvent::kSetPan) {
        set_half(rdram, e, E::kPan, data);
    } else if (kind == ParamEvent::kSetVolume) {
        // A volume change restarts the ramp: the level is squared in Q15, so 0x4000 becomes (16384
        // * 16384) >> 15 = 8192, and the ramp length comes from the event's second data word.
        write_s32(rdram, e + E::kElapsed, 0);
        const auto level = static_cast<int16_t>(data);
        set_half(rdram, e, E::kVolume, (level * level) >> 15);
        write_s32(rdram, e + E::kRampLength, read_s32(rdram, event + V::kSecondData));
    } else {
        set_half(rdram, e, E::kDryGain, gain(rdram, data));
        set_half(rdram, e, E::kWetGain, gain(rdram, kGainSteps - data));
    }
    // The next sub-frame then emits fresh targets and steps with the init flag.
    write_s32(rdram, e + E::kRecalculate, 1);
}

// With no loop record, start, end and count all become 0, which the raw pull reads as no loop.
void copy_loop(uint8_t* rdram, uint32_t load, uint32_t loop) {
    write_u32(rdram, load + L::kLoopStart, loop != 0 ? read_u32(rdram, loop + LoopRecord::kStart) : 0);
    write_u32(rdram, load + L::kLoopEnd, loop != 0 ? read_u32(rdram, loop + LoopRecord::kEnd) : 0);
    write_s32(rdram, load + L::kLoopCount, loop != 0 ? read_s32(rdram, loop + LoopRecord::kCount) : 0);
}

} // namespace

namespace standard_chain {

// Dispatch on the header: a non-zero pull word is looked up and called as a routine; a zero word
// falls back to the routine of the filter's type.
uint32_t pull(uint8_t* rdram, mivora_context* ctx, uint32_t filter, uint32_t out_offset, int32_t count, int32_t time,
              uint32_t ptr) {
    const uint32_t routine = read_u32(rdram, filter + F::kPull);
    if (routine != 0) {
        return call_with_stack(rdram, ctx, mivora_lookup_function(static_cast<int32_t>(routine)),
                               {filter, out_offset, static_cast<uint32_t>(count), static_cast<uint32_t>(time), ptr});
    }
    // The type decides, so alLoadParam rewriting a load filter's type to raw 16 (or back) changes
    // which routine pulls it.
    mivora_func_t* by_type = nullptr;
    switch (read_s32(rdram, filter + F::kType)) {
    case F::kTypeLoad: by_type = alAdpcmPull; break;
    case F::kTypeRaw16: by_type = alRaw16Pull; break;
    case F::kTypeResample: by_type = alResamplePull; break;
    case F::kTypeSave: by_type = alSavePull; break;
    case F::kTypeEnvmixer: by_type = alEnvmixerPull; break;
    case F::kTypeEffect: by_type = alFxPull; break;
    case F::kTypeAuxBus: by_type = alAuxBusPull; break;
    case F::kTypeMainBus: by_type = alMainBusPull; break;
    default: return ptr; // no routine: nothing to pull
    }
    // The by-type routine gets the same five arguments, the list pointer on the stack.
    return call_pull(rdram, ctx, by_type, filter, out_offset, count, time, ptr);
}

// Same rule as pull: a non-zero parameter word is called by address, else the type picks the
// routine; an unknown type drops the parameter.
void set_param(uint8_t* rdram, mivora_context* ctx, uint32_t filter, uint32_t id, uint32_t value) {
    const uint32_t routine = read_u32(rdram, filter + F::kParam);
    if (routine != 0) {
        call_address(rdram, ctx, routine, {filter, id, value});
        return;
    }
    mivora_func_t* by_type = nullptr;
    switch (read_s32(rdram, filter + F::kType)) {
    // Both load types share one parameter routine, since that routine is what switches between
    // them.
    case F::kTypeLoad:
    case F::kTypeRaw16: by_type = alLoadParam; break;
    case F::kTypeResample: by_type = alResampleParam; break;
    case F::kTypeSave: by_type = alSaveParam; break;
    case F::kTypeEnvmixer: by_type = alEnvmixerParam; break;
    case F::kTypeEffect: by_type = alFxParam; break;
    case F::kTypeAuxBus: by_type = alAuxBusParam; break;
    case F::kTypeMainBus: by_type = alMainBusParam; break;
    default: return;
    }
    call(rdram, ctx, by_type, {filter, id, value});
}

} // namespace standard_chain
} // namespace quorix::game

using namespace quorix::game;
namespace C = quorix::game::audio_commands;
namespace S = quorix::game::audio_commands::standard;
namespace F = quorix::game::AudioFilter;
namespace E = quorix::game::EnvmixerFilter;
namespace L = quorix::game::LoadFilter;
namespace R = quorix::game::ResampleFilter;
namespace V = quorix::game::StandardEvent;
namespace W = quorix::game::WaveRecord;

// The output stage: pulls the main bus, interleaves main left and right and writes the
// sub-frame to the output address.
GAME_FUNCTION_UNPLACED(alSavePull) {
    // The output stage pulls its source first so main left and right hold the sub-frame before
    // they are interleaved.
    const PullArgs p = pull_args(rdram, ctx);
    uint32_t ptr = standard_chain::pull(rdram, ctx, read_u32(rdram, p.filter + F::kSource), p.out_offset, p.count, p.time, p.ptr);
    const auto bytes = static_cast<uint32_t>(2 * p.count);
    // Interleaving reads count samples from each of main left and right.
    ptr = C::set_buffer(rdram, ptr, 0, 0, 0, bytes);
    ptr = C::emit(rdram, ptr, S::kInterleave, S::kMainLeft << 16 | S::kMainRight);
    // The save covers twice the bytes, left and right samples alternating.
    ptr = C::set_buffer(rdram, ptr, 0, 0, 0, 2 * bytes);
    // The output address is set before each sub-frame by alAudioFrame through alSaveParam.
    ptr = C::emit(rdram, ptr, S::kSaveBuffer, read_u32(rdram, p.filter + SaveFilter::kOutput));
    set_v0(ctx, ptr);
}

// The main bus: clears main left and right, then pulls each source and mixes the aux buses it
// filled into the main ones.
GAME_FUNCTION_UNPLACED(alMainBusPull) {
    // Clears main left and right, then for each source pulls it and adds its aux buffers into
    // main.
    const PullArgs p = pull_args(rdram, ctx);
    const auto bytes = static_cast<uint32_t>(2 * p.count);
    uint32_t ptr = C::emit(rdram, p.ptr, S::kClear | S::kMainLeft, bytes);
    ptr = C::emit(rdram, ptr, S::kClear | S::kMainRight, bytes);
    // The source count is read again on every pass, so it follows the bus as it stands.
    for (int32_t i = 0; i < read_s32(rdram, p.filter + FilterBus::kSourceCount); i++) {
        // Sources are 32-bit filter addresses in the bus's array, index 0 first.
        const uint32_t source = read_u32(rdram, read_u32(rdram, p.filter + FilterBus::kSources) + 4 * static_cast<uint32_t>(i));
        ptr = standard_chain::pull(rdram, ctx, source, p.out_offset, p.count, p.time, ptr);
        ptr = C::set_buffer(rdram, ptr, 0, 0, 0, bytes);
        // Each source leaves its output in aux left and right; both are added at unity gain into
        // the matching main buffer.
        ptr = C::emit(rdram, ptr, S::kMix | kUnityGain, S::kAuxLeft << 16 | S::kMainLeft);
        ptr = C::emit(rdram, ptr, S::kMix | kUnityGain, S::kAuxRight << 16 | S::kMainRight);
    }
    set_v0(ctx, ptr);
}

// The aux bus: clears aux left and right, then pulls every source (the voices' envelope
// mixers, which mix into main and aux buffers both).
GAME_FUNCTION_UNPLACED(alAuxBusPull) {
    // Aux left and right are cleared once per pull; every voice then adds into them and into main.
    const PullArgs p = pull_args(rdram, ctx);
    const auto bytes = static_cast<uint32_t>(2 * p.count);
    uint32_t ptr = C::emit(rdram, p.ptr, S::kClear | S::kAuxLeft, bytes);
    ptr = C::emit(rdram, ptr, S::kClear | S::kAuxRight, bytes);
    // A 16-bit offset slot on the guest stack, at 0x18 in a 0x20 frame; pulls take its address.
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t offset = frame.at(0x18);
    for (int32_t i = 0; i < read_s32(rdram, p.filter + FilterBus::kSourceCount); i++) {
        const uint32_t source = read_u32(rdram, read_u32(rdram, p.filter + FilterBus::kSources) + 4 * static_cast<uint32_t>(i));
        // Each source starts at offset 0, so every voice mixes from the start of the buffers.
        write_u16(rdram, offset, 0);
        ptr = standard_chain::pull(rdram, ctx, source, offset, p.count, p.time, ptr);
    }
    set_v0(ctx, ptr);
}

// Takes a parameter: id 1 its source, 3 appends an event, 4 resets the voice (silent, volume 1,
// recalculating, the resampler and decoder back to their start), 9 sets it playing; others go
// to its source.
GAME_FUNCTION_UNPLACED(alEnvmixerParam) {
    // The value is a filter address, an event address or a plain word, depending on id; the
    // routine always returns 0.
    const uint32_t e = a0(ctx), id = a1(ctx), value = a2(ctx);
    switch (id) {
    case F::kSetSource: write_u32(rdram, e + F::kSource, value); break;
    // Events join at the tail; the appended event's own next word is not cleared here.
    case VoiceParam::kQueueEvent:
        if (const uint32_t last = read_u32(rdram, e + E::kLastEvent); last != 0) {
            write_u32(rdram, last + V::kNext, value);
        } else {
            write_u32(rdram, e + E::kFirstEvent, value);
        }
        write_u32(rdram, e + E::kLastEvent, value);
        break;
    // A reset leaves the voice silent with volume 1 and recalculating, then hands the same id to
    // its source (the resampler, which passes it on to the load filter).
    case VoiceParam::kReset:
        write_s32(rdram, e + E::kRecalculate, 1);
        write_s32(rdram, e + E::kPlaying, 0);
        set_half(rdram, e, E::kVolume, 1);
        if (const uint32_t source = read_u32(rdram, e + F::kSource); source != 0) {
            standard_chain::set_param(rdram, ctx, source, id, value);
        }
        break;
    // Only this id or a start event sets the voice playing.
    case VoiceParam::kStartPlaying: write_s32(rdram, e + E::kPlaying, 1); break;
    default:
        if (const uint32_t source = read_u32(rdram, e + F::kSource); source != 0) {
            standard_chain::set_param(rdram, ctx, source, id, value);
        }
        break;
    }
    set_v0(ctx, 0);
}

// Up to `count` samples (at most a sub-frame) of one voice: each queued event due within them
// applies at its exact sample, after the samples before it are pulled; then the rest is pulled.
GAME_FUNCTION_UNPLACED(alEnvmixerPull) {
    // Events are applied one by one at their exact sample, with the samples before each pulled
    // first.
    const PullArgs p = pull_args(rdram, ctx);
    const uint32_t e = p.filter;
    uint32_t ptr = p.ptr;
    // Two 16-bit slots in a 0x28 frame: in (0x20), where the resampler's output sits, and out
    // (0x22), the voice's offset into the mix buffers.
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t in = frame.at(0x20), out = frame.at(0x22);
    // The output offset follows the samples covered, sounding or not: a voice started at an
    // event mixes from that event's sample on.
    uint32_t at = 0;
    // Each pull restarts in at 0; _pullSubFrame sets it to the resampler's output before pulling.
    const auto pull_samples = [&](int32_t count) {
        write_u16(rdram, in, 0);
        write_u16(rdram, out, static_cast<uint16_t>(at));
        ptr = call_with_stack(rdram, ctx, _pullSubFrame_00016430, {e, in, out, static_cast<uint32_t>(count), ptr});
        at += 2 * static_cast<uint32_t>(count);
    };

    // At most one sub-frame of 160 samples per call.
    int32_t left = p.count > StandardDriver::kSubFrameSamples ? StandardDriver::kSubFrameSamples : p.count;
    // last is the sample time reached so far; event due times are compared against it.
    int32_t last = p.time;
    // The head is re-read each pass, since every applied event is unlinked from the list before
    // the next one is taken.
    for (uint32_t event = read_u32(rdram, e + E::kFirstEvent); event != 0; event = read_u32(rdram, e + E::kFirstEvent)) {
        const int32_t due = read_s32(rdram, event + V::kDueTime);
        int32_t samples = due - last;
        // An event due past the samples left stays queued for a later pull; one due exactly at the
        // end still applies. With time 1000 and 160 samples, an event at 1100 pulls 100 samples
        // then applies; one at 1200 waits (100 > 60 left).
        if (samples > left) {
            break;
        }
        if (samples < 0) samples = 0; // an event late for its time applies at once
        pull_samples(samples);
        switch (read_s16(rdram, event + V::kKind)) {
        // Start: an optional unity flag, then the wave table, both sent to the source (the
        // resampler forwards them to its load filter), and the voice plays from this sample.
        case ParamEvent::kStart:
            if (read_s16(rdram, event + V::kUnityPitch) != 0) {
                standard_chain::set_param(rdram, ctx, read_u32(rdram, e + F::kSource), ResampleParam::kUnity, 1);
            }
            standard_chain::set_param(rdram, ctx, read_u32(rdram, e + F::kSource), VoiceParam::kSetWaveTable,
                                      read_u32(rdram, event + V::kData));
            write_s32(rdram, e + E::kPlaying, 1);
            break;
        // Stop goes through the reset parameter, which also resets the resampler and decoder.
        case ParamEvent::kStop: call(rdram, ctx, alEnvmixerParam, {e, VoiceParam::kReset, 0}); break;
        case ParamEvent::kSetPitch:
            standard_chain::set_param(rdram, ctx, read_u32(rdram, e + F::kSource), ResampleParam::kPitch,
                                      read_u32(rdram, event + V::kData));
            break;
        case ParamEvent::kSetVolume:
        case ParamEvent::kSetPan:
        // The mix events get the number of samples pulled just before them; 0 makes the gains snap
        // to their targets.
        case ParamEvent::kSetEffectMix: apply_mix_event(rdram, ctx, e, event, samples); break;
        default: break;
        }
        left -= samples;
        last += samples;
        const uint32_t next = read_u32(rdram, event + V::kNext);
        write_u32(rdram, e + E::kFirstEvent, next);
        if (next == 0) {
            write_u32(rdram, e + E::kLastEvent, 0);
        }
        // The event is returned only after it is unlinked and fully used.
        call(rdram, ctx, __freeParam, {event});
    }
    // The rest of the sub-frame, at least 0 samples.
    pull_samples(left);
    // Elapsed never stays past the ramp length, so a finished ramp reads as finished at the next
    // event.
    if (read_s32(rdram, e + E::kRampLength) < read_s32(rdram, e + E::kElapsed)) {
        write_s32(rdram, e + E::kElapsed, read_s32(rdram, e + E::kRampLength));
    }
    set_v0(ctx, ptr);
}

// Pulls `count` samples of a playing voice through the resampler and mixes them into the main
// and aux buffers at the running output offset: fresh targets and steps after a change, else
// the running ramp.
GAME_FUNCTION(0x80015830, _pullSubFrame_00016430) {
    // in and out are addresses of 16-bit dmem offsets: in is set here for the resampler, out is
    // advanced past the samples mixed.
    const uint32_t e = a0(ctx), in = a1(ctx), out = a2(ctx);
    const auto count = static_cast<int32_t>(a3(ctx));
    uint32_t ptr = stack_arg(rdram, ctx, 16);
    // A stopped voice or an empty count adds no commands and does not advance *out; the caller
    // still moves its own offset.
    if (count <= 0 || read_s32(rdram, e + E::kPlaying) != 1) {
        set_v0(ctx, ptr);
        return;
    }
    // The resampler writes at this buffer, or moves its offset elsewhere.
    write_u16(rdram, in, static_cast<uint16_t>(S::kResamplerOut));
    // The voice's chain is pulled with time 0.
    ptr = standard_chain::pull(rdram, ctx, read_u32(rdram, e + F::kSource), in, count, 0, ptr);
    const uint32_t state = physical(rdram, ctx, read_u32(rdram, e + E::kState));
    uint32_t flags = 0;
    // After any change (reset, mix event, first sub-frame) the targets and steps are remade and
    // the mixer starts with the init flag; otherwise it continues its running ramp.
    if (read_s32(rdram, e + E::kRecalculate) != 0) {
        write_s32(rdram, e + E::kRecalculate, 0);
        flags = S::kInit;
        const int32_t ramp = read_s32(rdram, e + E::kRampLength);
        const int16_t left = left_target(rdram, e), right = right_target(rdram, e);
        set_half(rdram, e, E::kLeftTarget, left);
        // The step takes the current gain to the target over the ramp length; the rate routine
        // writes the fraction beside the step.
        set_half(rdram, e, E::kLeftStep, ramp_step(rdram, ctx, half(rdram, e, E::kCurrentLeft), left, ramp, e + E::kLeftStepFraction));
        set_half(rdram, e, E::kRightTarget, right);
        set_half(rdram, e, E::kRightStep,
                 ramp_step(rdram, ctx, half(rdram, e, E::kCurrentRight), right, ramp, e + E::kRightStepFraction));
        const auto pair = [&](uint32_t high, uint32_t low) {
            return static_cast<uint32_t>(read_u16(rdram, e + high)) << 16 | read_u16(rdram, e + low);
        };
        // Three set-volume commands: current left with dry and wet gains, then the right target
        // with its step and fraction, then the left target with its step and fraction.
        ptr = C::emit(rdram, ptr, S::kSetVolume | (S::kLeft | S::kVolume) << 16 | read_u16(rdram, e + E::kCurrentLeft),
                      pair(E::kDryGain, E::kWetGain));
        ptr = C::emit(rdram, ptr, S::kSetVolume | S::kVolume << 16 | static_cast<uint16_t>(right),
                      pair(E::kRightStep, E::kRightStepFraction));
        ptr = C::emit(rdram, ptr, S::kSetVolume | S::kLeft << 16 | static_cast<uint16_t>(left),
                      pair(E::kLeftStep, E::kLeftStepFraction));
    }
    // Every buffer is offset by the voice's running position, so samples after an event land where
    // that event falls in the sub-frame.
    const auto at = static_cast<uint32_t>(read_u16(rdram, out));
    ptr = C::set_buffer(rdram, ptr, 0, read_u16(rdram, in), S::kMainLeft + at, static_cast<uint32_t>(2 * count));
    // The aux set-buffer names the three other outputs: main right, aux left, aux right.
    ptr = C::set_buffer(rdram, ptr, S::kAux, S::kMainRight + at, S::kAuxLeft + at, S::kAuxRight + at);
    // The low half carries the current right gain only with the init flag, else 0.
    ptr = C::emit(rdram, ptr, S::kEnvMixer | flags << 16 | (flags != 0 ? read_u16(rdram, e + E::kCurrentRight) : 0), state);
    // Advances the voice's offset by count samples, and elapsed by count for the ramp.
    write_u16(rdram, out, static_cast<uint16_t>(at + 2 * static_cast<uint32_t>(count)));
    write_s32(rdram, e + E::kElapsed, read_s32(rdram, e + E::kElapsed) + count);
    set_v0(ctx, ptr);
}

// The standard envelope mixer's ramp step: the live rule and constants.
GAME_FUNCTION(0x80015C34, _getRate_00016834) { _getRate_00014B30(rdram, ctx); }

// Takes a parameter: id 1 its source, 4 a fresh start (then the source's reset), 7 the pitch
// ratio (f32 bits), 8 the unity flag; others go to its source.
GAME_FUNCTION_UNPLACED(alResampleParam) {
    // Value is a filter address, a flag or f32 bits by id; the routine always returns 0.
    const uint32_t r = a0(ctx), id = a1(ctx), value = a2(ctx);
    switch (id) {
    case F::kSetSource: write_u32(rdram, r + F::kSource, value); break;
    // The pitch comes as raw f32 bits and is stored as they are.
    case ResampleParam::kPitch: write_u32(rdram, r + R::kRatio, value); break;
    case ResampleParam::kUnity: write_s32(rdram, r + R::kUnityPitch, static_cast<int32_t>(value)); break;
    // A reset clears the unity flag, the fractional position and sets the first-block flag, then
    // falls through so the load filter resets too.
    case VoiceParam::kReset:
        write_s32(rdram, r + R::kUnityPitch, 0);
        write_f32(rdram, r + R::kPosition, 0.0f);
        write_s32(rdram, r + R::kFirst, 1);
        [[fallthrough]];
    default:
        if (const uint32_t source = read_u32(rdram, r + F::kSource); source != 0) {
            standard_chain::set_param(rdram, ctx, source, id, value);
        }
        break;
    }
    set_v0(ctx, 0);
}

// `count` resampled samples at *out: at unity pitch the decoded samples moved there, else the
// input samples the ratio needs (in blocks of at most 160 outputs) and a resample command.
GAME_FUNCTION_UNPLACED(alResamplePull) {
    // Output goes to the offset at *out, which this pull reads but does not move.
    const PullArgs p = pull_args(rdram, ctx);
    const uint32_t r = p.filter;
    uint32_t ptr = p.ptr;
    // At most one sub-frame per call.
    const int32_t count = p.count > StandardDriver::kSubFrameSamples ? StandardDriver::kSubFrameSamples : p.count;
    const uint32_t source = read_u32(rdram, r + F::kSource);
    StackFrame frame(rdram, ctx, 0x20);
    // A slot the source pulls into, set to the decoder output; the ADPCM pull may move it to where
    // the decoded samples start.
    const uint32_t decode_at = frame.at(0x18);
    write_u16(rdram, decode_at, static_cast<uint16_t>(S::kDecoderOut));
    const auto out = static_cast<uint32_t>(read_u16(rdram, p.out_offset));

    // At unity pitch no resampling: count decoded samples are moved from wherever the source left
    // them to the output offset.
    if (read_s32(rdram, r + R::kUnityPitch) != 0) {
        ptr = standard_chain::pull(rdram, ctx, source, decode_at, count, p.time, ptr);
        ptr = C::emit(rdram, ptr, S::kMove | read_u16(rdram, decode_at), out << 16 | static_cast<uint32_t>(2 * count));
        set_v0(ctx, ptr);
        return;
    }
    float ratio = read_f32(rdram, r + R::kRatio);
    // A ratio over the limit is clamped and written back, because the command's pitch is only 16
    // bits: a ratio of 2.0 would give 65536, which the mask turns to 0.
    if (static_cast<double>(ratio) > read_f64(rdram, kResampleRatioLimit)) {
        ratio = bits_f32(kClampedRatioBits);
        write_f32(rdram, r + R::kRatio, ratio);
    }
    // Input samples needed, carrying the fraction: ratio 1.5, count 160 and position 0.25 give
    // 240.25, so 240 samples are pulled and 0.25 stays for the next pull.
    const float wanted = ratio * static_cast<float>(count) + read_f32(rdram, r + R::kPosition);
    const int32_t samples = trunc_w(wanted);
    write_f32(rdram, r + R::kPosition, wanted - static_cast<float>(samples));
    ptr = standard_chain::pull(rdram, ctx, source, decode_at, samples, p.time, ptr);
    // The input is wherever the source's offset ended up; the output is count samples at *out.
    ptr = C::set_buffer(rdram, ptr, 0, read_u16(rdram, decode_at), out, static_cast<uint32_t>(2 * count));
    const uint32_t pitch = static_cast<uint32_t>(trunc_w(kPitchOne * ratio)) & 0xFFFF;
    // The first command after a reset carries the init flag; the flag is cleared right after.
    ptr = C::emit(rdram, ptr, S::kResample | static_cast<uint32_t>(read_s32(rdram, r + R::kFirst) != 0 ? S::kInit : 0) << 16 | pitch,
                  physical(rdram, ctx, read_u32(rdram, r + R::kState)));
    write_s32(rdram, r + R::kFirst, 0);
    set_v0(ctx, ptr);
}

// Takes a wave-table parameter: id 4 decoding back to the wave's first frame (reloading a loop
// count), id 5 the wave table, which also chooses the pull: the ADPCM decoder for ADPCM waves
// (length trimmed to whole frames, codebook size, loop and its state), raw 16-bit samples for
// raw waves (with their loop).
GAME_FUNCTION_UNPLACED(alLoadParam) {
    // Only ids 4 and 5 do anything; the routine always returns 0.
    const uint32_t load = a0(ctx), id = a1(ctx), value = a2(ctx);
    // Back to the wave's first frame: first block set, nothing consumed, sample 0, next byte at
    // the wave's data, loop count reloaded from the loop record; loop start and end stay.
    if (id == VoiceParam::kReset) {
        write_s32(rdram, load + L::kFirstBlock, 1);
        write_s32(rdram, load + L::kConsumed, 0);
        write_u32(rdram, load + L::kSample, 0);
        if (const uint32_t wave = read_u32(rdram, load + L::kWaveTable); wave != 0) {
            write_u32(rdram, load + L::kNextByte, read_u32(rdram, wave + W::kData));
            if (const uint32_t loop = read_u32(rdram, wave + W::kLoop); loop != 0) {
                write_s32(rdram, load + L::kLoopCount, read_s32(rdram, loop + LoopRecord::kCount));
            }
        }
    } else if (id == VoiceParam::kSetWaveTable) {
        // A new wave restarts at sample 0 with its loop copied; the type rewrite below picks which
        // pull serves the filter from now on.
        const uint32_t wave = value;
        write_u32(rdram, load + L::kWaveTable, wave);
        write_u32(rdram, load + L::kSample, 0);
        write_u32(rdram, load + L::kNextByte, read_u32(rdram, wave + W::kData));
        const uint8_t type = read_u8(rdram, wave + W::kType);
        const uint32_t loop = read_u32(rdram, wave + W::kLoop);
        copy_loop(rdram, load, loop);
        if (type == W::kTypeAdpcm) {
            write_s32(rdram, load + F::kType, F::kTypeLoad);
            const int32_t length = read_s32(rdram, wave + W::kLength);
            // The wave record's own length is trimmed to whole 9-byte frames: 100 bytes become 99.
            write_s32(rdram, wave + W::kLength, (length / kFrameBytes) * kFrameBytes);
            const uint32_t book = read_u32(rdram, wave + W::kBook);
            // Codebook bytes: order times predictors times 16, so order 2 with 4 predictors gives
            // 128.
            write_s32(rdram, load + L::kBookSize, read_s32(rdram, book + BookRecord::kOrder) *
                                                      read_s32(rdram, book + BookRecord::kPredictors) * kBookBytesPerEntry);
            if (loop != 0) {
                // A looping ADPCM wave's decoder state at the loop start is copied into the
                // filter's loop buffer.
                call(rdram, ctx, alCopy, {loop + LoopRecord::kState, read_u32(rdram, load + L::kLoopState), kLoopStateBytes});
            }
        } else if (type == kTypeRaw) {
            // Any other wave type leaves the filter's type as it was.
            write_s32(rdram, load + F::kType, F::kTypeRaw16);
        }
    }
    set_v0(ctx, 0);
}

// Decodes `count` samples of the wave to the offset at *out (moved to where they start),
// following the loop as often as its count allows and filling with silence past the end of a
// wave that does not loop: the live decoder's rule, in standard commands.
// The game's own copy of n_alAdpcmPull and its chunk decode (sample_stages.cpp), in other commands: keep both.
GAME_FUNCTION_UNPLACED(alAdpcmPull) {
    // Returns the list pointer; an empty or negative count adds nothing.
    const PullArgs p = pull_args(rdram, ctx);
    const uint32_t load = p.filter, out_pos = p.out_offset;
    int32_t count = p.count;
    uint32_t ptr = p.ptr;
    if (count <= 0) {
        set_v0(ctx, ptr);
        return;
    }
    const uint32_t wave = read_u32(rdram, load + L::kWaveTable);
    // The codebook is loaded first, on every pull, with its size in the command's low half.
    ptr = C::emit(rdram, ptr, S::kLoadAdpcm | (read_u32(rdram, load + L::kBookSize) & 0xFFFF),
                  (read_u32(rdram, wave + W::kBook) + BookRecord::kCoefficients) & kPhysicalMask);
    // Each chunk decodes from the decoder input to the given dmem offset with the given flags.
    const auto decode_chunk = [&](int32_t samples, int32_t bytes, int32_t out_offset, uint32_t flags) {
        ptr = call_with_stack(rdram, ctx, _decodeChunk_000174CC,
                              {ptr, load, static_cast<uint32_t>(samples), static_cast<uint32_t>(bytes),
                               static_cast<uint32_t>(out_offset), S::kDecoderIn, flags});
    };
    const auto out = [&] { return static_cast<int32_t>(read_s16(rdram, out_pos)); };
    const auto set_out = [&](int32_t v) { write_u16(rdram, out_pos, static_cast<uint16_t>(v)); };
    // Frames needed rounded up: 17 samples need 2 frames, 18 bytes.
    const auto frames_for = [](int32_t samples) { return (samples + kFrameSamples - 1) >> 4; };

    // used is how many samples of the current frame are already played; 0 means the next pull
    // starts on a frame boundary.
    int32_t used = read_s32(rdram, load + L::kConsumed);
    uint32_t position = read_u32(rdram, load + L::kSample);
    const uint32_t loop_start = read_u32(rdram, load + L::kLoopStart), loop_end = read_u32(rdram, load + L::kLoopEnd);
    int32_t loop_count = read_s32(rdram, load + L::kLoopCount);
    const uint32_t data = read_u32(rdram, wave + W::kData);

    // The loop is taken when its end falls within this pull and passes remain (count -1 never runs
    // out).
    const bool looped = loop_end < static_cast<uint32_t>(count) + position && loop_count != 0;
    int32_t run = looped ? static_cast<int32_t>(loop_end - position) : count;
    // carry is what is left of the partly played frame; those samples need no new frame.
    const int32_t carry = used != 0 ? kFrameSamples - used : 0;
    // With 5 samples used and a run of 40, 29 samples need new frames: 2 frames, 18 bytes.
    int32_t to_decode = used != 0 ? run + used - kFrameSamples : run;
    if (to_decode < 0) to_decode = 0;
    int32_t frames = frames_for(to_decode);
    int32_t bytes = kFrameBytes * frames;

    if (looped) {
        decode_chunk(to_decode, bytes, out(), read_u32(rdram, load + L::kFirstBlock));
        // The caller's offset moves past the played samples of the first frame, 2 * used bytes, or
        // 32 bytes when no frame is part-played.
        set_out(out() + (used != 0 ? 2 * used : 32));
        // Each loop pass starts inside the frame holding the loop start, at its position in that
        // frame.
        used = static_cast<int32_t>(loop_start & 15);
        position = loop_start;
        // Decoding resumes at the frame after the one holding the loop start: loop start 37 is in
        // frame 2, so bytes from data + 27.
        const uint32_t next_byte = data + kFrameBytes * ((loop_start >> 4) + 1);
        int32_t dest = out();
        // One pass per trip through the loop, each at most one loop length, until the count is
        // covered.
        while (run < count) {
            count -= run;
            // -1 loops forever and is never counted down; other non-zero counts lose one per pass.
            if (loop_count != -1 && loop_count != 0) loop_count--;
            // Each pass decodes past what is already there, rounded to 32 bytes, then moves its
            // samples into place.
            const int32_t decode_at = (dest + 32 * frames + 48) & ~31;
            dest += 2 * run;
            const uint32_t loop_length = loop_end - loop_start;
            run = static_cast<uint32_t>(count) < loop_length ? count : static_cast<int32_t>(loop_length);
            to_decode = used + run - kFrameSamples;
            if (to_decode < 0) to_decode = 0;
            frames = frames_for(to_decode);
            bytes = kFrameBytes * frames;
            // Every pass decodes the same loop bytes again from the frame after the loop start.
            write_u32(rdram, load + L::kNextByte, next_byte);
            // The loop flag makes the chunk load the loop state before decoding.
            decode_chunk(to_decode, bytes, decode_at, read_u32(rdram, load + L::kFirstBlock) | S::kLoop);
            // Skips the played part of the first frame and moves run samples to where this pass
            // belongs in the output.
            ptr = C::emit(rdram, ptr, S::kMove | (static_cast<uint32_t>(decode_at + 2 * used) & 0xFFFF),
                          static_cast<uint32_t>(dest) << 16 | (static_cast<uint32_t>(2 * run) & 0xFFFF));
        }
        write_s32(rdram, load + L::kLoopCount, loop_count);
        // Consumed, sample and next byte record where the last pass stopped, ready for the next
        // pull.
        write_s32(rdram, load + L::kConsumed, (count + used) & 15);
        write_u32(rdram, load + L::kSample, position + static_cast<uint32_t>(count));
        write_u32(rdram, load + L::kNextByte, next_byte + static_cast<uint32_t>(kFrameBytes * frames));
        set_v0(ctx, ptr);
        return;
    }

    // Without a loop, whole frames are decoded.
    run = kFrameSamples * frames;
    const uint32_t next_byte = read_u32(rdram, load + L::kNextByte);
    // How many of the bytes to read lie past the wave's end; they are not decoded but turned into
    // silence.
    const int64_t past_end =
        static_cast<int64_t>(next_byte) + bytes - (static_cast<int64_t>(data) + read_s32(rdram, wave + W::kLength));
    const int32_t excess = past_end > 0 ? static_cast<int32_t>(past_end) : 0;
    // Each whole frame past the end is 16 silent samples, no more than the pull covers.
    int32_t silence = kFrameSamples * (excess / kFrameBytes);
    if (silence > carry + run) silence = carry + run;
    // If sound is left in this pull, decode what lies before the end and clear the rest.
    if (silence - (silence & 15) < count) {
        decode_chunk(run - silence, bytes - excess, out(), read_u32(rdram, load + L::kFirstBlock));
        set_out(out() + (used != 0 ? 2 * used : 32));
        write_u32(rdram, load + L::kSample, position + static_cast<uint32_t>(count));
        used = (count + used) & 15;
        write_u32(rdram, load + L::kNextByte, next_byte + static_cast<uint32_t>(kFrameBytes * frames));
        // Past the end, no frame is part-played, so consumed goes back to 0.
        if (silence != 0) {
            used = 0;
            ptr = C::emit(rdram, ptr, S::kClear | (static_cast<uint32_t>(out() + 2 * (carry + run - silence)) & 0xFFFF),
                          static_cast<uint32_t>(2 * silence));
        }
    } else {
        used = 0;
        write_u32(rdram, load + L::kNextByte, next_byte + static_cast<uint32_t>(kFrameBytes * frames));
        if (silence != 0) {
            ptr = C::emit(rdram, ptr, S::kClear | (static_cast<uint32_t>(out()) & 0xFFFF), static_cast<uint32_t>(2 * silence));
        }
    }
    write_s32(rdram, load + L::kConsumed, used);
    set_v0(ctx, ptr);
}

// One run of frames: the load of its compressed bytes (whole 8-byte units from the boundary
// below them) into the decoder's input, the loop state for a loop pass, and the decode.
GAME_FUNCTION(0x800168CC, _decodeChunk_000174CC) {
    // Arguments: list pointer, load filter, samples and bytes in registers; output offset, input
    // offset and flags on the stack at 16, 20 and 24.
    uint32_t ptr = a0(ctx);
    const uint32_t load = a1(ctx);
    const auto samples = static_cast<int32_t>(a2(ctx));
    const auto bytes = static_cast<int32_t>(a3(ctx));
    const auto out_offset = static_cast<uint16_t>(stack_arg(rdram, ctx, 16));
    const uint32_t in_offset = stack_arg(rdram, ctx, 20);
    const uint32_t flags = stack_arg(rdram, ctx, 24);
    uint32_t align = 0;
    // With no bytes, only the decode command is emitted.
    if (bytes > 0) {
        // The DMA routine returns where the requested bytes can be read; the load starts at the
        // 8-byte boundary below that.
        const uint32_t address = call_address(rdram, ctx, read_u32(rdram, load + L::kDmaRoutine),
                                              {read_u32(rdram, load + L::kNextByte), static_cast<uint32_t>(bytes),
                                               read_u32(rdram, load + L::kDmaState)});
        // Address ending in 3 with 18 bytes: align 3, units ((18 + 3) & ~7) + 8 = 24 bytes from
        // address - 3.
        align = address & 7;
        const uint32_t units = ((static_cast<uint32_t>(bytes) + align) & ~7u) + 8;
        ptr = C::set_buffer(rdram, ptr, 0, in_offset, 0, units);
        ptr = C::emit(rdram, ptr, S::kLoadBuffer, address - align);
    }
    if ((flags & S::kLoop) != 0) {
        ptr = C::emit(rdram, ptr, S::kSetLoop, read_u32(rdram, load + L::kLoopState) & kPhysicalMask);
    }
    // The decoder input skips the alignment bytes, so it starts at the first requested byte.
    ptr = C::set_buffer(rdram, ptr, 0, in_offset + align, out_offset, static_cast<uint32_t>(2 * samples));
    // The low byte of flags (first block, loop) goes into the decode command.
    ptr = C::emit(rdram, ptr, S::kAdpcm | (flags & 0xFF) << 16, read_u32(rdram, load + L::kDecoderState) & kPhysicalMask);
    // Only the first chunk after a reset decodes with the first-block flag.
    write_s32(rdram, load + L::kFirstBlock, 0);
    set_v0(ctx, ptr);
}

// `count` raw 16-bit samples of the wave to the offset at *out, loaded through the DMA routine:
// run by run to the loop end and back to the loop start while the loop count allows, else to the
// wave's end and silence after it.
GAME_FUNCTION_UNPLACED(alRaw16Pull) {
    // Returns the list pointer; an empty or negative count adds nothing.
    const PullArgs p = pull_args(rdram, ctx);
    const uint32_t load = p.filter;
    int32_t count = p.count;
    uint32_t ptr = p.ptr;
    if (count <= 0) {
        set_v0(ctx, ptr);
        return;
    }
    const uint32_t wave = read_u32(rdram, load + L::kWaveTable);
    const uint32_t data = read_u32(rdram, wave + W::kData);
    // Length in samples, from its byte length.
    const auto length = static_cast<uint32_t>(read_s32(rdram, wave + W::kLength) / 2);
    const uint32_t loop_start = read_u32(rdram, load + L::kLoopStart), loop_end = read_u32(rdram, load + L::kLoopEnd);
    int32_t loop_count = read_s32(rdram, load + L::kLoopCount);
    uint32_t position = read_u32(rdram, load + L::kSample);
    // A local copy of the offset: it moves run by run, but *out itself is not changed.
    auto out = static_cast<uint32_t>(read_u16(rdram, p.out_offset));

    // Each run is loaded through the DMA routine straight into dmem at the running offset.
    const auto load_run = [&](uint32_t from, int32_t samples) {
        const uint32_t address =
            call_address(rdram, ctx, read_u32(rdram, load + L::kDmaRoutine),
                         {data + 2 * from, static_cast<uint32_t>(2 * samples), read_u32(rdram, load + L::kDmaState)});
        ptr = C::set_buffer(rdram, ptr, 0, out, 0, static_cast<uint32_t>(2 * samples));
        ptr = C::emit(rdram, ptr, S::kLoadBuffer, address);
        out += 2 * static_cast<uint32_t>(samples);
    };
    while (count > 0) {
        // Looping needs a real loop, passes left and a position still before the loop end.
        const bool looping = loop_end > loop_start && loop_count != 0 && position < loop_end;
        const uint32_t end = looping ? loop_end : length;
        // At or past the end, the rest of the pull is silence and the position still moves on by
        // the count.
        if (position >= end) {
            ptr = C::emit(rdram, ptr, S::kClear | (out & 0xFFFF), static_cast<uint32_t>(2 * count));
            position += static_cast<uint32_t>(count);
            break;
        }
        // Loop 100 to 200, at 180 with 50 wanted: 20 samples to 200, back to 100, then 30 samples
        // to 130.
        const int32_t run = static_cast<int32_t>(end - position) < count ? static_cast<int32_t>(end - position) : count;
        load_run(position, run);
        position += static_cast<uint32_t>(run);
        count -= run;
        if (looping && position == loop_end) {
            position = loop_start;
            // Only positive counts are counted down, so a negative count loops forever; at 0 the
            // next pass plays on to the wave's end.
            if (loop_count > 0) loop_count--;
        }
    }
    // The position and the remaining loop count carry over to the next pull.
    write_u32(rdram, load + L::kSample, position);
    write_s32(rdram, load + L::kLoopCount, loop_count);
    set_v0(ctx, ptr);
}
