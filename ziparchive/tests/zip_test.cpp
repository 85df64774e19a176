/*
 * Tests the zip writer and reader together: archives are built in memory or on disk with Writer,
 * then opened and extracted with Archive, from memory or from a file. The damage tests patch a
 * built archive at fixed offsets of the zip layout, which works because these built archives have
 * no archive comment and no zip64 records. They then check that open or extract refuses with a
 * known message, some of them under a capped address space in a child process. Hand-built byte
 * layouts cover archives as other tools write them: zip64 fields, per-entry comments, padded local
 * extras and multi-part counts.
 */
#include "ziparchive/zip.h"

#include "quorix_test/address_space_cap.h"
#include "quorix_test/own_process.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

using quorix::zip::Archive;
using quorix::zip::EntryOptions;
using quorix::zip::Method;
using quorix::zip::Writer;

// Views the bytes as the std::byte span that open_memory takes.
std::span<const std::byte> bytes_of(const std::vector<char>& v) { return std::as_bytes(std::span(v)); }

std::string text(const std::vector<char>& v) { return std::string(v.begin(), v.end()); }

// Builds an archive in memory. A failing ASSERT inside fill only returns from fill, so finish
// still runs and its own failure is reported separately.
std::vector<char> build(const std::function<void(Writer&)>& fill) {
    std::vector<char> out;
    auto writer = Writer::create_memory(out);
    fill(*writer);
    std::string error;
    EXPECT_TRUE(writer->finish(error)) << error;
    return out;
}

// A 12-character pattern XORed with the index of each 4096-byte block, so the data compresses well
// yet changes from block to block.
std::string repeated(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        s[i] = char("quorix mods "[i % 12] ^ (i / 4096));
    }
    return s;
}

// Little-endian patching of a built archive (no comment, no zip64).
uint32_t get32(const std::vector<char>& v, size_t at) {
    // memcpy keeps host byte order, so these patchers match the little-endian file only on a
    // little-endian host.
    uint32_t x;
    std::memcpy(&x, v.data() + at, 4);
    return x;
}
void put32(std::vector<char>& v, size_t at, uint32_t x) { std::memcpy(v.data() + at, &x, 4); }
void put16(std::vector<char>& v, size_t at, uint16_t x) { std::memcpy(v.data() + at, &x, 2); }
// With no archive comment, the end record is the last 22 bytes, and the central directory offset
// sits 16 bytes into it.
size_t central_offset(const std::vector<char>& v) { return get32(v, v.size() - 22 + 16); }

TEST(ZipArchive, RoundTripsEveryMethodFromMemoryAndFile) {
    const std::string big = repeated(3 << 20);
    const auto archive_bytes = build([&](Writer& w) {
        std::string error;
        for (Method method : {Method::Stored, Method::Deflate, Method::Zstd}) {
            EntryOptions options;
            options.method = method;
            const std::string name = "data/" + std::to_string(unsigned(method)) + ".bin";
            // Names carry the method's numeric value, which is read back below as 0, 8 and 93.
            ASSERT_TRUE(w.add(name, big, error, options)) << error;
        }
        ASSERT_TRUE(w.add("empty.txt", std::string_view(), error)) << error;
        // Added without a slash; the reader must see "data/".
        ASSERT_TRUE(w.add_directory("data", error)) << error;
    });

    const std::string path = testing::TempDir() + "roundtrip.zip";
    std::ofstream(path, std::ios::binary).write(archive_bytes.data(), std::streamsize(archive_bytes.size()));

    std::string error;
    for (bool from_file : {false, true}) {
        // The same checks run on the in-memory bytes and on the file written from them.
        auto archive = from_file ? Archive::open_file(path, error) : Archive::open_memory(bytes_of(archive_bytes), error);
        ASSERT_TRUE(archive) << error;
        ASSERT_EQ(archive->entries().size(), 5u);
        for (unsigned method : {0u, 8u, 93u}) {
            const auto* entry = archive->find("data/" + std::to_string(method) + ".bin");
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->method, method);
            std::vector<char> out;
            ASSERT_TRUE(archive->extract(*entry, out, error)) << error;
            EXPECT_TRUE(text(out) == big);
        }
        // out starts non-empty to check that extract replaces its contents.
        std::vector<char> out{'x'};
        ASSERT_TRUE(archive->extract(*archive->find("empty.txt"), out, error)) << error;
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(archive->find("data/")->is_directory());
        EXPECT_FALSE(archive->find("empty.txt")->is_directory());
        EXPECT_EQ(archive->find("EMPTY.TXT"), nullptr) << "names are matched case-sensitively";
        // Only the slash-terminated name exists, so a lookup without the slash finds nothing.
        EXPECT_EQ(archive->find("data"), nullptr);
    }
}

