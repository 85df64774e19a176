// Helpers shared by the files of the mod library.
#pragma once

#include "mods/library.h"

#include "atomicfile/atomic_file.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorix::mods::detail {

constexpr uint64_t kPackageLimit = 268435456; // package files and bundles
constexpr uint64_t kJsonFileLimit = 4194304;  // JSON files of the library
constexpr size_t kProfileLimit = 64;
constexpr size_t kProfileModLimit = 256;

// Throws the user-facing message.
[[noreturn]] void fail(const std::string& message);

// (major, minor, patch) of a text obeying the version rule; throws otherwise.
std::array<uint32_t, 3> semver(const std::string& text);
std::string lower(std::string_view text);
std::string extension_of(const std::filesystem::path& path);

// Parses JSON without exceptions and without comments; nullopt when it does not parse or
// nests deeper than the library ever writes (deep nesting would overflow the stack of the
// recursive serialiser and comparison later).
std::optional<Json> parse_json(std::string_view text);
std::string dump_json(const Json& value);

// Writes a file in place, creating its folder, without flushing it (staging files only).
void write_bytes(const std::filesystem::path& path, std::span<const std::byte> bytes);
// Replaces a file whole by the project's side-file rule: nothing is done before the bytes are on
// disk under its name.
void replace_file(const std::filesystem::path& path, std::span<const std::byte> bytes);
// Throws "Could not write <name> (<the failed step and its reason>)".
[[noreturn]] void fail_writing(const std::filesystem::path& path, const files::SideFile& side);
void sync_folder(const std::filesystem::path& folder);
// Renames and makes the rename durable (fsync of the folder).
void rename_durable(const std::filesystem::path& from, const std::filesystem::path& to);

// Reads a JSON file; a missing file falls back to ".previous", and with `previous_on_damage`
// so does one that cannot be read or parsed. Throws "Could not read settings: " + name.
Json read_json(const std::filesystem::path& path, const Json& fallback, bool previous_on_damage);

// SHA-256 of a file, read in pieces.
std::string sha256_file(const std::filesystem::path& path);
// Copies a file in pieces while hashing it into a side file that replaces `to` once flushed, and
// fails with `changed_message` (and no file at `to`) when the bytes copied do not hash to
// `expected_hash`.
void copy_verified(const std::filesystem::path& from, const std::filesystem::path& to,
                   const std::string& expected_hash, const std::string& changed_message);

// Nanoseconds since the Unix epoch on the system clock, in decimal.
std::string now_nanos();

// `folder` / `name`, refusing any name that could leave the folder.
std::filesystem::path child(const std::filesystem::path& folder, const std::string& name);

Json blank_profile(const std::string& id, const std::string& name);
void check_option(const Json& option, const Json& value);
void validate_profiles(const Json& document);

std::string dependency_id(const std::string& dependency);

// Test seam: called after each numbered step of write_json_atomic (2 = side file written,
// 3 = previous copy kept, 4 = replaced). A test throws from it to stand for a crash there.
extern std::function<void(int step)> atomic_write_step;

} // namespace quorix::mods::detail
