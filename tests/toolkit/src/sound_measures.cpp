// Measures of the sound a run makes.
#include "quorix_test/sound_measures.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

namespace quorix_test {

// Root mean square over samples [from, to), summed as doubles so the squares of int16 values
// cannot overflow. An empty or reversed range gives 0. For example, samples 3 and -4 give sqrt((9
// + 16) / 2) ≈ 3.54.
double sound_rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
    if (to <= from) return 0.0;
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Goertzel's recurrence at the one frequency.
double sound_power_at(const std::vector<int16_t>& samples, size_t from, size_t to, double hz, double rate) {
    if (to <= from) return 0.0;
    // w is the probed frequency in radians per sample. c is the Goertzel recurrence's feedback
    // coefficient.
    const double w = 2.0 * std::numbers::pi * hz / rate, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; i++) {
        const double s0 = samples[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(to - from);
    // This is the squared magnitude left in the final two states, divided by n² so that windows of
    // different lengths compare. An empty range gives 0.
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
}

double sound_dominant(const std::vector<int16_t>& samples, size_t from, size_t to, double rate, double lowest,
                      double highest, double step) {
    double best = 0, best_hz = 0;
    // Frequencies are scanned from lowest up to highest in fixed steps. Because the strict > keeps
    // the first maximum, a tie goes to the lower frequency, and silence returns 0.
    for (double hz = lowest; hz <= highest; hz += step) {
        const double p = sound_power_at(samples, from, to, hz, rate);
        if (p > best) best = p, best_hz = hz;
    }
    return best_hz;
}

StereoSamples read_disk_audio(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    StereoSamples out;
    // Each sample is two bytes, low byte first, read as a signed 16-bit value.
    const auto sample = [&](size_t at) { return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8); };
    // Frames are 4 bytes: left, then right. A trailing partial frame is dropped.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        out.left.push_back(sample(at));
        out.right.push_back(sample(at + 2));
    }
    return out;
}

} // namespace quorix_test
