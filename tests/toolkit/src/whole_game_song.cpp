// The whole game's synthetic data set, its music: a song, an effect bank, a sample bank with two
// generated waves, and the constants the sound path reads once a note sounds.
#include "quorix_test/whole_game_song.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "quorix_game/audio.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/music.h"
#include "quorix_game/player.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"
#include "quorix_test/console_ram.h"

namespace quorix_test {
namespace {
namespace qg = quorix::game;
namespace f = qg::function_address;

// ---- where the music lies ----
// On the cartridge, after the boot image: the effect bank, the pointer bank and the song; the
// waves' frames at the library's wave-data address 0xB09C01A0 (the cartridge's PI domain starts at
// 0xB0000000), where the sample stage reads them through the sample DMA cache.
constexpr uint32_t kEffectBankRom = 0x101000;
constexpr uint32_t kPointerBankRom = 0x102000;
constexpr uint32_t kSongRom = 0x103000;
constexpr uint32_t kWaveDataRom = 0x9C01A0;

// Game-data constants of the sequencer and the synthesizer the set writes (each read by one
// routine of the game; named once here for the set).
constexpr uint32_t kSemitonesToOctaves = 0x80000550;   // f64
constexpr uint32_t kLargestRatio = 0x80000558;         // f64
constexpr uint32_t kRatioAboveLargest = 0x80000560;    // f32
constexpr uint32_t kTwoToZero = 0x80000570;            // f32
constexpr uint32_t kNegativeCoefficients = 0x80000578; // f64 c1' .. c6', c0'
constexpr uint32_t kPositiveCoefficients = 0x800005B0; // f64 c1 .. c6, c0
constexpr uint32_t kFineTuneDivisor = 0x800005E8;      // f64
constexpr uint32_t kUnsignedThreshold = 0x80000540;    // f32
constexpr uint32_t kEnvelopeScale = 0x80000510;        // f64
constexpr uint32_t kRampConstants = 0x80000C08;        // f64 one, samples per step, fraction scale, 2^31

// ---- the waves ----
// Both waves loop over four ADPCM frames (64 samples) for ever, on a codebook whose predictor is
// zero, so each sample is its residual: nibble << scale.
constexpr uint32_t kFramesPerWave = 4, kSamplesPerFrame = 16, kFrameBytes = 9;
constexpr uint32_t kLoopSamples = kFramesPerWave * kSamplesPerFrame;
struct WaveShape {
    uint32_t periods;   // sine periods within the loop
    uint32_t scale;     // residual scale of every frame
    uint32_t data;      // offset of the frames in the wave data
};
// Wave 0, the song's instrument: two periods in the loop (32 samples each), peaks of 7 x 4096.
// Wave 1, the jump: four periods (16 samples each), peaks of 7 x 2048.
constexpr std::array<WaveShape, 2> kWaves = {{{2, 12, 0}, {4, 11, 48}}};
// A wave's base note: 244 is -60 from 48, so note 60 plays the wave at its own rate.
constexpr uint8_t kBaseNote = 244;
constexpr int kUnityNote = 60;

int8_t nibble_at(const WaveShape& w, uint32_t i) {
    const double x = std::sin(2.0 * std::numbers::pi * w.periods * i / kLoopSamples);
    return static_cast<int8_t>(std::lround(7.0 * x));
}

// The wave's frames: header (scale, predictor 0), then 16 nibbles, most significant first.
std::vector<uint8_t> wave_frames(const WaveShape& w) {
    std::vector<uint8_t> bytes;
    for (uint32_t frame = 0; frame < kFramesPerWave; frame++) {
        bytes.push_back(static_cast<uint8_t>(w.scale << 4));
        for (uint32_t k = 0; k < kSamplesPerFrame; k += 2) {
            const uint32_t i = frame * kSamplesPerFrame + k;
            bytes.push_back(static_cast<uint8_t>((nibble_at(w, i) & 0xF) << 4 | (nibble_at(w, i + 1) & 0xF)));
        }
    }
    return bytes;
}

// ---- the song and the effect ----
// Command bytes of the set's song command table.
enum : uint8_t { kStop = 0x80, kLoop = 0x81, kNext = 0x82, kVelocity = 0x83, kEnvelope = 0x84 };
constexpr uint8_t kRest = 96, kEndless = 0xFF; // 0xFF 0xFF as a length: 0x7FFF ticks, endless
constexpr uint8_t kForEver = 255;
// The phrase: a major triad upwards on the song's wave, 64 ticks (two thirds of a second at the
// default tempo) a note, at velocity 110.
constexpr std::array<uint8_t, 3> kPhrase = {60, 64, 67};
constexpr uint8_t kNoteTicks = 64, kSongVelocity = 110;
// Envelopes (step interval, start, attack steps, peak, decay steps, sustain, release steps): the
// song's instrument rises in two ticks and sinks slowly; the jump starts at its peak and decays
// over its note.
constexpr std::array<uint8_t, 7> kSongEnvelope = {1, 0, 2, 127, 255, 110, 8};
constexpr std::array<uint8_t, 7> kJumpEnvelope = {1, 127, 1, 127, 24, 40, 6};
// The jump: one note a minor third above the jump wave's own rate, 24 ticks (a quarter second).
constexpr uint8_t kJumpNote = 63, kJumpTicks = 24;
constexpr int32_t kEffectPriority = 10;

double note_frequency(const WaveShape& w, int note) {
    return kSyntheticOutputRate * w.periods / kLoopSamples * std::pow(2.0, (note - kUnityNote) / 12.0);
}

void put_f64(WholeGameImage& image, uint32_t at, double value, std::string_view what) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    image.game_u32(at, static_cast<uint32_t>(bits >> 32), what);
    image.game_u32(at + 4, static_cast<uint32_t>(bits), what);
}

// A record padded to whole 16-byte units, as the cartridge copies move it.
std::vector<uint8_t> padded(BigEndianRecord record) {
    record.pad_to((record.size() + 15) & ~size_t{15});
    return record.bytes();
}

} // namespace

