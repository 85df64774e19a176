// Zip reading: the end records, the central directory and entry extraction.
#include "ziparchive/zip.h"

#include "format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

namespace quorix::zip {

using namespace format;

// Only a Unix host stores st_mode in the upper 16 bits of external_attributes; for any other host
// those bits mean something else, so 0 (no type, no permissions) is returned.
uint32_t Entry::unix_mode() const {
    if ((version_made_by >> 8) != kHostUnix) {
        return 0;
    }
    return external_attributes >> 16;
}

bool Entry::is_symlink() const { return (unix_mode() & kModeTypeMask) == kModeSymlink; }

// A trailing '/' wins for any host. Otherwise a Unix type decides, and only when no Unix type is
// known (type 0) is the DOS directory bit consulted, so a Unix regular file with that bit set is
// not a directory.
bool Entry::is_directory() const {
    if (!name.empty() && name.back() == '/') {
        return true;
    }
    const uint32_t type = unix_mode() & kModeTypeMask;
    if (type == kModeDirectory) {
        return true;
    }
    return type == 0 && (external_attributes & kDosDirectoryAttribute) != 0;
}

namespace detail {

// Where the archive bytes come from: a file read with pread, or memory the caller keeps.
struct Source {
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `length` bytes at `offset`; false when that is not possible.
    virtual bool read(uint64_t offset, void* out, size_t length) const = 0;
    // Direct view of a range when the archive is in memory, else null.
    virtual const unsigned char* view(uint64_t offset, uint64_t length) const { return nullptr; }
};

} // namespace detail

namespace {

// Reads a regular file with positional pread, so concurrent extracts on one Archive share the
// descriptor without a shared seek position; `bytes` is the size fstat reported at open.
struct FileSource final : detail::Source {
    int fd = -1;
    uint64_t bytes = 0;