TEST(ZipArchive, StreamsLargeEntriesInPieces) {
    // 5 MiB of data, so extract_to must hand it to the callback in more than one piece.
    const std::string big = repeated(5 << 20);
    const auto bytes = build([&](Writer& w) {
        std::string error;
        ASSERT_TRUE(w.add("big", big, error)) << error;
    });
    std::string error;
    auto archive = Archive::open_memory(bytes_of(bytes), error);
    ASSERT_TRUE(archive) << error;
    size_t pieces = 0;
    std::string joined;
    ASSERT_TRUE(archive->extract_to(archive->entries()[0], [&](const char* p, size_t n) {
        ++pieces;
        joined.append(p, n);
        return true;
    }, error)) << error;
    EXPECT_GT(pieces, 1u);
    EXPECT_TRUE(joined == big);
    // A sink that stops ends the extraction with an error.
    EXPECT_FALSE(archive->extract_to(archive->entries()[0], [](const char*, size_t) { return false; }, error));
    EXPECT_EQ(error, "stopped");
}

TEST(ZipArchive, ReportsNamesRawAndRecognisesLinks) {
    const auto bytes = build([](Writer& w) {
        std::string error;
        // Names are stored and reported as given: parent-relative, absolute, and with an embedded
        // NUL.
        ASSERT_TRUE(w.add("../escape.txt", "x", error));
        ASSERT_TRUE(w.add("/absolute", "y", error));
        // The string_view length of 8 keeps the NUL and the bytes after it.
        ASSERT_TRUE(w.add(std::string_view("nul\0name", 8), "z", error));
        ASSERT_TRUE(w.add_symlink("link", "/etc/passwd", error));
        EntryOptions exec;
        // A regular file with execute bits, to check that the mode survives and is not taken for a
        // link.
        exec.unix_mode = 0100755;
        ASSERT_TRUE(w.add("tool", "#!", error, exec));
    });
    std::string error;
    auto archive = Archive::open_memory(bytes_of(bytes), error);
    ASSERT_TRUE(archive) << error;
    const auto& entries = archive->entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "../escape.txt");
    EXPECT_EQ(entries[1].name, "/absolute");
    EXPECT_EQ(entries[2].name, std::string("nul\0name", 8));
    EXPECT_TRUE(entries[3].is_symlink());
    EXPECT_FALSE(entries[4].is_symlink());
    EXPECT_EQ(entries[4].unix_mode(), 0100755u);
    std::vector<char> target;
    ASSERT_TRUE(archive->extract(entries[3], target, error));
    // A symlink's data is its target.
    EXPECT_EQ(text(target), "/etc/passwd");
}

// A damaged archive, a description of the damage and the error expected from open or extract.
struct Damage {
    const char* what;
    std::function<void(std::vector<char>&)> apply;
    // Whether open must fail; otherwise open must succeed, extracting the first entry must fail,
    // and out must be left empty.
    bool fails_open;
    // A substring the error must contain.
    const char* message_part;
};

// gtest prints a parameter through PrintTo, so failures name the damage row.
void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.what; }

class ZipDamage : public testing::TestWithParam<Damage> {};

// Two entries whose layout the damage rows rely on. a.txt comes first with default options, so its
// central record is 46 + 5 bytes and the second record starts right after it; b.txt is
// zstd-compressed.
std::vector<char> two_entries() {
    return build([](Writer& w) {
        std::string error;
        ASSERT_TRUE(w.add("a.txt", repeated(5000), error));
        EntryOptions zstd;
        zstd.method = Method::Zstd;
        ASSERT_TRUE(w.add("b.txt", repeated(7000), error, zstd));
    });
}

// What a refused archive may allocate on top of what the test program maps: far less than any
// size the damaged rows declare, far more than reading the two small entries takes.
constexpr uint64_t kDamageHeadroom = 32u << 20;

