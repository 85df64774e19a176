// The host side of non-graphics RSP tasks (the audio microcode): the front end's choice of
// microcode per task, the constant tables the translated microcode reads and the task runner.
#pragma once

#include <cstdint>

struct OSTask;

// Shared with the translated audio microcode by name.
extern "C" {
// RSP data memory, byte i at offset i ^ 3 like console RAM.
extern uint8_t dmem[0x1000];
extern uint16_t rspReciprocals[512];
extern uint16_t rspInverseSquareRoots[512];
}

namespace mivora::rsp {

// A translated microcode: runs the task whose microcode text is at `ucode_addr`; returns an
// exit reason, 1 when the task finished.
using microcode_t = int (*)(uint8_t* rdram, uint32_t ucode_addr);
inline constexpr int kExitReasonTaskDone = 1;

struct callbacks_t {
    // The microcode for a task, or null when there is none.
    microcode_t (*get_rsp_microcode)(const OSTask* task);
};

// Stored once by mivora::start.
void set_callbacks(const callbacks_t& callbacks);
// Fills the two constant tables (once, on the graphics thread, before the first task).
void constants_init();
// Runs one task on the SP task thread; true when its microcode finished. The task record and
// the task's data (0xF80 bytes from ucode_data) are loaded into dmem first.
bool run_task(uint8_t* rdram, const OSTask* task);

} // namespace mivora::rsp
