/*
 * Maps a whole file read-only into memory and exposes it as a byte pointer and a length. open
 * first lets go of any earlier mapping, then opens the path, finds the length by seeking to the
 * end, and maps that many bytes privately. Errors are printed to stderr and reported by returning
 * false. release undoes both steps and the destructor calls it, so the view lives only as long as
 * the object.
 */
#include "zentro/config/mapped_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Zentro {

MappedFile::MappedFile(const std::filesystem::path& path) { open(path); }

MappedFile::~MappedFile() { release(); }

// Each handle is reset to its empty marker once released, so a second call finds nothing left to
// undo.
void MappedFile::release() {
    if (fileView != MAP_FAILED) {
        munmap(fileView, fileSize);
        fileView = MAP_FAILED;
    }
    if (fileDescriptor >= 0) {
        close(fileDescriptor);
        fileDescriptor = -1;
    }
    fileSize = 0;
}

bool MappedFile::open(const std::filesystem::path& path) {
    // Opening again lets go of the file held before, rather than leaking its mapping.
    release();
    fileDescriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fileDescriptor < 0) {
        fprintf(stderr, "open for %s failed with error %s.\n", path.c_str(), strerror(errno));
        return false;
    }
    // The offset returned by seeking to the end is the file's length in bytes, and it becomes the
    // mapping size.
    const off_t end = lseek(fileDescriptor, 0, SEEK_END);
    if (end < 0) {
        fprintf(stderr, "lseek failed with error %s.\n", strerror(errno));
        close(fileDescriptor);
        fileDescriptor = -1;
        return false;
    }
    fileSize = uint64_t(end);
    fileView = mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, fileDescriptor, 0);
    if (fileView == MAP_FAILED) {
        fprintf(stderr, "mmap failed with error %s.\n", strerror(errno));
        close(fileDescriptor);
        fileDescriptor = -1;
        return false;
    }
    return true;
}

bool MappedFile::isOpen() const { return fileView != MAP_FAILED; }

const uint8_t* MappedFile::data() const { return static_cast<const uint8_t*>(fileView); }

uint64_t MappedFile::size() const { return fileSize; }

} // namespace Zentro
