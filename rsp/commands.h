// The routines of the audio command list, shared by the frame (n_aspMain.cpp), which dispatches
// to them, and the files that implement them. Each takes the command's two words; routines that
// move data to or from console RAM take the console RAM base too.
#pragma once

#include <cstdint>

namespace quorix::rsp {

struct AudioCommand {
    uint32_t w0;
    uint32_t w1;
};

// Data movement and parameters (data_commands.cpp).
void cmd_zero(AudioCommand cmd);
void cmd_dma_in(const uint8_t* rdram, AudioCommand cmd);
void cmd_dma_out(uint8_t* rdram, AudioCommand cmd);
void cmd_load_table(const uint8_t* rdram, AudioCommand cmd);
void cmd_set_gain(AudioCommand cmd);
void cmd_set_right_step_low(AudioCommand cmd);
void cmd_copy(AudioCommand cmd);
void cmd_set_loop_state(AudioCommand cmd);

// Gain mix and interleave (mix.cpp).
void cmd_mix(AudioCommand cmd);
void cmd_interleave(AudioCommand cmd);

// The voice stages (adpcm.cpp, resample.cpp, envelope.cpp).
void cmd_decode_adpcm(uint8_t* rdram, AudioCommand cmd);
void cmd_resample(uint8_t* rdram, AudioCommand cmd);
void cmd_env_mix(uint8_t* rdram, AudioCommand cmd);

} // namespace quorix::rsp
