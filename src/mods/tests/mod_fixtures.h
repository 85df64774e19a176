// Fixtures of the mod library tests: throw-away configuration folders and real package zips.
#pragma once

#include "mods/library.h"
#include "ziparchive/zip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quorix::mods::test {

namespace fs = std::filesystem;

// A fresh folder removed when the test ends.
class TempFolder {
public:
    // The folder is named by process id plus a counter shared across the process, so concurrent
    // processes and several folders in one process never share a path; any leftover at that path
    // is removed first.
    explicit TempFolder(const fs::path& base = fs::path(::testing::TempDir())) {
        static std::atomic<int> counter{0};
        path_ = base / ("quorix-mods-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // Removal errors are swallowed so the destructor never throws.
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Keys in extra overwrite or add to the base manifest, for example a dependencies list or a
// config_schema.
inline Json manifest(const std::string& id, const std::string& version = "1.0.0", Json extra = Json::object()) {
    Json m{{"game_id", "quorix"},
           {"id", id},
           {"display_name", "Mod " + id},
           {"version", version},
           {"authors", Json::array({"Tester"})},
           {"minimum_mivora_version", "1.0.0"}};
    for (auto& [key, value] : extra.items()) {
        m[key] = value;
    }
    return m;
}

// Builds a package zip entry by entry.
class ZipBuilder {
public:
    ZipBuilder& add(const std::string& name, const std::string& data, zip::Method method = zip::Method::Deflate,
                    uint32_t unix_mode = 0) {
        // The last field marks whether the entry is written as a symlink.
        entries_.push_back({name, data, method, unix_mode, false});
        return *this;
    }
    ZipBuilder& json(const std::string& name, const Json& value) { return add(name, value.dump()); }
    // A symlink entry is stored uncompressed, and its data is the link target.
    ZipBuilder& symlink(const std::string& name, const std::string& target) {
        entries_.push_back({name, target, zip::Method::Stored, 0, true});
        return *this;
    }
    // Each failed add or finish is a non-fatal expectation failure, so the bytes built so far are
    // still returned.
    std::vector<std::byte> bytes() const {
        std::vector<char> out;
        auto writer = zip::Writer::create_memory(out);
        std::string error;
        for (const auto& e : entries_) {
            bool ok = false;
            if (e.link) {
                ok = writer->add_symlink(e.name, e.data, error);
            } else {
                zip::EntryOptions options;
                options.method = e.method;
                options.unix_mode = e.mode;
                ok = writer->add(e.name, e.data, error, options);
            }
            EXPECT_TRUE(ok) << error;
        }
        EXPECT_TRUE(writer->finish(error)) << error;
        // The zip layer writes chars; they are copied into bytes for the install functions.
        std::vector<std::byte> result(out.size());
        std::memcpy(result.data(), out.data(), out.size());
        return result;
    }

private:
    struct Item {
        std::string name;
        std::string data;
        zip::Method method;
        uint32_t mode;
        bool link;
    };
    std::vector<Item> entries_;
};

// A code mod: manifest, code and symbols.
inline std::vector<std::byte> code_mod(const Json& mod_json, const Json& quorix = Json()) {
    ZipBuilder zip;
    // The code and symbol entries hold fixed filler: 64 and 32 repeated bytes.
    zip.json("mod.json", mod_json).add("mod_binary.bin", std::string(64, '\x11')).add("mod_syms.bin", std::string(32, '\x22'));
    // quorix.json is added only when given, so the default null argument builds a package without
    // that entry.
    if (!quorix.is_null()) {
        zip.json("quorix.json", quorix);
    }
    return zip.bytes();
}

// A data mod (manifest only).
inline std::vector<std::byte> data_mod(const Json& mod_json, const Json& quorix = Json()) {
    ZipBuilder zip;
    zip.json("mod.json", mod_json);
    if (!quorix.is_null()) {
        zip.json("quorix.json", quorix);
    }
    return zip.bytes();
}

// salt changes the manifest and so the archive bytes and hash, letting two otherwise equal packs
// differ.
inline std::vector<std::byte> texture_pack(const std::string& salt = "") {
    return ZipBuilder().json("zentro.json", Json{{"textures", Json::array()}, {"salt", salt}}).add("tex/a.dds", "DDS ").bytes();
}

// Where central-directory record `index` starts (archives written by the zip layer: no comment,
// no zip64).
inline size_t central_record(const std::vector<std::byte>& zip, size_t index) {
    // memcpy reads the field without needing aligned access; the value comes out in host byte
    // order.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, zip.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v;
        std::memcpy(&v, zip.data() + at, 2);
        return v;
    };
    // With no archive comment, the end-of-central-directory record is the last 22 bytes, and its
    // field at offset 16 holds where the central directory starts.
    size_t at = u32(zip.size() - 22 + 16);
    for (size_t i = 0; i < index; ++i) {
        // Each central header is 46 fixed bytes followed by the file name, extra field and
        // comment, whose lengths are at offsets 28, 30 and 32.
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    return at;
}

// Sets the recorded uncompressed size of central-directory entry `index`.
inline void patch_uncompressed_size(std::vector<std::byte>& zip, size_t index, uint32_t size) {
    // Offset 24 of a central header is the uncompressed size; the local header and entry data are
    // left unchanged.
    std::memcpy(zip.data() + central_record(zip, index) + 24, &size, 4);
}

inline void write_file(const fs::path& path, std::span<const std::byte> bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed when the statement ends.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of the exception `f` throws, or "" when it does not throw.
template <typename F>
std::string error_of(F&& f) {
    // Only std::exception and its subclasses are caught; anything else propagates.
    try {
        std::forward<F>(f)();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Keeps the packages' order, so resolved order can be compared directly.
inline std::vector<std::string> ids_of(const std::vector<Package>& packages) {
    std::vector<std::string> ids;
    for (const auto& p : packages) {
        ids.push_back(p.id);
    }
    return ids;
}

} // namespace quorix::mods::test
