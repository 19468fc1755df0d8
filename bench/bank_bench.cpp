// The probe on Enter also reports what one probe reads (read(2) bytes, from
// /proc/self/io) and allocates (bytes through operator new): a few hundred
// bytes whatever the size of the bank.
//
// Probe and append on a question bank of 10 questions and on one of 10
// million (about 600 MB, built once per run in a temporary directory by
// writing the bytes directly). Both must cost the same
// and that memory stays flat: each benchmark reports the peak resident set
// of the process so far (getrusage), which must not grow with the bank.
//
//   build/bench/bench_bank_bench [--benchmark_filter=...]
//   BANK_BENCH_QUESTIONS=1000000 build/bench/bench_bank_bench   (a smaller big bank)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "bank/QuestionFile.h"
#include "base/DeviceError.h"
#include "devices/DeviceFiles.h"
#include "fakes/ProcessIo.h"

std::atomic<long long> gAllocatedBytes{0};

// GCC takes the free in a replaced operator delete for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation of the process is counted (the sized and aligned forms
// of the library end up here or are not used by the code measured).
void* operator new(std::size_t size) {
    gAllocatedBytes += static_cast<long long>(size);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace questioneer;
using questioneer::fakes::bytesRead;

const std::string kMultipleChoice =
    "\"Y\"\r\n\"WHAT IS THE CAPITAL OF FRANCE?\",\"ROME\",\"PARIS\",\"BERLIN\",\"MADRID\","
    "\"OSLO\",\"B\"\r\n";
const std::string kOpen = "\"N\"\r\n\"WHO WROTE HAMLET?\",\"SHAKESPEARE\"\r\n";

const QuestionRecord kRecord{"N", "WHO WROTE HAMLET?", {}, "SHAKESPEARE"};

long long bigQuestions() {
    const char* env = std::getenv("BANK_BENCH_QUESTIONS");
    return env ? std::atoll(env) : 10'000'000;
}

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Questions alternate between the two kinds; written 1 MiB at a time.
void writeBank(const std::string& path, long long questions) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    std::string chunk;
    for (long long q = 0; q < questions; ++q) {
        chunk += (q % 2 == 0) ? kMultipleChoice : kOpen;
        if (chunk.size() >= (1u << 20) || q + 1 == questions) {
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
                std::abort();
            }
            chunk.clear();
        }
    }
    ::close(fd);
}

// The temporary directory with SMALL.DAT and BIG.DAT, the working directory
// while the benchmarks run.
struct Banks {
    std::filesystem::path dir;
    std::filesystem::path oldCwd;
    Banks() {
        oldCwd = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "bankbenchXXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        std::filesystem::current_path(dir);
        writeBank("SMALL.DAT", 10);
        writeBank("BIG.DAT", bigQuestions());
        std::fprintf(
            stderr, "banks in %s: SMALL.DAT %ju bytes, BIG.DAT %ju bytes (%lld questions)\n",
            dir.c_str(), static_cast<std::uintmax_t>(std::filesystem::file_size("SMALL.DAT")),
            static_cast<std::uintmax_t>(std::filesystem::file_size("BIG.DAT")), bigQuestions());
    }
    ~Banks() {
        std::filesystem::current_path(oldCwd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Banks& banks() {
    static Banks instance;
    return instance;
}

const char* bankName(const benchmark::State& state) {
    return state.range(0) == 0 ? "SMALL.DAT" : "BIG.DAT";
}

void BM_Probe(benchmark::State& state) {
    banks();
    DeviceFiles files;
    long long probes = 0;
    long long read = 0;
    long long allocated = 0;
    // What reading /proc/self/io itself adds to the count.
    const long long first = bytesRead();
    const long long overhead = bytesRead() - first;
    for (auto _ : state) {
        const long long readBefore = bytesRead();
        const long long allocatedBefore = gAllocatedBytes;
        benchmark::DoNotOptimize(probeQuestionFile(files, bankName(state)));
        allocated += gAllocatedBytes - allocatedBefore;
        read += bytesRead() - readBefore - overhead;
        ++probes;
    }
    state.SetLabel(bankName(state));
    state.counters["read_B"] = static_cast<double>(read) / static_cast<double>(probes);
    state.counters["allocated_B"] = static_cast<double>(allocated) / static_cast<double>(probes);
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// Each append opens the bank, searches the last 128 bytes for Ctrl+Z,
// writes one record, flushes it to disk (fsync) and closes it.
void BM_Append(benchmark::State& state) {
    banks();
    DeviceFiles files;
    for (auto _ : state) appendQuestion(files, bankName(state), kRecord);
    state.SetLabel(bankName(state));
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// Reading every record once: memory stays flat through the whole bank.
void BM_ReadWholeBank(benchmark::State& state) {
    banks();
    DeviceFiles files;
    long long records = 0;
    for (auto _ : state) {
        files.openFile(bankName(state), 1, FileMode::Input);
        try {
            for (;;) {
                benchmark::DoNotOptimize(readQuestion(files, 1));
                ++records;
            }
        } catch (const DeviceError&) {
        }
        files.closeFile(1);
    }
    state.SetLabel(bankName(state));
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

BENCHMARK(BM_Probe)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadWholeBank)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
