// The project's zip layer: reads stored, deflate (zlib) and zstd (method 93) entries with
// zip64, writes stored, deflate and zstd entries. Shared by mod packages, texture packs and
// bundles.
//
// Archives are untrusted input. The reader never allocates more than the limits it is given,
// reports entry names exactly as stored (callers decide whether a name is acceptable), exposes
// the external attributes so symbolic links and directories can be recognised, checks every
// extracted entry's CRC-32 and size, and rejects overlapping entries. Errors are reported as
// a false/null result with a message; nothing here throws except std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorix::zip {

namespace detail {
struct Source;
struct Sink;
struct Written;
} // namespace detail

// Compression methods of an entry (the zip "method" field).
enum class Method : uint16_t {
    Stored = 0,
    Deflate = 8,
    Zstd = 93,
};

// The most bytes `compressed_size` bytes of an entry's data can decompress to by `method`: a stored
// entry is its own size, deflate makes at most 1032 bytes of one (a 258-byte match coded in two
// bits), zstd at most 32768 (a block of up to 128 KiB from four bytes). A declared size above it
// is one the data cannot fill, whatever the entry says. No bound (the largest value) for a method
// this layer does not read.
uint64_t most_bytes_from(Method method, uint64_t compressed_size);

// Bounds the reader applies while opening an archive.
struct Limits {
    // Most entries the central directory may list.
    uint64_t max_entries = 1u << 20;
    // Largest central directory read into memory.
    uint64_t max_central_directory_bytes = 256ull << 20;
};

// How opening an archive went, for callers that tell the reasons for a refusal apart.
enum class OpenResult {
    Opened,
    CannotOpen,       // the file could not be opened
    NotAnArchive,     // no sound end record, or no central directory inside the bytes
    TooManyEntries,   // the end record lists more entries than Limits::max_entries
    DamagedDirectory, // a record of the central directory cannot be read, or entries overlap
};

// One entry of the central directory, as the archive records it.
struct Entry {
    // The name bytes exactly as stored; may hold "..", a leading "/", backslashes or NULs.
    std::string name;
    uint16_t method = 0;
    uint16_t flags = 0;           // general-purpose bit flags
    uint16_t version_made_by = 0; // high byte: host system (3 = Unix)
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint64_t local_header_offset = 0;
    uint32_t external_attributes = 0;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;

    // Index of this entry in Archive::entries().
    size_t index = 0;

    // Unix st_mode (file type and permissions) when the entry was made on Unix, else 0.
    uint32_t unix_mode() const;
    // A symbolic link entry (Unix mode S_IFLNK); its content is the link target.
    bool is_symlink() const;
    // A directory entry: the name ends in '/' or the DOS directory attribute is set.
    bool is_directory() const;
    // Encrypted entries cannot be extracted.
    bool is_encrypted() const { return (flags & 1u) != 0; }
};

// An open archive. Thread-safe for concurrent reads once opened (positional reads only).
class Archive {
public:
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Opens a file and reads its central directory; the file stays open until destruction.
    // Returns null and sets `error` (and `result`, when given) when the file cannot be opened
    // or is not a sound zip.
    static std::unique_ptr<Archive> open_file(const std::filesystem::path& path, std::string& error,
                                              const Limits& limits = {}, OpenResult* result = nullptr);
    // Reads an archive held in memory; the bytes are not copied and must outlive the Archive.
    static std::unique_ptr<Archive> open_memory(std::span<const std::byte> bytes, std::string& error,
                                                const Limits& limits = {}, OpenResult* result = nullptr);

    // Size of the whole archive in bytes.
    uint64_t archive_size() const;
    // Entries in central-directory order.
    const std::vector<Entry>& entries() const;
    // The first entry whose stored name equals `name` byte for byte (case-sensitive), or null.
    const Entry* find(std::string_view name) const;

    // Extracts an entry whole into `out`. Fails (false, `error` set, `out` empty) when the entry
    // belongs to another archive, is encrypted or uses another method, or its recorded
    // uncompressed size exceeds `max_size` or what the compressed data can make (all checked
    // before anything is allocated), or when the data is damaged, its size differs from the
    // record or its CRC does not match.
    bool extract(const Entry& entry, std::vector<char>& out, std::string& error,
                 uint64_t max_size = 512ull << 20) const;

    // Streams an entry's data in pieces to `sink`; the sink returns false to stop (then the
    // call fails with `error` "stopped"). The same checks as extract apply; the CRC and size are
    // known good only when the call returns true, so a sink must not trust data before that.
    bool extract_to(const Entry& entry, const std::function<bool(const char*, size_t)>& sink,
                    std::string& error) const;

private:
    Archive();
    static std::unique_ptr<Archive> open(std::unique_ptr<detail::Source> source, std::string& error,
                                         const Limits& limits, OpenResult& result);
    bool data_offset(const Entry& entry, uint64_t& offset, std::string& error) const;
    // Whether this layer can extract the entry at all (its archive, encryption, method, a stored
    // entry's sizes); false with `error` set.
    bool check_extractable(const Entry& entry, std::string& error) const;

    std::unique_ptr<detail::Source> source_;
    std::vector<Entry> entries_;
    // Where each entry's data must end: the next entry's local header (or the central
    // directory), so no two entries share bytes.
    std::vector<uint64_t> data_limits_;
    std::unordered_map<std::string_view, size_t> by_name_;
};

// Options of one written entry.
struct EntryOptions {
    Method method = Method::Deflate;
    // Unix st_mode stored in the external attributes (file type bits included); 0 means a
    // regular file with mode 0644 (0755 directories).
    uint32_t unix_mode = 0;
    int level = -1; // compression level; -1 = the method's default
    uint16_t dos_time = 0;
    uint16_t dos_date = (1 << 5) | 1; // 1980-01-01
};

// Writes a new archive to a file or to memory. Entries are added whole; zip64 records are
// written when a size, an offset or the entry count needs them.
class Writer {
public:
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates (truncating) the file at `path`; null and `error` set on failure. It writes in
    // place: a caller replacing a file the user owns writes a side file and renames it after
    // finish(), which has flushed the data.
    static std::unique_ptr<Writer> create_file(const std::filesystem::path& path, std::string& error);
    // Writes into `out`, which must outlive the Writer; its previous content is replaced.
    static std::unique_ptr<Writer> create_memory(std::vector<char>& out);

    // Adds a file entry. The name is written as given (callers choose sane names).
    bool add(std::string_view name, std::string_view data, std::string& error,
             const EntryOptions& options = {});
    // Adds a directory entry (a '/' is appended to the name when missing).
    bool add_directory(std::string_view name, std::string& error);
    // Adds a symbolic-link entry whose content is `target`.
    bool add_symlink(std::string_view name, std::string_view target, std::string& error);

    // Writes the central directory and end records; for files also flushes and fsyncs the file.
    // No entry can be added afterwards.
    bool finish(std::string& error);

private:
    Writer();
    bool add_entry(std::string_view name, std::span<const char> data, const EntryOptions& options,
                   uint32_t unix_mode, std::string& error);
    std::unique_ptr<detail::Sink> sink_;
    std::vector<detail::Written> written_;
    bool finished_ = false;
};

} // namespace quorix::zip
