#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bps_builder.h"
#include "mivora/patcher.h"

namespace {

using mivora::patcher::patch_rom;
using quorix_test::Bps;

// A patch that was edited after it was built gets its own checksum again, so the edit (not the
// checksum) is what the patcher sees.
std::vector<uint8_t> with_patch_checksum(std::vector<uint8_t> patch) {
    patch.resize(patch.size() - 4);
    const uint32_t crc = mivora::patcher::crc32(patch);
    for (int i = 0; i < 4; i++) {
        patch.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    return patch;
}

const std::vector<uint8_t> kSource = {10, 11, 12, 13, 14, 15, 16, 17};

TEST(BpsPatcher, PatchWithoutActionsGivesEmptyOutput) {
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(patch_rom(kSource, Bps(8, 0, "meta").finish(kSource, {}), out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(BpsPatcher, AllFourActionsBuildTheTarget) {
    const std::vector<uint8_t> target = {10, 11, 99, 98, 15, 16, 10, 99, 98, 15, 10, 11, 99, 98};
    const std::vector<uint8_t> patch = Bps(8, 14)
                                           .source_read(2)         // 10 11
                                           .target_read({99, 98})  // 99 98
                                           .source_copy(5, 2)      // 15 16 (source offset now 7)
                                           .source_copy(-7, 1)     // 10
                                           .target_copy(2, 3)      // 99 98 15
                                           .target_copy(-5, 4)     // 10 11 99 98
                                           .finish(kSource, target);
    std::vector<uint8_t> out;
    ASSERT_EQ(patch_rom(kSource, patch, out), 0);
    // target copy 2: offset 0 + 2 = 2 -> 99 98 15, offset 5; then 5 - 5 = 0 -> 10 11 99 98.
    EXPECT_EQ(out, target);
}

TEST(BpsPatcher, TargetCopyRepeatsTheByteItJustWrote) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> target = {10, 11, 12, 12, 12, 12, 12, 12};
    ASSERT_EQ(patch_rom(kSource, Bps(8, 8).source_read(3).target_copy(2, 5).finish(kSource, target), out), 0);
    EXPECT_EQ(out, target);
}

TEST(BpsPatcher, SourceSizeMismatchIsReportedBeforeAnyAction) {
    std::vector<uint8_t> out = {7};
    // The action would be out of range; the size test comes first.
    EXPECT_EQ(patch_rom(kSource, Bps(9, 100).source_read(100).finish(kSource, {}), out), 2);
    EXPECT_EQ(out, std::vector<uint8_t>{7});
}

struct MalformedCase {
    const char* name;
    std::vector<uint8_t> patch;
};

std::vector<MalformedCase> malformed_cases() {
    const std::vector<uint8_t> none;
    std::vector<uint8_t> extra = Bps(8, 2).source_read(2).raw({0x00}).finish(kSource, none);
    // The literal's last byte is missing, so the action runs into the checksums.
    std::vector<uint8_t> missing = Bps(8, 3).target_read({1, 2, 3}).finish(kSource, none);
    missing.erase(missing.end() - 13);
    missing = with_patch_checksum(missing);
    std::vector<uint8_t> truncated_number = {'B', 'P', 'S', '1', 0x88, 0x00};
    std::vector<uint8_t> wrong_magic = Bps(8, 0).finish(kSource, none);
    wrong_magic[0] = 'X';
    std::vector<uint8_t> long_metadata = Bps(8, 0).finish(kSource, none);
    long_metadata[6] = 0x80 | 100;  // metadata longer than the rest of the patch
    return {
        {"EmptyPatch", {}},
        {"ShortMagic", {'B', 'P', 'S'}},
        {"WrongMagic", wrong_magic},
        {"NumberRunsOffTheEnd", truncated_number},
        {"MetadataRunsOffTheEnd", long_metadata},
        {"OneByteMoreBeforeChecksums", extra},
        {"OneByteLessBeforeChecksums", missing},
        {"SourceReadPastSource", Bps(8, 9).source_read(9).finish(kSource, none)},
        {"TargetReadPastPatch", Bps(8, 100).action(1, 100).finish(kSource, none)},
        {"SourceCopyBeforeStart", Bps(8, 1).source_copy(-1, 1).finish(kSource, none)},
        {"SourceCopyPastEnd", Bps(8, 2).source_copy(7, 2).finish(kSource, none)},
        {"TargetCopyFromEmptyOutput", Bps(8, 1).target_copy(0, 1).finish(kSource, none)},
        {"TargetCopyAtOutputEnd", Bps(8, 3).source_read(2).target_copy(2, 1).finish(kSource, none)},
        {"HugeTargetCopy", Bps(8, 3).source_read(1).target_copy(0, 1ull << 40).finish(kSource, none)},
    };
}

TEST(BpsPatcher, MalformedPatchesFailWithoutOutput) {
    for (const MalformedCase& c : malformed_cases()) {
        std::vector<uint8_t> out = {42};
        EXPECT_EQ(patch_rom(kSource, c.patch, out), 1) << c.name;
        EXPECT_EQ(out, std::vector<uint8_t>{42}) << c.name;
    }
}

// An image larger than any cartridge is refused by its declared size, before anything is
// reserved or built; an image of exactly the largest cartridge's size is built.
TEST(BpsPatcher, TheDeclaredImageIsBoundedByTheLargestCartridge) {
    const std::vector<uint8_t> none;
    for (const uint64_t declared : {(64ull << 20) + 1, 200ull << 20, 1ull << 40}) {
        SCOPED_TRACE(declared);
        std::vector<uint8_t> out = {42};
        EXPECT_EQ(patch_rom(kSource, Bps(8, declared).source_read(1).target_copy(0, declared - 1).finish(kSource, none), out),
                  mivora::patcher::kPatchTargetTooLarge);
        EXPECT_EQ(out, std::vector<uint8_t>{42});
    }
    const size_t largest = 64u << 20;
    std::vector<uint8_t> target(largest, kSource[0]);
    target[largest - 1] = kSource[1];
    std::vector<uint8_t> out;
    ASSERT_EQ(patch_rom(kSource, Bps(8, largest).source_read(1).target_copy(0, largest - 2).source_copy(1, 1).finish(kSource, target), out),
              0);
    EXPECT_TRUE(out == target);
    EXPECT_EQ(std::string(mivora::patcher::patch_result_text(mivora::patcher::kPatchTargetTooLarge)),
              "The ROM patch declares an image larger than any N64 ROM (64 MiB); it was not applied. The mod is damaged or not "
              "made for this game.");
}

// A target copy repeats the bytes between its offset and the output's end, however long the run
// and from wherever it starts; the result is the byte-by-byte copy the format defines.
TEST(BpsPatcher, TargetCopiesRepeatWhatTheyCopyOverLongRuns) {
    std::vector<uint8_t> source(64);
    for (size_t i = 0; i < source.size(); i++) {
        source[i] = static_cast<uint8_t>(i * 29 + 3);
    }
    // The bytes read from the source first, and how far back from the output's end the copy starts.
    const struct {
        uint64_t lead, back;
    } cases[] = {{1, 1}, {2, 1}, {2, 2}, {3, 2}, {7, 1}, {7, 4}, {7, 7}, {64, 1}, {64, 33}, {64, 64}};
    for (const auto [lead, back] : cases) {
        SCOPED_TRACE("lead " + std::to_string(lead) + ", copy from " + std::to_string(back) + " bytes back");
        const uint64_t run = 100000 + lead;
        std::vector<uint8_t> target(source.begin(), source.begin() + static_cast<long>(lead));
        for (uint64_t i = 0, from = lead - back; i < run; i++) {
            target.push_back(target[from++]);
        }
        // A second copy from the middle of what the first wrote.
        for (uint64_t i = 0, from = lead + 12345; i < 777; i++) {
            target.push_back(target[from++]);
        }
        const std::vector<uint8_t> patch = Bps(64, target.size())
                                               .source_read(lead)
                                               .target_copy(static_cast<int64_t>(lead - back), run)
                                               .target_copy(static_cast<int64_t>(12345 + back) - static_cast<int64_t>(run), 777)
                                               .finish(source, target);
        std::vector<uint8_t> out;
        ASSERT_EQ(patch_rom(source, patch, out), 0);
        EXPECT_TRUE(out == target);
    }
}

// Real patches are made of numbers longer than one byte: sizes, long actions and far copies.
// The source here is 300 bytes, so its size, a 40-byte literal's action word and a copy 240
// bytes on all take two bytes; the copy and the final read both end exactly at the source's end.
TEST(BpsPatcher, MultiByteNumbersAndActionsEndingAtTheSourceEnd) {
    std::vector<uint8_t> source(300);
    for (size_t i = 0; i < source.size(); i++) {
        source[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    std::vector<uint8_t> literal(40);
    for (size_t i = 0; i < literal.size(); i++) {
        literal[i] = static_cast<uint8_t>(0xC0 + i);
    }
    std::vector<uint8_t> target = literal;                                  // output 0..39
    target.insert(target.end(), source.begin() + 240, source.end());         // output 40..99
    target.insert(target.end(), source.begin() + 100, source.end());         // output 100..299
    Bps bps(300, 300);
    bps.target_read(literal).source_copy(240, 60).source_read(200);
    const std::vector<uint8_t> patch = bps.finish(source, target);
    ASSERT_EQ(patch[4] & 0x80, 0) << "the source size takes more than one byte";
    std::vector<uint8_t> out;
    ASSERT_EQ(patch_rom(source, patch, out), 0);
    EXPECT_EQ(out, target);

    // One byte more in either action runs past the source and fails.
    std::vector<uint8_t> longer_target = target;
    longer_target.push_back(0);
    EXPECT_EQ(patch_rom(source, Bps(300, 301).target_read(literal).source_copy(240, 61).source_read(200).finish(source, longer_target), out), 1);
    EXPECT_EQ(patch_rom(source, Bps(300, 301).target_read(literal).source_copy(240, 60).source_read(201).finish(source, longer_target), out), 1);
}

TEST(BpsPatcher, ChecksumIsTheZipCrc32) {
    const std::string check = "123456789";
    EXPECT_EQ(mivora::patcher::crc32(std::span(reinterpret_cast<const uint8_t*>(check.data()), check.size())), 0xCBF43926u);
    EXPECT_EQ(mivora::patcher::crc32({}), 0u);
}

} // namespace
