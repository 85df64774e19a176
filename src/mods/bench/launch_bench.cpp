// Staging a launch with one 256 MiB package, against hashing the same file with OpenSSL's
// SHA-256 in this process (read in 1 MiB pieces): staging re-reads and re-hashes the package,
// then links it, so it should cost little more.
#include "mods/library.h"
#include "ziparchive/zip.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quorix::mods::Json;

// Built once per process: a mod library in a temporary folder named after the process id, holding
// one installed package whose archive stores a manifest and a payload of about 256 MiB; the
// destructor deletes the folder.
struct Fixture {
    fs::path root;
    fs::path package;
    quorix::mods::Library library;

    Fixture() {
        root = fs::temp_directory_path() / ("quorix-mods-bench-" + std::to_string(::getpid()));
        // Clears any folder left by an earlier process with the same id before the library opens
        // it.
        fs::remove_all(root);
        library.open(root, "1.0.1");
        // Just under the 256 MiB package limit; incompressible-looking bytes, stored.
        std::string payload(268435456 - 4096, '\0');
        uint64_t x = 88172645463325252ull;
        for (size_t i = 0; i + 8 <= payload.size(); i += 8) {
            // Each 8-byte step advances a xorshift state (shifts 13, 7, 17) and copies it in.
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(payload.data() + i, &x, 8);
        }
        const Json manifest{{"game_id", "quorix"},      {"id", "big"},         {"display_name", "Big"},
                            {"version", "1.0.0"},      {"authors", {"Bench"}}, {"minimum_mivora_version", "1.0.0"}};
        std::vector<char> bytes;
        auto writer = quorix::zip::Writer::create_memory(bytes);
        std::string error;
        quorix::zip::EntryOptions stored;
        // Stored keeps the payload's bytes as they are, so staging measures reading and hashing
        // rather than inflating.
        stored.method = quorix::zip::Method::Stored;
        if (!writer->add("mod.json", manifest.dump(), error) || !writer->add("textures.bin", payload, error, stored) ||
            !writer->finish(error)) {
            throw std::runtime_error(error);
        }
        // Frees the payload's memory before installing; the archive itself is still held in
        // `bytes`.
        payload = std::string();
        library.install_bytes(std::as_bytes(std::span(bytes.data(), bytes.size())), ".zvk");
        package = library.snapshot().packages.at(0).path;
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Function-local static: the first benchmark to call it builds the fixture before its timed loop,
// and both benchmarks share it.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void PrepareLaunchOneLargePackage(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // finish_session after each prepare, so every iteration stages the package from scratch.
        benchmark::DoNotOptimize(f.library.prepare_launch(false));
        f.library.finish_session();
    }
    // Throughput uses the package file's size in both benchmarks, so their rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.package)));
}

void OpenSslSha256OfTheSameFile(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(f.package.c_str(), O_RDONLY | O_CLOEXEC);
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
        // Reads 1 MiB at a time until end of file or a read error (n <= 0).
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            EVP_DigestUpdate(context, buffer.data(), size_t(n));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        ::close(fd);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.package)));
}

// Each benchmark runs for at least two seconds and reports in milliseconds.
BENCHMARK(PrepareLaunchOneLargePackage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(OpenSslSha256OfTheSameFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
