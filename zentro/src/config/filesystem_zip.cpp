/*
 * Serves the files of a ZIP archive by name from a memory mapping of the whole archive. The
 * constructor maps the file, lists its entries through the quorix zip library and builds a table
 * from entry name to offset, sizes, checksum and a method code of this file's own. Entries outside
 * the base folder, entries of other methods and entries with implausible sizes are left out. Loads
 * find the entry's data through its local header in the mapping and decode straight into the
 * caller's buffer, while iteration walks the table in its unordered order.
 */
#include "zentro/config/filesystem_zip.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <span>
#include <unordered_map>

#include <zlib.h>
#include <zstd.h>

#include "ziparchive/package_limits.h"
#include "ziparchive/zip.h"
#include "zentro/config/mapped_file.h"

namespace Zentro {

namespace {

constexpr uint32_t LocalHeaderSignature = 0x04034B50u;
// Fixed part of a ZIP local file header; the name and extra field lengths that follow it are read
// at offsets 26 and 28.
constexpr uint64_t LocalHeaderSize = 30;
// Entry names are kept to the length a fixed-size name field of 512 bytes holds.
constexpr size_t MaxNameLength = 511;

// Codes of this file only, set in the constructor from quorix::zip::Method.
enum : uint32_t { MethodStored = 0, MethodDeflate = 1, MethodZstd = 2 };

uint32_t readLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t readLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

using EntryMap = std::unordered_map<std::string, FileSystemZipInfo>;

// Walks the entry table by its own const iterator; two iterators are equal when they stand at the
// same table position.
class ZipIterator : public FileSystemIteratorImplementation {
public:
    explicit ZipIterator(EntryMap::const_iterator position_) : position(position_) {}
    const std::string& value() override { return position->first; }
    void increment() override { ++position; }
    bool compare(const FileSystemIteratorImplementation* other) const override {
        return position == static_cast<const ZipIterator*>(other)->position;
    }

private:
    EntryMap::const_iterator position;
};

// Raw deflate from memory to memory in one pass; the output must come out at exactly its size.
bool inflateRaw(const uint8_t* source, uint64_t sourceSize, uint8_t* destination, uint64_t destinationSize) {
    z_stream stream{};
    // A negative window size selects raw deflate data with no zlib header or trailer, as ZIP
    // stores it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(source);
    stream.next_out = destination;
    uint64_t inputLeft = sourceSize;
    uint64_t outputLeft = destinationSize;
    int result = Z_OK;
    while (result == Z_OK) {
        // zlib counts in 32-bit units: hand it the buffers in chunks it can count.
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.avail_in = uInt(std::min<uint64_t>(inputLeft, UINT_MAX));
            inputLeft -= stream.avail_in;
        }
        if (stream.avail_out == 0 && outputLeft > 0) {
            stream.avail_out = uInt(std::min<uint64_t>(outputLeft, UINT_MAX));
            outputLeft -= stream.avail_out;
        }
        // Z_FINISH is passed only once all input has been handed to zlib.
        result = inflate(&stream, inputLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        // Here Z_BUF_ERROR only means a chunk ran dry, so while more of either buffer is left to
        // hand over, the loop carries on.
        if (result == Z_BUF_ERROR && ((stream.avail_in == 0 && inputLeft > 0) || (stream.avail_out == 0 && outputLeft > 0))) {
            result = Z_OK;
        }
    }
    // Success needs the stream's real end and exactly the declared size; a stream that ends early
    // or needs more room fails.
    const bool complete = result == Z_STREAM_END && stream.total_out == destinationSize;
    inflateEnd(&stream);
    return complete;
}

} // namespace

struct FileSystemZip::Context {
    EntryMap entries;
    FileSystemIterator endIterator;
    std::filesystem::path zipPath;
    MappedFile mappedFile;
    std::string basePath;
    bool opened = false;
};

FileSystemZip::FileSystemZip(const std::filesystem::path& zipPath, const std::string& baseFolder)
    : context(std::make_unique<Context>()) {
    Context& c = *context;
    c.zipPath = zipPath;
    c.basePath = baseFolder.empty() ? std::string() : baseFolder + "/";
    // Set before any early return, so end() is valid, and equal to begin() on the empty table,
    // even when opening fails.
    c.endIterator = FileSystemIterator(std::make_shared<ZipIterator>(c.entries.cend()));
    if (!c.mappedFile.open(zipPath)) {
        return;
    }
    std::string error;
    const auto archive = quorix::zip::Archive::open_memory(
        std::span(reinterpret_cast<const std::byte*>(c.mappedFile.data()), size_t(c.mappedFile.size())), error);
    if (archive == nullptr) {
        return;
    }
    for (const quorix::zip::Entry& entry : archive->entries()) {
        if (entry.is_directory()) continue;
        // Names are cut to MaxNameLength and backslashes become /, so lookups always use /.
        std::string name = entry.name.substr(0, MaxNameLength);
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!c.basePath.empty()) {
            // With base folder pack, pack/a.png is kept as a.png and other/a.png is left out.
            if (name.compare(0, c.basePath.size(), c.basePath) != 0) continue;
            name.erase(0, c.basePath.size());
        }
        uint32_t method = 0;
        switch (quorix::zip::Method(entry.method)) {
        case quorix::zip::Method::Stored: method = MethodStored; break;
        case quorix::zip::Method::Deflate: method = MethodDeflate; break;
        case quorix::zip::Method::Zstd: method = MethodZstd; break;
        // Entries of any other method are left out.
        default: continue;
        }
        // A declared size sizes the buffer a load fills: one the installer would refuse, or that
        // the entry's own compressed bytes cannot make, leaves the entry out.
        const auto declared = static_cast<unsigned long long>(entry.uncompressed_size);
        if (entry.uncompressed_size > quorix::zip::kMaxPackageEntryBytes) {
            std::fprintf(stderr, "Texture pack %s: \"%s\" declares %llu bytes, more than the %llu a pack entry may hold; left out.\n",
                         zipPath.c_str(), name.c_str(), declared,
                         static_cast<unsigned long long>(quorix::zip::kMaxPackageEntryBytes));
            continue;
        }
        if (entry.uncompressed_size > quorix::zip::most_bytes_from(quorix::zip::Method(entry.method), entry.compressed_size)) {
            std::fprintf(stderr, "Texture pack %s: \"%s\" declares %llu bytes, more than its %llu compressed bytes can make; left out.\n",
                         zipPath.c_str(), name.c_str(), declared, static_cast<unsigned long long>(entry.compressed_size));
            continue;
        }
        // A later entry with the same name replaces an earlier one.
        c.entries.insert_or_assign(std::move(name), FileSystemZipInfo{entry.local_header_offset, entry.compressed_size,
                                                                      entry.uncompressed_size, entry.crc32, method});
    }
    // The map does not change from here on, so its end position is fixed.
    c.endIterator = FileSystemIterator(std::make_shared<ZipIterator>(c.entries.cend()));
    // Only a fully read archive counts as open; create returns null otherwise.
    c.opened = true;
}

