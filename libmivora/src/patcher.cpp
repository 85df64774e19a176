#include "mivora/patcher.h"

#include "mivora/rom.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace mivora::patcher {
namespace {

constexpr size_t kChecksumBytes = 12;

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

uint32_t read_le32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
           (uint32_t{bytes[at + 3]} << 24);
}

class PatchReader {
public:
    explicit PatchReader(std::span<const uint8_t> patch) : patch_(patch) {}

    // A BPS variable-length number; empty when the patch ends inside it or it overflows.
    std::optional<uint64_t> number() {
        uint64_t value = 0;
        uint64_t weight = 1;
        for (int i = 0; i < 10; i++) {
            if (pos_ >= patch_.size()) {
                return std::nullopt;
            }
            const uint8_t b = patch_[pos_++];
            value += (b & 0x7F) * weight;
            if (b & 0x80) {
                return value;
            }
            weight <<= 7;
            value += weight;
        }
        return std::nullopt;
    }

    std::optional<int64_t> signed_number() {
        const std::optional<uint64_t> u = number();
        if (!u) {
            return std::nullopt;
        }
        const int64_t magnitude = static_cast<int64_t>(*u >> 1);
        return (*u & 1) ? -magnitude : magnitude;
    }

    size_t pos() const { return pos_; }
    void skip(uint64_t n) { pos_ = n > patch_.size() - pos_ ? patch_.size() + 1 : pos_ + n; }
    std::span<const uint8_t> data() const { return patch_; }

private:
    std::span<const uint8_t> patch_;
    size_t pos_ = 4;
};

// The checks keep every offset inside its buffer; a sum that could wrap is compared by
// subtraction instead.
bool fits(uint64_t start, uint64_t length, uint64_t limit) { return start <= limit && length <= limit - start; }

} // namespace

int patch_rom(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::vector<uint8_t>& out) {
    if (patch.size() < 4 || std::memcmp(patch.data(), "BPS1", 4) != 0) {
        return kPatchMalformed;
    }
    PatchReader reader(patch);
    const std::optional<uint64_t> source_size = reader.number();
    const std::optional<uint64_t> target_size = source_size ? reader.number() : std::nullopt;
    const std::optional<uint64_t> metadata_size = target_size ? reader.number() : std::nullopt;
    if (!metadata_size) {
        return kPatchMalformed;
    }
    reader.skip(*metadata_size);
    if (reader.pos() >= patch.size()) {
        return kPatchMalformed;
    }
    if (*source_size != source.size()) {
        return kPatchSourceMismatch;
    }
    if (patch.size() < kChecksumBytes) {
        return kPatchMalformed;
    }
    const size_t checksums = patch.size() - kChecksumBytes;
    if (crc32(patch.first(patch.size() - 4)) != read_le32(patch, checksums + 8)) {
        return kPatchDamaged;
    }
    if (crc32(source) != read_le32(patch, checksums)) {
        return kPatchSourceChecksum;
    }

    // A patched image is a cartridge ROM: a declared image larger than any cartridge is refused
    // before anything is reserved for it, and no action may write past the declared size, so
    // the output never grows beyond what was reserved.
    if (*target_size > kMaxRomSize) {
        return kPatchTargetTooLarge;
    }
    std::vector<uint8_t> output;
    output.reserve(*target_size);
    uint64_t source_offset = 0;
    uint64_t target_offset = 0;
    const size_t actions_end = checksums;

    while (reader.pos() < actions_end) {
        const std::optional<uint64_t> action = reader.number();
        if (!action) {
            return kPatchMalformed;
        }
        const uint64_t length = (*action >> 2) + 1;
        if (!fits(output.size(), length, *target_size)) {
            return kPatchMalformed;
        }
        switch (*action & 3) {
        case 0: { // source read: the bytes at the same position in the source
            if (!fits(output.size(), length, source.size())) {
                return kPatchMalformed;
            }
            const size_t at = output.size();
            output.insert(output.end(), source.begin() + at, source.begin() + at + length);
            break;
        }
        case 1: { // target read: literal bytes from the patch
            if (!fits(reader.pos(), length, patch.size())) {
                return kPatchMalformed;
            }
            const size_t at = reader.pos();
            output.insert(output.end(), patch.begin() + at, patch.begin() + at + length);
            reader.skip(length);
            break;
        }
        case 2: { // source copy: from a relative position in the source
            const std::optional<int64_t> delta = reader.signed_number();
            if (!delta) {
                return kPatchMalformed;
            }
            source_offset += static_cast<uint64_t>(*delta);
            if (!fits(source_offset, length, source.size())) {
                return kPatchMalformed;
            }
            output.insert(output.end(), source.begin() + source_offset, source.begin() + source_offset + length);
            source_offset += length;
            break;
        }
        case 3: { // target copy: from the output itself, possibly overlapping what it writes
            const std::optional<int64_t> delta = reader.signed_number();
            if (!delta) {
                return kPatchMalformed;
            }
            target_offset += static_cast<uint64_t>(*delta);
            if (target_offset >= output.size()) {
                return kPatchMalformed;
            }
            // Byte by byte, output[at + i] = output[target_offset + i]: what is written repeats
            // the `period` bytes before `at`. So the bytes from target_offset up to the write
            // position always hold whole periods, and a copy from one whole number of periods
            // back never overlaps what it writes; each block doubles what the next may copy.
            const size_t at = output.size();
            const uint64_t period = at - target_offset;
            output.resize(at + length);
            uint64_t done = 0;
            while (done < length) {
                const uint64_t behind = period + done;
                const uint64_t step = behind - behind % period;
                const uint64_t run = std::min(length - done, step);
                std::memcpy(output.data() + at + done, output.data() + at + done - step, run);
                done += run;
            }
            target_offset += length;
            break;
        }
        }
    }
    if (reader.pos() != actions_end) {
        return kPatchMalformed;
    }
    if (output.size() != *target_size) {
        return kPatchTargetSizeMismatch;
    }
    if (crc32(output) != read_le32(patch, checksums + 4)) {
        return kPatchTargetChecksum;
    }
    out = std::move(output);
    return kPatchOk;
}

const char* patch_result_text(int result) {
    switch (result) {
    case kPatchOk: return "The ROM patch applied.";
    case kPatchMalformed: return "The ROM patch is not a valid BPS patch.";
    case kPatchSourceMismatch: return "The ROM patch was made for a ROM of another size.";
    case kPatchDamaged: return "The ROM patch is damaged: its checksum does not match its contents.";
    case kPatchSourceChecksum: return "The ROM patch was made for another ROM: the ROM's checksum does not match.";
    case kPatchTargetSizeMismatch: return "The ROM patch built an image of another size than it declares.";
    case kPatchTargetChecksum: return "The ROM patch built an image whose checksum does not match the one it declares.";
    case kPatchTargetTooLarge:
        return "The ROM patch declares an image larger than any N64 ROM (64 MiB); it was not applied. The mod is damaged or not made for this game.";
    default: return "The ROM patch could not be applied.";
    }
}

uint32_t crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t b : bytes) {
        crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

} // namespace mivora::patcher
