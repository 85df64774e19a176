// The audio path's shared records and small routines: the bump allocator every synthesizer and
// music-library block comes from, the doubly linked lists of the synthesizer's voices, and the
// arithmetic routines the synthesizer and the library share.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// AudioHeap (16 bytes). The music library's own heap is the one at kMusicHeap.
namespace AudioHeap {
inline constexpr uint32_t kStart = 0x00;  // u32, base rounded up to 16
inline constexpr uint32_t kNext = 0x04;   // u32, next free address
inline constexpr uint32_t kLength = 0x08; // s32, usable bytes from kStart
inline constexpr uint32_t kCount = 0x0C;  // s32, always 0
inline constexpr uint32_t kMusicHeap = 0x800BEB20;
} // namespace AudioHeap

// The link at the start of every listed record and of every list head; 0 ends a list.
namespace ListLink {
inline constexpr uint32_t kNext = 0x00;
inline constexpr uint32_t kPrev = 0x04;
} // namespace ListLink

// PtrBank: a sample bank, relocated once (flag bit 31).
namespace PtrBank {
inline constexpr uint32_t kFlags = 0x10;      // u32, bit 31 once relocated
inline constexpr uint32_t kWaveCount = 0x20;  // s32
inline constexpr uint32_t kBaseNotes = 0x24;  // u32, one byte per wave
inline constexpr uint32_t kPitches = 0x28;    // u32, one word per wave: fine-tune byte, then f32 semitones
inline constexpr uint32_t kWaves = 0x2C;      // u32, one WaveRecord address per wave
inline constexpr uint32_t kRelocated = 0x80000000;
} // namespace PtrBank

// WaveRecord: one compressed sample as the synthesizer plays it.
namespace WaveRecord {
inline constexpr uint32_t kData = 0x00;      // u32, sample data (cartridge) address
inline constexpr uint32_t kLength = 0x04;    // s32, bytes
inline constexpr uint32_t kType = 0x08;      // u8, 0 = ADPCM with a codebook
inline constexpr uint32_t kRelocated = 0x09; // u8
inline constexpr uint32_t kLoop = 0x0C;      // u32, loop record or 0
inline constexpr uint32_t kBook = 0x10;      // u32, ADPCM codebook (type 0)
inline constexpr uint32_t kTypeAdpcm = 0;
// A data address whose top byte is this is served by the second PI handle and is not relocated.
inline constexpr uint32_t kSecondHandleTag = 0xFF;
} // namespace WaveRecord

// The loop record of a wave: where the loop runs and the decoder state at its start.
namespace LoopRecord {
inline constexpr uint32_t kStart = 0x00; // u32 sample index
inline constexpr uint32_t kEnd = 0x04;   // u32 sample index
inline constexpr uint32_t kCount = 0x08; // s32, -1 endless
inline constexpr uint32_t kState = 0x0C; // 32 bytes
} // namespace LoopRecord

// The ADPCM codebook record of a wave.
namespace BookRecord {
inline constexpr uint32_t kOrder = 0x00;      // s32
inline constexpr uint32_t kPredictors = 0x04; // s32
inline constexpr uint32_t kCoefficients = 0x08;
} // namespace BookRecord

// The synthesizer's driver; the word at kAddressWord holds its address.
namespace SynthDriver {
inline constexpr uint32_t kAddressWord = 0x80019934;
inline constexpr uint32_t kPlayers = 0x00;        // u32 first SynthPlayer
inline constexpr uint32_t kFreeVoices = 0x04;     // list head
inline constexpr uint32_t kAllocatedVoices = 0x0C; // list head
inline constexpr uint32_t kReleasedVoices = 0x14; // list head
inline constexpr uint32_t kParamTime = 0x20;      // s64, stamped on events queued now
inline constexpr uint32_t kCurrentTime = 0x28;    // s64, samples synthesised so far
inline constexpr uint32_t kDmaSetup = 0x30;       // u32 console address
inline constexpr uint32_t kHeap = 0x34;           // u32 AudioHeap
inline constexpr uint32_t kFreeEvents = 0x38;     // u32, singly linked ParamEvents
inline constexpr uint32_t kMainBus = 0x3C;
inline constexpr uint32_t kAuxBus = 0x40;
inline constexpr uint32_t kVoiceCount = 0x44;
inline constexpr uint32_t kOutputRate = 0x4C;     // s32 Hz
inline constexpr uint32_t kSubFrameLength = 0x50; // s32 samples
inline constexpr uint32_t kOutputAddress = 0x54;  // u32 physical
inline constexpr uint32_t kSetUp = 0x58;          // s32, 1 once built
// The library's synthesizer globals (whose first member is the driver), set once.
inline constexpr uint32_t kGlobalsWord = 0x80019930;
} // namespace SynthDriver

// A client of the synthesizer (the music library's sequencer).
namespace SynthPlayer {
inline constexpr uint32_t kNext = 0x00;
inline constexpr uint32_t kSelf = 0x04;    // u32, the player's own address
inline constexpr uint32_t kHandler = 0x08; // console address: handler(player) -> time until next call
inline constexpr uint32_t kDueTime = 0x10; // s64 samples
} // namespace SynthPlayer

