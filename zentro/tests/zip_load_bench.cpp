// Loading a 16 MiB entry of a zipped pack into the caller's buffer, against decompressing the
// same compressed bytes in one call of zlib or libzstd. Goal: at most 1.15x the one-shot time.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include "test_support.h"
#include "zentro/config/filesystem_zip.h"

namespace {

constexpr size_t kSize = 16u << 20;

struct Pack {
    zentro_test::TempDir temp;
    std::unique_ptr<Zentro::FileSystemZip> zip;
    std::string data;
    std::string deflated; // raw deflate of data, as the zip holds it
    std::string zstd;

    Pack() : data(zentro_test::patternBytes(kSize, 3)) {
        zentro_test::writeZip(temp / "pack.ztx", {{"deflate.dds", data, quorix::zip::Method::Deflate},
                                                  {"zstd.dds", data, quorix::zip::Method::Zstd}});
        zip = Zentro::FileSystemZip::create(temp / "pack.ztx", "");
        // Take the compressed bytes straight out of the archive, so both sides decode the same.
        const std::string archive = zentro_test::readFile(temp / "pack.ztx");
        deflated = entryData(archive, "deflate.dds");
        zstd = entryData(archive, "zstd.dds");
    }

    static std::string entryData(const std::string& archive, const std::string& name) {
        std::string error;
        auto reader = quorix::zip::Archive::open_memory(
            std::span(reinterpret_cast<const std::byte*>(archive.data()), archive.size()), error);
        const quorix::zip::Entry* entry = reader->find(name);
        uint16_t nameLength, extraLength;
        std::memcpy(&nameLength, archive.data() + entry->local_header_offset + 26, 2);
        std::memcpy(&extraLength, archive.data() + entry->local_header_offset + 28, 2);
        return archive.substr(entry->local_header_offset + 30 + nameLength + extraLength, entry->compressed_size);
    }
};

// Built once, before the first measured iteration of whichever benchmark runs first: every
// benchmark takes it ahead of its timed loop.
Pack& pack() {
    static Pack instance;
    return instance;
}

void ZipLoad(benchmark::State& state, const char* name) {
    Pack& p = pack();
    std::vector<uint8_t> buffer(kSize);
    for (auto _ : state) {
        if (!p.zip->load(name, buffer.data(), buffer.size())) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OneShotInflate(benchmark::State& state) {
    Pack& p = pack();
    std::vector<uint8_t> buffer(kSize);
    for (auto _ : state) {
        z_stream stream{};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = reinterpret_cast<Bytef*>(p.deflated.data());
        stream.avail_in = uInt(p.deflated.size());
        stream.next_out = buffer.data();
        stream.avail_out = uInt(buffer.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&stream);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OneShotZstd(benchmark::State& state) {
    Pack& p = pack();
    std::vector<uint8_t> buffer(kSize);
    for (auto _ : state) {
        if (ZSTD_decompress(buffer.data(), buffer.size(), p.zstd.data(), p.zstd.size()) != kSize) {
            state.SkipWithError("zstd failed");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

BENCHMARK(OneShotInflate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZipLoad, Deflate, "deflate.dds")->Unit(benchmark::kMillisecond);
BENCHMARK(OneShotZstd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZipLoad, Zstd, "zstd.dds")->Unit(benchmark::kMillisecond);

} // namespace