TEST_P(ZipDamage, IsRefusedWithAClearError) {
    auto bytes = two_entries();
    GetParam().apply(bytes);
    // Under a real allocation limit, in a child of its own: the refusal must come before
    // anything of the size an entry declares is allocated.
    quorix_test::run_in_own_process([&] {
        quorix_test::cap_address_space(kDamageHeadroom);
        std::string error;
        auto archive = Archive::open_memory(bytes_of(bytes), error);
        if (GetParam().fails_open) {
            EXPECT_FALSE(archive);
        } else {
            ASSERT_TRUE(archive) << error;
            std::vector<char> out;
            // Every row that lets open succeed damages the first entry, so only that entry is
            // tried.
            EXPECT_FALSE(archive->extract(archive->entries()[0], out, error));
            EXPECT_TRUE(out.empty());
        }
        // This runs in both branches, so open failures must also leave a message.
        EXPECT_NE(error.find(GetParam().message_part), std::string::npos) << error;
    });
}

// Offsets in the rows follow the zip layout. From the end record (v.size() - 22), +4 is the disk
// number, +8 and +10 the entry counts, and +16 the directory offset. In a central record, +8 is
// the flags, +10 the method, +16 the CRC, +20 and +24 the compressed and uncompressed sizes, and
// +42 the local header offset. 30 + 5 is where a.txt's data starts after its local header and
// name.
INSTANTIATE_TEST_SUITE_P(
    Hostile, ZipDamage,
    testing::Values(
        Damage{"not a zip", [](auto& v) { v.assign(100, 'x'); }, true, "no end of central directory"},
        Damage{"tiny", [](auto& v) { v.resize(5); }, true, "too small"},
        Damage{"cut in half", [](auto& v) { v.erase(v.begin(), v.begin() + long(v.size() / 2)); }, true, "central directory"},
        Damage{"huge entry count",
               [](auto& v) {
                   // 0xFFFE entries, one short of the zip64 value, claimed for a directory that
                   // holds two records.
                   put16(v, v.size() - 22 + 8, 0xFFFE);
                   put16(v, v.size() - 22 + 10, 0xFFFE);
               },
               true, "too small for its"},
        Damage{"directory past the end", [](auto& v) { put32(v, v.size() - 22 + 16, 0x7FFFFFF0); }, true, "outside"},
        Damage{"entries share data", [](auto& v) { put32(v, central_offset(v) + 46 + 5 + 42, 0); }, true, "overlaps"},
        Damage{"compressed size past the next entry", [](auto& v) { put32(v, central_offset(v) + 20, 1u << 30); }, true,
               "overlaps"},
        Damage{"size recorded smaller",
               [](auto& v) { put32(v, central_offset(v) + 24, get32(v, central_offset(v) + 24) - 10); }, false,
               "more data than its recorded size"},
        Damage{"size recorded larger",
               [](auto& v) { put32(v, central_offset(v) + 24, get32(v, central_offset(v) + 24) + 10); }, false,
               "less data than its recorded size"},
        Damage{"crc wrong", [](auto& v) { put32(v, central_offset(v) + 16, get32(v, central_offset(v) + 16) ^ 1); },
               false, "CRC"},
        Damage{"unknown method", [](auto& v) { put16(v, central_offset(v) + 10, 12); }, false, "method 12"},
        // No bound on what a method this layer does not read could make: its declared size passes
        // every size check, so the method itself must be refused before the buffer is made.
        Damage{"unknown method declaring 256 MiB",
               [](auto& v) {
                   // The declared 256 MiB is eight times kDamageHeadroom.
                   put16(v, central_offset(v) + 10, 12);
                   put32(v, central_offset(v) + 24, 256u << 20);
               },
               false, "method 12"},
        Damage{"encrypted", [](auto& v) { put16(v, central_offset(v) + 8, 1); }, false, "encrypted"},
        Damage{"deflate stream garbled", [](auto& v) { std::memset(v.data() + 30 + 5, 0xFF, 8); }, false,
               "damaged deflate"},
        Damage{"local header missing", [](auto& v) { put32(v, 0, 0); }, false, "local header"},
        Damage{"local name differs", [](auto& v) { v[30] = 'z'; }, false, "different name"},
        Damage{"multi-part", [](auto& v) { put16(v, v.size() - 22 + 4, 1); }, true, "multi-part"}),
    [](const auto& info) {
        // gtest parameter names allow only letters, digits and underscores, so every other
        // character becomes '_': "cut in half" gives "cut_in_half".
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

// Why an archive cannot be opened, for callers that answer each reason in their own words:
// nothing readable as a zip, more entries than allowed, or a directory whose records cannot be
// read.
TEST(ZipArchive, TellsWhyAnArchiveCannotBeOpened) {
    using quorix::zip::OpenResult;
    const struct {
        const char* what;
        std::function<void(std::vector<char>&)> apply;
        OpenResult result;
    } cases[] = {
        {"sound", [](auto&) {}, OpenResult::Opened},
        {"not a zip", [](auto& v) { v.assign(100, 'x'); }, OpenResult::NotAnArchive},
        {"directory past the end", [](auto& v) { put32(v, v.size() - 22 + 16, 0x7FFFFFF0); }, OpenResult::NotAnArchive},
        {"more entries than allowed",
         [](auto& v) {
             // 11 entries against a limit of 10.
             put16(v, v.size() - 22 + 8, 11);
             put16(v, v.size() - 22 + 10, 11);
         },
         OpenResult::TooManyEntries},
        {"second record's signature", [](auto& v) { put32(v, central_offset(v) + 46 + 5, 0x12345678); },
         OpenResult::DamagedDirectory},
        {"directory too small for its entries",
         [](auto& v) {
             // Three entries claimed where the directory holds two records, with the count under
             // the limit, so the directory is damaged rather than too long.
             put16(v, v.size() - 22 + 8, 3);
             put16(v, v.size() - 22 + 10, 3);
         },
         OpenResult::DamagedDirectory},
        {"entries share data", [](auto& v) { put32(v, central_offset(v) + 46 + 5 + 42, 0); }, OpenResult::DamagedDirectory},
    };
    quorix::zip::Limits limits;
    limits.max_entries = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = two_entries();
        c.apply(bytes);
        std::string error;
        // Preset to a value no row expects, so the check shows that open_memory wrote the result.
        OpenResult result = OpenResult::CannotOpen;
        const auto archive = Archive::open_memory(bytes_of(bytes), error, limits, &result);
        EXPECT_EQ(archive != nullptr, c.result == OpenResult::Opened) << error;
        EXPECT_EQ(result, c.result) << error;
    }
    std::string error;
    // Preset to Opened so that CannotOpen must be written for a file that does not exist.
    OpenResult result = OpenResult::Opened;
    EXPECT_FALSE(Archive::open_file(testing::TempDir() + "no-such-archive.zip", error, {}, &result));
    EXPECT_EQ(result, OpenResult::CannotOpen);
}

TEST(ZipArchive, RefusesEntriesLargerThanTheCallerAllowsBeforeAllocating) {
    auto bytes = two_entries();
    // Claim 3 GiB; the refusal must come from the bound, not from a failed allocation.
    put32(bytes, central_offset(bytes) + 24, 3u << 30);
    std::string error;
    auto archive = Archive::open_memory(bytes_of(bytes), error);
    ASSERT_TRUE(archive) << error;
    std::vector<char> out;
    // The 1 MiB bound is below the 3 GiB claim but far above the 5000 bytes a.txt holds.
    EXPECT_FALSE(archive->extract(archive->entries()[0], out, error, 1 << 20));
    EXPECT_NE(error.find("more than the allowed"), std::string::npos) << error;
}

// The most a compressed size can make, by method: a stored entry its own size, deflate 1032 bytes
// a byte, zstd 32768; saturating rather than wrapping; no bound for a method the layer does not
// read.
TEST(ZipArchive, TheMostACompressedSizeCanMakeFollowsItsMethod) {
    const struct {
        Method method;
        uint64_t compressed;
        uint64_t most;
    } cases[] = {
        {Method::Stored, 322, 322},          {Method::Deflate, 322, 322 * 1032ull},
        {Method::Zstd, 322, 322 * 32768ull}, {Method::Deflate, 0, 0},
        {Method::Zstd, 1ull << 60, UINT64_MAX}, {Method(12), 5, UINT64_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quorix::zip::most_bytes_from(c.method, c.compressed), c.most) << unsigned(c.method) << " " << c.compressed;
    }
}

// An entry declaring more than its compressed bytes can make is refused before anything is
// allocated for it, however generous the caller's bound.
TEST(ZipArchive, RefusesADeclaredSizeTheDataCannotMakeBeforeAllocating) {
    auto bytes = two_entries();
    const size_t record = central_offset(bytes);
    const uint32_t compressed = get32(bytes, record + 20);
    // One byte more than compressed * 1032, the deflate bound from the test above.
    put32(bytes, record + 24, compressed * 1032 + 1);
    std::string error;
    auto archive = Archive::open_memory(bytes_of(bytes), error);
    ASSERT_TRUE(archive) << error;
    std::vector<char> out;
    // A 4 GiB caller bound, which the declared size stays under, so only the bound from the
    // compressed size can refuse it.
    EXPECT_FALSE(archive->extract(archive->entries()[0], out, error, 4ull << 30));
    EXPECT_NE(error.find("compressed bytes can make"), std::string::npos) << error;
    // Zero capacity shows that no buffer was reserved before the refusal.
    EXPECT_EQ(out.capacity(), 0u);
}

TEST(ZipArchive, RefusesMoreEntriesThanTheLimit) {
    const auto bytes = build([](Writer& w) {
        std::string error;
        // 20 one-byte entries, twice the limit.
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(w.add("f" + std::to_string(i), "x", error));
        }
    });
    std::string error;
    quorix::zip::Limits limits;
    limits.max_entries = 10;
    EXPECT_FALSE(Archive::open_memory(bytes_of(bytes), error, limits));
    EXPECT_NE(error.find("more than the allowed 10"), std::string::npos) << error;
}