std::vector<double> synthetic_song_frequencies() {
    std::vector<double> out;
    for (uint8_t note : kPhrase) out.push_back(note_frequency(kWaves[0], note));
    return out;
}

double synthetic_jump_frequency() { return note_frequency(kWaves[1], kJumpNote); }

WholeGameImage& write_audio_microcode_constants(WholeGameImage& image) {
    // Data-memory addresses 0x020-0x2AF of the task data, as big-endian halfwords.
    BigEndianRecord data(0x2B0 - 0x20);
    const auto at = [&](uint32_t dmem, int32_t value) { data.put_u16(dmem - 0x20, static_cast<uint16_t>(value)); };
    // ADPCM: masks and multipliers that bring nibble j of a halfword to the top of lane j; output
    // scale 0x20 and residual weight 0x800 make the codebook 1.11 fixed point.
    constexpr std::array<int32_t, 4> kMasks = {0xF000, 0x0F00, 0x00F0, 0x000F}, kMultipliers = {1, 16, 256, 4096};
    for (uint32_t j = 0; j < 4; j++) {
        at(0x020 + 2 * j, kMasks[j]);
        at(0x028 + 2 * j, kMultipliers[j]);
    }
    // The resampler's lanes (A = 2, 4, .., 16 and B = 1, so lane i starts i/8 of the pitch on),
    // the vector at 0x050 (C0 0, ADPCM scale 0x20, C2 2, ADPCM weight 0x800, C4 8, bus factor
    // 0x7FFF) and the one-hot selectors; B is also the envelope's lane factor U, and the
    // envelope's fractions F = 0x2000 i spread a step over the 8 lanes.
    constexpr std::array<int32_t, 8> kVector050 = {0, 0x20, 2, 0x800, 8, 0x7FFF, 0, 0};
    for (uint32_t i = 0; i < 8; i++) {
        at(0x030 + 2 * i, static_cast<int32_t>(2 * (i + 1)));
        at(0x040 + 2 * i, 1);
        at(0x050 + 2 * i, kVector050[i]);
        for (uint32_t s = 0; s < 4; s++) at(0x060 + 16 * s + 2 * i, i % 4 == s ? 1 : 0);
        at(0x0A0 + 2 * i, static_cast<int32_t>(0x2000 * i));
    }
    // The coefficient table: entry e interpolates linearly between the second and third of its
    // four samples at e/64 of the way (1.15 fractions that sum to 0x7FFF).
    for (uint32_t e = 0; e < 64; e++) {
        const int32_t later = static_cast<int32_t>(std::lround(0x7FFF * (e / 64.0)));
        at(0x0B0 + 8 * e + 2, 0x7FFF - later);
        at(0x0B0 + 8 * e + 4, later);
    }
    return image.game_bytes(qg::MusicLibrary::kAudioMicrocodeData + 0x20, data.bytes(),
                            "the audio microcode's constants and coefficients");
}

