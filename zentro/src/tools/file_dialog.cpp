#include "zentro/tools/file_dialog.h"

namespace Zentro {

std::atomic<bool> FileDialog::isOpen{false};

void FileDialog::initialize() { isOpen.store(false); }

void FileDialog::finish() { isOpen.store(false); }

} // namespace Zentro