    ~FileSource() override {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    uint64_t size() const override { return bytes; }
    bool read(uint64_t offset, void* out, size_t length) const override {
        // Refuses ranges past the recorded size, written so offset + length cannot wrap: offset 10
        // with length 5 in a 12-byte file fails because 5 > 12 - 10.
        if (offset > bytes || length > bytes - offset) {
            return false;
        }
        auto* dst = static_cast<char*>(out);
        // pread may return fewer bytes than asked, so the loop continues from where it stopped; a
        // signal interruption retries, while an error or an early end of file (0 bytes) fails
        // instead of looping forever.
        while (length > 0) {
            const ssize_t got = ::pread(fd, dst, length, off_t(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            dst += got;
            offset += uint64_t(got);
            length -= size_t(got);
        }
        return true;
    }
};

// Archive bytes in caller memory; view returns pointers into them, so InputReader hands compressed
// data to the decoders without copying it.
struct MemorySource final : detail::Source {
    std::span<const std::byte> bytes;

    uint64_t size() const override { return bytes.size(); }
    bool read(uint64_t offset, void* out, size_t length) const override {
        const unsigned char* p = view(offset, length);
        if (p == nullptr) {
            return false;
        }
        // A zero-length read is a success and skips memcpy, since p may then be the end pointer.
        if (length > 0) {
            std::memcpy(out, p, length);
        }
        return true;
    }
    const unsigned char* view(uint64_t offset, uint64_t length) const override {
        // The same wrap-free bound as FileSource::read; offset equal to the size with length 0
        // passes and yields the end pointer.
        if (offset > bytes.size() || length > bytes.size() - offset) {
            return nullptr;
        }
        return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    }
};

// Sums without wrapping; false on overflow.
bool add_checked(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// Values of the classic end record, replaced by those of the zip64 end record when a locator
// precedes it.
struct EndRecord {
    uint64_t entries = 0;
    uint64_t directory_size = 0;
    uint64_t directory_offset = 0;
    // The directory must end before this offset (the first end record).
    uint64_t directory_limit = 0;
};

// Finds the end of central directory record, follows a zip64 locator when one sits just before it,
// refuses multi-disk archives and checks that the directory ends before the end record it came
// from; false with `error` set otherwise.
bool read_end_record(const detail::Source& source, EndRecord& end, std::string& error) {
    const uint64_t size = source.size();
    if (size < kEndSize) {
        error = "not a zip archive (too small)";
        return false;
    }
    // Only the tail can hold the end record and its comment; a file smaller than 22 + 65535 bytes
    // is read whole.
    const size_t tail_size = size_t(std::min<uint64_t>(size, kEndSize + kMaxCommentSize));
    std::vector<unsigned char> tail(tail_size);
    if (!source.read(size - tail_size, tail.data(), tail_size)) {
        error = "cannot read the end of the archive";
        return false;
    }
    // The last end signature whose comment fits inside the file.
    size_t found = SIZE_MAX;
    // Scans backwards from the last position where a whole record fits, so the candidate nearest
    // the end wins; a candidate whose declared comment (bytes 20..21) would run past the end is
    // skipped. With a 22-byte tail only position 0 is tried.
    for (size_t pos = tail_size - kEndSize + 1; pos-- > 0;) {
        if (get32(&tail[pos]) == kEndSignature && pos + kEndSize + get16(&tail[pos + 20]) <= tail_size) {
            found = pos;
            break;
        }
    }
    if (found == SIZE_MAX) {
        error = "not a zip archive (no end of central directory record)";
        return false;
    }
    const unsigned char* rec = &tail[found];
    // Absolute offset of the chosen record in the archive, used as the directory's upper bound.
    const uint64_t end_offset = size - tail_size + found;
    uint32_t disk = get16(rec + 4);
    uint32_t directory_disk = get16(rec + 6);
    uint64_t entries_on_disk = get16(rec + 8);
    end.entries = get16(rec + 10);
    end.directory_size = get32(rec + 12);
    end.directory_offset = get32(rec + 16);
    end.directory_limit = end_offset;

    // A saturated field means the real value lives in the zip64 record; without a locator such an
    // archive is refused below.
    const bool wants_zip64 = entries_on_disk == 0xFFFF || end.entries == 0xFFFF || end.directory_size == 0xFFFFFFFF ||
                             end.directory_offset == 0xFFFFFFFF;
    // A zip64 locator, when present, occupies the 20 bytes immediately before the end record.
    if (end_offset >= kZip64LocatorSize) {
        unsigned char locator[kZip64LocatorSize];
        if (source.read(end_offset - kZip64LocatorSize, locator, sizeof locator) &&
            get32(locator) == kZip64LocatorSignature) {
            const uint64_t record_offset = get64(locator + 8);
            const uint64_t locator_offset = end_offset - kZip64LocatorSize;
            unsigned char record[kZip64EndSize];
            // The zip64 record must lie wholly before the locator; testing record_offset >
            // locator_offset first keeps the subtraction from wrapping.
            if (record_offset > locator_offset || locator_offset - record_offset < kZip64EndSize ||
                !source.read(record_offset, record, sizeof record) || get32(record) != kZip64EndSignature) {
                error = "damaged zip64 end of central directory record";
                return false;
            }
            disk = get32(record + 16);
            directory_disk = get32(record + 20);
            entries_on_disk = get64(record + 24);
            end.entries = get64(record + 32);
            end.directory_size = get64(record + 40);
            end.directory_offset = get64(record + 48);
            // The directory must then end before the zip64 record rather than before the classic
            // end record.
            end.directory_limit = record_offset;
        } else if (wants_zip64) {
            error = "missing zip64 end of central directory record";
            return false;
        }
    } else if (wants_zip64) {
        error = "missing zip64 end of central directory record";
        return false;
    }
    // Only single-disk archives pass: both disk numbers 0 and the per-disk entry count equal to
    // the total.
    if (disk != 0 || directory_disk != 0 || entries_on_disk != end.entries) {
        error = "multi-part zip archives are not supported";
        return false;
    }
    uint64_t directory_end = 0;
    // Overflow-checked, so an offset near 2^64 plus a size cannot wrap to a small end that would
    // pass the limit test.
    if (!add_checked(end.directory_offset, end.directory_size, directory_end) || directory_end > end.directory_limit) {
        error = "central directory lies outside the archive";
        return false;
    }
    return true;
}

// Reads the zip64 extended-information field for the values the fixed record marks 0xFFFFFFFF.
bool apply_zip64_extra(const unsigned char* extra, size_t extra_size, Entry& entry, uint32_t& disk_start,
                       std::string& error) {
    // The zip64 field holds only the values whose fixed fields are saturated, in the order
    // uncompressed, compressed, offset, disk; what is needed is decided before any value is
    // replaced.
    const bool need_uncompressed = entry.uncompressed_size == 0xFFFFFFFF;
    const bool need_compressed = entry.compressed_size == 0xFFFFFFFF;
    const bool need_offset = entry.local_header_offset == 0xFFFFFFFF;
    const bool need_disk = disk_start == 0xFFFF;
    if (!need_uncompressed && !need_compressed && !need_offset && !need_disk) {
        return true;
    }
    size_t pos = 0;
    // Walks the extra area as id, size, payload; a field whose size runs past the area ends the
    // walk, which is then reported as a missing zip64 field.
    while (pos + 4 <= extra_size) {
        const uint16_t id = get16(extra + pos);
        const uint16_t field_size = get16(extra + pos + 2);
        pos += 4;
        if (field_size > extra_size - pos) {
            break;
        }
        if (id == kZip64ExtraId) {
            const unsigned char* p = extra + pos;
            size_t left = field_size;
            auto take64 = [&](uint64_t& value) {
                if (left < 8) {
                    return false;
                }
                value = get64(p);
                p += 8;
                left -= 8;
                return true;
            };
            // Short-circuiting keeps the field's order: with only the compressed size and offset
            // saturated, the first 8 bytes go to compressed_size and the next 8 to
            // local_header_offset.
            if ((need_uncompressed && !take64(entry.uncompressed_size)) ||
                (need_compressed && !take64(entry.compressed_size)) ||
                (need_offset && !take64(entry.local_header_offset))) {
                error = "entry \"" + entry.name + "\" has a short zip64 field";
                return false;
            }
            if (need_disk) {
                if (left < 4) {
                    error = "entry \"" + entry.name + "\" has a short zip64 field";
                    return false;
                }
                // The disk number takes 4 bytes, unlike the 8-byte sizes and offset before it.
                disk_start = get32(p);
            }
            return true;
        }
        pos += field_size;
    }
    // Reached when some value needed zip64 but no complete zip64 field was found among the extra
    // fields.
    error = "entry \"" + entry.name + "\" lacks its zip64 field";
    return false;
}

} // namespace

Archive::Archive() = default;
Archive::~Archive() = default;

std::unique_ptr<Archive> Archive::open_file(const std::filesystem::path& path, std::string& error,
                                            const Limits& limits, OpenResult* result) {
    // With no `result` given, outcome refers to a local, so later writes need no null check.
    OpenResult ignored = OpenResult::Opened;
    OpenResult& outcome = result != nullptr ? *result : ignored;
    outcome = OpenResult::Opened;
    auto source = std::make_unique<FileSource>();
    // O_CLOEXEC keeps the descriptor out of child processes; on every later failing return the
    // FileSource's destructor closes it.
    source->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source->fd < 0) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        outcome = OpenResult::CannotOpen;
        return nullptr;
    }
    struct stat st {};
    // Refuses directories, devices and pipes: the size from st_size and the bounds in
    // FileSource::read assume a regular file.
    if (::fstat(source->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path.string() + " is not a regular file";
        outcome = OpenResult::NotAnArchive;
        return nullptr;
    }
    source->bytes = uint64_t(st.st_size);
    // Ownership of the descriptor passes to open, and on success to the Archive.
    return open(std::move(source), error, limits, outcome);
}

std::unique_ptr<Archive> Archive::open_memory(std::span<const std::byte> bytes, std::string& error,
                                              const Limits& limits, OpenResult* result) {
    OpenResult ignored = OpenResult::Opened;
    OpenResult& outcome = result != nullptr ? *result : ignored;
    outcome = OpenResult::Opened;
    auto source = std::make_unique<MemorySource>();
    // Only the span is kept; the caller's bytes must outlive the Archive.
    source->bytes = bytes;
    return open(std::move(source), error, limits, outcome);
}

std::unique_ptr<Archive> Archive::open(std::unique_ptr<detail::Source> source, std::string& error,
                                       const Limits& limits, OpenResult& result) {
    EndRecord end;
    // Failures up to reading the directory report NotAnArchive unless they set another reason.
    result = OpenResult::NotAnArchive;
    if (!read_end_record(*source, end, error)) {
        return nullptr;
    }
    // Both limits are checked before the directory buffer is allocated, so a forged end record
    // cannot force a large allocation.
    if (end.entries > limits.max_entries) {
        error = "archive lists " + std::to_string(end.entries) + " entries, more than the allowed " +
                std::to_string(limits.max_entries);
        result = OpenResult::TooManyEntries;
        return nullptr;
    }
    if (end.directory_size > limits.max_central_directory_bytes) {
        error = "central directory of " + std::to_string(end.directory_size) + " bytes is larger than allowed";
        return nullptr;
    }
    // A directory too small to hold the records it lists has records that cannot be read.
    if (end.entries > end.directory_size / kCentralHeaderSize) {
        error = "central directory is too small for its " + std::to_string(end.entries) + " entries";
        result = OpenResult::DamagedDirectory;
        return nullptr;
    }
    // The allocation is bounded by max_central_directory_bytes, checked above.
    std::vector<unsigned char> directory(size_t(end.directory_size));
    if (!source->read(end.directory_offset, directory.data(), directory.size())) {
        error = "cannot read the central directory";
        return nullptr;
    }
    // From here on the directory is in hand and what fails is one of its records.
    result = OpenResult::DamagedDirectory;

    auto archive = std::unique_ptr<Archive>(new Archive());
    archive->entries_.reserve(size_t(end.entries));
    size_t pos = 0;
    // Records are parsed in sequence; each one's full length (fixed part, name, extra, comment) is
    // checked against what remains before any variable part is read.
    for (uint64_t i = 0; i < end.entries; ++i) {
        if (directory.size() - pos < kCentralHeaderSize || get32(&directory[pos]) != kCentralHeaderSignature) {
            error = "damaged central directory at entry " + std::to_string(i);
            return nullptr;
        }
        const unsigned char* rec = &directory[pos];
        const size_t name_size = get16(rec + 28);
        const size_t extra_size = get16(rec + 30);
        const size_t comment_size = get16(rec + 32);
        // The subtraction cannot wrap because the test above left at least kCentralHeaderSize
        // bytes, and the sum of three 16-bit sizes cannot overflow size_t.
        if (directory.size() - pos - kCentralHeaderSize < name_size + extra_size + comment_size) {
            error = "damaged central directory at entry " + std::to_string(i);
            return nullptr;
        }
        Entry entry;
        entry.version_made_by = get16(rec + 4);
        entry.flags = get16(rec + 8);
        entry.method = get16(rec + 10);
        entry.dos_time = get16(rec + 12);
        entry.dos_date = get16(rec + 14);
        entry.crc32 = get32(rec + 16);
        // These are the 32-bit values; a saturated one is replaced from the zip64 field by
        // apply_zip64_extra.
        entry.compressed_size = get32(rec + 20);
        entry.uncompressed_size = get32(rec + 24);
        uint32_t disk_start = get16(rec + 34);
        entry.external_attributes = get32(rec + 38);
        entry.local_header_offset = get32(rec + 42);
        entry.name.assign(reinterpret_cast<const char*>(rec + kCentralHeaderSize), name_size);
        entry.index = size_t(i);
        // The extra area starts right after the name bytes.
        if (!apply_zip64_extra(rec + kCentralHeaderSize + name_size, extra_size, entry, disk_start, error)) {
            return nullptr;
        }
        if (disk_start != 0) {
            error = "multi-part zip archives are not supported";
            return nullptr;
        }
        // Advances past this record; bytes after the last listed record are not examined.
        pos += kCentralHeaderSize + name_size + extra_size + comment_size;
        archive->entries_.push_back(std::move(entry));
    }

    // Each entry's bytes must end before the next local header (in file order), so entries
    // cannot overlap and the compressed bytes of all entries together fit in the archive.
    std::vector<size_t> order(archive->entries_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Indices sorted by local header offset; two entries with equal offsets end up adjacent, and
    // the first then exceeds the limit set by the second, which is reported as an overlap.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return archive->entries_[a].local_header_offset < archive->entries_[b].local_header_offset;
    });
    archive->data_limits_.assign(order.size(), 0);
    for (size_t k = 0; k < order.size(); ++k) {
        const Entry& entry = archive->entries_[order[k]];
        // The last entry in file order is bounded by the start of the central directory.
        const uint64_t limit =
            k + 1 < order.size() ? archive->entries_[order[k + 1]].local_header_offset : end.directory_offset;
        uint64_t minimal_end = 0;
        // The local extra length is not known yet, so the central name length and no extra are
        // counted; data_offset repeats the test with the real extra. Example: header at 0, 10-byte
        // name, 100 compressed bytes gives 140, which must not exceed the next header's offset.
        if (!add_checked(entry.local_header_offset, kLocalHeaderSize + entry.name.size(), minimal_end) ||
            !add_checked(minimal_end, entry.compressed_size, minimal_end) || minimal_end > limit) {
            error = "entry \"" + entry.name + "\" overlaps another entry or the central directory";
            return nullptr;
        }
        // Stored by entry index so data_offset finds an entry's limit directly.
        archive->data_limits_[order[k]] = limit;
    }
    archive->by_name_.reserve(archive->entries_.size());
    for (const Entry& entry : archive->entries_) {
        // Keys view the names inside entries_, which is not resized afterwards, so they stay
        // valid; emplace keeps the first of duplicate names, matching find's first-entry rule.
        archive->by_name_.emplace(std::string_view(entry.name), entry.index);
    }
    // The source is attached only on success; on any earlier return its unique_ptr releases it,
    // closing a file.
    archive->source_ = std::move(source);
    result = OpenResult::Opened;
    return archive;
}

uint64_t Archive::archive_size() const { return source_->size(); }

const std::vector<Entry>& Archive::entries() const { return entries_; }

const Entry* Archive::find(std::string_view name) const {
    const auto it = by_name_.find(name);
    // The pointer is into entries_ and stays valid for the Archive's lifetime.
    return it == by_name_.end() ? nullptr : &entries_[it->second];
}

// Locates the compressed bytes: reads the local header, requires its name to equal the central
// name byte for byte, and skips the local name and extra, whose length may differ from the central
// extra.
bool Archive::data_offset(const Entry& entry, uint64_t& offset, std::string& error) const {
    const uint64_t limit = data_limits_[entry.index];
    unsigned char header[kLocalHeaderSize];
    if (!source_->read(entry.local_header_offset, header, sizeof header) || get32(header) != kLocalHeaderSignature) {
        error = "entry \"" + entry.name + "\" has a damaged local header";
        return false;
    }
    const size_t name_size = get16(header + 26);
    const size_t extra_size = get16(header + 28);
    // The length comparison comes first, so a differing name is never read.
    std::string local_name(name_size, '\0');
    if (name_size != entry.name.size() ||
        !source_->read(entry.local_header_offset + kLocalHeaderSize, local_name.data(), name_size) ||
        local_name != entry.name) {
        error = "entry \"" + entry.name + "\" has a different name in its local header";
        return false;
    }
    offset = entry.local_header_offset + kLocalHeaderSize + name_size + extra_size;
    // With the real local extra length, the data start plus compressed_size must not pass the
    // entry's limit; written as a subtraction so the sum cannot wrap.
    if (offset > limit || entry.compressed_size > limit - offset) {
        error = "entry \"" + entry.name + "\" overlaps another entry or the central directory";
        return false;
    }
    return true;
}

namespace {

// Input pieces of at most 1 MiB and decoder output pieces of 256 KiB, so extract_to's own buffers
// do not grow with the entry.
constexpr size_t kInputChunk = 1u << 20;
constexpr size_t kOutputChunk = 256u << 10;

// Reads the compressed bytes in pieces, from memory directly or through a buffer.
class InputReader {
public:
    InputReader(const detail::Source& source, uint64_t offset, uint64_t size)
        : source_(source), offset_(offset), left_(size) {}

