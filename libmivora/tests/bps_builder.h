// Builds BPS1 patches action by action, for the patcher's tests and the bad-input table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mivora/patcher.h"

namespace quorix_test {

// Each call appends to the patch, so actions go in the order the patcher applies them; finish adds
// the checksums last and leaves the builder unchanged.
class Bps {
public:
    Bps(uint64_t source_size, uint64_t target_size, std::string metadata = "") {
        bytes_ = {'B', 'P', 'S', '1'};
        number(source_size).number(target_size).number(metadata.size());
        bytes_.insert(bytes_.end(), metadata.begin(), metadata.end());
    }
    // The format's variable-length number: seven bits per byte, the last byte marked by its high
    // bit, and one subtracted after each shift so no value has two encodings; 127 gives FF, and
    // 128 gives 00 80.
    Bps& number(uint64_t v) {
        while (true) {
            const uint8_t x = v & 0x7F;
            v >>= 7;
            if (v == 0) {
                bytes_.push_back(0x80 | x);
                return *this;
            }
            bytes_.push_back(x);
            v--;
        }
    }
    // The magnitude is shifted left with the sign in bit 0: -3 is written as 7, and 3 as 6.
    Bps& signed_number(int64_t v) { return number((static_cast<uint64_t>(v < 0 ? -v : v) << 1) | (v < 0 ? 1 : 0)); }
    // The length is stored less one, above a two-bit command: a 60-byte source read is (59 << 2) |
    // 0 = 236.
    Bps& action(int command, uint64_t length) { return number(((length - 1) << 2) | command); }
    Bps& source_read(uint64_t length) { return action(0, length); }
    Bps& target_read(std::vector<uint8_t> literal) {
        action(1, literal.size());
        bytes_.insert(bytes_.end(), literal.begin(), literal.end());
        return *this;
    }
    Bps& source_copy(int64_t delta, uint64_t length) { return action(2, length).signed_number(delta); }
    Bps& target_copy(int64_t delta, uint64_t length) { return action(3, length).signed_number(delta); }
    Bps& raw(std::vector<uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // The three checksums: of the source, of the target the actions are meant to build, and of
    // the patch itself.
    std::vector<uint8_t> finish(std::span<const uint8_t> source, std::span<const uint8_t> target) const {
        std::vector<uint8_t> out = bytes_;
        le32(out, mivora::patcher::crc32(source));
        le32(out, mivora::patcher::crc32(target));
        // The patch checksum covers every byte before it, including the two checksums just added.
        le32(out, mivora::patcher::crc32(out));
        return out;
    }
    static void le32(std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace quorix_test
