// Reading and copying a listing through the file service, at several buffer
// sizes, beside `cat`. Usage: files_bench [listing [megabytes]]
// Without a listing, one of the given size (default 1024 MiB) is generated
// in the working directory as BENCH.LST. Warm the cache first (the bench
// reads the file once before measuring).
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/files/file_records.h"
#include "support/files/files.h"

namespace {

struct Cost {
  double wall, user, system;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

template <typename Body>
Cost Measure(Body body) {
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  body();
  auto end = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);
  return Cost{std::chrono::duration<double>(end - start).count(), Seconds(after.ru_utime) - Seconds(before.ru_utime),
              Seconds(after.ru_stime) - Seconds(before.ru_stime)};
}

Cost MeasureCommand(const std::string& command) {
  rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  auto end = std::chrono::steady_clock::now();
  getrusage(RUSAGE_CHILDREN, &after);
  return Cost{std::chrono::duration<double>(end - start).count(), Seconds(after.ru_utime) - Seconds(before.ru_utime),
              Seconds(after.ru_stime) - Seconds(before.ru_stime)};
}

void Generate(const std::string& name, long megabytes) {
  FILE* out = std::fopen(name.c_str(), "wb");
  if (out == nullptr) std::exit(1);
  long target = megabytes * 1024 * 1024, written = 0, line = 0;
  char text[200];
  while (written < target) {
    int n = std::snprintf(text, sizeof text, "%08ld  JOB%05ld  STEP%03ld  RC=%04ld  CPU %6.2f  ELAPSED %8.3f  %s\r\n",
                          line, line % 99991, line % 997, line % 17, static_cast<double>(line % 10000) / 100.0,
                          static_cast<double>(line % 100000) / 1000.0, line % 50 == 0 ? "----------" : "OK");
    std::fwrite(text, 1, static_cast<size_t>(n), out);
    written += n;
    ++line;
  }
  std::fclose(out);
}

void Print(const char* what, const Cost& cost, double megabytes) {
  std::printf("%-28s wall %7.3f s  user %7.3f s  sys %7.3f s  %8.1f MiB/s\n", what, cost.wall, cost.user, cost.system,
              megabytes / cost.wall);
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argc > 1 ? argv[1] : "BENCH.LST";
  long megabytes = argc > 2 ? std::atol(argv[2]) : 1024;
  if (argc <= 1) Generate(name, megabytes);
  FILE* probe = std::fopen(name.c_str(), "rb");
  if (probe == nullptr) return 1;
  std::fseek(probe, 0, SEEK_END);
  double size = static_cast<double>(std::ftell(probe)) / (1024.0 * 1024.0);
  std::fclose(probe);

  Print("cat > /dev/null", MeasureCommand("cat " + name + " > /dev/null"), size);
  sync();
  Print("cat > copy", MeasureCommand("cat " + name + " > BENCH.CAT"), size);
  std::remove("BENCH.CAT");
  for (size_t bytes : {512, 4096, 16384, 65536, 262144}) {
    SetFileBufferSize(bytes);
    long lines = 0;
    Cost read = Measure([&] {
      OpenFile(name, 2, FileMode::Input);
      while (!AtEndOfFile(2)) {
        ReadLine(2);
        ++lines;
      }
      CloseFiles({2});
    });
    char what[64];
    std::snprintf(what, sizeof what, "read lines, %zu B", bytes);
    Print(what, read, size);
    // Each copy starts from a missing output with no dirty pages about, so
    // that neither a cut of the last copy nor write-back throttling is timed.
    std::remove("BENCH.OUT");
    sync();
    Cost copy = Measure([&] {
      OpenFile(name, 2, FileMode::Input);
      OpenFile("BENCH.OUT", 3, FileMode::Output);
      while (!AtEndOfFile(2)) {
        FileWriteBytes(3, ReadLine(2));
        FileLineEnd(3);
      }
      CloseFiles();
    });
    std::snprintf(what, sizeof what, "copy lines, %zu B", bytes);
    Print(what, copy, size);
  }
  std::remove("BENCH.OUT");
  return 0;
}