// A voice of the music library; bound to a physical voice while it sounds.
namespace SynthVoice {
inline constexpr uint32_t kPhysicalVoice = 0x08; // u32, 0 = none
inline constexpr uint32_t kWaveTable = 0x0C;
inline constexpr uint32_t kState = 0x14;      // s16
inline constexpr uint32_t kPriority = 0x16;   // s16
inline constexpr uint32_t kEffectBus = 0x18;  // s16
inline constexpr uint32_t kUnityPitch = 0x1A; // s16
} // namespace SynthVoice

// The configuration n_alSynAllocVoice takes.
namespace VoiceConfig {
inline constexpr uint32_t kPriority = 0x00;   // s16
inline constexpr uint32_t kEffectBus = 0x02;  // s16
inline constexpr uint32_t kUnityPitch = 0x04; // u8
} // namespace VoiceConfig

// A voice that sounds: its sample stages' and envelope mixer's state (140 bytes).
namespace PhysicalVoice {
inline constexpr uint32_t kSize = 140;
inline constexpr uint32_t kOwner = 0x08;         // u32 SynthVoice
inline constexpr uint32_t kDecoderState = 0x0C;  // u32, 32-byte buffer
inline constexpr uint32_t kLoopState = 0x10;     // u32, 32-byte buffer
inline constexpr uint32_t kLoopStart = 0x14;
inline constexpr uint32_t kLoopEnd = 0x18;
inline constexpr uint32_t kLoopCount = 0x1C;     // s32, -1 endless
inline constexpr uint32_t kWaveTable = 0x20;     // u32 WaveRecord
inline constexpr uint32_t kBookSize = 0x24;      // s32 bytes
inline constexpr uint32_t kDmaRoutine = 0x28;    // u32 console address
inline constexpr uint32_t kDmaState = 0x2C;
inline constexpr uint32_t kSample = 0x30;        // u32 current sample index
inline constexpr uint32_t kConsumed = 0x34;      // s32, 0..15 of the current ADPCM frame
inline constexpr uint32_t kFirstBlock = 0x38;    // s32
inline constexpr uint32_t kNextByte = 0x3C;      // u32 next compressed byte
inline constexpr uint32_t kResamplerState = 0x40; // u32, 32-byte buffer
inline constexpr uint32_t kPitchRatio = 0x44;    // f32
inline constexpr uint32_t kUnityPitch = 0x48;    // s32
inline constexpr uint32_t kResamplePosition = 0x4C; // f32 fraction
inline constexpr uint32_t kResampleFirst = 0x50; // s32
inline constexpr uint32_t kEnvelopeState = 0x54; // u32, 80-byte buffer
inline constexpr uint32_t kPan = 0x58;           // s16 0..127
inline constexpr uint32_t kVolume = 0x5A;        // s16, squared
inline constexpr uint32_t kCurrentLeft = 0x5C;   // s16
inline constexpr uint32_t kCurrentRight = 0x5E;  // s16
inline constexpr uint32_t kDryGain = 0x60;       // s16
inline constexpr uint32_t kWetGain = 0x62;       // s16
inline constexpr uint32_t kLeftStepFraction = 0x64; // u16
inline constexpr uint32_t kLeftStep = 0x66;      // s16
inline constexpr uint32_t kLeftTarget = 0x68;    // s16
inline constexpr uint32_t kRightStepFraction = 0x6A;
inline constexpr uint32_t kRightStep = 0x6C;
inline constexpr uint32_t kRightTarget = 0x6E;
inline constexpr uint32_t kElapsed = 0x70;       // s32 samples of the current ramp
inline constexpr uint32_t kRampLength = 0x74;    // s32 samples
inline constexpr uint32_t kRecalculate = 0x78;   // s32
inline constexpr uint32_t kFirstEvent = 0x7C;    // u32 ParamEvent
inline constexpr uint32_t kLastEvent = 0x80;     // u32 ParamEvent
inline constexpr uint32_t kPlaying = 0x84;       // s32
inline constexpr uint32_t kReleaseOffset = 0x88; // s32 samples added to queued events' times
inline constexpr int32_t kTakeOverOffset = 512;
} // namespace PhysicalVoice

// A timed change for a physical voice (28 bytes).
namespace ParamEvent {
inline constexpr uint32_t kSize = 28;
inline constexpr uint32_t kNext = 0x00;
inline constexpr uint32_t kDueTime = 0x08;   // s64 samples
inline constexpr uint32_t kKind = 0x10;      // s16
inline constexpr uint32_t kUnityPitch = 0x12; // s16, start events
inline constexpr uint32_t kData = 0x14;
inline constexpr uint32_t kSecondData = 0x18;
inline constexpr int16_t kSetPitch = 7, kSetVolume = 11, kSetPan = 12, kStart = 14, kStop = 15, kSetEffectMix = 16;
} // namespace ParamEvent

