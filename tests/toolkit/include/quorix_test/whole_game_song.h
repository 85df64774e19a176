// The whole game's synthetic data set, its music: one song, an effect bank whose jump effect the
// player's jump plays, a sample bank of two generated waves (the samples stay on the cartridge at
// the library's wave-data address), the song command table, the constants the sequencer and the
// synthesizer read as a note sounds, and the audio microcode's constant vectors and resampling
// coefficients. Every byte is generated here from the formats; none is taken from anywhere.
#pragma once

#include <cstdint>
#include <vector>

#include "quorix_test/whole_game.h"

namespace quorix_test {

// The song of the set: the number the file select's page asks for.
inline constexpr uint32_t kSyntheticSong = 13;
// The effect every one of the player's three jump sounds names.
inline constexpr uint32_t kJumpEffect = 20;
// The output rate the sound layer asks of the audio interface (Hz).
inline constexpr double kSyntheticOutputRate = 22500.0;

// The fundamental (Hz, at the output rate) of each note the song plays, in order (the phrase then
// repeats for ever), and of the jump effect's note.
std::vector<double> synthetic_song_frequencies();
double synthetic_jump_frequency();

// The audio microcode's task data after its routine table: the constant vectors (nibble masks
// and multipliers, ADPCM output scale and residual weight, resampler lanes and selectors, the
// envelope lanes and the bus factor) and 64 entries of linear-interpolation coefficients.
WholeGameImage& write_audio_microcode_constants(WholeGameImage& image);
// What the sequencer and the synthesizer read while a note sounds: the pitch conversion (its
// polynomials of 2^x and limits), the fine-tune divisor, the ramp constants and the pan-gain
// table (equal-power).
WholeGameImage& write_synthesizer_constants(WholeGameImage& image);
// The song command table up to the SDK's video mode table: the five commands the set's streams
// use (stop, loop open, loop close, fixed velocity, envelope), every other entry empty.
WholeGameImage& write_song_command_table(WholeGameImage& image);
// The pointer bank on the cartridge (two looping ADPCM waves with their loop records and one
// codebook) and the waves' frames at the library's wave-data address.
WholeGameImage& write_sample_bank(WholeGameImage& image);
// The effect bank on the cartridge: every effect id the sound layer accepts, each silent but the
// jump, which plays one short note on the bank's wave.
WholeGameImage& write_effect_bank(WholeGameImage& image);
// Song `number` on the cartridge with its ROM range: a master track that rests and one track
// that repeats a phrase of three notes of the song's wave for ever.
WholeGameImage& write_song(WholeGameImage& image, uint32_t number);
// The song requests' state as the game starts (no request made yet, no song playing, no wave
// mix remembered) and the sound layer's state words (entry 0 of the held effects' table free,
// effects not muted, emitters not silenced).
WholeGameImage& write_song_requests(WholeGameImage& image);
// The player's three jump sounds, all kJumpEffect.
WholeGameImage& write_jump_sounds(WholeGameImage& image);
// All of the above, with the banks' ROM ranges (what the sound start-up copies).
WholeGameImage& write_music(WholeGameImage& image);

} // namespace quorix_test
