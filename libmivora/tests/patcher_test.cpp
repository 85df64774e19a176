#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mivora/patcher.h"

namespace {

using mivora::patcher::patch_rom;

// Builds BPS1 patches action by action.
class Bps {
public:
    Bps(uint64_t source_size, uint64_t target_size, std::string metadata = "") {
        bytes_ = {'B', 'P', 'S', '1'};
        number(source_size).number(target_size).number(metadata.size());
        bytes_.insert(bytes_.end(), metadata.begin(), metadata.end());
    }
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
    Bps& signed_number(int64_t v) { return number((static_cast<uint64_t>(v < 0 ? -v : v) << 1) | (v < 0 ? 1 : 0)); }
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
    // The three checksums; the patcher reads past them without comparing.
    std::vector<uint8_t> finish(uint8_t checksum_fill = 0) const {
        std::vector<uint8_t> out = bytes_;
        out.insert(out.end(), 12, checksum_fill);
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
};

const std::vector<uint8_t> kSource = {10, 11, 12, 13, 14, 15, 16, 17};

TEST(BpsPatcher, PatchWithoutActionsGivesEmptyOutput) {
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(patch_rom(kSource, Bps(8, 0, "meta").finish(), out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(BpsPatcher, AllFourActionsBuildTheTarget) {
    const std::vector<uint8_t> patch = Bps(8, 14)
                                           .source_read(2)         // 10 11
                                           .target_read({99, 98})  // 99 98
                                           .source_copy(5, 2)      // 15 16 (source offset now 7)
                                           .source_copy(-7, 1)     // 10
                                           .target_copy(2, 3)      // 99 98 15
                                           .target_copy(-5, 4)     // 10 11 99 98
                                           .finish();
    std::vector<uint8_t> out;
    ASSERT_EQ(patch_rom(kSource, patch, out), 0);
    // target copy 2: offset 0 + 2 = 2 -> 99 98 15, offset 5; then 5 - 5 = 0 -> 10 11 99 98.
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 11, 99, 98, 15, 16, 10, 99, 98, 15, 10, 11, 99, 98}));
}

TEST(BpsPatcher, ChecksumsAreNotVerified) {
    std::vector<uint8_t> a, b;
    ASSERT_EQ(patch_rom(kSource, Bps(8, 3).source_read(3).finish(0x00), a), 0);
    ASSERT_EQ(patch_rom(kSource, Bps(8, 3).source_read(3).finish(0xA5), b), 0);
    EXPECT_EQ(a, (std::vector<uint8_t>{10, 11, 12}));
    EXPECT_EQ(a, b);
}

TEST(BpsPatcher, TargetCopyRepeatsTheByteItJustWrote) {
    std::vector<uint8_t> out;
    ASSERT_EQ(patch_rom(kSource, Bps(8, 8).source_read(3).target_copy(2, 5).finish(), out), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 11, 12, 12, 12, 12, 12, 12}));
}

TEST(BpsPatcher, SourceSizeMismatchIsReportedBeforeAnyAction) {
    std::vector<uint8_t> out = {7};
    // The action would be out of range; the size test comes first.
    EXPECT_EQ(patch_rom(kSource, Bps(9, 100).source_read(100).finish(), out), 2);
    EXPECT_EQ(out, std::vector<uint8_t>{7});
}

struct MalformedCase {
    const char* name;
    std::vector<uint8_t> patch;
};

std::vector<MalformedCase> malformed_cases() {
    std::vector<uint8_t> extra = Bps(8, 2).source_read(2).raw({0x00}).finish();
    // The literal's last byte is missing, so the action runs into the checksums.
    std::vector<uint8_t> missing = Bps(8, 3).target_read({1, 2, 3}).finish();
    missing.erase(missing.end() - 13);
    std::vector<uint8_t> truncated_number = {'B', 'P', 'S', '1', 0x88, 0x00};
    std::vector<uint8_t> wrong_magic = Bps(8, 0).finish();
    wrong_magic[0] = 'X';
    std::vector<uint8_t> long_metadata = Bps(8, 0).finish();
    long_metadata[6] = 0x80 | 100;  // metadata longer than the rest of the patch
    return {
        {"EmptyPatch", {}},
        {"ShortMagic", {'B', 'P', 'S'}},
        {"WrongMagic", wrong_magic},
        {"NumberRunsOffTheEnd", truncated_number},
        {"MetadataRunsOffTheEnd", long_metadata},
        {"OneByteMoreBeforeChecksums", extra},
        {"OneByteLessBeforeChecksums", missing},
        {"SourceReadPastSource", Bps(8, 9).source_read(9).finish()},
        {"TargetReadPastPatch", Bps(8, 100).action(1, 100).finish()},
        {"SourceCopyBeforeStart", Bps(8, 1).source_copy(-1, 1).finish()},
        {"SourceCopyPastEnd", Bps(8, 2).source_copy(7, 2).finish()},
        {"TargetCopyFromEmptyOutput", Bps(8, 1).target_copy(0, 1).finish()},
        {"TargetCopyAtOutputEnd", Bps(8, 3).source_read(2).target_copy(2, 1).finish()},
        {"HugeTargetSize", Bps(8, 1ull << 40).finish()},
        {"HugeTargetCopy", Bps(8, 3).source_read(1).target_copy(0, 1ull << 40).finish()},
    };
}

TEST(BpsPatcher, MalformedPatchesFailWithoutOutput) {
    for (const MalformedCase& c : malformed_cases()) {
        std::vector<uint8_t> out = {42};
        EXPECT_EQ(patch_rom(kSource, c.patch, out), 1) << c.name;
        EXPECT_EQ(out, std::vector<uint8_t>{42}) << c.name;
    }
}

} // namespace
