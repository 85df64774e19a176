// The music library's own set-up of the synthesizer: the driver, its buses, physical voices and
// parameter events, and the delay-line effect, whose parts are allocated once at the largest
// size an effect definition needs so that the effect can later be switched without allocating.
#include <algorithm>

#include "standard_chain_private.h"
#include "quorix_game/audio.h"
#include "quorix_game/functions.h"
#include "quorix_game/console_float.h"

namespace quorix::game {
namespace {

namespace D = SynthDriver;
namespace CE = CustomEffectState;
namespace S = DelaySection;

// Words of the game's data.
constexpr uint32_t kEffectCount = 0x80019860;
constexpr uint32_t kEffectTable = 0x80019864;       // definition addresses, ended by 0
constexpr uint32_t kInitialEffect = 0x800196D8;
constexpr uint8_t kCustomEffectType = 6;
// Constants of the chorus set-up (rate divisor f32, depth divisor, 2^32, initial phase bits).
constexpr uint32_t kChorusRateDivisor = 0x80000650, kChorusDepthDivisor = 0x80000658, kTwoTo32 = 0x80000660,
                   kChorusInitialValue = 0x80000668;

constexpr uint32_t kChorusBytes = 52, kChorusStateBytes = 32, kFilterBytes = 48, kFilterStateBytes = 8;

uint32_t heap_alloc(uint8_t* rdram, mivora_context* ctx, uint32_t heap, uint32_t count, uint32_t size) {
    return call_with_stack(rdram, ctx, alHeapDBAlloc, {0, 0, heap, count, size});
}

// Largest of word `index` over the definitions of the game's effect table (0 for none).
int32_t table_maximum(const uint8_t* rdram, uint32_t index) {
    int32_t best = 0;
    if (read_u32(rdram, kEffectTable) == 0) {
        return 0;
    }
    for (uint32_t entry = kEffectTable; read_u32(rdram, entry) != 0; entry += 4) {
        const int32_t value = read_s32(rdram, read_u32(rdram, entry) + 4 * index);
        if (value > best) {
            best = value;
        }
    }
    return best;
}

// Sets one field of one section of the effect: id - 2 = 8 x section + field. Sections beyond the
// effect's own are ignored (the routine wrote past the section array).
void set_fx_param(uint8_t* rdram, mivora_context* ctx, uint32_t fx, int32_t id, int32_t value) {
    const int32_t p = id - 2;
    if (p < 0 || p / 8 >= static_cast<int32_t>(read_u8(rdram, fx + ReverbEffect::kSectionCount))) {
        return;
    }
    const uint32_t s = read_u32(rdram, fx + ReverbEffect::kSections) + S::kSize * static_cast<uint32_t>(p / 8);
    const double rate = static_cast<double>(read_s32(rdram, read_u32(rdram, D::kAddressWord) + D::kOutputRate));
    switch (p % 8) {
    case 0: write_s32(rdram, s + S::kInputTap, value & ~7); break;
    case 1: write_s32(rdram, s + S::kOutputTap, value & ~7); break;
    case 2: write_u16(rdram, s + S::kFeedback, static_cast<uint16_t>(value)); break;
    case 3: write_u16(rdram, s + S::kFeedForward, static_cast<uint16_t>(value)); break;
    case 4: write_u16(rdram, s + S::kOutputGain, static_cast<uint16_t>(value)); break;
    case 5: {
        const float per_second = static_cast<float>(value) / read_f32(rdram, kChorusRateDivisor);
        write_f32(rdram, s + S::kModIncrement, static_cast<float>(static_cast<double>(per_second) * 2.0 / rate));
        break;
    }
    case 6: {
        const auto span_signed = static_cast<int32_t>(read_u32(rdram, s + S::kOutputTap) - read_u32(rdram, s + S::kInputTap));
        double span = static_cast<double>(span_signed);
        if (span_signed < 0) {
            span += mivora::read_f64(rdram, kTwoTo32);
        }
        const double depth = static_cast<double>(static_cast<float>(value)) / mivora::read_f64(rdram, kChorusDepthDivisor) * span;
        write_f32(rdram, s + S::kModDepth, static_cast<float>(depth));
        break;
    }
    default:
        if (const uint32_t filter = read_u32(rdram, s + S::kFilter); filter != 0) {
            write_u16(rdram, filter + LowPassFilter::kCutOff, static_cast<uint16_t>(value));
            call(rdram, ctx, _init_lpfilter, {filter});
        }
        break;
    }
}

// The chorus resampler, filter and their states a section uses.
struct SectionParts {
    uint32_t chorus, chorus_state, filter, filter_state;
};

// Sets section s from the eight words at w of an effect definition: taps (kept within the
// line: a tap beyond it would read and write outside the ring; the game took them as given),
// gains, chorus and filter.
void configure_section(uint8_t* rdram, mivora_context* ctx, uint32_t s, uint32_t w, uint32_t length, double rate,
                       const SectionParts& parts) {
    const auto word = [&](uint32_t i) { return read_u32(rdram, w + 4 * i); };
    const uint32_t input_tap = std::min(word(0), length);
    const uint32_t output_tap = std::min(word(1), length);
    write_u32(rdram, s + S::kInputTap, input_tap);
    write_u32(rdram, s + S::kOutputTap, output_tap);
    write_u16(rdram, s + S::kFeedback, static_cast<uint16_t>(word(2)));
    write_u16(rdram, s + S::kFeedForward, static_cast<uint16_t>(word(3)));
    write_u16(rdram, s + S::kOutputGain, static_cast<uint16_t>(word(4)));
    if (const auto chorus_rate = static_cast<int32_t>(word(5)); chorus_rate != 0) {
        const float per_second = static_cast<float>(chorus_rate) / read_f32(rdram, kChorusRateDivisor);
        write_f32(rdram, s + S::kModIncrement, static_cast<float>(static_cast<double>(per_second) * 2.0 / rate));
        const auto span_signed = static_cast<int32_t>(output_tap - input_tap);
        double span = static_cast<double>(span_signed);
        if (span_signed < 0) {
            span += mivora::read_f64(rdram, kTwoTo32);
        }
        const double depth = static_cast<double>(static_cast<float>(static_cast<int32_t>(word(6)))) /
                             mivora::read_f64(rdram, kChorusDepthDivisor) * span;
        write_f32(rdram, s + S::kModDepth, static_cast<float>(depth));
        write_s32(rdram, s + S::kModOffset, 0);
        write_u32(rdram, s + S::kModValue, read_u32(rdram, kChorusInitialValue));
        const uint32_t chorus = parts.chorus;
        write_u32(rdram, s + S::kChorus, chorus);
        write_u32(rdram, chorus + ChorusResampler::kState, parts.chorus_state);
        write_f32(rdram, chorus + ChorusResampler::kPosition, 0.0f);
        write_s32(rdram, chorus + ChorusResampler::kFirst, 1);
    } else {
        write_u32(rdram, s + S::kChorus, 0);
    }
    if (const uint32_t cut_off = word(7) & 0xFFFF; cut_off != 0) {
        const uint32_t filter = parts.filter;
        write_u32(rdram, s + S::kFilter, filter);
        write_u32(rdram, filter + LowPassFilter::kState, parts.filter_state);
        write_u16(rdram, filter + LowPassFilter::kCutOff, static_cast<uint16_t>(cut_off));
        call(rdram, ctx, _init_lpfilter, {filter});
    } else {
        write_u32(rdram, s + S::kFilter, 0);
    }
}

// Builds the driver d: times at 0, 184-sample sub-frames, the buses (with the effect from
// alloc_fx when one is asked for), the physical voices (free, and each a source of the aux bus)
// and the events.
void build_driver(uint8_t* rdram, mivora_context* ctx, uint32_t d, uint32_t config, mivora_func_t* alloc_fx) {
    const uint32_t heap = read_u32(rdram, config + SynthConfig::kHeap);
    const int32_t voices = read_s32(rdram, config + SynthConfig::kPhysicalVoices);
    write_u32(rdram, d + D::kPlayers, 0);
    write_s32(rdram, d + D::kVoiceCount, voices);
    write_s32(rdram, d + D::kOutputRate, read_s32(rdram, config + SynthConfig::kOutputRate));
    write_s32(rdram, d + D::kSubFrameLength, kSubFrameSamples);
    write_s32(rdram, d + D::kSetUp, 1);
    write_u32(rdram, d + D::kDmaSetup, read_u32(rdram, config + SynthConfig::kDmaSetup));
    write_u32(rdram, d + D::kOutputAddress, 0);
    mivora::write_u64(rdram, d + D::kParamTime, 0);
    mivora::write_u64(rdram, d + D::kCurrentTime, 0);

    const uint32_t aux = heap_alloc(rdram, ctx, heap, 1, AuxBus::kSize);
    write_u32(rdram, d + D::kAuxBus, aux);
    write_s32(rdram, aux + AuxBus::kSourceCount, 0);
    write_s32(rdram, aux + AuxBus::kCapacity, voices);
    write_u32(rdram, aux + AuxBus::kSources, heap_alloc(rdram, ctx, heap, static_cast<uint32_t>(voices), 4));
    const uint32_t main = heap_alloc(rdram, ctx, heap, 1, MainBus::kSize);
    write_u32(rdram, d + D::kMainBus, main);
    if (read_u8(rdram, config + SynthConfig::kEffectType) != 0) {
        write_u32(rdram, aux + AuxBus::kEffect, call(rdram, ctx, alloc_fx, {0, config, heap}));
        write_u32(rdram, main + MainBus::kSourcePull, kFxPullAddress);
    } else {
        write_u32(rdram, main + MainBus::kSourcePull, kAuxBusPullAddress);
    }
    for (uint32_t offset = D::kFreeVoices; offset < D::kReleasedVoices + 8; offset += 4) {
        write_u32(rdram, d + offset, 0);
    }

    const uint32_t pvoices = heap_alloc(rdram, ctx, heap, static_cast<uint32_t>(voices), PhysicalVoice::kSize);
    for (int32_t i = 0; i < voices; i++) {
        const uint32_t voice = pvoices + PhysicalVoice::kSize * static_cast<uint32_t>(i);
        call(rdram, ctx, alLink, {voice, d + D::kFreeVoices});
        write_u32(rdram, voice + PhysicalVoice::kOwner, 0);
        call(rdram, ctx, alN_PVoiceNew, {voice, read_u32(rdram, d + D::kDmaSetup), heap});
        const int32_t count = read_s32(rdram, aux + AuxBus::kSourceCount);
        write_u32(rdram, read_u32(rdram, aux + AuxBus::kSources) + 4 * static_cast<uint32_t>(count), voice);
        write_s32(rdram, aux + AuxBus::kSourceCount, count + 1);
    }

    const int32_t events = read_s32(rdram, config + SynthConfig::kEvents);
    const uint32_t event_block = heap_alloc(rdram, ctx, heap, static_cast<uint32_t>(events), ParamEvent::kSize);
    uint32_t previous = 0;
    for (int32_t i = 0; i < events; i++) {
        const uint32_t event = event_block + ParamEvent::kSize * static_cast<uint32_t>(i);
        write_u32(rdram, event + ParamEvent::kNext, previous);
        previous = event;
    }
    write_u32(rdram, d + D::kFreeEvents, previous);
    write_u32(rdram, d + D::kHeap, heap);
}

} // namespace

namespace standard_chain {

uint32_t effect_definition(const uint8_t* rdram, uint32_t config) {
    const uint8_t type = read_u8(rdram, config + SynthConfig::kEffectType);
    if (type < 1 || type > kBuiltInEffectTypes) {
        return read_u32(rdram, config + SynthConfig::kEffectDefinition);
    }
    uint32_t definition = kBuiltInEffectDefinitions;
    for (uint8_t t = 1; t < type; t++) {
        definition += 4 * (2 + 8 * static_cast<uint32_t>(read_u8(rdram, definition + 3)));
    }
    return definition;
}

void build_effect(uint8_t* rdram, mivora_context* ctx, uint32_t fx, uint32_t definition, uint32_t heap, double rate) {
    const uint8_t sections = read_u8(rdram, definition + 3);
    const uint32_t length = read_u32(rdram, definition + 4);
    const uint32_t section_array = heap_alloc(rdram, ctx, heap, sections, S::kSize);
    const uint32_t line = heap_alloc(rdram, ctx, heap, length, 2);
    write_u8(rdram, fx + ReverbEffect::kSectionCount, sections);
    write_u32(rdram, fx + ReverbEffect::kLength, length);
    write_u32(rdram, fx + ReverbEffect::kSections, section_array);
    write_u32(rdram, fx + ReverbEffect::kBase, line);
    write_u32(rdram, fx + ReverbEffect::kInput, line);
    for (uint32_t i = 0; i < length; i++) {
        write_u16(rdram, line + 2 * i, 0);
    }
    for (uint32_t k = 0; k < sections; k++) {
        const uint32_t w = definition + 8 + 32 * k;
        SectionParts parts{};
        if (read_u32(rdram, w + 20) != 0) {
            parts.chorus = heap_alloc(rdram, ctx, heap, 1, kChorusBytes);
            parts.chorus_state = heap_alloc(rdram, ctx, heap, 1, kChorusStateBytes);
        }
        if ((read_u32(rdram, w + 28) & 0xFFFF) != 0) {
            parts.filter = heap_alloc(rdram, ctx, heap, 1, kFilterBytes);
            parts.filter_state = heap_alloc(rdram, ctx, heap, 1, kFilterStateBytes);
        }
        configure_section(rdram, ctx, section_array + S::kSize * k, w, length, rate, parts);
    }
}

} // namespace standard_chain
} // namespace quorix::game