// The buses of the synthesizer.
// The console addresses of the two pull routines a main bus can have as its source, defined
// beside their registrations.
extern const uint32_t kAuxBusPullAddress; // n_alAuxBusPull
extern const uint32_t kFxPullAddress;     // n_alFxPull

namespace MainBus {
inline constexpr uint32_t kSize = 20;
inline constexpr uint32_t kSourcePull = 0x04; // u32 console address: n_alFxPull or n_alAuxBusPull
} // namespace MainBus
namespace AuxBus {
inline constexpr uint32_t kSize = 68;
inline constexpr uint32_t kSourceCount = 0x14; // s32
inline constexpr uint32_t kCapacity = 0x18;    // s32
inline constexpr uint32_t kSources = 0x1C;     // u32, array of PhysicalVoice addresses
inline constexpr uint32_t kEffect = 0x20;      // u32 ReverbEffect, 0 = none
inline constexpr uint32_t kEffectSlots = 0x24; // u32 per effect bus, where the set-up keeps them
} // namespace AuxBus

// The delay-line effect on the aux bus (44 bytes).
namespace ReverbEffect {
inline constexpr uint32_t kBase = 0x14;      // u32 delay line
inline constexpr uint32_t kInput = 0x18;     // u32 input position, +368 bytes per sub-frame
inline constexpr uint32_t kLength = 0x1C;    // s32 samples
inline constexpr uint32_t kSections = 0x20;  // u32 array of DelaySection
inline constexpr uint32_t kSectionCount = 0x24; // u8
inline constexpr uint32_t kParamHandler = 0x28; // u32 console address
inline constexpr uint32_t kSize = 44;
} // namespace ReverbEffect

// One section of the effect (40 bytes): two taps, three gains, optional filter and chorus.
namespace DelaySection {
inline constexpr uint32_t kSize = 40;
inline constexpr uint32_t kInputTap = 0x00;   // u32 samples behind the input position
inline constexpr uint32_t kOutputTap = 0x04;  // u32 samples
inline constexpr uint32_t kFeedForward = 0x08; // s16
inline constexpr uint32_t kFeedback = 0x0A;   // s16
inline constexpr uint32_t kOutputGain = 0x0C; // s16
inline constexpr uint32_t kModIncrement = 0x10; // f32 per sample
inline constexpr uint32_t kModValue = 0x14;   // f32
inline constexpr uint32_t kModOffset = 0x18;  // s32 samples the output tap has drifted
inline constexpr uint32_t kModDepth = 0x1C;   // f32 samples
inline constexpr uint32_t kFilter = 0x20;     // u32 LowPassFilter, 0 = none
inline constexpr uint32_t kChorus = 0x24;     // u32 ChorusResampler, 0 = not modulated
} // namespace DelaySection

namespace LowPassFilter {
inline constexpr uint32_t kCutOff = 0x00;       // s16
inline constexpr uint32_t kGain = 0x02;         // s16
inline constexpr uint32_t kCoefficients = 0x08; // 16 s16
inline constexpr uint32_t kState = 0x28;        // u32
inline constexpr uint32_t kFirst = 0x2C;        // s32
} // namespace LowPassFilter

namespace ChorusResampler {
inline constexpr uint32_t kState = 0x14;    // u32
inline constexpr uint32_t kPosition = 0x20; // f32 fraction
inline constexpr uint32_t kFirst = 0x24;    // s32
} // namespace ChorusResampler

// The configuration the audio manager gives the synthesizer's set-up.
namespace SynthConfig {
inline constexpr uint32_t kVoices = 0x00;
inline constexpr uint32_t kPhysicalVoices = 0x04;
inline constexpr uint32_t kEvents = 0x08;
inline constexpr uint32_t kEffectBuses = 0x0C;
inline constexpr uint32_t kDmaSetup = 0x10;
inline constexpr uint32_t kHeap = 0x14;
inline constexpr uint32_t kOutputRate = 0x18;
inline constexpr uint32_t kEffectType = 0x1C;       // u8, 0 = no effect
inline constexpr uint32_t kEffectDefinition = 0x20; // u32
} // namespace SynthConfig

// The effect parts allocated once at set-up, at the largest size any definition needs.
namespace CustomEffectState {
inline constexpr uint32_t kAddress = 0x800BEAE0;
inline constexpr uint32_t kGlobals = 0x00;     // u32, the SynthDriver
inline constexpr uint32_t kSections = 0x10;    // u32 DelaySection array
inline constexpr uint32_t kLine = 0x14;        // u32 delay line
inline constexpr uint32_t kChorus = 0x18;      // u32 ChorusResampler (52 bytes)
inline constexpr uint32_t kChorusState = 0x1C; // u32 (32 bytes)
inline constexpr uint32_t kFilter = 0x20;      // u32 LowPassFilter (48 bytes)
inline constexpr uint32_t kFilterState = 0x24; // u32 (8 bytes)
} // namespace CustomEffectState

