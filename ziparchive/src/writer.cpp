// Zip writing: local headers with the data, then the central directory and end records.
#include "ziparchive/zip.h"

#include "format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

namespace quorix::zip {

using namespace format;

namespace detail {

// Destination of the archive bytes. offset counts the bytes accepted so far: add_entry records it
// as each entry's local header offset and finish as the directory offset, so every write must
// advance it by exactly what it stored.
struct Sink {
    virtual ~Sink() = default;
    virtual bool write(const void* data, size_t size) = 0;
    virtual bool finish(std::string& error) = 0;
    uint64_t offset = 0;
};

// Everything finish needs for one central record, saved by add_entry after the entry is written;
// the order of this vector is the order of the directory.
struct Written {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint64_t local_header_offset = 0;
    uint32_t external_attributes = 0;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
};

} // namespace detail

namespace {

// The destructor closes fd only if finish has not already done so, so a writer dropped unfinished
// still releases the file.
struct FileSink final : detail::Sink {
    int fd = -1;
    std::string path;
    ~FileSink() override {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Loops because write may store fewer bytes than asked. Each pass advances the pointer and
    // offset by what was stored, retries on EINTR, and fails on an error or a zero-byte write.
    bool write(const void* data, size_t size) override {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t put = ::write(fd, p, size);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                return false;
            }
            p += put;
            size -= size_t(put);
            offset += uint64_t(put);
        }
        return true;
    }
    // fsync runs before close so that errors getting the data to storage are reported. fd is set
    // to -1 even if close fails, so the destructor never closes it again.
    bool finish(std::string& error) override {
        if (::fsync(fd) != 0) {
            error = "cannot flush " + path + ": " + std::strerror(errno);
            return false;
        }
        const int rc = ::close(fd);
        fd = -1;
        if (rc != 0) {
            error = "cannot close " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
};

// Appends each write to the caller's vector; because create_memory empties it first, offset equals
// the vector's size.
struct MemorySink final : detail::Sink {
    std::vector<char>* out = nullptr;
    bool write(const void* data, size_t size) override {
        const char* p = static_cast<const char*>(data);
        out->insert(out->end(), p, p + size);
        offset += size;
        return true;
    }
    bool finish(std::string&) override { return true; }
};

// Produces either raw deflate (negative window bits, so no zlib header or trailer) or one-shot
// zstd into out; a negative level means the library default, which is 3 for zstd.
bool compress(Method method, int level, std::span<const char> data, std::vector<char>& out, std::string& error) {
    if (method == Method::Deflate) {
        z_stream stream{};
        if (deflateInit2(&stream, level < 0 ? Z_DEFAULT_COMPRESSION : level, Z_DEFLATED, -MAX_WBITS, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            error = "cannot start the deflate encoder";
            return false;
        }
        out.resize(deflateBound(&stream, uLong(data.size())) + 16);
        size_t in_pos = 0;
        size_t out_pos = 0;
        int rc = Z_OK;
        // deflate takes 32-bit counts; feed large inputs in pieces.
        do {
            // Pieces are capped at 2^30 bytes: a 3 GiB input goes in as three 1 GiB pieces, and
            // only the last one is flushed with Z_FINISH.
            const size_t take = std::min<size_t>(data.size() - in_pos, 1u << 30);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_pos));
            stream.avail_in = uInt(take);
            const int flush = in_pos + take == data.size() ? Z_FINISH : Z_NO_FLUSH;
            // Calls deflate again while it has filled all its room, since more output may be
            // waiting, and on the last piece until the stream ends or errors; out doubles plus 64
            // bytes whenever it is full.
            do {
                if (out_pos == out.size()) {
                    out.resize(out.size() * 2 + 64);
                }
                const size_t room = std::min<size_t>(out.size() - out_pos, 1u << 30);
                stream.next_out = reinterpret_cast<Bytef*>(out.data() + out_pos);
                stream.avail_out = uInt(room);
                rc = deflate(&stream, flush);
                out_pos += room - stream.avail_out;
            } while (stream.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END && rc != Z_STREAM_ERROR));
            in_pos += take;
        } while (in_pos < data.size());
        // The encoder is released before rc is checked, so it is freed on failure too.
        deflateEnd(&stream);
        if (rc != Z_STREAM_END) {
            error = "deflate failed";
            return false;
        }
        out.resize(out_pos);
        return true;
    }
    if (method == Method::Zstd) {
        out.resize(ZSTD_compressBound(data.size()));
        const size_t rc = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level < 0 ? 3 : level);
        if (ZSTD_isError(rc)) {
            error = std::string("zstd failed: ") + ZSTD_getErrorName(rc);
            return false;
        }
        out.resize(rc);
        return true;
    }
    error = "unsupported compression method " + std::to_string(unsigned(method));
    return false;
}