TEST(ZipArchive, WritesAndReadsZip64WhenTheEntryCountNeedsIt) {
    const auto bytes = build([](Writer& w) {
        std::string error;
        EntryOptions stored;
        stored.method = Method::Stored;
        // 70000 entries, above the 65535 a 16-bit count holds, so the writer must add zip64 end
        // records and the reader must use them.
        for (int i = 0; i < 70000; ++i) {
            ASSERT_TRUE(w.add(std::to_string(i), std::to_string(i * 7), error, stored));
        }
    });
    std::string error;
    auto archive = Archive::open_memory(bytes_of(bytes), error);
    ASSERT_TRUE(archive) << error;
    ASSERT_EQ(archive->entries().size(), 70000u);
    std::vector<char> out;
    ASSERT_TRUE(archive->extract(*archive->find("69999"), out, error)) << error;
    EXPECT_EQ(text(out), std::to_string(69999 * 7));
}

// One stored entry whose sizes and offset live only in zip64 fields, as large archives have.
std::vector<char> zip64_single(const std::string& name, const std::string& data) {
    // These helpers append host-order bytes, so the layout is little-endian only on a
    // little-endian host.
    std::string z;
    auto p16 = [&](uint16_t x) { z.append(reinterpret_cast<const char*>(&x), 2); };
    auto p32 = [&](uint32_t x) { z.append(reinterpret_cast<const char*>(&x), 4); };
    auto p64 = [&](uint64_t x) { z.append(reinterpret_cast<const char*>(&x), 8); };
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    // Local header: version 45, both 32-bit sizes 0xFFFFFFFF, and an extra length of 20 for the
    // zip64 field below.
    p32(0x04034b50); p16(45); p16(0); p16(0); p16(0); p16(0x21); p32(crc);
    p32(0xFFFFFFFF); p32(0xFFFFFFFF); p16(uint16_t(name.size())); p16(20);
    z += name;
    // Zip64 field id 1 with 16 bytes: the uncompressed size, then the compressed size, equal
    // because the data is stored.
    p16(1); p16(16); p64(data.size()); p64(data.size());
    z += data;
    const uint64_t cd = z.size();
    p32(0x02014b50); p16(0x031E); p16(45); p16(0); p16(0); p16(0); p16(0x21); p32(crc);
    // A central extra length of 28 is 4 bytes of id and length plus three 8-byte values, because
    // the local header offset is also 0xFFFFFFFF.
    p32(0xFFFFFFFF); p32(0xFFFFFFFF); p16(uint16_t(name.size())); p16(28); p16(0); p16(0); p16(0);
    p32(0100644u << 16); p32(0xFFFFFFFF);
    z += name;
    // The two sizes, then the local header offset 0.
    p16(1); p16(24); p64(data.size()); p64(data.size()); p64(0);
    const uint64_t cd_size = z.size() - cd;
    const uint64_t eocd64 = z.size();
    // Zip64 end record: 44 bytes after its first 12, one entry on this disk and one in all, then
    // the directory's size and offset.
    p32(0x06064b50); p64(44); p16(0x031E); p16(45); p32(0); p32(0); p64(1); p64(1); p64(cd_size); p64(cd);
    // Locator: disk 0, the offset of the zip64 end record, and one disk in all.
    p32(0x07064b50); p32(0); p64(eocd64); p32(1);
    // The classic end record has every count, size and offset at its maximum, so the reader must
    // follow the locator.
    p32(0x06054b50); p16(0); p16(0); p16(0xFFFF); p16(0xFFFF); p32(0xFFFFFFFF); p32(0xFFFFFFFF); p16(0);
    return std::vector<char>(z.begin(), z.end());
}