WholeGameImage& write_synthesizer_constants(WholeGameImage& image) {
    constexpr const char* kPitch = "the sequencer's pitch conversion";
    // Semitones to octaves, then 2^x by its Taylor polynomial (for x < 0 as 1 / 2^-x); a ratio
    // above the resampler's limit is silenced at 1.0.
    put_f64(image, kSemitonesToOctaves, 1.0 / 12.0, kPitch);
    put_f64(image, kLargestRatio, 1.99996, kPitch);
    image.game_f32(kRatioAboveLargest, 1.0f, kPitch);
    image.game_f32(kTwoToZero, 1.0f, kPitch);
    double term = 1.0;
    for (uint32_t k = 1; k <= 6; k++) {
        term *= std::numbers::ln2 / k;
        put_f64(image, kPositiveCoefficients + 8 * (k - 1), term, kPitch);
        put_f64(image, kNegativeCoefficients + 8 * (k - 1), term, kPitch);
    }
    put_f64(image, kPositiveCoefficients + 48, 1.0, kPitch);
    put_f64(image, kNegativeCoefficients + 48, 1.0, kPitch);
    // Fine-tune bytes are hundredths of a semitone.
    put_f64(image, kFineTuneDivisor, 100.0, "the sample bank's fine-tune divisor");
    // A loop keeps the channel's bend value as a byte, converted from f32 with this threshold
    // of the unsigned conversion.
    image.game_f32(kUnsignedThreshold, 2147483648.0f, "the song commands' constants");
    // Envelope levels move by (level change / steps) per step.
    put_f64(image, kEnvelopeScale, 1.0, "the song commands' constants");
    // Volume ramps: steps per 8 samples with a 16-bit fraction (2^31 is the unsigned conversion's
    // threshold).
    constexpr std::array<double, 4> kRamp = {1.0, 8.0, 65536.0, 2147483648.0};
    for (uint32_t i = 0; i < 4; i++) put_f64(image, kRampConstants + 8 * i, kRamp[i], "the volume ramp's constants");
    put_f64(image, qg::kResampleRatioLimit, 1.99996, "the resampler's ratio limit");
    // Equal-power pan: gain of the left (dry) side by pan, of the right (wet) side by 127 - pan.
    BigEndianRecord gains(256);
    for (uint32_t p = 0; p < 128; p++) {
        const double g = std::cos(std::numbers::pi / 2.0 * p / 127.0);
        gains.put_u16(2 * p, static_cast<uint16_t>(std::lround(0x7FFF * g)));
    }
    return image.game_bytes(qg::kPanGainTable, gains.bytes(), "the pan-gain table");
}

WholeGameImage& write_song_command_table(WholeGameImage& image) {
    // The table's 128 entries would run into the SDK's video mode table: the set writes the 76
    // entries before it, and its streams use no command byte from 0xCC up.
    constexpr uint32_t kEntries = (qg::boot::kVideoModeTable - qg::MusicLibrary::kCommandTable) / 4;
    std::array<uint32_t, kEntries> table{};
    table[kStop & 0x7F] = f::Fstop_000052F0;
    table[kLoop & 0x7F] = f::Ffor_000057D0;
    table[kNext & 0x7F] = f::Fnext_0000587C;
    table[kVelocity & 0x7F] = f::Fvelocity_0000596C;
    table[kEnvelope & 0x7F] = f::Fdefa_0000536C;
    for (uint32_t i = 0; i < kEntries; i++) {
        image.game_u32(qg::MusicLibrary::kCommandTable + 4 * i, table[i], "the song command table");
    }
    return image;
}

