// CMD_DECODE_ADPCM against a decoder written in the test from the formulas: residual = nibble
// x 2^min(scale, 12), prediction from the two samples before each group of 8 and the
// residuals before each lane, one exact sum per sample, scaled by K1 and clamped at the end.
#include <gmock/gmock.h>

#include <array>
#include <random>

#include "audio_models.h"
#include "audio_task_fixture.h"

namespace audio_test {
namespace {

class AudioAdpcm : public AudioTaskTest {
protected:
    static constexpr uint32_t kBook = 0x80240000;
    static constexpr uint32_t kState = 0x80241000;
    static constexpr uint32_t kLoopState = 0x80242000;
    static constexpr uint32_t kCompressed = 0x80243003; // 3 bytes past a multiple of 8
    static constexpr uint32_t kOutput = 0x170;

    void plant_book(const Codebook& book) {
        for (uint32_t p = 0; p < 8; p++)
            for (uint32_t k = 0; k < 16; k++) ram.set_half(kBook + 32 * p + 2 * k, static_cast<uint16_t>(book[p][k]));
    }
    void plant_frames(const std::vector<Frame>& frames) {
        for (size_t f = 0; f < frames.size(); f++)
            for (uint32_t b = 0; b < 9; b++) ram.set_byte(kCompressed + static_cast<uint32_t>(9 * f) + b, frames[f][b]);
    }
    void plant_history(uint32_t at, const std::array<int16_t, 16>& h) { set_ram_samples(at, {h.begin(), h.end()}); }

