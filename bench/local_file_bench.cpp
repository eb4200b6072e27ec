// A whole answer of the local-file scheme for a sparse file of 5 GiB, read
// to its end as the web view reads it, one piece after another. The
// counters give the process's resident memory before the answer and at its
// highest while the file was read: it must stay where it started, whatever
// the size of the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/local_files.hpp"

namespace {

namespace fs = std::filesystem;

// A field of /proc/self/status in KiB: "VmRSS" now, "VmHWM" the highest.
double status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stod(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Forgets the highest resident size so far, so that VmHWM tells the peak of
// the answer alone.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_WholeSparseFile(benchmark::State& state) {
    const fs::path folder =
        fs::temp_directory_path() / ("tz-local-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path path = folder / "huge.mp3";
    const std::uint64_t size = std::uint64_t{5} << 30;
    std::ofstream(path, std::ios::binary).flush();
    fs::resize_file(path, size);

    // The web view reads with a buffer of its own; a large one shows that no
    // read takes more than one piece.
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    const double before = status_kib("VmRSS");
    std::uint64_t total = 0;
    for ([[maybe_unused]] auto _ : state) {
        reset_peak();
        auto answer = shell::open_local_file(path, "");
        if (!answer.body) {
            state.SkipWithError("the file was not answered");
            break;
        }
        for (;;) {
            const auto got = answer.body->read(buffer);
            if (!got) {
                state.SkipWithError(got.error().c_str());
                break;
            }
            if (*got == 0) {
                break;
            }
            total += *got;
        }
    }
    state.counters["rss_before_kib"] = before;
    state.counters["rss_peak_kib"] = status_kib("VmHWM");
    state.counters["bytes_read"] = static_cast<double>(total);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    fs::remove_all(folder);
}
BENCHMARK(BM_WholeSparseFile)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
