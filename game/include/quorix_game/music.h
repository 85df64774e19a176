// The music library's sequencer records and state words: the channel record every song track
// and sound effect plays on, and the library's globals that its channels read.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// A sequencer channel (304 bytes). Times count in 1/256 of a tick.
namespace MusicChannel {
inline constexpr uint32_t kSize = 304;
inline constexpr uint32_t kFlags = 0x00;
inline constexpr uint32_t kStream = 0x04;           // u32, 0 = free
inline constexpr uint32_t kPendingWave = 0x08;
inline constexpr uint32_t kTime = 0x0C;             // s32
inline constexpr uint32_t kFadeCountdown = 0x10;    // s32, -1 = no fade
inline constexpr uint32_t kVolumeStreamTime = 0x14; // s32
inline constexpr uint32_t kBendStreamTime = 0x18;   // s32
inline constexpr uint32_t kFadeLength = 0x1C;       // s32
inline constexpr uint32_t kVibratoDepth = 0x20;     // f32 semitones
inline constexpr uint32_t kBend = 0x24;             // f32 semitones
inline constexpr uint32_t kLastPitch = 0x28;        // f32 semitones
inline constexpr uint32_t kNotePitch = 0x2C;        // f32 semitones
inline constexpr uint32_t kFrequencyOffset = 0x30;  // f32 semitones
inline constexpr uint32_t kBendStream = 0x34;       // u32
inline constexpr uint32_t kVolumeStream = 0x38;     // u32
inline constexpr uint32_t kNextEventTime = 0x3C;    // s32
inline constexpr uint32_t kNoteStart = 0x40;        // s32
inline constexpr uint32_t kHandle = 0x44;
inline constexpr uint32_t kPriority = 0x48;
inline constexpr uint32_t kPortamentoStart = 0x4C;  // f32
inline constexpr uint32_t kPortamentoPitch = 0x50;  // f32
inline constexpr uint32_t kReleaseTime = 0x54;      // s32
inline constexpr uint32_t kAttackFactor = 0x58;     // f32
inline constexpr uint32_t kDecayFactor = 0x5C;      // f32
inline constexpr uint32_t kReleaseFactor = 0x60;    // f32
inline constexpr uint32_t kEnvelopeRate = 0x64;     // s32, 1024 / step interval
inline constexpr uint32_t kLastVibrato = 0x68;      // f32
inline constexpr uint32_t kBendRange = 0x6C;        // f32
inline constexpr uint32_t kBendValue = 0x70;        // f32
inline constexpr uint32_t kSong = 0x74;             // u32 SongHeader
inline constexpr uint32_t kFxBank = 0x78;           // u32 FxBank
inline constexpr uint32_t kPtrBank = 0x7C;
inline constexpr uint32_t kStreamStart = 0x80;
inline constexpr uint32_t kDrumMap = 0x84;
inline constexpr uint32_t kBendStreamStart = 0x88;
inline constexpr uint32_t kVolumeStreamStart = 0x8C;
inline constexpr uint32_t kDistortion = 0x90;       // f32
inline constexpr uint32_t kSweepTime = 0x94;        // s32
inline constexpr uint32_t kTempoScale = 0x98;       // s16
inline constexpr uint32_t kNoteLength = 0x9A;       // u16, 0x7FFF endless
inline constexpr uint32_t kTempoStep = 0x9C;        // u16
inline constexpr uint32_t kVolumeScale = 0x9E;      // s16
inline constexpr uint32_t kLastVolume = 0xA0;       // u16
inline constexpr uint32_t kVolumeCountdown = 0xA2;  // u16
inline constexpr uint32_t kBendCountdown = 0xA4;    // u16
inline constexpr uint32_t kEffectNumber = 0xA6;
inline constexpr uint32_t kBaseTempoStep = 0xA8;
inline constexpr uint32_t kTicksSinceNote = 0xAA;   // u16
inline constexpr uint32_t kFixedLength = 0xAC;
inline constexpr uint32_t kWaveNumber = 0xAE;       // u16
inline constexpr uint32_t kPanScale = 0xB0;         // s16
inline constexpr uint32_t kReleaseAfter = 0xB2;     // u16 ticks
inline constexpr uint32_t kReleaseBefore = 0xB4;    // u16 ticks
inline constexpr uint32_t kVibratoDelay = 0xB6;     // u8
inline constexpr uint32_t kReadLength = 0xB7;
inline constexpr uint32_t kPortamentoLength = 0xB8; // u8
inline constexpr uint32_t kTranspose = 0xB9;
inline constexpr uint32_t kIgnoreTranspose = 0xBA;
inline constexpr uint32_t kVelocity = 0xBB;         // u8
inline constexpr uint32_t kVolume = 0xBC;           // u8
inline constexpr uint32_t kPan = 0xBD;              // u8
inline constexpr uint32_t kLastPan = 0xBE;          // u8
inline constexpr uint32_t kEnvelopeInterval = 0xBF; // u8
inline constexpr uint32_t kEnvelopeStart = 0xC0;    // u8
inline constexpr uint32_t kEnvelopePeak = 0xC1;     // u8
inline constexpr uint32_t kEnvelopeSustain = 0xC2;  // u8
inline constexpr uint32_t kEnvelopePhase = 0xC3;    // u8: 0 off, 1 attack, 2 decay, 3 sustain, 4 release, 5 done
inline constexpr uint32_t kEnvelopeLevel = 0xC4;    // u8
inline constexpr uint32_t kEnvelopeCounter = 0xC5;  // u8
inline constexpr uint32_t kAttackSteps = 0xC6;      // u8
inline constexpr uint32_t kDecaySteps = 0xC7;       // u8
inline constexpr uint32_t kReleaseSteps = 0xC8;     // u8
inline constexpr uint32_t kVoiceActive = 0xC9;
inline constexpr uint32_t kReleaseLevel = 0xCD;     // u8
inline constexpr uint32_t kWobbleOn = 0xCE;         // u8 updates
inline constexpr uint32_t kWobbleOff = 0xCF;        // u8 updates
inline constexpr uint32_t kWobbleCounter = 0xD0;    // u8
inline constexpr uint32_t kWobbleOffset = 0xD1;     // s8 semitones
inline constexpr uint32_t kSweepSpeed = 0xD4;       // u8
inline constexpr uint32_t kEnvelopeOff = 0xD6;
inline constexpr uint32_t kWobbleAmount = 0xD8;     // s8
inline constexpr uint32_t kSweepAccumulator = 0xD9; // u8
inline constexpr uint32_t kSweepDirection = 0xDA;   // u8, 0 rising
inline constexpr uint32_t kVibratoRate = 0xDC;      // f32 radians per tick
inline constexpr uint32_t kEffectLevel = 0xCA;      // u8
inline constexpr uint32_t kBaseEffectLevel = 0xCB;  // u8 (API)
inline constexpr uint32_t kLastEffectMix = 0xCC;    // u8
inline constexpr uint32_t kVelocityBytes = 0xD2;    // u8, notes carry a velocity byte
inline constexpr uint32_t kDefaultVelocity = 0xD3;  // u8
inline constexpr uint32_t kVibratoPeriod = 0xD5;    // u8 ticks, 0 = off
inline constexpr uint32_t kNoVoice = 0xD7;          // u8
inline constexpr uint32_t kLoopDepth = 0xDB;        // u8, 0..4
inline constexpr uint32_t kLoopReturns = 0xE0;      // 4 x u32
inline constexpr uint32_t kSavedVolumeStreams = 0xF0;   // 4 x u32
inline constexpr uint32_t kSavedBendStreams = 0x100;    // 4 x u32
inline constexpr uint32_t kSavedVolumeCountdowns = 0x110; // 4 x u16
inline constexpr uint32_t kSavedBendCountdowns = 0x118;   // 4 x u16
inline constexpr uint32_t kLoopCounts = 0x120;      // 4 x u8, 255 endless
inline constexpr uint32_t kSavedVolumes = 0x124;    // 4 x u8
inline constexpr uint32_t kSavedBends = 0x128;      // 4 x u8
inline constexpr uint32_t kLoopPlaces = 4;
} // namespace MusicChannel