    // The synthesizer's sequence: codebook, compressed bytes, loop state, decode.
    int decode(uint32_t flags, uint32_t count, uint32_t compressed_bytes) {
        const uint32_t skew = kCompressed & 7;
        const uint32_t dma = (compressed_bytes + skew + 7) & ~7u;
        return run({cmd(kOpLoadTable, 256, kBook & 0xFFFFFF), cmd(kOpDmaIn, (dma << 12) | 0, kCompressed & 0xFFFFFF),
                    cmd(kOpSetLoopState, 0, kLoopState & 0xFFFFFF),
                    cmd(kOpAdpcm, kState & 0xFFFFFF, (flags << 28) | (count << 16) | (skew << 12) | kOutput)});
    }
    std::vector<int16_t> output_samples(size_t n) const {
        std::vector<int16_t> out(n);
        for (uint32_t i = 0; i < n; i++) out[i] = sample(kOutput, i);
        return out;
    }
};

constexpr uint32_t kInit = 1, kLoop = 2;

Codebook random_book(std::mt19937& random, int32_t limit) {
    std::uniform_int_distribution<int32_t> coefficient(-limit, limit);
    Codebook book{};
    for (auto& entry : book)
        for (auto& c : entry) c = static_cast<int16_t>(coefficient(random));
    return book;
}

std::array<int16_t, 16> random_history(std::mt19937& random) {
    std::uniform_int_distribution<int32_t> any16(-32768, 32767);
    std::array<int16_t, 16> h{};
    for (auto& s : h) s = static_cast<int16_t>(any16(random));
    return h;
}

Frame random_frame(std::mt19937& random, int scale, int predictor) {
    Frame f{};
    f[0] = static_cast<uint8_t>((scale << 4) | predictor);
    for (int b = 1; b < 9; b++) f[b] = static_cast<uint8_t>(random());
    return f;
}

TEST_F(AudioAdpcm, SeededFramesOfEveryScaleAndPredictorFromEachStartingHistory) {
    std::mt19937 random(153);
    struct Start {
        uint32_t flags;
        const char* name;
    };
    for (const Start start : {Start{0, "saved"}, Start{kLoop, "loop"}, Start{kInit, "init"}, Start{kInit | kLoop, "init and loop"}}) {
        for (int scale = 0; scale < 16; scale++) {
            SCOPED_TRACE(testing::Message() << start.name << " scale " << scale);
            SetUp();
            const Codebook book = random_book(random, 0x1800);
            std::vector<Frame> frames;
            for (int p = 0; p < 8; p++) frames.push_back(random_frame(random, scale, p));
            const auto saved = random_history(random), loop = random_history(random);
            plant_book(book);
            plant_frames(frames);
            plant_history(kState, saved);
            plant_history(kLoopState, loop);

            ASSERT_EQ(decode(start.flags, 8 * 32, 9 * 8), 1);
            const std::array<int16_t, 16> history =
                (start.flags & kInit) ? std::array<int16_t, 16>{} : ((start.flags & kLoop) ? loop : saved);
            const auto expected = ModelDecoder{constants.k1(), constants.k3(), book}.decode(history, frames);
            ASSERT_EQ(output_samples(expected.size()), expected);
            EXPECT_EQ(ram_samples(kState, 16), std::vector<int16_t>(expected.end() - 16, expected.end()));
            EXPECT_EQ(ram_samples(kLoopState, 16), std::vector<int16_t>(loop.begin(), loop.end())) << "the loop state is never written";
        }
    }
}

TEST_F(AudioAdpcm, ScaleAndWeightConstantsComeFromTheTaskData) {
    std::mt19937 random(7);
    constants.vector050[1] = 0x40;  // K1
    constants.vector050[3] = 0x400; // K3
    constants.plant();
    const Codebook book = random_book(random, 0x1000);
    std::vector<Frame> frames;
    for (int f = 0; f < 6; f++) frames.push_back(random_frame(random, f * 2, f));
    const auto saved = random_history(random);
    plant_book(book);
    plant_frames(frames);
    plant_history(kState, saved);
    ASSERT_EQ(decode(0, 6 * 32, 9 * 6), 1);
    const auto expected = ModelDecoder{0x40, 0x400, book}.decode(saved, frames);
    EXPECT_EQ(output_samples(expected.size()), expected);
}

TEST_F(AudioAdpcm, CountOf0WritesAndSavesTheHistoryOnly) {
    std::mt19937 random(1);
    const auto saved = random_history(random);
    plant_history(kState, saved);
    for (uint32_t i = 16; i < 40; i++) set_sample(kOutput, i, 0x1111);
    ASSERT_EQ(decode(0, 0, 0), 1);
    EXPECT_EQ(output_samples(16), std::vector<int16_t>(saved.begin(), saved.end()));
    for (uint32_t i = 16; i < 40; i++) EXPECT_EQ(sample(kOutput, i), 0x1111) << i;
    EXPECT_EQ(ram_samples(kState, 16), std::vector<int16_t>(saved.begin(), saved.end()));
}

TEST_F(AudioAdpcm, CountOf33DecodesTwoFrames) {
    std::mt19937 random(33);
    const Codebook book = random_book(random, 0x1000);
    std::vector<Frame> frames = {random_frame(random, 3, 1), random_frame(random, 9, 4), random_frame(random, 5, 2)};
    const auto saved = random_history(random);
    plant_book(book);
    plant_frames(frames);
    plant_history(kState, saved);
    for (uint32_t i = 48; i < 64; i++) set_sample(kOutput, i, 0x2222);
    ASSERT_EQ(decode(0, 33, 27), 1);
    frames.pop_back();
    const auto expected = ModelDecoder{constants.k1(), constants.k3(), book}.decode(saved, frames);
    EXPECT_EQ(output_samples(48), expected);
    for (uint32_t i = 48; i < 64; i++) EXPECT_EQ(sample(kOutput, i), 0x2222) << "a third frame was decoded";
    EXPECT_EQ(ram_samples(kState, 16), std::vector<int16_t>(expected.end() - 16, expected.end()));
}

TEST_F(AudioAdpcm, Scale13DecodesLikeScale12) {
    std::mt19937 random(12);
    const Codebook book = random_book(random, 0x1000);
    plant_book(book);
    Frame frame = random_frame(random, 12, 3);
    std::vector<std::vector<int16_t>> outputs;
    for (int scale : {12, 13, 15}) {
        frame[0] = static_cast<uint8_t>((scale << 4) | 3);
        plant_frames({frame});
        ASSERT_EQ(decode(kInit, 32, 9), 1);
        outputs.push_back(output_samples(32));
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
}

TEST_F(AudioAdpcm, LargeSumsClampOnlyAtTheEnd) {
    // Every coefficient at its extreme: the exact sums run far past 16 bits (and past 32 bits
    // once scaled), yet each sample is the clamped sign of the whole sum, never a wrapped value.
    for (int16_t extreme : {int16_t(32767), int16_t(-32768)}) {
        SCOPED_TRACE(extreme);
        SetUp();
        Codebook book{};
        for (auto& entry : book) entry.fill(extreme);
        plant_book(book);
        std::array<int16_t, 16> saved{};
        saved.fill(30000);
        plant_history(kState, saved);
        const Frame frame = {0xC5, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}; // scale 12, nibbles +7
        plant_frames({frame});
        ASSERT_EQ(decode(0, 32, 9), 1);
        const auto expected = ModelDecoder{constants.k1(), constants.k3(), book}.decode(saved, {frame});
        const auto got = output_samples(expected.size());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(got[16], extreme > 0 ? 32767 : -32768);
    }
    // A sum whose partial terms overflow 16 bits while the whole lands inside the range.
    SetUp();
    Codebook book{};
    book[0][0] = 0x7000;  // c1[0]
    book[0][8] = -0x7000; // c2[0]
    plant_book(book);
    std::array<int16_t, 16> saved{};
    saved[14] = 30000;
    saved[15] = 29000;
    plant_history(kState, saved);
    plant_frames({Frame{0x00, 0, 0, 0, 0, 0, 0, 0, 0}});
    ASSERT_EQ(decode(0, 32, 9), 1);
    // (0x7000 x 30000 - 0x7000 x 29000) >> 11 = 28672000 >> 11 = 14000.
    EXPECT_EQ(sample(kOutput, 16), 14000);
}

TEST_F(AudioAdpcm, InitStartsFromSilenceWithoutReadingEitherState) {
    std::mt19937 random(2);
    const Codebook book = random_book(random, 0x1000);
    const Frame frame = random_frame(random, 4, 2);
    plant_book(book);
    plant_frames({frame});
    plant_history(kState, random_history(random));
    const auto loop = random_history(random);
    plant_history(kLoopState, loop);
    ASSERT_EQ(decode(kInit | kLoop, 32, 9), 1);
    const auto expected = ModelDecoder{constants.k1(), constants.k3(), book}.decode({}, {frame});
    EXPECT_EQ(output_samples(32), expected);
    EXPECT_EQ(ram_samples(kState, 16), std::vector<int16_t>(expected.end() - 16, expected.end()));
    EXPECT_EQ(ram_samples(kLoopState, 16), std::vector<int16_t>(loop.begin(), loop.end()));
}

// The header's low four bits pick the codebook entry, all sixteen of them: entry 8 lies past the
// eight the voice's book loaded, at 0x4F0 (offset 0 of the sample buffers), where the compressed
// bytes themselves were loaded. A decoder that masked the predictor to three bits, or kept to
// the book, would decode with entry 0.
TEST_F(AudioAdpcm, Predictor8ReadsTheEntryAtTheStartOfTheSampleBuffers) {
    std::mt19937 random(8);
    const Codebook book = random_book(random, 0x1000);
    plant_book(book);
    std::vector<Frame> frames;
    for (int f = 0; f < 3; f++) frames.push_back(random_frame(random, 3 + f, 8));
    plant_frames(frames);
    // The three bytes before the first frame, loaded with it from the 8-byte boundary below.
    for (uint32_t b = 0; b < 3; b++) ram.set_byte(kCompressed - 3 + b, static_cast<uint8_t>(0x11 * (b + 1)));
    const auto history = random_history(random);
    plant_history(kState, history);
    ASSERT_EQ(decode(0, 96, 27), 1);

    // Entry 8 is the first 32 bytes loaded: the block from the boundary below the frames.
    Codebook seen{};
    for (uint32_t k = 0; k < 16; k++) seen[0][k] = static_cast<int16_t>(ram.half((kCompressed & ~7u) + 2 * k));
    std::vector<Frame> as_entry0 = frames;
    for (Frame& f : as_entry0) f[0] &= 0xF0;
    const auto expected = ModelDecoder{constants.k1(), constants.k3(), seen}.decode(history, as_entry0);
    EXPECT_EQ(output_samples(16 + 48), expected);
    const auto with_entry0 = ModelDecoder{constants.k1(), constants.k3(), book}.decode(history, as_entry0);
    EXPECT_NE(expected, with_entry0) << "the case must tell entry 8 from entry 0";
}

// With init, all sixteen history samples start from silence, whatever the output area held:
// with nothing to decode they are the saved state.
TEST_F(AudioAdpcm, InitClearsAllSixteenHistorySamples) {
    for (uint32_t i = 0; i < 16; i++) set_sample(kOutput, i, 0x7000 + static_cast<int32_t>(i));
    std::mt19937 random(9);
    plant_history(kState, random_history(random));
    ASSERT_EQ(decode(kInit, 0, 0), 1);
    EXPECT_EQ(output_samples(16), std::vector<int16_t>(16, 0));
    EXPECT_EQ(ram_samples(kState, 16), std::vector<int16_t>(16, 0));
}

} // namespace
} // namespace audio_test