    // Next piece, or an empty span at the end; `ok` false on a read error.
    std::span<const unsigned char> next(bool& ok) {
        ok = true;
        // A 2.5 MiB entry gives pieces of 1, 1 and 0.5 MiB, then an empty span.
        const size_t take = size_t(std::min<uint64_t>(left_, kInputChunk));
        if (take == 0) {
            return {};
        }
        // An in-memory archive is handed out directly; otherwise the piece goes into buffer_,
        // which is reused, so each span is valid only until the next call.
        const unsigned char* p = source_.view(offset_, take);
        if (p == nullptr) {
            buffer_.resize(take);
            if (!source_.read(offset_, buffer_.data(), take)) {
                ok = false;
                return {};
            }
            p = buffer_.data();
        }
        offset_ += take;
        left_ -= take;
        return {p, take};
    }

private:
    const detail::Source& source_;
    uint64_t offset_;
    uint64_t left_;
    std::vector<unsigned char> buffer_;
};

// Hands output to the sink while counting it and updating the CRC; refuses output past the
// recorded size so a lying entry cannot make us produce more than it declared.
class OutputCheck {
public:
    OutputCheck(const Entry& entry, const std::function<bool(const char*, size_t)>& sink)
        : entry_(entry), sink_(sink) {}

    bool put(const unsigned char* data, size_t size, std::string& error) {
        if (size == 0) {
            return true;
        }
        // produced_ never exceeds the recorded size, so the subtraction cannot wrap; an oversized
        // piece is refused before it is counted, hashed or handed on.
        if (size > entry_.uncompressed_size - produced_) {
            error = "entry \"" + entry_.name + "\" holds more data than its recorded size";
            return false;
        }
        produced_ += size;
        // The CRC covers every byte handed to the sink, in order.
        crc_ = crc32_z(crc_, data, size);
        if (!sink_(reinterpret_cast<const char*>(data), size)) {
            error = "stopped";
            return false;
        }
        return true;
    }

