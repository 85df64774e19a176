// Test-only answers to the presentation layer's queries, set per test. The real layer belongs to
// the graphics glue; these strong definitions link only into the renderer's tests.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "zentro/interpreter/presentation.h"

namespace zentro_test {

struct PresentationStandIn {
    std::map<uint32_t, QuorixMatrixBinding> bindings; // by matrix RAM offset
    std::map<uint32_t, uint32_t> backgroundCalls;     // command offset -> identity
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> skyRectangles;
    std::vector<uint32_t> askedBackground;            // command offsets asked, in order

    void clear() { *this = PresentationStandIn{}; }
};

PresentationStandIn& presentation();

} // namespace zentro_test