using namespace quorix::game;

// Creates the library's synthesizer once, with the custom effect.
GAME_FUNCTION_UNPLACED(CustomInit) {
    const uint32_t globals = a0(ctx);
    const uint32_t config = a1(ctx);

    if (read_u32(rdram, D::kGlobalsWord) != 0) {
        return;
    }
    write_u32(rdram, D::kGlobalsWord, globals);
    if (read_u32(rdram, D::kAddressWord) != 0) {
        return;
    }
    call(rdram, ctx, SetForCustom_0000D7B8, {config});
    write_u32(rdram, CE::kAddress + CE::kGlobals, globals);
    write_u32(rdram, D::kAddressWord, globals);
    call(rdram, ctx, CustomSynNew, {config});
}

// Asks for the custom effect with the game's initial definition.
GAME_FUNCTION(0x8000CBB8, SetForCustom_0000D7B8) {
    const uint32_t config = a0(ctx);
    write_u8(rdram, config + SynthConfig::kEffectType, kCustomEffectType);
    write_u32(rdram, config + SynthConfig::kEffectDefinition, kInitialEffect);
}

// Builds the library's driver, the custom effect as its effect.
GAME_FUNCTION_UNPLACED(CustomSynNew) {
    const uint32_t config = a0(ctx);
    build_driver(rdram, ctx, read_u32(rdram, D::kAddressWord), config, CustomAllocFX);
}

