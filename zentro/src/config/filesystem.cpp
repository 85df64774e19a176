/*
 * Serves files from a folder on disk by relative name, confining every lookup to that folder. The
 * folder is made canonical once at construction, and an empty result marks it not open. Each name
 * is then checked lexically, resolved through any links and compared component by component with
 * that root. Iteration snapshots the folder's regular files when begin is called, and one shared
 * empty iterator serves as the end. The vector load asks for the size first, refuses empty or
 * oversized files, sizes the buffer and then reads.
 */
#include "zentro/config/filesystem.h"

#include <cstdio>
#include <fstream>
#include <new>
#include <system_error>
#include <vector>

namespace Zentro {

namespace fs = std::filesystem;

FileSystemIterator::FileSystemIterator(std::shared_ptr<FileSystemIteratorImplementation> implementation_)
    : implementation(std::move(implementation_)) {}

const std::string& FileSystemIterator::operator*() const { return implementation->value(); }

FileSystemIterator& FileSystemIterator::operator++() {
    implementation->increment();
    return *this;
}

bool FileSystemIterator::operator==(const FileSystemIterator& other) const {
    // A default-made iterator with no implementation equals only another such iterator.
    if (implementation == nullptr || other.implementation == nullptr) {
        return implementation == other.implementation;
    }
    return implementation->compare(other.implementation.get());
}

bool FileSystem::load(const std::string& name, std::vector<uint8_t>& bytes, uint64_t limit) const {
    const uint64_t size = getSize(name);
    // A missing file and an empty one both report size 0, so either gives false here.
    if (size == 0) return false;
    if (size > limit) {
        std::fprintf(stderr, "Texture pack file \"%s\" is %llu bytes, more than the %llu it may have; not read.\n",
                     name.c_str(), static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
        return false;
    }
    try {
        // Resizing may throw for a large size; the failure is reported and turned into false.
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "No memory for the %llu bytes of texture pack file \"%s\"; not read.\n",
                     static_cast<unsigned long long>(size), name.c_str());
        return false;
    }
    return load(name, bytes.data(), size);
}

namespace {

// True when `path` (canonical) is `root` (canonical) or lies below it.
bool isWithin(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // Compares whole components, so /a/bc is not within /a/b even though its string starts
        // with /a/b. A path shorter than the root runs out and is refused.
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// Lists the folder's regular files once, in directory order, as relative "/" names. A link is
// listed only when its target is a regular file inside the folder.
class DirectoryIterator : public FileSystemIteratorImplementation {
public:
    DirectoryIterator() = default;
    DirectoryIterator(const fs::path& folder, const fs::path& canonicalFolder) {
        // Entries come as folder / relative name, so the name is what follows this prefix.
        const size_t prefix = (folder / "").native().size();
        std::error_code ec;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        // The listing is taken once, and the first error ends it while keeping the names gathered
        // so far. Linked folders are not descended into, since the follow option is not set.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            std::error_code entryError;
            if (entry.is_symlink(entryError)) {
                const fs::path target = fs::canonical(entry.path(), entryError);
                // A link to a folder fails the regular-file test and is skipped.
                if (entryError || !isWithin(target, canonicalFolder) || !fs::is_regular_file(target, entryError)) {
                    continue;
                }
            } else if (!entry.is_regular_file(entryError)) {
                continue;
            }
            names.push_back(entry.path().native().substr(prefix));
        }
        position = 0;
    }

    const std::string& value() override { return names[position]; }
    void increment() override {
        if (position < names.size()) ++position;
    }
    bool compare(const FileSystemIteratorImplementation* other) const override {
        const auto* o = static_cast<const DirectoryIterator*>(other);
        // Any two iterators past the end are equal, which lets the shared end iterator, holding no
        // names, match a finished walk. Otherwise both must share one names vector and one
        // position.
        return atEnd() == o->atEnd() && (atEnd() || (position == o->position && &names == &o->names));
    }

private:
    bool atEnd() const { return position >= names.size(); }

    std::vector<std::string> names;
    size_t position = 0;
};

} // namespace

FileSystemDirectory::FileSystemDirectory(const fs::path& folder_)
    : folder(folder_), endIterator(std::make_shared<DirectoryIterator>()) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        canonicalFolder = fs::canonical(folder, ec);
        // canonicalFolder stays empty unless the folder is a directory whose canonical form can be
        // found; isOpen and every lookup rely on that.
        if (ec) canonicalFolder.clear();
    }
}

FileSystemDirectory::~FileSystemDirectory() = default;

std::unique_ptr<FileSystemDirectory> FileSystemDirectory::create(const fs::path& folder) {
    auto fileSystem = std::make_unique<FileSystemDirectory>(folder);
    if (!fileSystem->isOpen()) return nullptr;
    return fileSystem;
}

bool FileSystemDirectory::isOpen() const { return !canonicalFolder.empty(); }

FileSystemIterator FileSystemDirectory::begin() const {
    return FileSystemIterator(std::make_shared<DirectoryIterator>(folder, canonicalFolder));
}

FileSystemIterator FileSystemDirectory::end() const { return endIterator; }

// Names are taken apart lexically first: an absolute name or a ".." step never reaches the disk.
static bool lexicallyInside(const std::string& name) {
    if (name.empty()) return false;
    const fs::path relative(name);
    if (relative.is_absolute()) return false;
    for (const fs::path& part : relative) {
        if (part == "..") return false;
    }
    return true;
}

fs::path FileSystemDirectory::inside(const std::string& name) const {
    if (canonicalFolder.empty() || !lexicallyInside(name)) return {};
    const fs::path path = folder / name;
    // Links may point anywhere: what the name finally reaches must still be inside.
    std::error_code ec;
    // weakly_canonical allows the last parts not to exist yet, so a missing file inside the folder
    // still yields its path here.
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec || !isWithin(resolved, canonicalFolder)) return {};
    return path;
}

bool FileSystemDirectory::exists(const std::string& name) const {
    if (canonicalFolder.empty() || !lexicallyInside(name)) return false;
    // canonical fails for a name that reaches nothing, so success means the entry exists.
    std::error_code ec;
    const fs::path resolved = fs::canonical(folder / name, ec);
    return !ec && isWithin(resolved, canonicalFolder);
}

uint64_t FileSystemDirectory::getSize(const std::string& name) const {
    const fs::path path = inside(name);
    if (path.empty()) return 0;
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : uint64_t(size);
}

std::string FileSystemDirectory::makeCanonical(const std::string& name) const {
    if (canonicalFolder.empty() || !lexicallyInside(name)) return {};
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder / name, ec);
    if (ec || !isWithin(canonical, canonicalFolder)) return {};
    // With canonical root /p, the name a/./b.png resolves to /p/a/b.png and returns a/b.png, with
    // / separators on every platform.
    return canonical.lexically_relative(canonicalFolder).generic_string();
}

bool FileSystemDirectory::load(const std::string& name, uint8_t* destination, uint64_t size) const {
    const fs::path path = inside(name);
    if (path.empty()) return false;
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream) return false;
    // Opened at the end, the read position is the file's size.
    const std::streamoff fileSize = stream.tellg();
    // A file bigger than the buffer is refused; a smaller one is read in full and still succeeds.
    if (fileSize < 0 || uint64_t(fileSize) > size) return false;
    stream.seekg(0);
    stream.read(reinterpret_cast<char*>(destination), fileSize);
    return stream.gcount() == fileSize;
}

} // namespace Zentro