    // Called after decoding ends; a shortfall or CRC mismatch shows only here, so data already
    // given to the sink is unverified until this returns true.
    bool finish(std::string& error) const {
        if (produced_ != entry_.uncompressed_size) {
            error = "entry \"" + entry_.name + "\" holds less data than its recorded size";
            return false;
        }
        if (uint32_t(crc_) != entry_.crc32) {
            error = "entry \"" + entry_.name + "\" fails its CRC check";
            return false;
        }
        return true;
    }

private:
    const Entry& entry_;
    const std::function<bool(const char*, size_t)>& sink_;
    uint64_t produced_ = 0;
    // zlib's initial CRC value.
    uLong crc_ = crc32_z(0, nullptr, 0);
};

std::string truncated(const Entry& entry) { return "entry \"" + entry.name + "\" has truncated compressed data"; }
std::string unreadable(const Entry& entry) { return "cannot read the data of entry \"" + entry.name + "\""; }

// Copies stored data piece by piece until the input runs out; OutputCheck bounds the total and
// finish checks the count.
bool copy_stored(InputReader& input, OutputCheck& output, const Entry& entry, std::string& error) {
    for (;;) {
        bool ok = true;
        const auto piece = input.next(ok);
        if (!ok) {
            error = unreadable(entry);
            return false;
        }
        // End of input is success here because check_extractable has already required equal sizes.
        if (piece.empty()) {
            return true;
        }
        if (!output.put(piece.data(), piece.size(), error)) {
            return false;
        }
    }
}

bool inflate_entry(InputReader& input, OutputCheck& output, const Entry& entry, std::string& error) {
    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header or trailer, as zip stores it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        error = "cannot start the deflate decoder";
        return false;
    }
    // Releases the decoder on every return path.
    struct Ender {
        z_stream& s;
        ~Ender() { inflateEnd(&s); }
    } ender{stream};
    std::vector<unsigned char> out(kOutputChunk);
    for (;;) {
        bool ok = true;
        const auto piece = input.next(ok);
        if (!ok) {
            error = unreadable(entry);
            return false;
        }
        // The input ran out before the deflate stream ended.
        if (piece.empty()) {
            error = truncated(entry);
            return false;
        }
        stream.next_in = const_cast<unsigned char*>(piece.data());
        stream.avail_in = uInt(piece.size());
        // Decodes this piece until it is consumed, and calls again whenever the last call filled
        // the whole output buffer, since more output may be pending with no input left.
        while (stream.avail_in > 0 || stream.avail_out == 0) {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            const int rc = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR means no progress was possible, not damage, so it is accepted along with
            // Z_OK and Z_STREAM_END.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                error = "entry \"" + entry.name + "\" has damaged deflate data";
                return false;
            }
            // Output is passed on before the end test, so the final piece is counted; bytes after
            // the stream end are not decoded.
            if (!output.put(out.data(), out.size() - stream.avail_out, error)) {
                return false;
            }
            if (rc == Z_STREAM_END) {
                return true;
            }
            // No progress and the piece is used up: fetch the next piece.
            if (rc == Z_BUF_ERROR && stream.avail_in == 0) {
                break;
            }
        }
    }
}

bool unzstd_entry(InputReader& input, OutputCheck& output, const Entry& entry, std::string& error) {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (context == nullptr) {
        error = "cannot start the zstd decoder";
        return false;
    }
    struct Ender {
        ZSTD_DCtx* c;
        ~Ender() { ZSTD_freeDCtx(c); }
    } ender{context};
    // Bounds the decoder's window memory whatever the frame asks for.
    ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 27);
    std::vector<unsigned char> out(kOutputChunk);
    // `last` keeps the decoder's hint from its latest call; 0 means a frame has just been
    // completed.
    size_t last = 0;
    bool any = false;
    for (;;) {
        bool ok = true;
        const auto piece = input.next(ok);
        if (!ok) {
            error = unreadable(entry);
            return false;
        }
        if (piece.empty()) {
            // At the end of input, success needs some input to have been fed and the last call to
            // have completed a frame; otherwise the data was cut short.
            if (!any || last != 0) {
                error = truncated(entry);
                return false;
            }
            return true;
        }
        any = true;
        ZSTD_inBuffer in{piece.data(), piece.size(), 0};
        // Feeds this piece until the decoder has consumed all of it, passing each batch of output
        // on.
        while (in.pos < in.size) {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            last = ZSTD_decompressStream(context, &o, &in);
            if (ZSTD_isError(last)) {
                error = "entry \"" + entry.name + "\" has damaged zstd data (" + ZSTD_getErrorName(last) + ")";
                return false;
            }
            if (!output.put(out.data(), o.pos, error)) {
                return false;
            }
        }
        // Drain what the decoder still holds for this input.
        while (last != 0) {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            last = ZSTD_decompressStream(context, &o, &in);
            if (ZSTD_isError(last)) {
                error = "entry \"" + entry.name + "\" has damaged zstd data (" + ZSTD_getErrorName(last) + ")";
                return false;
            }
            if (!output.put(out.data(), o.pos, error)) {
                return false;
            }
            // Output short of the buffer means the decoder had nothing more for now; a full buffer
            // may leave more pending, so it is called again.
            if (o.pos < o.size) {
                break;
            }
        }
    }
}

} // namespace

