// Measures of the sound a run makes: level and pitch of a stretch of one channel, and the stereo
// stream SDL's disk audio driver writes (the program's SDL_DISKAUDIOFILE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quorix_test {

// One stereo stream, split by channel.
struct StereoSamples {
    std::vector<int16_t> left, right;
};

// The root mean square of samples [from, to) (0 for an empty stretch).
double sound_rms(const std::vector<int16_t>& samples, size_t from, size_t to);
// The power of samples [from, to) at one frequency (Hz at `rate`), normalised by the stretch's
// length: a sine of amplitude A at that frequency gives about A^2 / 4.
double sound_power_at(const std::vector<int16_t>& samples, size_t from, size_t to, double hz, double rate);
// The strongest frequency of samples [from, to), searched from `lowest` to `highest` Hz in steps
// of `step` Hz.
double sound_dominant(const std::vector<int16_t>& samples, size_t from, size_t to, double rate, double lowest = 200.0,
                      double highest = 4000.0, double step = 2.0);
// The file SDL's disk audio driver writes for a signed 16-bit little-endian stereo device;
// a trailing partial frame is dropped.
StereoSamples read_disk_audio(const std::filesystem::path& path);

} // namespace quorix_test