WholeGameImage& write_sample_bank(WholeGameImage& image) {
    namespace P = qg::PtrBank;
    namespace W = qg::WaveRecord;
    namespace Lp = qg::LoopRecord;
    // Header, then base notes (0x40), pitch words (0x44), the wave list (0x4C), the two wave
    // records (0x60, 0x80), their loop records (0xA0, 0xD0) and the shared codebook (0x100):
    // order 2, one predictor, all coefficients zero. Offsets are relocated by the library.
    constexpr uint32_t kBaseNotes = 0x40, kPitches = 0x44, kList = 0x4C, kRecords = 0x60, kLoops = 0xA0, kBook = 0x100;
    BigEndianRecord bank(kBook + 8 + 32);
    bank.put_u32(P::kWaveCount, kWaves.size()).put_u32(P::kBaseNotes, kBaseNotes).put_u32(P::kPitches, kPitches);
    bank.put_u32(P::kWaves, kList);
    bank.put_u32(kBook, 2).put_u32(kBook + 4, 1);
    for (uint32_t w = 0; w < kWaves.size(); w++) {
        const WaveShape& shape = kWaves[w];
        const uint32_t record = kRecords + 0x20 * w, loop = kLoops + 0x30 * w;
        bank.put_u8(kBaseNotes + w, kBaseNote).put_u32(kPitches + 4 * w, 0).put_u32(kList + 4 * w, record);
        bank.put_u32(record + W::kData, shape.data).put_u32(record + W::kLength, kFramesPerWave * kFrameBytes);
        bank.put_u8(record + W::kType, W::kTypeAdpcm).put_u32(record + W::kLoop, loop).put_u32(record + W::kBook, kBook);
        // The loop runs over the whole wave for ever; the decoder resumes it from the state of
        // its first frame (with the zero predictor, that frame's samples).
        bank.put_u32(loop + Lp::kStart, 0).put_u32(loop + Lp::kEnd, kLoopSamples).put_u32(loop + Lp::kCount, 0xFFFFFFFF);
        for (uint32_t i = 0; i < kSamplesPerFrame; i++) {
            bank.put_u16(loop + Lp::kState + 2 * i, static_cast<uint16_t>(nibble_at(shape, i) * (1 << shape.scale)));
        }
        image.rom_bytes(kWaveDataRom + shape.data, wave_frames(shape), w == 0 ? "the song's wave" : "the jump's wave");
    }
    const std::vector<uint8_t> bytes = padded(bank);
    image.rom_bytes(kPointerBankRom, bytes, "the pointer bank");
    const uint32_t end = kPointerBankRom + static_cast<uint32_t>(bytes.size());
    image.game_u32(qg::SoundLayer::kRomRanges + 8, kPointerBankRom, "the sound banks' cartridge ranges");
    return image.game_u32(qg::SoundLayer::kRomRanges + 12, end, "the sound banks' cartridge ranges");
}

WholeGameImage& write_effect_bank(WholeGameImage& image) {
    namespace B = qg::FxBank;
    constexpr uint32_t kEffects = qg::SoundLayer::kLastEffect + 1;
    // Header and one entry per effect, then the wave map (wave number 0 plays the pointer bank's
    // wave 1), the silent stream every other effect shares and the jump's stream.
    constexpr uint32_t kWaveMap = B::kEffects + 8 * kEffects, kSilent = kWaveMap + 4, kJump = kSilent + 4;
    std::vector<uint8_t> jump = {kEnvelope};
    jump.insert(jump.end(), kJumpEnvelope.begin(), kJumpEnvelope.end());
    jump.insert(jump.end(), {kJumpNote, kJumpTicks, kStop});
    BigEndianRecord bank(kJump + jump.size());
    bank.put_u32(B::kRelocatedEffects, kEffects).put_u32(B::kEffectCount, kEffects).put_u32(B::kWaveCount, 1);
    bank.put_u32(B::kWaveMap, kWaveMap).put_u16(kWaveMap, 1).put_u8(kSilent, kStop);
    for (uint32_t n = 0; n < kEffects; n++) {
        bank.put_u32(B::kEffects + 8 * n, n == kJumpEffect ? kJump : kSilent).put_u32(B::kEffects + 8 * n + 4, kEffectPriority);
    }
    bank.put_bytes(kJump, jump);
    const std::vector<uint8_t> bytes = padded(bank);
    image.rom_bytes(kEffectBankRom, bytes, "the effect bank");
    image.game_u32(qg::SoundLayer::kRomRanges, kEffectBankRom, "the sound banks' cartridge ranges");
    return image.game_u32(qg::SoundLayer::kRomRanges + 4, kEffectBankRom + static_cast<uint32_t>(bytes.size()),
                          "the sound banks' cartridge ranges");
}

