/*
 * Runs the RSP's display lists and the RDP's command streams through handler tables. loadUCodeGBI
 * picks the table for the microcode at a text and data address, hands it to the RSP and runs the
 * table's reset hook. processDisplayLists then walks DisplayList commands, dispatching each by its
 * top byte until a handler nulls the cursor or a limit abandons the lists. processRDPLists walks
 * variable-length RDP commands and keeps a command cut at a stream's end in the RDP's carry-over
 * buffer until the next call completes it. setup must come first, since every other method goes
 * through its state.
 */
#include "zentro/interpreter/interpreter.h"

#include <cstdio>
#include <cstring>

#include "zentro/state/state.h"

namespace Zentro {

// The extended handler is fetched once; in both walks, an opcode equal to a nonzero extendedOpcode
// goes to it ahead of the table.
Interpreter::Interpreter() : extendedFunction(gbiManager.getExtendedFunction()) {}

void Interpreter::setup(State* newState) { state = newState; }

void Interpreter::loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool fromTask) {
    if (!fromTask) {
        // Draws recorded under the old microcode's settings are closed first.
        state->flush();
    }
    // Addresses are kept to 24 bits and 8-byte alignment, so loads differing only outside those
    // bits reuse the table.
    textAddress &= 0xFFFFF8U;
    dataAddress &= 0xFFFFF8U;
    // The table is looked up again only when an address changes or the manager has identified
    // nothing yet. A failed lookup leaves the RSP's table as it was and makes every later list end
    // at once.
    if (textAddress != loadedTextAddress || dataAddress != loadedDataAddress || gbiManager.identificationCount() == 0) {
        hleGBI = gbiManager.getGBIForUCode(state->RDRAM, textAddress, dataAddress);
        loadedTextAddress = textAddress;
        loadedDataAddress = dataAddress;
        if (hleGBI != nullptr) {
            state->rsp->setGBI(hleGBI);
        }
    }
    if (hleGBI == nullptr) {
        return;
    }
    // A task start runs resetFunction and a load from a list runs resetFromLoadFunction; either
    // may be null, as S2DEX's list hook is.
    GBIResetFunction hook = fromTask ? hleGBI->resetFunction : hleGBI->resetFromLoadFunction;
    if (hook != nullptr) {
        hook(state);
    }
}

void Interpreter::abandonLists(const char* reason) {
    std::fprintf(stderr, "Display list at 0x%06X %s; the task's lists end here.\n", state->currentListAddress, reason);
    // The return addresses are cleared so that no calling list resumes after the break.
    state->clearReturnAddresses();
    state->dpInterrupt();
}

void Interpreter::processDisplayLists(uint32_t dlAddress, DisplayList* list) {
    state->listProcessBegin(dlAddress);
    state->checkRDRAM();
    if (hleGBI == nullptr) {
        state->listProcessEnd();
        return;
    }

    // The overflow flag is cleared per call and checked after each handler.
    state->returnStackOverflow = false;
    uint64_t budget = kCommandBudget;
    DisplayList* cursor = list;
    while (cursor != nullptr) {
        // Each command's bounds are checked before it is read.
        if (!state->inImage(cursor, sizeof(DisplayList))) {
            abandonLists("ran past the end of console memory");
            break;
        }
        // The budget counts down per command; after kCommandBudget commands, the next one abandons
        // the lists.
        if (budget-- == 0) {
            abandonLists("ran more commands than a frame can hold");
            break;
        }
        const uint8_t opcode = static_cast<uint8_t>(cursor->w0 >> 24);
        if (extendedOpcode != 0 && extendedOpcode == opcode && extendedFunction != nullptr) {
            extendedFunction(state, &cursor);
        } else if (GBIFunction handler = hleGBI->map[opcode]) {
            // Handlers get the cursor's address. Setting it to null ends the walk, and the step
            // forward below follows every handler, including one that moved the cursor.
            handler(state, &cursor);
        }
        if (state->returnStackOverflow) {
            abandonLists("nested its calls too deep");
            break;
        }
        if (cursor == nullptr) {
            break;
        }
        ++cursor;
    }
    state->listProcessEnd();
}

void Interpreter::processRDPLists(uint32_t dlAddress, DisplayList* start, DisplayList* end) {
    state->listProcessBegin(dlAddress);
    state->checkRDRAM();
    // An empty stream returns at once, leaving any carried-over command still waiting.
    if (start >= end) {
        state->listProcessEnd();
        return;
    }

    RDP& rdp = *state->rdp;
    GBI* rdpGBI = rdp.gbiTable;
    auto* cursor = reinterpret_cast<uint8_t*>(start);
    auto* streamEnd = reinterpret_cast<uint8_t*>(end);
    // A command cut at the previous stream's end is finished first; if this stream still cannot
    // complete it, all of its bytes are appended and the call returns.
    if (rdp.carryOverMissing != 0) {
        const auto available = static_cast<uint32_t>(streamEnd - cursor);
        if (rdp.carryOverMissing > available) {
            std::memcpy(rdp.carryOver + rdp.carryOverFilled, cursor, available);
            rdp.carryOverFilled += available;
            rdp.carryOverMissing -= available;
            state->listProcessEnd();
            return;
        }
        std::memcpy(rdp.carryOver + rdp.carryOverFilled, cursor, rdp.carryOverMissing);
        cursor += rdp.carryOverMissing;
        auto* completed = reinterpret_cast<DisplayList*>(rdp.carryOver);
        const uint32_t id = (completed->w0 >> 24) & 0x3FU;
        // The completed command runs from the carry-over buffer through the table only, never
        // through the extended handler.
        if (rdpGBI != nullptr && rdpGBI->map[id] != nullptr) {
            rdpGBI->map[id](state, &completed);
        }
        rdp.carryOverFilled = 0;
        rdp.carryOverMissing = 0;
    }

    while (cursor != nullptr && cursor < streamEnd) {
        auto* command = reinterpret_cast<DisplayList*>(cursor);
        const uint32_t id = (command->w0 >> 24) & 0x3FU;
        if (extendedOpcode != 0 && extendedOpcode == id && extendedFunction != nullptr) {
            extendedFunction(state, &command);
            // An extended command advances the cursor by one DisplayList, or stops the stream when
            // the handler sets it to null.
            cursor = command == nullptr ? nullptr : reinterpret_cast<uint8_t*>(command + 1);
            continue;
        }
        const uint32_t length = 8U * rdp.commandWordLength(id);
        // A 16-byte command with 8 bytes left keeps those 8 bytes and waits for 8 more.
        if (cursor + length > streamEnd) {
            // Keep the cut command's bytes; the next stream brings the rest.
            const auto kept = static_cast<uint32_t>(streamEnd - cursor);
            std::memcpy(rdp.carryOver, cursor, kept);
            rdp.carryOverFilled = kept;
            rdp.carryOverMissing = length - kept;
            break;
        }
        if (rdpGBI != nullptr && rdpGBI->map[id] != nullptr) {
            // The handler gets a copy of the pointer, so the walk always advances by the command's
            // own length.
            DisplayList* copy = command;
            rdpGBI->map[id](state, &copy);
        }
        cursor += length;
    }
    state->listProcessEnd();
}

} // namespace Zentro