// The standard synthesizer's driver (nothing starts it; alInit builds it). Times are 32-bit
// sample counts; sub-frames are at most 160 samples.
namespace StandardDriver {
inline constexpr uint32_t kAddressWord = 0x80019940;
inline constexpr uint32_t kPlayers = 0x00;        // u32 first player
inline constexpr uint32_t kFreeVoices = 0x04;     // list head
inline constexpr uint32_t kAllocatedVoices = 0x0C; // list head
inline constexpr uint32_t kReleasedVoices = 0x14; // list head
inline constexpr uint32_t kParamTime = 0x1C;      // s32, stamped on events queued now
inline constexpr uint32_t kCurrentTime = 0x20;    // s32 samples synthesised so far
inline constexpr uint32_t kDmaSetup = 0x24;       // u32 console address
inline constexpr uint32_t kHeap = 0x28;           // u32 AudioHeap
inline constexpr uint32_t kFreeEvents = 0x2C;     // u32, singly linked StandardEvents
inline constexpr uint32_t kMainBus = 0x30;        // u32 FilterBus
inline constexpr uint32_t kAuxBus = 0x34;         // u32 FilterBus (one aux bus)
inline constexpr uint32_t kSave = 0x38;           // u32 SaveFilter, the chain's output stage
inline constexpr uint32_t kVoiceCount = 0x3C;     // s32
inline constexpr uint32_t kAuxBusCount = 0x40;    // s32
inline constexpr uint32_t kOutputRate = 0x44;     // s32 Hz
inline constexpr uint32_t kSubFrameLength = 0x48; // s32 samples (160)
inline constexpr int32_t kSubFrameSamples = 160;
} // namespace StandardDriver

// A player of the standard driver: next and handler as SynthPlayer, a 32-bit due time.
namespace StandardPlayer {
inline constexpr uint32_t kDueTime = 0x10; // s32 samples
} // namespace StandardPlayer

// A timed change for a voice of the standard chain (28 bytes), its time 32-bit.
namespace StandardEvent {
inline constexpr uint32_t kSize = 28;
inline constexpr uint32_t kNext = 0x00;
inline constexpr uint32_t kDueTime = 0x04;    // s32 samples
inline constexpr uint32_t kKind = 0x08;       // s16, the kinds of ParamEvent
inline constexpr uint32_t kUnityPitch = 0x0A; // s16, start events
inline constexpr uint32_t kData = 0x0C;
inline constexpr uint32_t kSecondData = 0x10;
} // namespace StandardEvent

// The header every filter of the standard chain starts with.
namespace AudioFilter {
inline constexpr uint32_t kSource = 0x00; // u32 filter pulled from
inline constexpr uint32_t kPull = 0x04;   // u32 console address (0: the routine of the type)
inline constexpr uint32_t kParam = 0x08;  // u32 console address (0: the routine of the type)
inline constexpr uint32_t kInput = 0x0C;  // s16
inline constexpr uint32_t kOutput = 0x0E; // s16
inline constexpr uint32_t kType = 0x10;   // s32
inline constexpr uint32_t kSize = 0x14;
inline constexpr uint32_t kSetSource = 1, kAddSource = 2, kSetOutput = 6; // parameter ids
// Filter types; a load filter that plays raw 16-bit samples carries kTypeRaw16.
inline constexpr int32_t kTypeLoad = 0, kTypeResample = 1, kTypeSave = 3, kTypeEnvmixer = 4, kTypeEffect = 5,
                         kTypeAuxBus = 6, kTypeMainBus = 7, kTypeRaw16 = 8;
} // namespace AudioFilter

// The standard chain's buses: a filter header, then their sources; the aux bus keeps its
// effect after them.
namespace FilterBus {
inline constexpr uint32_t kSourceCount = 0x14; // s32
inline constexpr uint32_t kCapacity = 0x18;    // s32
inline constexpr uint32_t kSources = 0x1C;     // u32 array of filters
inline constexpr uint32_t kEffect = 0x20;      // u32 effect filter of an aux bus, 0 = none
inline constexpr uint32_t kSize = 0x24;
} // namespace FilterBus

// The standard chain's output stage.
namespace SaveFilter {
inline constexpr uint32_t kOutput = 0x14; // u32 output address
inline constexpr uint32_t kSize = 0x18;
} // namespace SaveFilter

// A physical voice of the standard chain (220 bytes): list link, owner, then its three filters
// chained load <- resampler <- envelope mixer.
namespace StandardVoice {
inline constexpr uint32_t kOwner = 0x08;
inline constexpr uint32_t kLoad = 0x10, kResampler = 0x58, kEnvmixer = 0x8C;
inline constexpr uint32_t kSize = 220;
} // namespace StandardVoice

