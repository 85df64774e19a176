/*
 * Forwards an atomic file write to the quorix files library and passes its error text back.
 */
#include "zentro/config/atomic_file.h"

#include "atomicfile/atomic_file.h"

namespace Zentro {

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    return quorix::files::write_file_atomically(path, bytes, error);
}

} // namespace Zentro