// Creates the effect of aux bus `bus` in its slot and returns it.
GAME_FUNCTION_UNPLACED(CustomAllocFX) {
    const uint32_t bus = a0(ctx);
    const uint32_t config = a1(ctx);
    const uint32_t heap = a2(ctx);

    const uint32_t aux = read_u32(rdram, read_u32(rdram, D::kAddressWord) + D::kAuxBus);
    const uint32_t slot = aux + AuxBus::kEffectSlots + 4 * bus;
    call(rdram, ctx, CustomFxNew, {slot, config, heap});
    set_v0(ctx, read_u32(rdram, slot));
}

// Allocates the effect and its parts at the largest size needed, then sets the initial
// definition. The sizes take the initial definition into account as well as the game's
// table (the game measured only the table, so a larger initial effect overran its buffers).
GAME_FUNCTION_UNPLACED(CustomFxNew) {
    const uint32_t slot = a0(ctx);
    const uint32_t config = a1(ctx);
    const uint32_t heap = a2(ctx);

    const uint32_t fx = heap_alloc(rdram, ctx, heap, 1, ReverbEffect::kSize);
    write_u32(rdram, slot, fx);
    write_u32(rdram, fx + ReverbEffect::kParamHandler, function_address::alFxParamHdl);

    const uint32_t initial = read_u32(rdram, config + SynthConfig::kEffectDefinition);
    int32_t sections = static_cast<int32_t>(call(rdram, ctx, GetFxMostSections_0000D7D0));
    int32_t longest = static_cast<int32_t>(call(rdram, ctx, GetFxLongest_0000D810));
    if (initial != 0) {
        sections = std::max(sections, static_cast<int32_t>(read_u8(rdram, initial + 3)));
        longest = std::max(longest, read_s32(rdram, initial + 4));
    }
    const uint32_t state = CE::kAddress;
    write_u32(rdram, state + CE::kSections, heap_alloc(rdram, ctx, heap, static_cast<uint32_t>(sections), S::kSize));
    write_u32(rdram, state + CE::kLine, heap_alloc(rdram, ctx, heap, static_cast<uint32_t>(longest), 2));
    write_u32(rdram, state + CE::kChorus, heap_alloc(rdram, ctx, heap, 1, kChorusBytes));
    write_u32(rdram, state + CE::kChorusState, heap_alloc(rdram, ctx, heap, 1, kChorusStateBytes));
    write_u32(rdram, state + CE::kFilter, heap_alloc(rdram, ctx, heap, 1, kFilterBytes));
    write_u32(rdram, state + CE::kFilterState, heap_alloc(rdram, ctx, heap, 1, kFilterStateBytes));
    call(rdram, ctx, CustomFxSet, {initial});
}