// The load filter: the ADPCM decoder (or raw 16-bit player) of a standard voice (72 bytes).
namespace LoadFilter {
inline constexpr uint32_t kDecoderState = 0x14; // u32, 32-byte buffer
inline constexpr uint32_t kLoopState = 0x18;    // u32, 32-byte buffer
inline constexpr uint32_t kWaveTable = 0x1C;    // u32 WaveRecord
inline constexpr uint32_t kBookSize = 0x20;     // s32 bytes
inline constexpr uint32_t kDmaRoutine = 0x24;   // u32 console address
inline constexpr uint32_t kDmaState = 0x28;
inline constexpr uint32_t kSample = 0x2C;       // u32 current sample index
inline constexpr uint32_t kConsumed = 0x30;     // s32, 0..15 of the current ADPCM frame
inline constexpr uint32_t kFirstBlock = 0x34;   // s32
inline constexpr uint32_t kNextByte = 0x38;     // u32 next compressed byte
inline constexpr uint32_t kLoopStart = 0x3C, kLoopEnd = 0x40, kLoopCount = 0x44;
inline constexpr uint32_t kSize = 0x48;
} // namespace LoadFilter

// The resampler filter of a standard voice (52 bytes).
namespace ResampleFilter {
inline constexpr uint32_t kState = 0x14;      // u32, 32-byte buffer
inline constexpr uint32_t kRatio = 0x18;      // f32
inline constexpr uint32_t kUnityPitch = 0x1C; // s32
inline constexpr uint32_t kPosition = 0x20;   // f32 fraction
inline constexpr uint32_t kFirst = 0x24;      // s32
inline constexpr uint32_t kSize = 52;
} // namespace ResampleFilter

// The envelope-mixer filter of a standard voice (80 bytes): the fields of the live voice's
// envelope mixer, from +0x18.
namespace EnvmixerFilter {
inline constexpr uint32_t kState = 0x14;     // u32, 80-byte buffer
inline constexpr uint32_t kPan = 0x18, kVolume = 0x1A, kCurrentLeft = 0x1C, kCurrentRight = 0x1E, kDryGain = 0x20,
                          kWetGain = 0x22, kLeftStepFraction = 0x24, kLeftStep = 0x26, kLeftTarget = 0x28,
                          kRightStepFraction = 0x2A, kRightStep = 0x2C, kRightTarget = 0x2E; // s16 (fractions u16)
inline constexpr uint32_t kElapsed = 0x30;     // s32
inline constexpr uint32_t kRampLength = 0x34;  // s32 samples
inline constexpr uint32_t kRecalculate = 0x38; // s32
inline constexpr uint32_t kFirstEvent = 0x3C, kLastEvent = 0x40;
inline constexpr uint32_t kPlaying = 0x44;     // s32
inline constexpr uint32_t kSize = 80;
} // namespace EnvmixerFilter

// The standard envelope mixer's gain table (game data): 128 s16 gains, as the pan-gain table.
inline constexpr uint32_t kStandardGainTable = 0x80019EB0;

// The built-in effect definitions of the synthesizer's effect types 1 to 6 (game data), back to
// back in the effect-definition format, type 1 first, each as long as its section count makes
// it. No document gives their place; nothing in the game starts a synthesizer with a built-in
// type, so this address is this build's decision.
inline constexpr uint32_t kBuiltInEffectDefinitions = 0x80019400;
inline constexpr uint32_t kBuiltInEffectTypes = 6;

// The music library's configuration flags (bit 0: sample addresses are used as they are,
// without the DMA cache).
inline constexpr uint32_t kMusicConfigFlagsWord = 0x800BD350;

// A buffer of the sample DMA cache (20 bytes).
namespace SampleDmaBuffer {
inline constexpr uint32_t kSize = 20;
inline constexpr uint32_t kPrev = 0x00;       // u32, in-use list
inline constexpr uint32_t kNext = 0x04;       // u32, in-use or free list
inline constexpr uint32_t kLifetime = 0x08;   // s32 frames to live
inline constexpr uint32_t kStart = 0x0C;      // u32 device address of the first byte; 0xFFFFFFFF empty
inline constexpr uint32_t kBuffer = 0x10;     // u32 console RAM
inline constexpr int32_t kFramesAfterFill = 2;
} // namespace SampleDmaBuffer

// The pan-gain table of the game's data: 128 s16 gains, by pan or effect mix for the left or
// dry side and by 127 minus it for the right or wet side.
inline constexpr uint32_t kPanGainTable = 0x80019CA0;

// The time conversions' constants of the game's data (f64): divisor and addend of the form that
// rounds to nearest, and of the form rounded down to 16 samples.
namespace time_conversion {
inline constexpr uint32_t kNoRoundDivisor = 0x80000B70, kNoRoundAddend = 0x80000B78;
inline constexpr uint32_t kRoundedDivisor = 0x80000B80, kRoundedAddend = 0x80000B88;
} // namespace time_conversion

// The chorus resampler's unity ratio in the game's data (f64), from which a modulated tap's
// pitch change is taken.
inline constexpr uint32_t kChorusUnityRatio = 0x80000B60;

// The resampler's ratio limit in the game's data (f64).
inline constexpr uint32_t kResampleRatioLimit = 0x80000DC0;