// Multiplies by the method's worst-case expansion, saturating at UINT64_MAX instead of wrapping:
// 1000 deflate bytes give at most 1032000.
uint64_t most_bytes_from(Method method, uint64_t compressed_size) {
    uint64_t ratio = 0;
    switch (method) {
    case Method::Stored: return compressed_size;
    case Method::Deflate: ratio = 1032; break;
    case Method::Zstd: ratio = 32768; break;
    default: return UINT64_MAX;
    }
    // Comparing with UINT64_MAX / ratio detects overflow before the multiply.
    return compressed_size > UINT64_MAX / ratio ? UINT64_MAX : compressed_size * ratio;
}

bool Archive::check_extractable(const Entry& entry, std::string& error) const {
    // The address comparison requires the entry to be this archive's own element at its index, not
    // a copy or another archive's, so data_limits_[entry.index] is valid in data_offset.
    if (entry.index >= entries_.size() || &entries_[entry.index] != &entry) {
        error = "entry does not belong to this archive";
        return false;
    }
    if (entry.is_encrypted()) {
        error = "entry \"" + entry.name + "\" is encrypted";
        return false;
    }
    // Method values other than the three are refused here, before most_bytes_from would give them
    // no bound.
    const auto method = Method(entry.method);
    if (method != Method::Stored && method != Method::Deflate && method != Method::Zstd) {
        error = "entry \"" + entry.name + "\" uses unsupported compression method " + std::to_string(entry.method);
        return false;
    }
    // Stored data is copied as is, so its sizes must agree; copy_stored relies on this.
    if (method == Method::Stored && entry.compressed_size != entry.uncompressed_size) {
        error = "stored entry \"" + entry.name + "\" has differing sizes";
        return false;
    }
    return true;
}