// (Re)configures the effect from a definition: sections, delay line (cleared), chorus and
// filter.
GAME_FUNCTION_UNPLACED(CustomFxSet) {
    const uint32_t definition = a0(ctx);

    const uint32_t state = CE::kAddress;
    const uint32_t driver = read_u32(rdram, state + CE::kGlobals);
    const uint32_t fx = read_u32(rdram, read_u32(rdram, driver + D::kAuxBus) + AuxBus::kEffectSlots);
    const uint8_t sections = read_u8(rdram, definition + 3);
    const uint32_t length = read_u32(rdram, definition + 4);
    const uint32_t line = read_u32(rdram, state + CE::kLine);
    write_u8(rdram, fx + ReverbEffect::kSectionCount, sections);
    write_u32(rdram, fx + ReverbEffect::kLength, length);
    write_u32(rdram, fx + ReverbEffect::kSections, read_u32(rdram, state + CE::kSections));
    write_u32(rdram, fx + ReverbEffect::kBase, line);
    write_u32(rdram, fx + ReverbEffect::kInput, line);
    // A 32-bit count: the game's 16-bit counter never ended for a line of 65,536 samples or more.
    for (uint32_t i = 0; i < length; i++) {
        write_u16(rdram, line + 2 * i, 0);
    }

    const double rate = static_cast<double>(read_s32(rdram, driver + D::kOutputRate));
    for (uint32_t k = 0; k < sections; k++) {
        // All modulated sections share the one chorus resampler, all filtered ones the one filter.
        const SectionParts parts{read_u32(rdram, state + CE::kChorus), read_u32(rdram, state + CE::kChorusState),
                                 read_u32(rdram, state + CE::kFilter), read_u32(rdram, state + CE::kFilterState)};
        configure_section(rdram, ctx, read_u32(rdram, state + CE::kSections) + S::kSize * k, definition + 8 + 32 * k,
                          length, rate, parts);
    }
}