// SongHeader fields the sequencer and the commands read.
namespace SongHeader {
inline constexpr uint32_t kTracks = 0x04;       // s32
inline constexpr uint32_t kTrackList = 0x0C;    // u32, a stream per track
inline constexpr uint32_t kVolumeLists = 0x10;  // u32, a continuous-volume stream per track
inline constexpr uint32_t kBendLists = 0x14;    // u32, a pitch-bend stream per track
inline constexpr uint32_t kMasterTrack = 0x24;  // u32
inline constexpr uint32_t kRelocated = 0x28;    // s32
inline constexpr uint32_t kEnvelopes = 0x18; // u32, 7-byte EnvelopeDef records
inline constexpr uint32_t kDrums = 0x1C;     // u32, 6-byte DrumEntry records
inline constexpr uint32_t kWaveMap = 0x20;   // u32, u16 per wave number
} // namespace SongHeader

// The scheduler hooks the audio thread calls (a record of three console function addresses):
// once at its start, before each frame, and to run each frame's audio task.
namespace SchedulerHooks {
inline constexpr uint32_t kInstall = 0x00, kWaitFrame = 0x04, kDoTask = 0x08;
} // namespace SchedulerHooks

// The library's state words.
namespace MusicLibrary {
inline constexpr uint32_t kSampleVolumeTable = 0x800BD2D0; // u32 address of a byte per wave index
inline constexpr uint32_t kFramePeriod = 0x800BD2E4;       // u32 microseconds
inline constexpr uint32_t kEffectMasterVolume = 0x800BD2E8; // u16
inline constexpr uint32_t kSongMasterVolume = 0x800BD2EA;   // u16
inline constexpr uint32_t kChannelCount = 0x800BD2C8;       // s32
inline constexpr uint32_t kChannels = 0x800BD2D8;           // u32 MusicChannel array
inline constexpr uint32_t kRefresh = 0x800BD2E0;            // s32 updates per second
inline constexpr uint32_t kRandomState = 0x800BD2F0;        // s32
inline constexpr uint32_t kSongEffectChange = 0x800BD2FC;   // s32, 1 lets songs change the effect
inline constexpr uint32_t kMarkerCallback = 0x800BD30C;     // u32 console address, 0 = none
inline constexpr uint32_t kVoices = 0x800BD2CC;             // u32 SynthVoice array (channel 4 on)
inline constexpr uint32_t kNextHandle = 0x800BD2EC;         // u32 next music handle
inline constexpr uint32_t kOneShotPtrBank = 0x800BD2F4;     // u32
inline constexpr uint32_t kCurrentPtrBank = 0x800BD2F8;     // u32
inline constexpr uint32_t kFifoRead = 0x800BD310, kFifoWrite = 0x800BD314, kFifoCapacity = 0x800BD318,
                          kFifoBuffer = 0x800BD31C;
inline constexpr uint32_t kConfiguredEffectType = 0x800BD300; // s32
inline constexpr uint32_t kVolumeTableLength = 0x800BD2D4;   // s32
inline constexpr uint32_t kScheduler = 0x800BEB10;           // u32 SchedulerState
inline constexpr uint32_t kAudioSchedState = 0x800BEB14;     // u32 AudioSchedState of the default hooks
inline constexpr uint32_t kLongestFrame = 0x800C0010;        // s32 samples
inline constexpr uint32_t kShorterFrame = 0x800C0014;        // s32 samples
inline constexpr uint32_t kSchedulerHooks = 0x8001988C;      // u32 SchedulerHooks in use
inline constexpr uint32_t kFrameToggle = 0x80019DA0;         // s32
inline constexpr uint32_t kCurrentFxBank = 0x800BD304;       // u32
inline constexpr uint32_t kOneShotFxBank = 0x800BD308;       // u32
// The song command table of the game's data: a routine address per command byte & 0x7F.
inline constexpr uint32_t kCommandTable = 0x800187D0, kCommandCount = 128;
inline constexpr uint32_t kFirstVoiceChannel = 4;           // channels 0..3 serve songs' master tracks
inline constexpr uint32_t kSynthVoiceSize = 28;
inline constexpr uint32_t kPlayer = 0x800BD2B0;             // the library's SynthPlayer (24 bytes)
inline constexpr uint32_t kFirstVoicedChannel = 0x800BD2DC; // u32 address of channel 4
inline constexpr uint32_t kAudioThread = 0x800BEB30;        // OSThread_t of the audio thread (id 3)
inline constexpr uint32_t kAudioThreadStack = 0x800BECE0;   // u32 base of its 8192-byte stack
inline constexpr uint32_t kOutputBuffers = 0x800BECE4;      // u32 three AudioBufferEntry records
inline constexpr uint32_t kCommandList = 0x800BECE8;        // u32
inline constexpr uint32_t kSynthGlobals = 0x800BECF0;       // the synthesizer globals (SynthDriver first)
inline constexpr uint32_t kPreviousBuffer = 0x80019890;     // u32 AudioBufferEntry synthesised last frame, 0 none
// The audio task's microcode and its data (routine table, constants, resampler coefficients).
inline constexpr uint32_t kAudioMicrocode = 0x80001560, kAudioMicrocodeData = 0x800180C0;
inline constexpr int32_t kAudioThreadId = 3;
inline constexpr uint32_t kAudioThreadStackBytes = 8192;
inline constexpr uint32_t kOutputBufferCount = 3;
} // namespace MusicLibrary

