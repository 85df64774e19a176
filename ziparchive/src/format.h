// Record layouts and little-endian helpers shared by the reader and the writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace quorix::zip::format {

// Record signatures, compared against get32 of the first four bytes of each record the reader
// finds; a mismatch means the bytes at that offset are not the expected record.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
// Header id of the zip64 extended-information extra field, which apply_zip64_extra looks for among
// an entry's extra fields.
constexpr uint16_t kZip64ExtraId = 0x0001;

// Fixed parts of each record before its variable name, extra and comment; a local header's data
// therefore starts at its offset + 30 + name length + extra length.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
// A comment length is a 16-bit field, so the end record always lies within the last kEndSize +
// kMaxCommentSize bytes of an archive.
constexpr size_t kMaxCommentSize = 0xFFFF;

// Host value in the high byte of version_made_by for which the upper 16 bits of
// external_attributes hold a Unix st_mode.
constexpr uint8_t kHostUnix = 3;
constexpr uint32_t kDosDirectoryAttribute = 0x10;

// Octal st_mode file-type bits, compared only after masking with kModeTypeMask.
constexpr uint32_t kModeTypeMask = 0170000;
constexpr uint32_t kModeSymlink = 0120000;
constexpr uint32_t kModeDirectory = 0040000;
constexpr uint32_t kModeRegular = 0100000;

// Little-endian readers; the caller must ensure 2, 4 or 8 readable bytes at p. get32 widens each
// byte to uint32_t before shifting, so bit 31 never passes through a signed int.
inline uint16_t get16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get64(const unsigned char* p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }

// Little-endian appenders for the writer, low byte first: put32(out, 0x12345678) appends 78 56 34
// 12.
inline void put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}
inline void put64(std::string& out, uint64_t v) {
    put32(out, uint32_t(v & 0xFFFFFFFFu));
    put32(out, uint32_t(v >> 32));
}

} // namespace quorix::zip::format