// The most sections of any definition of the game's effect table.
GAME_FUNCTION(0x8000CBD0, GetFxMostSections_0000D7D0) {
    set_v0(ctx, static_cast<uint32_t>(table_maximum(rdram, 0)));
}

// The longest delay line of any definition of the game's effect table.
GAME_FUNCTION(0x8000CC10, GetFxLongest_0000D810) {
    set_v0(ctx, static_cast<uint32_t>(table_maximum(rdram, 1)));
}

// Switches the effect to definition `type` of the game's table; refuses types outside it,
// negative ones included (the game let those index before the table).
GAME_FUNCTION_UNPLACED(ChangeCustomEffect) {
    const auto type = static_cast<int32_t>(a0(ctx));
    if (type < 0 || type >= read_s32(rdram, kEffectCount)) {
        set_v0(ctx, 1);
        return;
    }
    call(rdram, ctx, CustomFxSet, {read_u32(rdram, kEffectTable + 4 * static_cast<uint32_t>(type))});
    set_v0(ctx, 0);
}

// The effect's parameter routine (installed by the set-up; the library never calls it): a2
// points to the s32 value.
GAME_FUNCTION(0x80011904, alFxParamHdl) {
    set_fx_param(rdram, ctx, a0(ctx), static_cast<int32_t>(a1(ctx)), read_s32(rdram, a2(ctx)));
    set_v0(ctx, 0);
}

