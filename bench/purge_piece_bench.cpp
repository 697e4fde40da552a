// Throughput of the purge's piece worker alone, in memory: a listing (from
// bench/gen_listing) cut into pieces as the reader cuts them, each copied
// into a room as a read fills it (not timed, so the piece is in the caches
// as a worker finds it) and purged in blocks and line by line; best of
// PASSES passes, in ns per byte.
//   purge_piece_bench LISTING PATTERN [lf] [passes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "purge/purge_block.h"
#include "support/base/text.h"
#include "support/files/line_pieces.h"
#include "support/files/piece_reading.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: purge_piece_bench LISTING PATTERN [lf] [passes]\n");
    return 2;
  }
  const bool lfRules = argc > 3 && strcmp(argv[3], "lf") == 0;
  const int passes = argc > 4 ? atoi(argv[4]) : 5;
  std::string bytes;
  FILE* file = fopen(argv[1], "rb");
  if (file == nullptr) {
    perror(argv[1]);
    return 1;
  }
  char buffer[1 << 16];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
  fclose(file);
  bytes = bytes.substr(0, bytes.find('\x1a'));
  const LineEnds ends = lfRules ? LineEnds::Lf : LineEnds::CrLf;

  // The pieces of about 512 KiB, cut at line starts by the reader's rules.
  std::vector<TextView> pieces;
  for (size_t at = 0; at < bytes.size();) {
    const TextView rest = TextView(bytes).substr(at);
    size_t cut = FindPieceCut(rest, 512 * 1024, true, ends);
    pieces.push_back(rest.substr(0, cut));
    at += cut;
  }
  const Text pattern = UpperCase(argv[2]);
  const UpperPattern prepared = PrepareUpperPattern(pattern);
  std::vector<char> room(PieceCapacity(512 * 1024));
  std::vector<char> out(LinesWrittenRoom(PieceCapacity(512 * 1024)));
  std::vector<char> joined(kJoinedRoom);
  const TextView lineEnd = lfRules ? TextView("\n") : TextView("\r\n");

  for (int way = 0; way < 2; ++way) {
    double best = 1e30;
    size_t written = 0;
    uint64_t lines = 0;
    for (int pass = 0; pass < passes; ++pass) {
      written = 0;
      lines = 0;
      double seconds = 0;
      for (TextView piece : pieces) {
        std::memcpy(room.data(), piece.data(), piece.size());
        const PieceToPurge toPurge{TextView(room.data(), piece.size()),
                                   ends,
                                   &prepared,
                                   lineEnd,
                                   out.data(),
                                   joined.data()};
        const auto start = std::chrono::steady_clock::now();
        const PiecePurged purged = way == 0 ? PurgePieceInBlocks(toPurge) : PurgePieceByLines(toPurge);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        written += purged.size;
        lines += purged.lines;
      }
      if (seconds < best) best = seconds;
    }
    printf("%-8s %8.3f ms %6.3f ns/byte  %llu lines, %zu bytes written\n", way == 0 ? "blocks" : "lines", best * 1e3,
           best * 1e9 / static_cast<double>(bytes.size()), static_cast<unsigned long long>(lines), written);
  }
  return 0;
}