WholeGameImage& write_song(WholeGameImage& image, uint32_t number) {
    namespace S = qg::SongHeader;
    // Header, the three per-track lists (0x30, 0x34, 0x38), the wave map (0x3C), the master track
    // (0x40) and track 0 (0x48). No envelope or drum table: the notes keep the channel's default
    // envelope.
    constexpr uint32_t kTrackList = 0x30, kVolumeList = 0x34, kBendList = 0x38, kWaveMap = 0x3C, kMaster = 0x40, kTrack = 0x48;
    BigEndianRecord song(kTrack);
    song.put_u32(S::kTracks, 1).put_u32(0x08, 1 /* wave numbers */).put_u32(S::kTrackList, kTrackList).put_u32(S::kVolumeLists, kVolumeList);
    song.put_u32(S::kBendLists, kBendList).put_u32(S::kWaveMap, kWaveMap).put_u32(S::kMasterTrack, kMaster);
    song.put_u32(kTrackList, kTrack).put_u32(kVolumeList, 0).put_u32(kBendList, 0).put_u16(kWaveMap, 0);
    // The master track rests for ever (its note carries a velocity byte, bit 7 making it the
    // default); track 0 sets its velocity and repeats the phrase for ever.
    song.put_u8(kMaster, kRest).put_u8(kMaster + 1, 0x80 | 127).put_u8(kMaster + 2, kEndless).put_u8(kMaster + 3, kEndless);
    std::vector<uint8_t> track = {kEnvelope};
    track.insert(track.end(), kSongEnvelope.begin(), kSongEnvelope.end());
    track.insert(track.end(), {kVelocity, kSongVelocity, kLoop, kForEver});
    for (uint8_t note : kPhrase) track.insert(track.end(), {note, kNoteTicks});
    track.insert(track.end(), {kNext, kStop});
    song.put_bytes(kTrack, track);
    const std::vector<uint8_t> bytes = padded(song);
    const uint32_t rom = kSongRom;
    image.rom_bytes(rom, bytes, "the song");
    const uint32_t range = qg::SoundLayer::kRomRanges + 8 * (2 + number);
    image.game_u32(range, rom, "the song's cartridge range");
    return image.game_u32(range + 4, rom + static_cast<uint32_t>(bytes.size()), "the song's cartridge range");
}

WholeGameImage& write_jump_sounds(WholeGameImage& image) {
    for (uint32_t i = 0; i < 3; i++) {
        image.game_u32(qg::player_data::input::kJumpSounds + 4 * i, kJumpEffect, "the player's jump sounds");
    }
    return image;
}

WholeGameImage& write_song_requests(WholeGameImage& image) {
    constexpr const char* kState = "the song requests' state";
    image.game_u32(qg::SongState::kNextId, 0, kState);
    image.game_u32(qg::SongState::kState, static_cast<uint32_t>(qg::SongState::kStarted), kState);
    image.game_u32(qg::SongState::kHandle, 0, kState);
    // No wave mix remembered, and the scene hook's last mode none.
    image.game_u32(qg::SongState::kRememberedMix, 0, kState);
    image.game_u32(qg::world_data::kMusicSceneState, 0, kState);
    // The held effects' table starts with entry 0 free (the start-up chains the rest); nothing
    // mutes the effects or silences the emitters before a level start sets the words.
    constexpr const char* kLayer = "the sound layer's state words";
    image.game_u32(qg::SoundLayer::kFreeHead, 0, kLayer);
    image.game_u32(qg::SoundEmitter::kSilence, 0, kLayer);
    return image.game_u32(qg::SoundLayer::kMute, 0, kLayer);
}

WholeGameImage& write_music(WholeGameImage& image) {
    write_song_requests(image);
    write_audio_microcode_constants(image);
    write_synthesizer_constants(image);
    write_song_command_table(image);
    write_sample_bank(image);
    write_effect_bank(image);
    write_song(image, kSyntheticSong);
    return write_jump_sounds(image);
}

} // namespace quorix_test