// Samples per sub-frame of the command list and bytes of one 184-sample buffer.
inline constexpr int32_t kSubFrameSamples = 184;
inline constexpr int32_t kSubFrameBytes = 368;

// Parameter ids of n_alEnvmixerParam and n_alLoadParam.
namespace VoiceParam {
inline constexpr uint32_t kQueueEvent = 3, kReset = 4, kSetWaveTable = 5, kStartPlaying = 9;
} // namespace VoiceParam

// Parameter ids of the standard chain's resampler: the pitch ratio (f32 bits) and the unity flag.
namespace ResampleParam {
inline constexpr uint32_t kPitch = 7, kUnity = 8;
} // namespace ResampleParam

} // namespace quorix::game

DECLARE_GAME_FUNCTION(n_alSynStartVoice);   // a0 SynthVoice, a1 WaveRecord
DECLARE_GAME_FUNCTION(n_alSynStopVoice);    // a0 SynthVoice
DECLARE_GAME_FUNCTION(n_alSynSetVol);       // a0 SynthVoice, a1 volume, a2 ramp time
DECLARE_GAME_FUNCTION(n_alSynSetPan);       // a0 SynthVoice, a1 pan
DECLARE_GAME_FUNCTION(n_alSynSetFXMix);     // a0 SynthVoice, a1 effect mix
DECLARE_GAME_FUNCTION(n_alSynSetPitch);     // a0 SynthVoice, a1 f32 ratio bits
DECLARE_GAME_FUNCTION(n_alSynAllocVoice);   // a0 SynthVoice, a1 VoiceConfig -> v0 1 bound, 0 none
DECLARE_GAME_FUNCTION(_allocatePVoice_0000DF48); // a0 address of the result, a1 priority -> v0 1 stolen
DECLARE_GAME_FUNCTION(n_alSynAddPlayer);    // a0 SynthPlayer
DECLARE_GAME_FUNCTION(__n_allocParam);      // -> v0 ParamEvent or 0
DECLARE_GAME_FUNCTION(_n_freeParam);        // a0 ParamEvent
DECLARE_GAME_FUNCTION(_n_freePVoice);       // a0 PhysicalVoice
DECLARE_GAME_FUNCTION(_n_collectPVoices);
DECLARE_GAME_FUNCTION(_n_timeToSamplesNoRound_000141BC); // a0 time -> v0 samples
DECLARE_GAME_FUNCTION(_n_timeToSamples);    // a0 time -> v0 samples, a multiple of 16
DECLARE_GAME_FUNCTION(alN_PVoiceNew);       // a0 PhysicalVoice, a1 DMA set-up routine, a2 AudioHeap
DECLARE_GAME_FUNCTION(n_alEnvmixerParam);   // a0 PhysicalVoice, a1 id, a2 value -> v0 0
DECLARE_GAME_FUNCTION(n_alLoadParam);       // a0 PhysicalVoice, a1 id, a2 value
DECLARE_GAME_FUNCTION(alCopy);              // a0 source, a1 destination, a2 count
DECLARE_GAME_FUNCTION(n_alAudioFrame);     // a0 list, a1 count address, a2 output (physical), a3 samples -> v0 list end
DECLARE_GAME_FUNCTION(n_alSavePull);       // a0:a1 time, a2 list pointer -> v0 list pointer
DECLARE_GAME_FUNCTION(n_alMainBusPull);    // as n_alSavePull
DECLARE_GAME_FUNCTION(n_alAuxBusPull);     // as n_alSavePull
DECLARE_GAME_FUNCTION(n_alEnvmixerPull);   // a0 PhysicalVoice, a2:a3 time, sp+16 list pointer -> v0 list pointer
DECLARE_GAME_FUNCTION(_pullSubFrame_00014910); // a0 PhysicalVoice, a1 &resOut, a2 &spare, a3 count, sp+16 list pointer
DECLARE_GAME_FUNCTION(_getRate_00014B30);  // f12 f64 volume, f14 f64 target, sp+16 count, sp+20 &fraction -> v0 step
DECLARE_GAME_FUNCTION(_getVol_00014C70);   // a0 volume, a1 elapsed, a2 step, a3 step fraction -> v0 volume
DECLARE_GAME_FUNCTION(n_alResamplePull);   // a0 PhysicalVoice, a1 &resOut, a2 list pointer -> v0 list pointer
DECLARE_GAME_FUNCTION(n_alAdpcmPull);      // a0 PhysicalVoice, a1 &outPos, a2 count, a3 list pointer -> v0 list pointer
DECLARE_GAME_FUNCTION(_decodeChunk_000183C4); // a0 list pointer, a1 PhysicalVoice, a2 samples, a3 bytes,
                                              // sp+16 output offset, sp+20 input offset, sp+24 flags