// The configuration the caller hands MusInitialize (68 bytes, read only during the call).
namespace MusicConfig {
inline constexpr uint32_t kSize = 68;
inline constexpr uint32_t kFlags = 0x00;
inline constexpr uint32_t kVoices = 0x04;          // s32; the library keeps this many + 4 channels
inline constexpr uint32_t kScheduler = 0x08;       // u32 SchedulerState
inline constexpr uint32_t kThreadPriority = 0x0C;  // s32; its low half (+0x0E) is every voice's priority
inline constexpr uint32_t kVoicePriority = 0x0E;   // s16
inline constexpr uint32_t kHeapBase = 0x10;
inline constexpr uint32_t kHeapLength = 0x14;
inline constexpr uint32_t kVolumeTableLength = 0x18;
inline constexpr uint32_t kPtrBank = 0x1C;
inline constexpr uint32_t kWaveData = 0x20;
inline constexpr uint32_t kFxBank = 0x24;
inline constexpr uint32_t kFifoEntries = 0x28;
inline constexpr uint32_t kEvents = 0x2C;
inline constexpr uint32_t kOutputRate = 0x30;
inline constexpr uint32_t kCommandCapacity = 0x34; // 8-byte commands
inline constexpr uint32_t kRateMultiplier = 0x38;
inline constexpr uint32_t kDmaBuffers = 0x3C;
inline constexpr uint32_t kDmaBufferBytes = 0x40;
} // namespace MusicConfig

