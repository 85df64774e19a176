// The package archive view used by inspection and by bundle installation.
#pragma once

#include "library_private.h"

#include "mivora/mod_manifest.h"
#include "ziparchive/zip.h"

#include <cstring>
#include <memory>

namespace quorix::mods::detail {

// A read-only view of a package zip held in the caller's memory (not copied; it must outlive
// the view). Construction applies every archive limit and entry-name check; entries are found
// by their exact name.
class PackageArchive {
public:
    explicit PackageArchive(std::span<const std::byte> bytes);
    // Reads the archive from a file, keeping only its directory in memory.
    explicit PackageArchive(const std::filesystem::path& file);
    ~PackageArchive();

    bool has(const std::string& name) const;
    // The entry's bytes; "Missing or oversized file: " / "Damaged package file: " + name.
    std::vector<std::byte> read(const std::string& name, uint64_t limit) const;
    // The entry (at most 256 KiB) parsed as a JSON object; "Invalid JSON object: " + name.
    Json json(const std::string& name) const;

    // Entry names in archive order, as stored.
    std::vector<std::string> entries;
    // The entries as the loader's package rules see them (folders without their slash).
    std::vector<mivora::mods::PackageEntry> package_entries() const;

private:
    void check(std::unique_ptr<zip::Archive> archive, zip::OpenResult result);
    std::unique_ptr<zip::Archive> archive_;
};

// The display texts of a manifest (name, authors, descriptions) with control characters
// replaced, as the loader shows them.
void make_printable(Json& manifest);

// Inspection's checks of a manifest and its product metadata (an empty object: none), as
// inspection applies them to a package's "mod.json" and "quorix.json"; throws the first failed
// check's text. The library's scan checks every stored record with it.
void check_stored_manifest(const Json& manifest, const Json& metadata);

// Inspection of a package already opened as an archive whose bytes hash to `hash`.
Package inspect_archive(const PackageArchive& archive, const std::string& hash, const std::string& extension);
// The same checks as inspect_package for a package file, streamed: the file is hashed in pieces
// and only the archive's directory and small entries are read, so staging a launch does not
// hold every package in memory.
Package inspect_package_file(const std::filesystem::path& file, const std::string& extension);

} // namespace quorix::mods::detail
