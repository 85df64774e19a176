// Relocation of the sample banks the game loads from its cartridge: their internal pointers
// arrive as offsets from the start of their own block and become console addresses the first
// time a bank is used, and each wave's pitch word becomes its pitch in semitones.
#include "quorix_game/audio.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

// The game's fine-tune divisor: a wave's fine-tune byte over this gives semitones.
constexpr uint32_t kFineTuneDivisor = 0x800005E8;
// Base notes are relative to this note.
constexpr int32_t kPitchReferenceNote = 48;

void remap(uint8_t* rdram, mivora_context* ctx, uint32_t first, uint32_t base, uint32_t count) {
    call(rdram, ctx, __MusIntRemapPtrs_00008510, {first, base, count});
}

// The wave's pitch: base note relative to 48 plus the fine-tune byte over the game's divisor,
// computed in the precisions the library uses.
float wave_pitch(const uint8_t* rdram, int8_t fine_tune, uint8_t base_note) {
    const double divisor = mivora::read_f64(rdram, kFineTuneDivisor);
    const auto tune = static_cast<float>(static_cast<double>(static_cast<float>(fine_tune)) / divisor);
    const auto note = static_cast<float>(static_cast<int8_t>(base_note - kPitchReferenceNote));
    return note + tune;
}

void relocate_wave(uint8_t* rdram, uint32_t wave, uint32_t bank, uint32_t wave_data) {
    if (read_u8(rdram, wave + WaveRecord::kRelocated) != 0) {
        return;
    }
    const uint32_t data = read_u32(rdram, wave + WaveRecord::kData);
    if ((data >> 24) != WaveRecord::kSecondHandleTag) {
        write_u32(rdram, wave + WaveRecord::kData, data + wave_data);
    }
    write_u8(rdram, wave + WaveRecord::kRelocated, 1);
    if (const uint32_t loop = read_u32(rdram, wave + WaveRecord::kLoop); loop != 0) {
        write_u32(rdram, wave + WaveRecord::kLoop, loop + bank);
    }
    if (read_u8(rdram, wave + WaveRecord::kType) == WaveRecord::kTypeAdpcm) {
        write_u32(rdram, wave + WaveRecord::kBook, read_u32(rdram, wave + WaveRecord::kBook) + bank);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Adds base to each of count words from `first` that is not zero (zero stays "none").
GAME_FUNCTION(0x80007910, __MusIntRemapPtrs_00008510) {
    const uint32_t first = a0(ctx);
    const uint32_t base = a1(ctx);
    const int32_t count = static_cast<int32_t>(a2(ctx));

    for (int32_t i = 0; i < count; i++) {
        const uint32_t word = first + 4 * static_cast<uint32_t>(i);
        if (const uint32_t value = read_u32(rdram, word); value != 0) {
            write_u32(rdram, word, value + base);
        }
    }
}

// Relocates a sample bank once: its three tables, its wave list, every wave's pitch word and
// every WaveRecord (each once, by its own flag, however many waves share it). Sample data
// addresses gain wave_data, the cartridge address of the bank's wave data.
GAME_FUNCTION(0x80007408, __MusIntRemapPtrBank_00008008) {
    const uint32_t bank = a0(ctx);
    const uint32_t wave_data = a1(ctx);

    const uint32_t flags = read_u32(rdram, bank + PtrBank::kFlags);
    if ((flags & PtrBank::kRelocated) != 0) {
        return;
    }
    write_u32(rdram, bank + PtrBank::kFlags, flags | PtrBank::kRelocated);
    remap(rdram, ctx, bank + PtrBank::kBaseNotes, bank, 3);
    const int32_t waves = read_s32(rdram, bank + PtrBank::kWaveCount);
    const uint32_t wave_list = read_u32(rdram, bank + PtrBank::kWaves);
    remap(rdram, ctx, wave_list, bank, static_cast<uint32_t>(waves));

    const uint32_t base_notes = read_u32(rdram, bank + PtrBank::kBaseNotes);
    const uint32_t pitches = read_u32(rdram, bank + PtrBank::kPitches);
    for (int32_t i = 0; i < waves; i++) {
        const uint32_t index = static_cast<uint32_t>(i);
        const uint32_t pitch_word = pitches + 4 * index;
        const float pitch = wave_pitch(rdram, read_s8(rdram, pitch_word), read_u8(rdram, base_notes + index));
        write_f32(rdram, pitch_word, pitch);
        relocate_wave(rdram, read_u32(rdram, wave_list + 4 * index), bank, wave_data);
    }
    call(rdram, ctx, osWritebackDCacheAll_mivora);
}