// One output buffer of the audio thread (8 bytes): interleaved stereo s16, 4 bytes a sample frame.
namespace AudioBufferEntry {
inline constexpr uint32_t kSize = 8;
inline constexpr uint32_t kBuffer = 0x00;  // u32
inline constexpr uint32_t kSamples = 0x04; // s32 sample frames synthesised into it
} // namespace AudioBufferEntry

// The default scheduler hooks' state (88 bytes): the scheduler client, the frame-message queue
// and the task-done queue, each with a four-message buffer.
namespace AudioSchedState {
inline constexpr uint32_t kSize = 88;
inline constexpr uint32_t kClient = 0x00;
inline constexpr uint32_t kFrameQueue = 0x08, kFrameMessages = 0x20;
inline constexpr uint32_t kDoneQueue = 0x30, kDoneMessages = 0x48;
inline constexpr uint32_t kQueueMessages = 4;
} // namespace AudioSchedState

// The audio task as the audio thread describes it to its do-task hook (16 bytes).
namespace AudioTaskDesc {
inline constexpr uint32_t kSize = 16;
inline constexpr uint32_t kCommandList = 0x00, kCommandBytes = 0x04, kMicrocode = 0x08, kMicrocodeData = 0x0C;
} // namespace AudioTaskDesc

// A queued API command (8 bytes).
namespace FifoCommand {
inline constexpr uint32_t kSize = 8;
inline constexpr uint32_t kKind = 0x00;     // s8: 0 pause, 1 unpause, 2 effect type
inline constexpr uint32_t kArgument = 0x04; // u32 handle or effect type
inline constexpr int8_t kPause = 0, kUnpause = 1, kEffectType = 2;
} // namespace FifoCommand

