// The audio microcode's task frame: fetches the command list from console RAM into dmem in
// chunks of up to 40 commands, dispatches each command through the routine table of the task
// data and reports a table entry that names no routine.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "dmem_access.h"
#include "dmem_layout.h"
#include "quorix_rsp/asp_main.h"

namespace quorix::rsp {
namespace {

constexpr int kExitDone = 1;
constexpr int kExitUnhandledTarget = 3;

// The opcode the synthesizer writes for its effects' pole filter, which this microcode has no
// routine for.
constexpr uint32_t kPoleFilterOpcode = 14;

// Routine entries the table may name (low 12 bits of the entry, with 0x1000 set).
enum Routine : uint32_t {
    kNop = 0x10EC,
    kZero = 0x119C,
    kDmaIn = 0x11C8,
    kDmaOut = 0x1208,
    kLoadTable = 0x1248,
    kSetGain = 0x127C,
    kSetRightStepLow = 0x12B0,
    kInterleave = 0x12D4,
    kCopy = 0x1348,
    kSetLoopState = 0x1384,
    kDecodeAdpcm = 0x139C,
    kNopToo = 0x17D4,
    kResample = 0x17EC,
    kEnvMix = 0x1A64,
    kMix = 0x1C84,
};

// Where a routine returns to in the command loop (what the register dump shows as r31).
constexpr uint32_t kCommandLoopEntry = 0x10B8;

struct FrameCounters {
    uint32_t list_address = 0;   // RAM address of the next command to fetch
    int32_t list_left = 0;       // bytes of the list not yet fetched
    uint32_t cursor = 0;         // dmem address of the command being executed
    int32_t chunk_left = 0;      // bytes of the current chunk not yet executed
};

const char* source_file_name() {
    const char* name = __FILE__;
    for (const char* p = name; *p; p++) {
        if (*p == '/') name = p + 1;
    }
    return name;
}

void report_unhandled_target(int16_t entry, int line, const FrameCounters& frame, AudioCommand cmd) {
    std::array<uint32_t, 32> r{};
    r[24] = layout::kStateArea;
    r[25] = cmd.w1;
    r[26] = cmd.w0;
    r[27] = static_cast<uint32_t>(frame.list_left);
    r[28] = frame.list_address;
    r[29] = frame.cursor;
    r[30] = static_cast<uint32_t>(frame.chunk_left);
    r[31] = kCommandLoopEntry;
    std::fprintf(stderr, "Unhandled jump target 0x%04X in microcode quorixAspMain, coming from [%s:%d]\n",
                 static_cast<uint32_t>(static_cast<int32_t>(entry)), source_file_name(), line);
    std::fprintf(stderr,
                 "Register dump: r0  = %08X r1  = %08X r2  = %08X r3  = %08X r4  = %08X r5  = %08X r6  = %08X r7  = %08X\n"
                 "               r8  = %08X r9  = %08X r10 = %08X r11 = %08X r12 = %08X r13 = %08X r14 = %08X r15 = %08X\n"
                 "               r16 = %08X r17 = %08X r18 = %08X r19 = %08X r20 = %08X r21 = %08X r22 = %08X r23 = %08X\n"
                 "               r24 = %08X r25 = %08X r26 = %08X r27 = %08X r28 = %08X r29 = %08X r30 = %08X r31 = %08X\n",
                 r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15],
                 r[16], r[17], r[18], r[19], r[20], r[21], r[22], r[23], r[24], r[25], r[26], r[27], r[28], r[29], r[30],
                 r[31]);
}

// A filtered effect sends its pole filter every frame; one line says once that it plays
// unfiltered, rather than ending the program.
void note_pole_filter_skipped() {
    static std::atomic<bool> noted{false};
    if (!noted.exchange(true)) {
        std::fprintf(stderr, "[audio] The audio microcode has no pole filter routine; filtered effects play unfiltered\n");
    }
}

// Runs one command's routine. False when the table entry names none of them.
bool run_routine(uint8_t* rdram, uint32_t target, AudioCommand cmd) {
    switch (target) {
    case kNop:
    case kNopToo: return true;
    case kZero: cmd_zero(cmd); return true;
    case kDmaIn: cmd_dma_in(rdram, cmd); return true;
    case kDmaOut: cmd_dma_out(rdram, cmd); return true;
    case kLoadTable: cmd_load_table(rdram, cmd); return true;
    case kSetGain: cmd_set_gain(cmd); return true;
    case kSetRightStepLow: cmd_set_right_step_low(cmd); return true;
    case kInterleave: cmd_interleave(cmd); return true;
    case kCopy: cmd_copy(cmd); return true;
    case kSetLoopState: cmd_set_loop_state(cmd); return true;
    case kDecodeAdpcm: cmd_decode_adpcm(rdram, cmd); return true;
    case kResample: cmd_resample(rdram, cmd); return true;
    case kEnvMix: cmd_env_mix(rdram, cmd); return true;
    case kMix: cmd_mix(cmd); return true;
    default: return false;
    }
}

} // namespace
} // namespace quorix::rsp

extern "C" int quorixAspMain(uint8_t* rdram, uint32_t /*ucode_addr*/) {
    using namespace quorix::rsp;
    FrameCounters frame;
    frame.list_address = load_u32(layout::kTaskDataPtr);
    frame.list_left = static_cast<int32_t>(load_u32(layout::kTaskDataSize));

    while (frame.list_left > 0) {
        const int32_t chunk = frame.list_left > static_cast<int32_t>(layout::kChunkBytes)
                                  ? static_cast<int32_t>(layout::kChunkBytes)
                                  : frame.list_left;
        dma_to_dmem(rdram, frame.list_address, layout::kCommandBuffer, static_cast<uint32_t>(chunk));
        frame.cursor = layout::kCommandBuffer;
        frame.chunk_left = chunk;
        do {
            const AudioCommand cmd{load_u32(frame.cursor), load_u32(frame.cursor + 4)};
            frame.list_address += layout::kCommandBytes;
            frame.list_left -= static_cast<int32_t>(layout::kCommandBytes);
            const uint32_t opcode = (cmd.w0 >> 24) & 0x7F;
            const int16_t entry = load_s16(layout::kRoutineTable + 2 * opcode);
            const uint32_t target = (static_cast<uint32_t>(entry) & 0xFFF) | 0x1000;
            // Entries that name the frame's own continuation points (which would fetch the same
            // command again without end) fall through to the unhandled-target report too.
            if (!run_routine(rdram, target, cmd)) {
                if (opcode != kPoleFilterOpcode) {
                    report_unhandled_target(entry, __LINE__, frame, cmd);
                    return kExitUnhandledTarget;
                }
                note_pole_filter_skipped();
            }
            // Every command counts its 8 bytes, the no-op at 0x10EC included: the original
            // routine skipped this and ran one command past the chunk, into the table area.
            frame.chunk_left -= static_cast<int32_t>(layout::kCommandBytes);
            frame.cursor += layout::kCommandBytes;
        } while (frame.chunk_left > 0);
    }
    return kExitDone;
}