FileSystemZip::~FileSystemZip() = default;

std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path& zipPath, const std::string& baseFolder) {
    auto fileSystem = std::make_unique<FileSystemZip>(zipPath, baseFolder);
    if (!fileSystem->isOpen()) return nullptr;
    return fileSystem;
}

bool FileSystemZip::isOpen() const { return context->opened; }

FileSystemIterator FileSystemZip::begin() const {
    return FileSystemIterator(std::make_shared<ZipIterator>(context->entries.cbegin()));
}

FileSystemIterator FileSystemZip::end() const { return context->endIterator; }

bool FileSystemZip::load(const std::string& name, uint8_t* destination, uint64_t size) const {
    const auto it = context->entries.find(name);
    if (it == context->entries.end()) return false;
    const FileSystemZipInfo& info = it->second;
    // The caller's buffer must hold the declared size, since decoding writes exactly that many
    // bytes.
    if (info.uncompressedSize > size) return false;

    const uint8_t* archive = context->mappedFile.data();
    const uint64_t archiveSize = context->mappedFile.size();
    // Compared by subtraction, so an offset plus a size cannot wrap past the mapping's end.
    if (info.localHeaderOffset > archiveSize || archiveSize - info.localHeaderOffset < LocalHeaderSize) return false;
    const uint8_t* header = archive + info.localHeaderOffset;
    if (readLE32(header) != LocalHeaderSignature) return false;
    // Data starts after the 30-byte fixed header, the name and the extra field: at offset 100,
    // with a 9-byte name and no extra field, it starts at 139.
    const uint64_t dataOffset = info.localHeaderOffset + LocalHeaderSize + readLE16(header + 26) + readLE16(header + 28);
    if (dataOffset > archiveSize || archiveSize - dataOffset < info.compressedSize) return false;
    const uint8_t* data = archive + dataOffset;

    // An empty entry succeeds without touching the buffer or its compressed bytes.
    if (info.uncompressedSize == 0) return true;
    switch (info.method) {
    case MethodZstd: {
        const size_t result = ZSTD_decompress(destination, size_t(info.uncompressedSize), data, size_t(info.compressedSize));
        // Zstd must produce exactly the declared size; an error or a short result fails.
        return !ZSTD_isError(result) && result == info.uncompressedSize;
    }
    case MethodDeflate:
        return inflateRaw(data, info.compressedSize, destination, info.uncompressedSize);
    case MethodStored:
        // A stored entry is copied as is, so both sizes must agree.
        if (info.compressedSize != info.uncompressedSize) return false;
        std::memcpy(destination, data, size_t(info.uncompressedSize));
        return true;
    default:
        return false;
    }
}

uint64_t FileSystemZip::getSize(const std::string& name) const {
    const auto it = context->entries.find(name);
    // A missing name and an empty entry both give 0.
    return it == context->entries.end() ? 0 : it->second.uncompressedSize;
}

bool FileSystemZip::exists(const std::string& name) const { return context->entries.count(name) != 0; }

// Table names already have their one form, so they come back unchanged.
std::string FileSystemZip::makeCanonical(const std::string& name) const { return name; }

} // namespace Zentro