DECLARE_GAME_FUNCTION(n_alFxPull);           // a0:a1 time, a2 list pointer -> v0 list pointer
DECLARE_GAME_FUNCTION(_n_loadBuffer);        // a0 effect, a1 line address, a2 buffer, a3 samples, sp+16 list pointer
DECLARE_GAME_FUNCTION(_n_saveBuffer);        // a0 effect, a1 line address, a2 buffer, a3 list pointer
DECLARE_GAME_FUNCTION(_n_loadOutputBuffer);  // a0 effect, a1 DelaySection, a2 buffer, a3 list pointer
DECLARE_GAME_FUNCTION(_n_filterBuffer);      // a0 LowPassFilter, a1 buffer, a2 list pointer
DECLARE_GAME_FUNCTION(_doModFunc);           // a0 DelaySection, a1 samples -> f0 tap offset
DECLARE_GAME_FUNCTION(_init_lpfilter);       // a0 LowPassFilter
DECLARE_GAME_FUNCTION(alFxParamHdl);       // a0 ReverbEffect, a1 id (2 + 8 x section + field), a2 s32 value address
DECLARE_GAME_FUNCTION(n_alFxParamHdl);     // as alFxParamHdl
DECLARE_GAME_FUNCTION(n_alResampleParam);  // a0 PhysicalVoice, a1 id, a2 value: to n_alLoadParam
DECLARE_GAME_FUNCTION(n_alSynDelete);      // clears the driver's players
DECLARE_GAME_FUNCTION(n_alClose);          // a0 globals
DECLARE_GAME_FUNCTION(n_alInit);           // a0 globals, a1 SynthConfig
DECLARE_GAME_FUNCTION(n_alSynNew);         // a0 SynthDriver, a1 SynthConfig
DECLARE_GAME_FUNCTION(n_alSynAllocFX);     // a0 bus, a1 SynthConfig, a2 AudioHeap -> v0 ReverbEffect
DECLARE_GAME_FUNCTION(n_alFxNew);          // a0 slot address, a1 SynthConfig (type 0 or 7 and up), a2 AudioHeap
DECLARE_GAME_FUNCTION(alClose);            // a0 globals: the standard synthesizer's
DECLARE_GAME_FUNCTION(alInit);             // a0 globals, a1 SynthConfig
DECLARE_GAME_FUNCTION(alSynNew);           // a0 driver, a1 SynthConfig
DECLARE_GAME_FUNCTION(alSynAllocFX);       // a0 bus index, a1 SynthConfig, a2 AudioHeap -> v0 effect filter
DECLARE_GAME_FUNCTION(alSaveNew);          // a0 SaveFilter
DECLARE_GAME_FUNCTION(alMainBusNew);       // a0 FilterBus, a1 source array, a2 capacity
DECLARE_GAME_FUNCTION(alAuxBusNew);        // a0 FilterBus, a1 source array, a2 capacity
DECLARE_GAME_FUNCTION(alLoadNew);          // a0 LoadFilter, a1 DMA set-up routine, a2 AudioHeap
DECLARE_GAME_FUNCTION(alResampleNew);      // a0 ResampleFilter, a1 AudioHeap
DECLARE_GAME_FUNCTION(alEnvmixerNew);      // a0 EnvmixerFilter, a1 AudioHeap
DECLARE_GAME_FUNCTION(alFxNew);            // a0 effect filter, a1 SynthConfig, a2 AudioHeap
DECLARE_GAME_FUNCTION(alAudioFrame);       // a0 list, a1 count address, a2 output, a3 samples -> v0 list end
DECLARE_GAME_FUNCTION(_timeToSamplesNoRound_00015CA4); // a0 time -> v0 samples
DECLARE_GAME_FUNCTION(_timeToSamples);     // a0 time -> v0 samples, a multiple of 16
// The pull routines of the standard chain: a0 filter, a1 address of the s16 output offset, a2
// sample count, a3 sample time, sp+16 list pointer -> v0 list pointer.
DECLARE_GAME_FUNCTION(alSavePull);
DECLARE_GAME_FUNCTION(alMainBusPull);
DECLARE_GAME_FUNCTION(alAuxBusPull);
DECLARE_GAME_FUNCTION(alEnvmixerPull);
DECLARE_GAME_FUNCTION(alResamplePull);
DECLARE_GAME_FUNCTION(alAdpcmPull);
DECLARE_GAME_FUNCTION(alRaw16Pull);
DECLARE_GAME_FUNCTION(alFxPull);
DECLARE_GAME_FUNCTION(_pullSubFrame_00016430); // a0 EnvmixerFilter, a1 &input, a2 &output, a3 count, sp+16 list pointer
DECLARE_GAME_FUNCTION(_getRate_00016834);  // as _getRate_00014B30
DECLARE_GAME_FUNCTION(_decodeChunk_000174CC); // a0 list pointer, a1 LoadFilter, a2 samples, a3 bytes,
                                              // sp+16 output offset, sp+20 input offset, sp+24 flags