TEST(ZipArchive, ReadsSizesAndOffsetsFromZip64Fields) {
    const auto bytes = zip64_single("mod.json", "{\"id\":\"x\"}");
    std::string error;
    auto archive = Archive::open_memory(bytes_of(bytes), error);
    ASSERT_TRUE(archive) << error;
    const auto* entry = archive->find("mod.json");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->uncompressed_size, 10u);
    std::vector<char> out;
    ASSERT_TRUE(archive->extract(*entry, out, error)) << error;
    EXPECT_EQ(text(out), "{\"id\":\"x\"}");

    // The zip64 field cut short is an error, not a read past the record.
    auto cut = bytes;
    // Counting back from the end: the 22-byte end record, the 20-byte locator and the 56-byte
    // zip64 end record, whose directory offset is 48 bytes in.
    const size_t cd = size_t(get32(cut, cut.size() - 22 - 20 - 56 + 48));
    // The zip64 field length sits 2 bytes past its id, after the 46-byte record and the 8-byte
    // name; 8 bytes cannot hold the three values that the record's 0xFFFFFFFF fields call for.
    put16(cut, cd + 46 + 8 + 2, 8);
    EXPECT_FALSE(Archive::open_memory(bytes_of(cut), error));
}

TEST(ZipArchive, SurvivesRandomCorruption) {
    const auto original = two_entries();
    // A fixed seed, so each run corrupts the same bytes.
    std::mt19937 random(1234);
    int opened = 0;
    for (int round = 0; round < 3000; ++round) {
        auto bytes = original;
        // One to four random bytes are overwritten each round.
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i) {
            bytes[random() % bytes.size()] = char(random());
        }
        std::string error;
        auto archive = Archive::open_memory(bytes_of(bytes), error);
        // A refusal is accepted as long as it carries a message.
        if (!archive) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        ++opened;
        for (const auto& entry : archive->entries()) {
            std::vector<char> out;
            // The 1 MiB bound limits what a corrupted size can make extract allocate.
            if (archive->extract(entry, out, error, 1 << 20)) {
                // Whatever was accepted matches its recorded size and checksum.
                EXPECT_EQ(out.size(), entry.uncompressed_size);
                EXPECT_EQ(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size()))), entry.crc32);
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
    }
    // At least one corrupted archive must still open, so that the extraction path is exercised.
    EXPECT_GT(opened, 0);
}

