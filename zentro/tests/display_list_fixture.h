// A graphics task for the interpreter's tests: an 8 MiB RAM image, the State with its
// interpreter and workload ring, and microcode builds identified from synthetic segments whose
// digests the test registers (the real microcode bytes come from the cartridge).
#pragma once

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "presentation_standin.h"
#include "quorix_test/display_list_writer.h"
#include "zentro/interpreter/gbi.h"
#include "zentro/interpreter/interpreter.h"
#include "zentro/state/state.h"

namespace zentro_test {

// Members are constructed in declaration order, so ram and miIntr exist before state takes their
// addresses; the interpreter, queue and configurations are wired into state in the constructor
// body.
struct Console {
    std::vector<uint8_t> ram = std::vector<uint8_t>(Zentro::State::kRDRAMSize, 0);
    uint32_t miIntr = 0;
    // With no check callback, interrupts only set bits in miIntr.
    Zentro::State state{ram.data(), &miIntr, nullptr};
    Zentro::Interpreter interpreter;
    Zentro::WorkloadQueue queue;
    Zentro::EmulatorConfiguration emulator;
    Zentro::EnhancementConfiguration enhancement;

    // The interpreter is bound to state first, the External pointers are handed to state next, and
    // the RDP gets the GBI from the interpreter's manager last.
    Console() {
        presentation().clear();
        interpreter.setup(&state);
        Zentro::State::External external;
        external.interpreter = &interpreter;
        external.workloadQueue = &queue;
        external.emulatorConfig = &emulator;
        external.enhancementConfig = &enhancement;
        state.setup(external);
        state.rdp->setGBI(interpreter.gbiManager.getGBIForRDP());
    }

    // Plants a text and data segment for the build `record` in RAM (at addresses of its own,
    // derived from the record's name) and registers their digests once per process.
    void identify(const char* record) {
        // The name's 64-bit digest picks one of 97 slots; slot 5, for example, puts text at
        // 0x60A000 and data at 0x6C5000.
        const uint64_t key = XXH3_64bits(record, std::strlen(record));
        const uint32_t slot = uint32_t(key % 97);
        const uint32_t text = 0x600000 + slot * 0x2000, data = 0x6C0000 + slot * 0x1000;
        // Text gets 0x1000 bytes and data 0x800, each word derived from the digest and its offset,
        // so the same name always writes the same bytes.
        for (uint32_t i = 0; i < 0x1000; i += 4) {
            const uint32_t word = uint32_t(key) ^ (i * 2654435761U);
            std::memcpy(ram.data() + text + i, &word, 4);
            const uint32_t dataWord = uint32_t(key >> 32) ^ (i * 40503U);
            if (i < 0x800) {
                std::memcpy(ram.data() + data + i, &dataWord, 4);
            }
        }
        // registered is static, so each name's two segment digests are registered once per process
        // even though every Console rewrites its own RAM; the bytes are the same each time, so
        // those digests still match.
        static std::vector<std::string> registered;
        if (std::find(registered.begin(), registered.end(), record) == registered.end()) {
            registered.emplace_back(record);
            const Zentro::GBIInstance* build = Zentro::findGBIInstance(record);
            Zentro::registerGBISegment(Zentro::GBISegmentKind::Text, 0x1000, XXH3_64bits(ram.data() + text, 0x1000),
                                       {build});
            Zentro::registerGBISegment(Zentro::GBISegmentKind::Data, 0x800, XXH3_64bits(ram.data() + data, 0x800),
                                       {build});
        }
        state.rsp->reset();
        // After an RSP reset, the microcode is loaded from the planted text and data addresses.
        interpreter.loadUCodeGBI(text, data, true);
    }

    quorix_test::dl::Writer writer(uint32_t address) { return quorix_test::dl::Writer(ram.data(), address); }
    // The interpreter gets both the list's address and a host pointer into the image at that
    // address; runRaw does the same for the start and end of raw RDP commands.
    void run(uint32_t address) {
        interpreter.processDisplayLists(address, reinterpret_cast<Zentro::DisplayList*>(ram.data() + address));
    }
    void runRaw(uint32_t start, uint32_t end) {
        interpreter.processRDPLists(start, reinterpret_cast<Zentro::DisplayList*>(ram.data() + start),
                                    reinterpret_cast<Zentro::DisplayList*>(ram.data() + end));
    }
    // Each accessor re-reads the queue's write workload, and pair() returns that workload's
    // current framebuffer pair.
    Zentro::Workload& work() { return queue.writeWorkload(); }
    Zentro::DrawData& data() { return work().drawData; }
    Zentro::FramebufferPair& pair() { return work().fbPairs[work().currentFramebufferPairIndex()]; }
    // Console-order halfwords at an address.
    void placeHalves(uint32_t address, std::initializer_list<int16_t> halves) {
        // The image keeps each 32-bit word in host order, so a halfword at console address A is
        // stored at A ^ 2: halves placed at 0x1100 land at 0x1102, 0x1100, 0x1106 and 0x1104.
        uint32_t offset = 0;
        for (int16_t h : halves) {
            std::memcpy(ram.data() + ((address + offset) ^ 2U), &h, 2);
            offset += 2;
        }
    }
    void placeBytes(uint32_t address, std::initializer_list<uint8_t> bytes) {
        // Bytes use A ^ 3 for the same reason: bytes placed at 0x1200 go to 0x1203, 0x1202, 0x1201
        // and 0x1200.
        uint32_t offset = 0;
        for (uint8_t b : bytes) {
            ram[(address + offset++) ^ 3U] = b;
        }
    }
    void placeVertex(uint32_t address, int16_t x, int16_t y, int16_t z, int16_t s = 0, int16_t t = 0,
                     uint32_t rgba = 0xFFFFFFFF) {
        // The vertex is 16 bytes: x, y, z, a zero halfword, s and t, then the colour as one
        // aligned word at +12, which needs no swap.
        placeHalves(address, {x, y, z, 0, s, t});
        std::memcpy(ram.data() + address + 12, &rgba, 4);
    }
};

} // namespace zentro_test