// crc32_z takes a size_t length, so the whole input goes in one call; empty data keeps the initial
// value.
uint32_t crc_of(std::span<const char> data) {
    uLong crc = crc32_z(0, nullptr, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return uint32_t(crc);
}

// The high byte is the host system for the external attributes; the low byte 45 matches the
// version this file writes as needed for zip64.
constexpr uint16_t kVersionMadeBy = (uint16_t(kHostUnix) << 8) | 45;

} // namespace

Writer::Writer() = default;
Writer::~Writer() = default;

// Creates or truncates path with mode 0644 (before the umask); on failure it returns null with
// error set.
std::unique_ptr<Writer> Writer::create_file(const std::filesystem::path& path, std::string& error) {
    auto sink = std::make_unique<FileSink>();
    sink->path = path.string();
    sink->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (sink->fd < 0) {
        error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    auto writer = std::unique_ptr<Writer>(new Writer());
    writer->sink_ = std::move(sink);
    return writer;
}

// out must outlive the writer, since the sink keeps only its address.
std::unique_ptr<Writer> Writer::create_memory(std::vector<char>& out) {
    out.clear();
    auto sink = std::make_unique<MemorySink>();
    sink->out = &out;
    auto writer = std::unique_ptr<Writer>(new Writer());
    writer->sink_ = std::move(sink);
    return writer;
}

// A unix_mode of 0 means a regular file with permissions 0644.
bool Writer::add(std::string_view name, std::string_view data, std::string& error, const EntryOptions& options) {
    const uint32_t mode = options.unix_mode != 0 ? options.unix_mode : (kModeRegular | 0644);
    return add_entry(name, std::span<const char>(data.data(), data.size()), options, mode, error);
}

// A trailing slash marks a directory, so "data" becomes "data/" and an empty name becomes "/"; the
// entry is stored with no data.
bool Writer::add_directory(std::string_view name, std::string& error) {
    std::string dir(name);
    if (dir.empty() || dir.back() != '/') {
        dir.push_back('/');
    }
    EntryOptions options;
    options.method = Method::Stored;
    return add_entry(dir, {}, options, kModeDirectory | 0755, error);
}

// The link target is the entry's data, stored uncompressed, with symlink type bits and permissions
// 0777.
bool Writer::add_symlink(std::string_view name, std::string_view target, std::string& error) {
    EntryOptions options;
    options.method = Method::Stored;
    return add_entry(name, std::span<const char>(target.data(), target.size()), options, kModeSymlink | 0777, error);
}

// Computes the CRC and sizes from the uncompressed data, compresses if asked, writes the local
// header and then the data, and only then records the entry for finish.
bool Writer::add_entry(std::string_view name, std::span<const char> data, const EntryOptions& options,
                       uint32_t unix_mode, std::string& error) {
    if (finished_) {
        error = "archive is already finished";
        return false;
    }
    // The name length must fit its 16-bit field.
    if (name.size() > 0xFFFF) {
        error = "entry name is too long";
        return false;
    }
    detail::Written entry;
    entry.name = std::string(name);
    entry.method = uint16_t(options.method);
    entry.crc = crc_of(data);
    entry.uncompressed_size = data.size();
    // Read before anything is written, so it points at this entry's local header.
    entry.local_header_offset = sink_->offset;
    // The unix mode fills the high 16 bits; directories also OR in the DOS directory attribute.
    entry.external_attributes = (unix_mode << 16) | ((unix_mode & kModeTypeMask) == kModeDirectory ? kDosDirectoryAttribute : 0);
    entry.dos_time = options.dos_time;
    entry.dos_date = options.dos_date;

    std::vector<char> packed;
    // Stored entries write data as given; otherwise payload views packed, which lives until the
    // write below.
    std::span<const char> payload = data;
    if (options.method != Method::Stored) {
        if (!compress(options.method, options.level, data, packed, error)) {
            return false;
        }
        payload = packed;
    }
    entry.compressed_size = payload.size();

    // A local zip64 field is written whenever either size might not fit, so the record stays
    // consistent with the central directory.
    const bool zip64 = entry.uncompressed_size >= 0xFFFFFFFF || entry.compressed_size >= 0xFFFFFFFF;
    std::string header;
    put32(header, kLocalHeaderSignature);
    // Version needed to extract: 45 when a zip64 field is present, 20 otherwise.
    put16(header, zip64 ? 45 : 20);
    put16(header, 1u << 11); // names are UTF-8 (or raw bytes the caller chose)
    put16(header, entry.method);
    put16(header, entry.dos_time);
    put16(header, entry.dos_date);
    put32(header, entry.crc);
    // 0xFFFFFFFF sends readers to the zip64 field for the real size.
    put32(header, zip64 ? 0xFFFFFFFF : uint32_t(entry.compressed_size));
    put32(header, zip64 ? 0xFFFFFFFF : uint32_t(entry.uncompressed_size));
    put16(header, uint16_t(name.size()));
    // An extra length of 20 is 4 bytes of id and size plus two 8-byte sizes.
    put16(header, zip64 ? 20 : 0);
    header.append(name);
    if (zip64) {
        put16(header, kZip64ExtraId);
        put16(header, 16);
        put64(header, entry.uncompressed_size);
        put64(header, entry.compressed_size);
    }
    // The entry joins written_ only when both writes succeed, so a failed entry gets no central
    // record.
    if (!sink_->write(header.data(), header.size()) || !sink_->write(payload.data(), payload.size())) {
        error = "cannot write the archive";
        return false;
    }
    written_.push_back(std::move(entry));
    return true;
}

// finished_ is set before anything is written, so after a failed finish both add and finish still
// refuse.
bool Writer::finish(std::string& error) {
    if (finished_) {
        error = "archive is already finished";
        return false;
    }
    finished_ = true;
    // Only local headers and data come before this point, so the directory starts here.
    const uint64_t directory_offset = sink_->offset;
    std::string directory;
    for (const detail::Written& entry : written_) {
        // Each value moves to the zip64 field on its own. With only a 5 GiB offset, for example,
        // the extra is 4 + 8 = 12 bytes with a length field of 8, and both sizes stay in their
        // 32-bit fields.
        const bool big_u = entry.uncompressed_size >= 0xFFFFFFFF;
        const bool big_c = entry.compressed_size >= 0xFFFFFFFF;
        const bool big_o = entry.local_header_offset >= 0xFFFFFFFF;
        std::string extra;
        if (big_u || big_c || big_o) {
            put16(extra, kZip64ExtraId);
            put16(extra, uint16_t(8 * (int(big_u) + int(big_c) + int(big_o))));
            if (big_u) {
                put64(extra, entry.uncompressed_size);
            }
            if (big_c) {
                put64(extra, entry.compressed_size);
            }
            if (big_o) {
                put64(extra, entry.local_header_offset);
            }
        }
        put32(directory, kCentralHeaderSignature);
        put16(directory, kVersionMadeBy);
        put16(directory, extra.empty() ? 20 : 45);
        put16(directory, 1u << 11);
        put16(directory, entry.method);
        put16(directory, entry.dos_time);
        put16(directory, entry.dos_date);
        put32(directory, entry.crc);
        put32(directory, big_c ? 0xFFFFFFFF : uint32_t(entry.compressed_size));
        put32(directory, big_u ? 0xFFFFFFFF : uint32_t(entry.uncompressed_size));
        put16(directory, uint16_t(entry.name.size()));
        put16(directory, uint16_t(extra.size()));
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, entry.external_attributes);
        put32(directory, big_o ? 0xFFFFFFFF : uint32_t(entry.local_header_offset));
        directory.append(entry.name);
        directory.append(extra);
    }
    const uint64_t count = written_.size();
    const uint64_t directory_size = directory.size();
    // 0xFFFF and 0xFFFFFFFF mean "see zip64", so reaching them needs the zip64 records too; 70000
    // entries, for example, overflow the 16-bit count.
    const bool zip64 = count >= 0xFFFF || directory_size >= 0xFFFFFFFF || directory_offset >= 0xFFFFFFFF;
    if (zip64) {
        // The zip64 end record follows the directory directly; the locator below points at it.
        const uint64_t record_offset = directory_offset + directory_size;
        put32(directory, kZip64EndSignature);
        // The size counts the record after its signature and this 8-byte field.
        put64(directory, kZip64EndSize - 12);
        put16(directory, kVersionMadeBy);
        put16(directory, 45);
        put32(directory, 0);
        put32(directory, 0);
        put64(directory, count);
        put64(directory, count);
        put64(directory, directory_size);
        put64(directory, directory_offset);
        // Locator: disk 0 holds the zip64 end record at record_offset, and there is one disk in
        // all.
        put32(directory, kZip64LocatorSignature);
        put32(directory, 0);
        put64(directory, record_offset);
        put32(directory, 1);
    }
    put32(directory, kEndSignature);
    put16(directory, 0);
    put16(directory, 0);
    // With zip64 these fields hold their maximum values, and readers take the real ones from the
    // zip64 end record.
    put16(directory, zip64 ? 0xFFFF : uint16_t(count));
    put16(directory, zip64 ? 0xFFFF : uint16_t(count));
    put32(directory, zip64 ? 0xFFFFFFFF : uint32_t(directory_size));
    put32(directory, zip64 ? 0xFFFFFFFF : uint32_t(directory_offset));
    put16(directory, 0);
    if (!sink_->write(directory.data(), directory.size())) {
        error = "cannot write the archive";
        return false;
    }
    // The sink is finished last; for a file that means fsync and close.
    return sink_->finish(error);
}

} // namespace quorix::zip