// The synthesizer's own copy of the effect's parameter routine; no path refers to it.
GAME_FUNCTION_UNPLACED(n_alFxParamHdl) {
    set_fx_param(rdram, ctx, a0(ctx), static_cast<int32_t>(a1(ctx)), read_s32(rdram, a2(ctx)));
    set_v0(ctx, 0);
}

// The resampler's parameters go to the decoder's; no path refers to it.
GAME_FUNCTION_UNPLACED(n_alResampleParam) { call(rdram, ctx, n_alLoadParam, {a0(ctx), a1(ctx), a2(ctx)}); }

// Forgets every player of the driver.
GAME_FUNCTION_UNPLACED(n_alSynDelete) { write_u32(rdram, read_u32(rdram, D::kAddressWord) + D::kPlayers, 0); }

// Shuts the synthesizer set up by CustomInit down; nothing calls it.
GAME_FUNCTION_UNPLACED(n_alClose) {
    if (read_u32(rdram, D::kGlobalsWord) != 0) {
        call(rdram, ctx, n_alSynDelete);
        write_u32(rdram, D::kGlobalsWord, 0);
        write_u32(rdram, D::kAddressWord, 0);
    }
}

// Sets the synthesizer up once with its own effect set-up (CustomInit is the library's
// variant); nothing calls it.
GAME_FUNCTION_UNPLACED(n_alInit) {
    const uint32_t globals = a0(ctx);
    const uint32_t config = a1(ctx);

    if (read_u32(rdram, D::kGlobalsWord) != 0) {
        return;
    }
    write_u32(rdram, D::kGlobalsWord, globals);
    if (read_u32(rdram, D::kAddressWord) != 0) {
        return;
    }
    write_u32(rdram, D::kAddressWord, globals);
    call(rdram, ctx, n_alSynNew, {globals, config});
}

// Builds the driver as the library's set-up does, its effect made by n_alSynAllocFX.
GAME_FUNCTION_UNPLACED(n_alSynNew) {
    const uint32_t driver = a0(ctx);
    const uint32_t config = a1(ctx);
    build_driver(rdram, ctx, driver, config, n_alSynAllocFX);
}

// Builds effect `index` of the aux bus in its slot and returns it.
GAME_FUNCTION_UNPLACED(n_alSynAllocFX) {
    const uint32_t index = a0(ctx);
    const uint32_t config = a1(ctx);
    const uint32_t heap = a2(ctx);

    const uint32_t aux = read_u32(rdram, read_u32(rdram, D::kAddressWord) + D::kAuxBus);
    const uint32_t slot = aux + AuxBus::kEffectSlots + 4 * index;
    call(rdram, ctx, n_alFxNew, {slot, config, heap});
    set_v0(ctx, read_u32(rdram, slot));
}

// Builds an effect with parts of its own, sized for its definition: the built-in definition of
// effect types 1 to 6, else the configuration's own (+0x20).
GAME_FUNCTION_UNPLACED(n_alFxNew) {
    const uint32_t slot = a0(ctx);
    const uint32_t config = a1(ctx);
    const uint32_t heap = a2(ctx);

    const uint32_t fx = heap_alloc(rdram, ctx, heap, 1, ReverbEffect::kSize);
    write_u32(rdram, slot, fx);
    write_u32(rdram, fx + ReverbEffect::kParamHandler, function_address::alFxParamHdl);
    const double rate = static_cast<double>(read_s32(rdram, config + SynthConfig::kOutputRate));
    standard_chain::build_effect(rdram, ctx, fx, standard_chain::effect_definition(rdram, config), heap, rate);
}
