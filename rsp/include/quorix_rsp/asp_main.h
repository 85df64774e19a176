// The audio microcode. The runtime's SP task thread calls it, through the front end's choice of
// microcode, for every audio task whose command list is not empty, after the task runner has
// loaded the task record and the task's data into dmem.
#pragma once

#include <cstdint>

extern "C" {
// Executes the task's audio command list (data_ptr and data_size of the task record at
// dmem 0xFC0) against dmem and console RAM. Returns 1 when the list has been executed and 3
// when a command's table entry names no routine (after printing the jump target and a register
// dump). `ucode_addr` is not used. Keeps no state between calls beyond what dmem holds.
int quorixAspMain(uint8_t* rdram, uint32_t ucode_addr);
}
