// The display-list interpreter: gives each 8-byte command of a high-level list to the handler of
// the selected microcode's table, and walks raw raster-processor streams whose commands have
// variable lengths. Graphics thread only.
#pragma once

#include <cstdint>

#include "zentro/interpreter/display_list.h"
#include "zentro/interpreter/gbi.h"

namespace Zentro {

class Interpreter {
public:
    // Commands one task may run. A list that branches to itself would otherwise hang the
    // graphics thread; a real frame runs a few hundred thousand commands at most.
    static constexpr uint64_t kCommandBudget = 1ULL << 22;

    Interpreter();

    void setup(State* state);

    // Selects the command table of the microcode whose segments start at the two addresses and
    // runs its reset hook (every call, also when the pair is unchanged). Addresses are masked
    // to physical 8-byte-aligned 24-bit values; a pair equal to the last one is not hashed again.
    void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool fromTask);
    // Runs the high-level list at `list` (physical address `dlAddress`) until a handler ends it.
    void processDisplayLists(uint32_t dlAddress, DisplayList* list);
    // Runs the raw raster-processor stream [start, end). A command cut by `end` is carried over
    // and completed by the next call.
    void processRDPLists(uint32_t dlAddress, DisplayList* start, DisplayList* end);

    State* state = nullptr;
    GBIManager gbiManager;
    GBI* hleGBI = nullptr;
    // The opcode routed to the extended command set; 0 when it is off. Written only through
    // State::enableExtendedGBI and State::disableExtendedGBI.
    uint8_t extendedOpcode = 0;
    GBIFunction extendedFunction = nullptr;
    uint32_t loadedTextAddress = 0;
    uint32_t loadedDataAddress = 0;

private:
    // Ends the task's lists after a runaway: one line on standard error, the nested calls
    // dropped, and the DP completion the frame's own full sync would have raised.
    void abandonLists(const char* reason);
};

} // namespace Zentro
