/*
 * Reads and writes the shared enabled flag; a missing flag reads as false.
 */
#include "zentro/config/preset.h"

namespace Zentro {

using json = nlohmann::json;

bool PresetBase::readJson(const json& j) {
    enabled = j.value("enabled", false);
    return true;
}

bool PresetBase::writeJson(json& j) const {
    j["enabled"] = enabled;
    return true;
}

} // namespace Zentro
