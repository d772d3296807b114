// Extraction throughput against a plain zlib inflate of the same streams in the same run,
// and the extractor's peak memory at two package sizes (whole-program runs).
#include "PackageMaker.h"
#include "uZips.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// Each of the 32 files holds 1 MiB, so every iteration of either benchmark counts 32 × 1048576
// bytes, about 32 MiB.
constexpr int kFiles = 32;
constexpr size_t kFileBytes = 1 << 20;

fs::path gWork;
// The deflated streams of the package, filled by MakeBenchPackage in main before any benchmark
// runs, so the plain inflate reads exactly the bytes the extractor reads.
std::vector<std::string> gStreams;

void BM_PlainInflate(benchmark::State &state) {
  // One output buffer is reused for every stream; each inflate call overwrites it and nothing is
  // kept, so only the decompression itself is timed.
  std::vector<unsigned char> out(16534);
  for (auto _ : state) {
    for (const std::string &s : gStreams) {
      z_stream zs{};
      inflateInit(&zs);
      // zlib's next_in is not const; inflate only reads through it.
      zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(s.data()));
      zs.avail_in = static_cast<uInt>(s.size());
      int rc;
      // Loops while inflate returns Z_OK, refilling the output window; it stops on Z_STREAM_END or
      // on any error code.
      do {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        benchmark::DoNotOptimize(out.data());
      } while (rc == Z_OK);
      inflateEnd(&zs);
      // Any stream that did not end with Z_STREAM_END marks the whole benchmark as failed.
      if (rc != Z_STREAM_END) state.SkipWithError("inflate failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * kFiles * int64_t(kFileBytes));
}

void BM_ExtractArchive(benchmark::State &state) {
  for (auto _ : state) {
    // Every iteration extracts the whole package again into the same out folder; the returned
    // entry count must equal kFiles.
    if (ExtractArchive((gWork / "out").string(), (gWork / "Updates.zip").string()) != kFiles)
      state.SkipWithError("extraction failed");
  }
  state.SetBytesProcessed(state.iterations() * kFiles * int64_t(kFileBytes));
}

BENCHMARK(BM_PlainInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractArchive)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers each benchmark's real time per iteration.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  // Prints the usual console lines first, then keeps the adjusted real time of each plain
  // iteration run that had no error; aggregate runs are skipped.
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
  // Keyed by function name, so a later run of the same benchmark replaces the earlier time.
  std::map<std::string, double> times;
};

// Peak resident KiB of a whole extraction of a package of files x 1 MiB.
long PeakOfRun(int files) {
  // Runs the helper twice: with a negative count it only builds the package in its own process,
  // then a second run extracts it and prints "entries before peak". Returns -1 when building
  // fails, the pipe cannot open or the line does not parse as three numbers.
  const std::string dir = (gWork / ("rss" + std::to_string(files))).string();
  std::string make = std::string(EXTRACT_RSS_PATH) + " " + dir + " -" + std::to_string(files);
  if (std::system(make.c_str()) != 0) return -1;
  FILE *p = ::popen((std::string(EXTRACT_RSS_PATH) + " " + dir + " " + std::to_string(files)).c_str(), "r");
  int n = 0;
  long before = 0, peak = -1;
  if (p && std::fscanf(p, "%d %ld %ld", &n, &before, &peak) != 3) peak = -1;
  if (p) ::pclose(p);
  fs::remove_all(dir);
  return peak;
}

} // namespace

int main(int argc, char **argv) {
  char tmpl[] = "/tmp/kestrov-bench-XXXXXX";
  gWork = ::mkdtemp(tmpl);
  MakeBenchPackage((gWork / "Updates.zip").string(), kFiles, kFileBytes, &gStreams);

  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratio is printed only when both benchmarks ran without error; for example 40 ms extraction
  // over 20 ms inflate prints 2.00.
  if (reporter.times.count("BM_PlainInflate") && reporter.times.count("BM_ExtractArchive"))
    std::printf("\nextraction / plain inflate time ratio: %.2f\n",
                reporter.times["BM_ExtractArchive"] / reporter.times["BM_PlainInflate"]);

  // 16 and 128 files of 1 MiB give the 16 MiB and 128 MiB packages named in the output.
  const long small = PeakOfRun(16), large = PeakOfRun(128);
  std::printf("peak resident memory of a whole extraction: 16 MiB package %ld KiB, 128 MiB package %ld KiB\n",
              small, large);
  // The work folder holds the package and the out folder that every extraction wrote.
  fs::remove_all(gWork);
  benchmark::Shutdown();
  return 0;
}