DECLARE_GAME_FUNCTION(alEnvmixerParam);    // a0 EnvmixerFilter, a1 id, a2 value -> v0 0
DECLARE_GAME_FUNCTION(alResampleParam);    // a0 ResampleFilter, a1 id, a2 value -> v0 0
DECLARE_GAME_FUNCTION(alLoadParam);        // a0 LoadFilter, a1 id, a2 value -> v0 0
DECLARE_GAME_FUNCTION(_loadBuffer);        // a0 effect, a1 line address, a2 buffer, a3 samples, sp+16 list pointer
DECLARE_GAME_FUNCTION(_saveBuffer);        // a0 effect, a1 line address, a2 buffer, a3 samples, sp+16 list pointer
DECLARE_GAME_FUNCTION(_loadOutputBuffer);  // a0 effect, a1 DelaySection, a2 buffer, a3 samples, sp+16 list pointer
DECLARE_GAME_FUNCTION(_filterBuffer);      // a0 LowPassFilter, a1 buffer, a2 samples, a3 list pointer
DECLARE_GAME_FUNCTION(alSynDelete);        // clears the standard driver's players
DECLARE_GAME_FUNCTION(alFilterNew);        // a0 filter, a1 pull, a2 parameter routine, a3 type
DECLARE_GAME_FUNCTION(alMainBusParam);     // a0 bus, a1 id (2 adds a0's source a2), a2 value -> v0 0
DECLARE_GAME_FUNCTION(alAuxBusParam);      // as alMainBusParam
DECLARE_GAME_FUNCTION(alSaveParam);        // a0 save filter, a1 id (1 source, 6 output), a2 value -> v0 0
DECLARE_GAME_FUNCTION(alFxParam);          // a0 effect, a1 id (1 source, others its routine), a2 value -> v0 0
DECLARE_GAME_FUNCTION(__allocParam);       // -> v0 ParamEvent or 0 (standard driver)
DECLARE_GAME_FUNCTION(__freeParam);        // a0 ParamEvent
DECLARE_GAME_FUNCTION(_freePVoice);        // a0 voice: to the standard driver's released list
DECLARE_GAME_FUNCTION(_collectPVoices);    // released voices to the free list
DECLARE_GAME_FUNCTION(__nextSampleTime_00015D38); // a0 driver, a1 player out -> v0 earliest due time
DECLARE_GAME_FUNCTION(_getVol_00016AB4);   // as _getVol_00014C70
DECLARE_GAME_FUNCTION(CustomInit);         // a0 globals, a1 SynthConfig
DECLARE_GAME_FUNCTION(SetForCustom_0000D7B8); // a0 SynthConfig
DECLARE_GAME_FUNCTION(CustomSynNew);       // a0 SynthConfig
DECLARE_GAME_FUNCTION(CustomAllocFX);      // a0 bus, a1 SynthConfig, a2 AudioHeap -> v0 ReverbEffect
DECLARE_GAME_FUNCTION(CustomFxNew);        // a0 slot address, a1 SynthConfig, a2 AudioHeap
DECLARE_GAME_FUNCTION(CustomFxSet);        // a0 effect definition
DECLARE_GAME_FUNCTION(GetFxMostSections_0000D7D0); // -> v0 most sections of the effect table
DECLARE_GAME_FUNCTION(GetFxLongest_0000D810);      // -> v0 longest line of the effect table
DECLARE_GAME_FUNCTION(ChangeCustomEffect); // a0 effect type -> v0 0 applied, 1 refused
DECLARE_GAME_FUNCTION(__MusIntDmaInit);     // a0 buffers, a1 buffer length -> v0 the DMA set-up routine
DECLARE_GAME_FUNCTION(__CallBackDmaNew_00014F60);     // -> v0 the DMA routine
DECLARE_GAME_FUNCTION(__CallBackDmaProcess_00014F6C); // a0 device address, a1 length -> v0 physical address
DECLARE_GAME_FUNCTION(__MusIntDmaSample_00014FDC);    // a0 device address, a1 length -> v0 buffer record or 0
DECLARE_GAME_FUNCTION(__MusIntDmaProcess);  // once per frame: completions and ageing
DECLARE_GAME_FUNCTION(osDriveRomInit);      // -> v0 the second PI handle
DECLARE_GAME_FUNCTION(__MusIntRemapPtrs_00008510);     // a0 first word, a1 base, a2 count
DECLARE_GAME_FUNCTION(__MusIntRemapPtrBank_00008008);  // a0 PtrBank, a1 wave data address
DECLARE_GAME_FUNCTION(alHeapInit);       // a0 heap, a1 base, a2 length
DECLARE_GAME_FUNCTION(alHeapDBAlloc);    // a2 heap, a3 count, sp+16 element size -> v0 block
DECLARE_GAME_FUNCTION(alLink);           // a0 element, a1 element to insert after
DECLARE_GAME_FUNCTION(alUnlink);         // a0 element
DECLARE_GAME_FUNCTION(__divdi3_mivora);  // a0:a1 a, a2:a3 b (signed) -> v0:v1 a / b toward zero
DECLARE_GAME_FUNCTION(_frexpf);          // f12 f64 x, a2 exponent address -> f0 f64 mantissa
DECLARE_GAME_FUNCTION(_ldexpf);          // f12 f64 x, a2 n -> f0 f64