// Extraction runs check, locate, then decode through OutputCheck; what the sink received counts as
// verified only when finish also succeeds.
bool Archive::extract_to(const Entry& entry, const std::function<bool(const char*, size_t)>& sink,
                         std::string& error) const {
    if (!check_extractable(entry, error)) {
        return false;
    }
    const auto method = Method(entry.method);
    uint64_t offset = 0;
    if (!data_offset(entry, offset, error)) {
        return false;
    }
    InputReader input(*source_, offset, entry.compressed_size);
    OutputCheck output(entry, sink);
    bool ok = false;
    // Only the empty entry with no stream skips the decoder; one declaring 0 bytes but holding
    // compressed data still runs through it and must produce nothing.
    if (entry.uncompressed_size == 0 && method != Method::Stored && entry.compressed_size == 0) {
        ok = true; // some writers store empty entries with no compressed stream at all
    } else if (method == Method::Stored) {
        ok = copy_stored(input, output, entry, error);
    } else if (method == Method::Deflate) {
        ok = inflate_entry(input, output, entry, error);
    } else {
        ok = unzstd_entry(input, output, entry, error);
    }
    // finish runs only after decoding succeeded, so its size and CRC messages never overwrite a
    // decoder's error.
    return ok && output.finish(error);
}

bool Archive::extract(const Entry& entry, std::vector<char>& out, std::string& error, uint64_t max_size) const {
    out.clear();
    // Everything that refuses the entry comes before its buffer is allocated: an entry this layer
    // cannot read (an unknown method has no bound on what it makes) must not cost its declared size.
    if (!check_extractable(entry, error)) {
        return false;
    }
    if (entry.uncompressed_size > max_size) {
        error = "entry \"" + entry.name + "\" is " + std::to_string(entry.uncompressed_size) +
                " bytes, more than the allowed " + std::to_string(max_size);
        return false;
    }
    // A deflate entry of 100 compressed bytes may declare at most 103200 bytes; declaring 1 GiB is
    // refused without allocating.
    if (entry.uncompressed_size > most_bytes_from(Method(entry.method), entry.compressed_size)) {
        error = "entry \"" + entry.name + "\" declares " + std::to_string(entry.uncompressed_size) +
                " bytes, more than its " + std::to_string(entry.compressed_size) + " compressed bytes can make";
        return false;
    }
    // The buffer is sized from the record; OutputCheck keeps the total at most this size, so the
    // sink's copies stay inside it, and finish ensures it was filled exactly.
    out.resize(size_t(entry.uncompressed_size));
    size_t filled = 0;
    const bool ok = extract_to(
        entry,
        [&](const char* data, size_t size) {
            // OutputCheck already bounds the total by the recorded size.
            std::memcpy(out.data() + filled, data, size);
            filled += size;
            return true;
        },
        error);
    // On failure the partly filled buffer is released as well as emptied, so a refused entry keeps
    // no memory.
    if (!ok) {
        out.clear();
        out.shrink_to_fit();
    }
    return ok;
}

} // namespace quorix::zip