TEST(ZipWriter, WritesAFileThatReadsBack) {
    const std::string path = testing::TempDir() + "written.zip";
    std::string error;
    auto writer = Writer::create_file(path, error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->add("mod.json", "{}", error)) << error;
    ASSERT_TRUE(writer->finish(error)) << error;
    // finish ends the writer, so later adds fail.
    EXPECT_FALSE(writer->add("late", "x", error));
    auto archive = Archive::open_file(path, error);
    ASSERT_TRUE(archive) << error;
    std::vector<char> out;
    ASSERT_TRUE(archive->extract(*archive->find("mod.json"), out, error)) << error;
    EXPECT_EQ(text(out), "{}");
    EXPECT_FALSE(Archive::open_file(testing::TempDir() + "missing.zip", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // TempDir names a directory, which must not open as an archive.
    EXPECT_FALSE(Archive::open_file(testing::TempDir(), error));
}

// Archives as other zip tools write them, byte by byte: per-entry comments, zip64 fields on
// any entry, local extra fields of any length, and end records of their own.
struct RawEntry {
    std::string name;
    std::string data;  // the original bytes
    // Deflate at level 9 instead of storing the data.
    bool deflate = false;
    // Entry comment, placed after the central record's name and extra.
    std::string comment;
    uint16_t local_extra = 0;  // length of a padding extra field in the local header
    bool zip64 = false;        // sizes only in zip64 fields
};

// One deflate call with Z_FINISH into a buffer of deflateBound size, which holds the whole stream;
// -15 window bits give raw deflate as zip stores it.
std::string raw_deflate(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes each local header and its data, collects the central records, then writes one end record.
// A non-negative entries_on_disk replaces the on-this-disk count so that it can differ from the
// total.
std::vector<char> raw_zip(const std::vector<RawEntry>& entries, int entries_on_disk = -1) {
    std::string z, central;
    auto p16 = [](std::string& s, uint16_t x) { s.append(reinterpret_cast<const char*>(&x), 2); };
    auto p32 = [](std::string& s, uint32_t x) { s.append(reinterpret_cast<const char*>(&x), 4); };
    auto p64 = [](std::string& s, uint64_t x) { s.append(reinterpret_cast<const char*>(&x), 8); };
    for (const RawEntry& e : entries) {
        const std::string stored = e.deflate ? raw_deflate(e.data) : e.data;
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
        // Offsets are 32-bit, which holds for the small archives these tests build.
        const uint32_t offset = uint32_t(z.size());
        const uint16_t method = e.deflate ? 8 : 0;
        // For a zip64 entry both sizes are 0xFFFFFFFF, and the real ones go in the extra,
        // uncompressed size first.
        const uint32_t csize = e.zip64 ? 0xFFFFFFFF : uint32_t(stored.size());
        const uint32_t usize = e.zip64 ? 0xFFFFFFFF : uint32_t(e.data.size());
        std::string extra;
        if (e.zip64) {
            p16(extra, 1); p16(extra, 16); p64(extra, e.data.size()); p64(extra, stored.size());
        }
        // The local header carries the zip64 field plus the padding, while the central record
        // carries only the zip64 field, so the two extra lengths can differ.
        std::string local_extra = extra;
        if (e.local_extra != 0) {
            // The padding field's 4-byte header counts toward local_extra, so its body is
            // local_extra - 4 zero bytes: 196 for the 200 used below.
            p16(local_extra, 0x7777); p16(local_extra, uint16_t(e.local_extra - 4));
            local_extra.append(e.local_extra - 4, '\0');
        }
        p32(z, 0x04034b50); p16(z, 45); p16(z, 0); p16(z, method); p16(z, 0); p16(z, 0x21); p32(z, crc);
        p32(z, csize); p32(z, usize); p16(z, uint16_t(e.name.size())); p16(z, uint16_t(local_extra.size()));
        z += e.name + local_extra + stored;
        p32(central, 0x02014b50); p16(central, 0x031E); p16(central, 45); p16(central, 0); p16(central, method);
        p16(central, 0); p16(central, 0x21); p32(central, crc); p32(central, csize); p32(central, usize);
        p16(central, uint16_t(e.name.size())); p16(central, uint16_t(extra.size())); p16(central, uint16_t(e.comment.size()));
        // External attributes mark a regular file with mode 0644.
        p16(central, 0); p16(central, 0); p32(central, 0100644u << 16); p32(central, offset);
        central += e.name + extra + e.comment;
    }
    const uint32_t cd = uint32_t(z.size());
    z += central;
    const uint16_t count = uint16_t(entries.size());
    p32(z, 0x06054b50); p16(z, 0); p16(z, 0); p16(z, entries_on_disk < 0 ? count : uint16_t(entries_on_disk)); p16(z, count);
    p32(z, uint32_t(central.size())); p32(z, cd); p16(z, 0);
    return std::vector<char>(z.begin(), z.end());
}

// Returns "<failed>" when the name is missing or extraction fails, so one comparison checks both.
std::string extracted(const Archive& archive, const std::string& name, std::string& error) {
    const auto* entry = archive.find(name);
    std::vector<char> out;
    if (entry == nullptr || !archive.extract(*entry, out, error)) return "<failed>";
    return text(out);
}

TEST(ZipArchive, ReadsArchivesOtherToolsWrite) {
    const std::string long_text = repeated(3000);
    std::string error;

    // Comments after each central record: the next record starts after the comment.
    auto commented = raw_zip({{"first.txt", "one", false, "a comment on the first entry"},
                              {"second.txt", long_text, true, "and the second"},
                              {"third.txt", "three", false, "x"}});
    auto archive = Archive::open_memory(bytes_of(commented), error);
    ASSERT_TRUE(archive) << error;
    ASSERT_EQ(archive->entries().size(), 3u);
    EXPECT_EQ(extracted(*archive, "first.txt", error), "one");
    EXPECT_EQ(extracted(*archive, "second.txt", error), long_text);
    EXPECT_EQ(extracted(*archive, "third.txt", error), "three");

    // A deflated zip64 entry: its uncompressed and compressed sizes differ and each is read
    // from its own field.
    auto zip64 = raw_zip({{"big.txt", long_text, true, "", 0, true}, {"after.txt", "tail", false}});
    archive = Archive::open_memory(bytes_of(zip64), error);
    ASSERT_TRUE(archive) << error;
    const auto* big = archive->find("big.txt");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->uncompressed_size, long_text.size());
    EXPECT_LT(big->compressed_size, long_text.size());
    EXPECT_EQ(extracted(*archive, "big.txt", error), long_text) << error;
    EXPECT_EQ(extracted(*archive, "after.txt", error), "tail") << error;

    // A local extra field is skipped however long it is.
    auto padded = raw_zip({{"padded.txt", "data", false, "", 200}, {"next.txt", "more", false}});
    archive = Archive::open_memory(bytes_of(padded), error);
    ASSERT_TRUE(archive) << error;
    EXPECT_EQ(extracted(*archive, "padded.txt", error), "data");

    // An archive with no entries is the 22-byte end record alone: open and empty.
    auto empty = raw_zip({});
    ASSERT_EQ(empty.size(), 22u);
    archive = Archive::open_memory(bytes_of(empty), error);
    ASSERT_TRUE(archive) << error;
    EXPECT_TRUE(archive->entries().empty());
}

TEST(ZipArchive, RefusesWhatOtherToolsGetWrong) {
    std::string error;
    // The local extra field pushes the data of the first entry into the second.
    auto pushed = raw_zip({{"first.txt", "data", false}, {"second.txt", "more", false}});
    // The first local header is 30 bytes, plus the 9-byte name and 4 bytes of data, so the second
    // header starts at 43. With 12 extra bytes, the first entry's data would start at 51, inside
    // the second entry.
    put16(pushed, 28, 12);  // the first local header now claims 12 bytes of extra field
    auto archive = Archive::open_memory(bytes_of(pushed), error);
    ASSERT_TRUE(archive) << error;
    EXPECT_EQ(extracted(*archive, "first.txt", error), "<failed>");
    EXPECT_NE(error.find("overlaps"), std::string::npos) << error;
    // The damage is confined to the first entry; the second still extracts.
    EXPECT_EQ(extracted(*archive, "second.txt", error), "more");

    // Entries on this disk differ from the total: a part of a multi-part archive.
    auto part = raw_zip({{"a.txt", "a", false}, {"b.txt", "b", false}}, 1);
    // One entry on this disk against two in all.
    EXPECT_FALSE(Archive::open_memory(bytes_of(part), error));
    EXPECT_NE(error.find("multi-part"), std::string::npos) << error;
}

TEST(ZipArchive, ExtractsUpToExactlyTheLimitAndOnlyItsOwnEntries) {
    const std::string data = repeated(4096);
    auto bytes = raw_zip({{"exact.bin", data, true}});
    std::string error;
    auto archive = Archive::open_memory(bytes_of(bytes), error);
    ASSERT_TRUE(archive) << error;
    std::vector<char> out;
    // A limit equal to the size passes; one byte less fails.
    EXPECT_TRUE(archive->extract(archive->entries()[0], out, error, data.size())) << error;
    EXPECT_EQ(text(out), data);
    EXPECT_FALSE(archive->extract(archive->entries()[0], out, error, data.size() - 1));
    EXPECT_NE(error.find("more than the allowed"), std::string::npos) << error;

    // An entry of another archive, even one at the same index with the same name, is refused.
    auto other_bytes = raw_zip({{"exact.bin", "different", false}});
    auto other = Archive::open_memory(bytes_of(other_bytes), error);
    ASSERT_TRUE(other) << error;
    // Belonging is checked by archive, not by index or name, and out is left empty.
    EXPECT_FALSE(archive->extract(other->entries()[0], out, error));
    EXPECT_NE(error.find("does not belong"), std::string::npos) << error;
    EXPECT_TRUE(out.empty());
}

} // namespace
