/*
 * Answers the presentation queries from one process-wide PresentationStandIn that tests fill: each
 * query looks its offset up in a map and writes the answer only when the offset is there.
 */
#include "presentation_standin.h"

namespace zentro_test {

PresentationStandIn& presentation() {
    static PresentationStandIn standIn;
    return standIn;
}

} // namespace zentro_test

bool quorix_presentation_matrix_binding(uint32_t matrixOffset, QuorixMatrixBinding* binding) {
    const auto& bindings = zentro_test::presentation().bindings;
    auto it = bindings.find(matrixOffset);
    if (it == bindings.end()) {
        return false;
    }
    *binding = it->second;
    return true;
}

bool quorix_presentation_background_display_list(uint32_t commandOffset, uint32_t /*targetAddress*/,
                                                 uint32_t* identity) {
    auto& standIn = zentro_test::presentation();
    // Each asked offset is recorded before the lookup, so askedBackground also lists the queries
    // that were answered false.
    standIn.askedBackground.push_back(commandOffset);
    auto it = standIn.backgroundCalls.find(commandOffset);
    // A null output pointer answers false, even for a known offset.
    if (identity == nullptr || it == standIn.backgroundCalls.end()) {
        return false;
    }
    *identity = it->second;
    return true;
}

bool quorix_presentation_sky_rectangle(uint32_t commandOffset, uint32_t* first, uint32_t* second) {
    const auto& skies = zentro_test::presentation().skyRectangles;
    auto it = skies.find(commandOffset);
    if (first == nullptr || second == nullptr || it == skies.end()) {
        return false;
    }
    *first = it->second.first;
    *second = it->second.second;
    return true;
}
