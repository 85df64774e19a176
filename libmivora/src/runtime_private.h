// Shared between the runtime's start-up and its small state unit.
#pragma once

#include "mivora/version.h"

namespace mivora {
void set_project_version(const Version& version);
}
