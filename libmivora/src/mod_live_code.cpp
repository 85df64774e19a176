// Live-translated mod code. The translator's live generator is not part of this build yet, so
// no live code handle can be made and code mods fail with "Failed to mivoraile mod".
#include "mod_code_private.h"

namespace mivora::mods {

std::unique_ptr<ModCodeHandle> make_live_code_handle(const N64Mivora::Context&, const ModCodeHandleInputs&,
                                                     std::unordered_map<size_t, size_t>,
                                                     std::unordered_map<size_t, size_t>, std::vector<size_t>, bool) {
    return nullptr;
}

} // namespace mivora::mods