// FxBank fields the sequencer reads.
namespace FxBank {
inline constexpr uint32_t kRelocatedEffects = 0x00; // s32 entries relocated
inline constexpr uint32_t kEffectCount = 0x04;      // s32
inline constexpr uint32_t kWaveCount = 0x08;        // s32
inline constexpr uint32_t kInitialised = 0x0C;      // u32 bit 0
inline constexpr uint32_t kPtrBank = 0x10;  // u32
inline constexpr uint32_t kWaveMap = 0x14;  // u32
inline constexpr uint32_t kEffects = 0x18;  // per effect: +0 stream, +4 default priority
inline constexpr uint32_t kEffectSize = 8;
} // namespace FxBank

} // namespace quorix::game

DECLARE_GAME_FUNCTION(MusInitialize);        // a0 MusicConfig -> v0 heap bytes in use
DECLARE_GAME_FUNCTION(__MusIntAudManInit);   // a0 MusicConfig, a1 refresh, a2 effect type
DECLARE_GAME_FUNCTION(__MusIntThreadProcess_0000E2B4); // the audio thread's entry; never returns
DECLARE_GAME_FUNCTION(__MusIntMemInit);      // a0 base, a1 length
DECLARE_GAME_FUNCTION(__MusIntMemMalloc);    // a0 size -> v0 block
DECLARE_GAME_FUNCTION(__MusIntMemRemaining); // -> v0 bytes handed out
DECLARE_GAME_FUNCTION(__MusIntMemSet);       // a0 address, a1 byte, a2 count
DECLARE_GAME_FUNCTION(__MusIntMemMove);      // a0 destination, a1 source, a2 count
DECLARE_GAME_FUNCTION(__MusIntFifoOpen_00006C90);       // a0 entries
DECLARE_GAME_FUNCTION(__MusIntFifoAddCommand_00006E20); // a0 FifoCommand -> v0 1 queued, 0 full
DECLARE_GAME_FUNCTION(__MusIntFifoProcess_00006D00);
DECLARE_GAME_FUNCTION(__MusIntFifoProcessCommand_00006D98); // a0 FifoCommand
DECLARE_GAME_FUNCTION(__MusIntHandleSetFlag_000088AC);  // a0 handle, a1 AND mask, a2 OR mask
DECLARE_GAME_FUNCTION(__MusIntInitialiseChannel_00008218); // a0 channel
DECLARE_GAME_FUNCTION(__MusIntStartSong_000086C4);      // a0 SongHeader -> v0 handle
DECLARE_GAME_FUNCTION(__MusIntFindChannel_00008344);    // a0 SongHeader, a1 track (-1 master) -> v0 channel index
DECLARE_GAME_FUNCTION(__MusIntFindChannelAndStart_000085F0); // a0 FxBank, a1 number, a2 volume, a3 pan, sp+16 priority -> v0 handle
DECLARE_GAME_FUNCTION(__MusIntStartEffect_00008540);    // a0 channel, a1 FxBank, a2 number, a3 volume, sp+16 pan, sp+20 priority
DECLARE_GAME_FUNCTION(__MusIntMain_00006EC0);           // a0 player -> v0 microseconds until the next update
DECLARE_GAME_FUNCTION(__MusIntGetNewNote_00007144);     // a0 channel, a1 voice index
DECLARE_GAME_FUNCTION(__MusIntFlushPending_0000757C);   // a0 channel, a1 SynthVoice
DECLARE_GAME_FUNCTION(Fstop_000052F0);                  // a0 channel -> v0 0
DECLARE_GAME_FUNCTION(Fstartfx_00005B84);               // a0 channel, a1 operands -> v0 after them
DECLARE_GAME_FUNCTION(__OsSchedInstall_0000D8AC);   // the default install hook
DECLARE_GAME_FUNCTION(__OsSchedWaitFrame_0000D914); // the default wait-frame hook: returns at a retrace message
DECLARE_GAME_FUNCTION(__OsSchedDoTask_0000D97C);    // a0 AudioTaskDesc: submits the audio task and waits for it
DECLARE_GAME_FUNCTION(__MusIntSamplesInit);      // f12 f32 multiplier, f14 f32 rate, a2 f32 refresh bits, a3 slack -> v0 longest frame
DECLARE_GAME_FUNCTION(__MusIntSamplesCurrent);   // -> v0 samples of this frame
DECLARE_GAME_FUNCTION(__MusIntSchedInit);        // a0 SchedulerState
DECLARE_GAME_FUNCTION(MusSetScheduler);          // a0 SchedulerHooks
DECLARE_GAME_FUNCTION(__MusIntMemGetHeapAddr);   // -> v0 the library's AudioHeap
DECLARE_GAME_FUNCTION(func_80005180);            // fills the sample volume-scale table with unity
DECLARE_GAME_FUNCTION(func_8000516C);            // a0 wave index, a1 scale byte
DECLARE_GAME_FUNCTION(MusStartSong);             // a0 SongHeader -> v0 handle
DECLARE_GAME_FUNCTION(MusStartSongFromMarker);   // a0 SongHeader, a1 marker -> v0 handle
DECLARE_GAME_FUNCTION(MusStartEffect);           // a0 number -> v0 handle or 0
DECLARE_GAME_FUNCTION(MusStartEffect2);          // a0 number, a1 volume, a2 pan, a3 restart, sp+16 priority -> v0 handle or 0
DECLARE_GAME_FUNCTION(MusStop);                  // a0 kinds (bit 0 effects, bit 1 songs), a1 fade updates
DECLARE_GAME_FUNCTION(MusHandleStop);            // a0 handle, a1 fade updates -> v0 channels given a fade
DECLARE_GAME_FUNCTION(MusAsk);                   // a0 kinds -> v0 active channels
DECLARE_GAME_FUNCTION(MusHandleAsk);             // a0 handle -> v0 channels
DECLARE_GAME_FUNCTION(MusHandleSetVolume);       // a0 handle, a1 scale -> v0 channels
DECLARE_GAME_FUNCTION(MusHandleSetPan);          // a0 handle, a1 scale -> v0 channels
DECLARE_GAME_FUNCTION(MusHandleSetFreqOffset);   // a0 handle, a1 f32 semitones bits -> v0 channels
DECLARE_GAME_FUNCTION(MusHandleSetTempo);        // a0 handle, a1 scale -> v0 channels
DECLARE_GAME_FUNCTION(MusHandleSetReverb);       // a0 handle, a1 level -> v0 channels
DECLARE_GAME_FUNCTION(MusHandlePause);           // a0 handle -> v0 1 queued
DECLARE_GAME_FUNCTION(MusHandleUnPause);         // a0 handle -> v0 1 queued
DECLARE_GAME_FUNCTION(MusSetFxType);             // a0 type -> v0 1 queued
DECLARE_GAME_FUNCTION(MusSetSongFxChange);       // a0 on -> v0
DECLARE_GAME_FUNCTION(MusPtrBankInitialize);     // a0 PtrBank, a1 wave data address
DECLARE_GAME_FUNCTION(MusPtrBankSetSingle);      // a0 PtrBank -> v0 one-shot bank
DECLARE_GAME_FUNCTION(MusPtrBankSetCurrent);     // a0 PtrBank
DECLARE_GAME_FUNCTION(MusPtrBankGetCurrent);     // -> v0 PtrBank
DECLARE_GAME_FUNCTION(MusHandleGetPtrBank);      // a0 handle -> v0 PtrBank
DECLARE_GAME_FUNCTION(MusFxBankInitialize);      // a0 FxBank
DECLARE_GAME_FUNCTION(MusFxBankNumberOfEffects); // a0 FxBank -> v0
DECLARE_GAME_FUNCTION(MusFxBankSetCurrent);      // a0 FxBank
DECLARE_GAME_FUNCTION(MusFxBankSetSingle);       // a0 FxBank
DECLARE_GAME_FUNCTION(MusFxBankGetCurrent);      // -> v0 FxBank
DECLARE_GAME_FUNCTION(MusFxBankSetPtrBank);      // a0 FxBank, a1 PtrBank
DECLARE_GAME_FUNCTION(MusFxBankGetPtrBank);      // a0 FxBank -> v0 PtrBank
DECLARE_GAME_FUNCTION(MusHandleWaveCount);       // a0 handle -> v0
DECLARE_GAME_FUNCTION(MusHandleWaveAddress);     // a0 handle -> v0 wave map
DECLARE_GAME_FUNCTION(MusSetMasterVolume);       // a0 kinds, a1 volume
DECLARE_GAME_FUNCTION(MusSetMarkerCallback);     // a0 console address
DECLARE_GAME_FUNCTION(__MusIntRandom_0000819C);            // a0 range -> v0 pseudo-random value
DECLARE_GAME_FUNCTION(Fdefa_0000536C);                     // a0 channel, a1 EnvelopeDef -> v0 after it
DECLARE_GAME_FUNCTION(__MusIntSetPitch_000077B4);          // a0 channel, a1 SynthVoice, a2 f32 offset bits
DECLARE_GAME_FUNCTION(__MusIntPowerOf2_00007E6C);          // f12 x -> f0 2^x
DECLARE_GAME_FUNCTION(__MusIntSetVolumeAndPan_000075FC);   // a0 channel, a1 SynthVoice
DECLARE_GAME_FUNCTION(__MusIntInitEnvelope_000078B8);      // a0 channel
DECLARE_GAME_FUNCTION(__MusIntProcessEnvelope_00007930);   // a0 channel
DECLARE_GAME_FUNCTION(__MusIntInitSweep_00007B18);         // a0 channel
DECLARE_GAME_FUNCTION(__MusIntProcessSweep_00007B34);      // a0 channel
DECLARE_GAME_FUNCTION(__MusIntProcessVibrato_00007C3C);    // a0 channel -> f0 semitones
DECLARE_GAME_FUNCTION(__MusIntProcessWobble_00007BE4);     // a0 channel -> f0 semitones
DECLARE_GAME_FUNCTION(__MusIntProcessContinuousVolume_00007C9C);    // a0 channel
DECLARE_GAME_FUNCTION(__MusIntProcessContinuousPitchBend_00007D60); // a0 channel
