// The reduction and the purge worked in pieces on several threads write
// what they write on one thread, on arbitrary listings and tables: the same
// output bytes, counts, last separator and error.
//
// Input: a byte choosing the piece size, the thread count (one thread
// works the pieces on the main thread) and the line-end rules, four span
// bytes, a count byte (filters, strips), then the filter and strip texts,
// each ended by 0xFF, then the listing. The purge's pattern is the first
// filter; without filters it is a stretch of the listing itself (from an
// offset and of a length the span bytes give), so that matches fall at
// every place of a line and of a block, across line ends too. The seeds in
// tests/fuzz/corpus/pieces hold the block search's edges: filters across
// 64-byte blocks, at a line's first and last byte, holding a line end (an
// occurrence across one does not count), empty ones, and overlapping strip
// strings.
//
// The purge of the listing as one piece in blocks is also checked against
// the same piece taken line by line, by both line-end rules and both vector
// widths.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program/run_state.h"
#include "purge/fold_search.h"
#include "purge/purge_block.h"
#include "purge/purge_pieces.h"
#include "reduce/line_rules.h"
#include "reduce/reduce_listing.h"
#include "support/base/errors.h"
#include "support/base/run_settings.h"
#include "support/base/run_settings_testing.h"
#include "support/base/testing.h"
#include "support/files/files.h"
#include "support/files/line_pieces.h"
#include "support/files/piece_reading.h"
#include "support/files/pieces_testing.h"
#include "support/files/print.h"
#include "support/vector/vector_width.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "pieces differ from one thread", what); }

std::string Slurp(const char* name) {
  std::string bytes;
  FILE* file = fopen(name, "rb");
  char buffer[65536];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
  fclose(file);
  return bytes;
}

// What a run left: its output file, its record, the error that ended it.
struct Result {
  std::string out;
  ListingCounts counts;
  Text lastSeparator;
  uint16_t error = 0;
};

void UseThreads(int threads) {
  RunSettings settings = CurrentRunSettings();
  settings.threads = threads;
  SetRunSettings(settings);
}

Result Reduce(const LineRules& rules) {
  Result result;
  ListingState listing;
  result.error = RaisedBy([&] {
    OpenFile("IN.TXT", 2, FileMode::Input);
    OpenFile("OUT.TXT", 3, FileMode::Output);
    ReduceLines(rules, listing, 2, 3);
  });
  CloseAllFilesQuietly();
  result.out = Slurp("OUT.TXT");
  result.counts = listing.counts;
  result.lastSeparator = listing.lastSeparator;
  return result;
}

// The purge's loop, on one thread as PurgePattern runs it, or in pieces.
Result Purge(const UpperPattern& pattern, bool pieced) {
  Result result;
  result.error = RaisedBy([&] {
    OpenFile("IN.TXT", 2, FileMode::Input);
    OpenFile("OUT.TXT", 3, FileMode::Output);
    if (pieced) {
      PurgeInPieces(2, 3, pattern);
      return;
    }
    while (!AtEndOfFile(2)) {
      TextView line = ReadLine(2);
      if (FindTextUpper(line, pattern) == 0) {
        PrintTo(3);
        PrintItem(line);
        PrintEnd();
      }
    }
  });
  CloseAllFilesQuietly();
  result.out = Slurp("OUT.TXT");
  return result;
}

// The listing's data (up to its first end-of-data byte) purged as one piece
// in blocks, as a worker purges it, and line by line.
void CheckPieceInBlocks(const std::string& listing, const UpperPattern& pattern) {
  const std::string data = listing.substr(0, listing.find('\x1a'));
  std::string out[2];
  std::string joined(kJoinedRoom, '\0');
  for (bool lfRules : {false, true}) {
    for (bool wide : {true, false}) {
      SetWideVectors(wide);
      PiecePurged purged[2];
      for (int way = 0; way < 2; ++way) {
        out[way].assign(LinesWrittenRoom(data.size()), '\0');
        const PieceToPurge piece{TextView(data),  lfRules ? LineEnds::Lf : LineEnds::CrLf,
                                 &pattern,        lfRules ? TextView("\n") : TextView("\r\n"),
                                 out[way].data(), joined.data()};
        purged[way] = way == 0 ? PurgePieceInBlocks(piece) : PurgePieceByLines(piece);
      }
      Check(purged[0].size == purged[1].size && out[0].compare(0, purged[0].size, out[1], 0, purged[1].size) == 0,
            "the piece purged in blocks");
      Check(purged[0].lines == purged[1].lines && purged[0].tooLong == purged[1].tooLong,
            "the lines of the piece purged in blocks");
    }
  }
  SetWideVectors(true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/pareline-pieces-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static const size_t kPieceSizes[] = {1, 2, 3, 5, 8, 13, 64, 100, 1000, 4096};
  const size_t pieceSize = kPieceSizes[data[0] % 10];
  const int threads = 1 + data[0] / 10 % 5;
  const ScopedLineEnds lineEnds(data[0] / 50 % 2 == 1 ? LineEnds::Lf : LineEnds::CrLf);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  RunState run;
  ClearTables(run);
  run.start1 = static_cast<int8_t>(data[1]);
  run.len1 = data[2] % 64;
  run.start2 = static_cast<int8_t>(data[3]);
  run.len2 = data[4] % 64;
  run.filterCount = (data[5] & 0x0F) % (kMaxEntries + 1);
  run.stripCount = (data[5] >> 4) % (kMaxEntries + 1);
  size_t at = 6;
  for (int i = 0; i < run.filterCount; ++i) run.filters[i] = fuzz::Field(bytes, at);
  for (int i = 0; i < run.stripCount; ++i) {
    run.strips[i] = fuzz::Field(bytes, at);
    run.stripLengths[i] = static_cast<int>(run.strips[i].size());
  }
  FILE* file = fopen("IN.TXT", "wb");
  fwrite(bytes.data() + at, 1, bytes.size() - at, file);
  fclose(file);
  LineRules rules;
  PrepareLineRules(rules, run);

  UseThreads(1);
  const Result one = Reduce(rules);
  UseThreads(threads);
  SetPieceSizesForTesting(pieceSize, 0);
  const Result pieces = Reduce(rules);
  Check(pieces.error == one.error, "the error of the reduction");
  Check(pieces.out == one.out, "the output listing's bytes");
  if (one.error == 0) {
    Check(pieces.counts.InLines == one.counts.InLines && pieces.counts.InBytes == one.counts.InBytes &&
              pieces.counts.OutLines == one.counts.OutLines && pieces.counts.OutBytes == one.counts.OutBytes,
          "the counts");
    Check(pieces.lastSeparator == one.lastSeparator, "the last separator");
  }

  const std::string listing = bytes.substr(at);
  const size_t from = listing.empty() ? 0 : (data[1] * 7u + data[3]) % listing.size();
  const Text patternText = UpperCase(run.filterCount > 0 ? TextView(run.filters[0])
                                                         : TextView(listing).substr(from, 1 + data[2] % 40));
  const UpperPattern pattern = PrepareUpperPattern(patternText);
  CheckPieceInBlocks(listing, pattern);
  const Result purgedPieces = Purge(pattern, true);
  SetPieceSizesForTesting(0, 0);
  UseThreads(1);
  const Result purgedOne = Purge(pattern, false);
  Check(purgedPieces.error == purgedOne.error, "the error of the purge");
  Check(purgedPieces.out == purgedOne.out, "the purged bytes");
  return 0;
}
