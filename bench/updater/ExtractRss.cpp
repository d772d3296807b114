// Whole-program peak memory of one extraction of <work>/Updates.zip holding <files> files:
// prints the entry count and the peak resident size before and after, in KiB. With a
// negative <files> it only makes that package (1 MiB per file), in a run of its own so
// that the maker's buffers never count in a measured peak.
#include "PackageMaker.h"
#include "uZips.h"

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

static long PeakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  const fs::path work = argv[1];
  const int files = std::atoi(argv[2]);
  fs::create_directories(work);
  if (files < 0) {
    MakeBenchPackage((work / "Updates.zip").string(), -files, 1 << 20);
    return 0;
  }
  long before = PeakKiB();
  int n = ExtractArchive((work / "out").string(), (work / "Updates.zip").string());
  std::printf("%d %ld %ld\n", n, before, PeakKiB());
  return n == files ? 0 : 1;
}
