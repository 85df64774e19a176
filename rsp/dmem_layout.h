// Where the audio microcode finds things in dmem: the task data's routine table and constant
// vectors, the frame's command buffer, the table and sample-buffer areas and the state area of
// the stateful commands. Every dmem address of the microcode is named here once.
#pragma once

#include <cstdint>

namespace quorix::rsp::layout {

// Task data (copied in by the task runner for every task).
inline constexpr uint32_t kRoutineTable = 0x000;    // 16 big-endian halfwords, one per opcode
inline constexpr uint32_t kLoopStateAddress = 0x00E; // big-endian word kept by CMD_SET_LOOP_STATE
inline constexpr uint32_t kAdpcmMasks = 0x020;       // M[0..3], unsigned
inline constexpr uint32_t kAdpcmMultipliers = 0x028; // P[0..3], signed
inline constexpr uint32_t kResampleA = 0x030;        // A[0..7]
inline constexpr uint32_t kLaneWeights = 0x040;      // B[0..7] of the resampler, U[0..7] of the envelope
inline constexpr uint32_t kResampleC0 = 0x050;       // element 0 of the vector at 0x050
inline constexpr uint32_t kAdpcmOutputScale = 0x052; // K1, element 1
inline constexpr uint32_t kResampleC2 = 0x054;       // element 2
inline constexpr uint32_t kAdpcmResidualWeight = 0x056; // K3, element 3
inline constexpr uint32_t kResampleC4 = 0x058;       // element 4
inline constexpr uint32_t kBusFactor = 0x05A;        // K, element 5: what a bus keeps of itself
inline constexpr uint32_t kResampleSelectors = 0x060; // S0..S3, four vectors 16 bytes apart
inline constexpr uint32_t kEnvelopeLaneSteps = 0x0A0; // F[0..7], unsigned
inline constexpr uint32_t kResampleCoefficients = 0x0B0; // 64 entries of four signed taps

// Frame.
inline constexpr uint32_t kCommandBuffer = 0x2B0;
inline constexpr uint32_t kChunkBytes = 320;
inline constexpr uint32_t kCommandBytes = 8;

// Command areas.
inline constexpr uint32_t kTableArea = 0x3F0;  // ADPCM codebook or filter coefficients
inline constexpr uint32_t kBufferBase = 0x4F0; // sample-buffer offsets are relative to this
inline constexpr uint32_t kStateArea = 0xFA0;  // state of the resampler and the envelope mixer
inline constexpr uint32_t kResampleScratch = 0xFB0; // 8 coefficient then 8 sample addresses

// Envelope parameter cells (CMD_SET_GAIN and the envelope mixer's saved state).
inline constexpr uint32_t kLeftTarget = 0xFE0;
inline constexpr uint32_t kLeftStepHigh = 0xFE2;
inline constexpr uint32_t kLeftStepLow = 0xFE4;
inline constexpr uint32_t kRightTarget = 0xFE6;
inline constexpr uint32_t kRightStepHigh = 0xFE8;
inline constexpr uint32_t kRightStepLow = 0xFEA;
inline constexpr uint32_t kDryGain = 0xFEC;
inline constexpr uint32_t kWetGain = 0xFEE;
inline constexpr uint32_t kInitialLeftVolume = 0xFF0;

// The task record's copy (read once at start; later commands may overwrite it).
inline constexpr uint32_t kTaskDataPtr = 0xFF0;
inline constexpr uint32_t kTaskDataSize = 0xFF4;

// Sample buffers, as offsets from kBufferBase, and their length.
inline constexpr uint32_t kSamplesPerBuffer = 184;
inline constexpr uint32_t kLanes = 8;
inline constexpr uint32_t kGroupsPerBuffer = kSamplesPerBuffer / kLanes;
inline constexpr uint32_t kVoiceBuffer = 0x000;  // decoder input, resampler output, envelope input
inline constexpr uint32_t kResampleAltOutput = 0x170;
inline constexpr uint32_t kMainLeft = 0x4E0;
inline constexpr uint32_t kMainRight = 0x650;
inline constexpr uint32_t kAuxLeft = 0x7C0;
inline constexpr uint32_t kAuxRight = 0x930;

} // namespace quorix::rsp::layout
