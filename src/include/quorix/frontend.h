// The program's start-up on the main thread and the small runtime callbacks it owns.
#pragma once

#include <string>

#include "mivora/rsp.h"

struct OSTask;
struct OSThread_t;

namespace quorix {
inline constexpr const char* kProjectVersion = "1.0.1";
} // namespace quorix

int quorix_main(int argc, char** argv);
mivora::rsp::microcode_t get_rsp_microcode(const OSTask* task);
int empty_audio_task(uint8_t* rdram, uint32_t ucode_address);
void message_box(const char* text);
std::string thread_name(const OSThread_t* thread);
