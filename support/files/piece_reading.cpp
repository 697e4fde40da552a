#include "support/files/piece_reading.h"
#include "support/files/pieces_testing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/files/files.h"
#include "support/files/line_pieces.h"
#include "support/threads/worker_pool.h"

namespace {

// A piece is read a little past its wanted size first, where its line start
// mostly lies; the rest of the room only when none is there.
constexpr size_t kFirstLook = 16 * 1024;

// Pieces of this size keep a worker's bytes in its caches; a regular file
// this long or longer is worked in pieces (a shorter one takes a few
// milliseconds on one thread). The pieces in flight are bounded, whatever
// the thread count, so the memory they take stays flat; few enough that the
// rooms come round again while they are still in the processor's caches,
// which gains more than a further worker (bench/README.md).
constexpr size_t kPieceSize = 512 * 1024;
constexpr int64_t kPiecedFrom = 4 << 20;
constexpr int kMostPiecesWorked = 10;

#ifdef PARELINE_FAULT_INJECTION
// The fault-injection build, a test build, takes its piece size from
// PARELINE_PIECE_SIZE (bytes) when it is set, and then works every regular
// file in pieces, so that its runs cut small files at every kind of line end.
size_t PieceSizeOfTheRun() {
  const char* text = getenv("PARELINE_PIECE_SIZE");
  long size = text == nullptr ? 0 : atol(text);
  return size > 0 ? static_cast<size_t>(size) : kPieceSize;
}
size_t pieceSize = PieceSizeOfTheRun();
int64_t piecedFrom = pieceSize == kPieceSize ? kPiecedFrom : 0;
// PARELINE_LINE_BY_LINE set: every input is read a line at a time, the way
// the pieced runs are checked against.
bool lineByLine = getenv("PARELINE_LINE_BY_LINE") != nullptr;
#else
size_t pieceSize = kPieceSize;
int64_t piecedFrom = kPiecedFrom;
constexpr bool lineByLine = false;  // NOLINT(readability-identifier-naming): the fault build's variable
#endif

// Reads into `room` until it holds `target` bytes or the data ends, or, for
// a stream, a read comes back short (`short` is set then).
size_t FillTo(PieceReader& reader, char* room, size_t filled, size_t target, bool& shortRead) {
  shortRead = false;
  while (!reader.ended && filled < target) {
    const size_t asked = target - filled;
    size_t count = ReadUnreadBytes(reader.number, room + filled, asked);
    if (count == 0) reader.ended = true;
    filled += count;
    if (reader.stream && count > 0 && count < asked) {
      shortRead = true;
      break;
    }
  }
  return filled;
}

// A slot and what it is worked with, as the pool hands it to a worker.
struct Job {
  PieceSlot slot;
  const PieceWork* work = nullptr;
  std::unique_ptr<char[]> room;
};

void RunJob(void* record) {
  Job& job = *static_cast<Job*>(record);
  job.work->work(job.work->context, job.slot);
}

}  // namespace

void SetPieceSizesForTesting(size_t wanted, int64_t from) {
  pieceSize = wanted == 0 ? kPieceSize : wanted;
  piecedFrom = wanted == 0 ? kPiecedFrom : from;
}

void StartPieceReader(PieceReader& reader, int number, LineEnds ends, size_t wanted) {
  reader.number = number;
  reader.ends = ends;
  reader.wanted = std::max<size_t>(wanted, 1);
  reader.carry.reset(new char[PieceCapacity(reader.wanted)]);
  reader.carried = 0;
  reader.ended = false;
  reader.stream = ShapeOfInput(number).source == InputSource::Stream;
}

size_t ReadPiece(PieceReader& reader, char* room) {
  const size_t capacity = PieceCapacity(reader.wanted);
  std::memcpy(room, reader.carry.get(), reader.carried);
  size_t filled = reader.carried;
  size_t target = std::min(capacity, reader.wanted + kFirstLook);
  size_t cut = kNoCut;
  for (;;) {
    bool shortRead = false;
    filled = FillTo(reader, room, filled, target, shortRead);
    cut = FindPieceCut(TextView(room, filled), reader.wanted, reader.ended, reader.ends);
    if (cut != kNoCut) break;
    if (shortRead) {
      cut = LastPieceCut(TextView(room, filled), reader.ended, reader.ends);
      if (cut != kNoCut) break;
      continue;
    }
    if (filled < capacity) {
      target = capacity;
      continue;
    }
    // The whole room without a line start past the wanted size: long NUL
    // runs take less room squeezed, else the line there is too long.
    size_t squeezed = SqueezeNulRuns(room, filled);
    if (squeezed == filled) {
      cut = filled;
      break;
    }
    filled = squeezed;
  }
  reader.carried = filled - cut;
  std::memcpy(reader.carry.get(), room + cut, reader.carried);
  return cut;
}

bool PiecesEnded(const PieceReader& reader) { return reader.ended && reader.carried == 0; }

// One thread works each piece as it is read: one room, hot in the caches.
int PieceSlots(int threads) { return threads <= 1 ? 1 : std::min(threads, kMostPiecesWorked) + 2; }

size_t PieceSize() { return pieceSize; }

uint64_t WorkInPieces(int number, LineEnds ends, int threads, const PieceWork& work) {
  PieceReader reader;
  StartPieceReader(reader, number, ends, pieceSize);
  const int slots = PieceSlots(threads);
  std::vector<Job> jobs(static_cast<size_t>(slots));
  for (int k = 0; k < slots; ++k) {
    Job& job = jobs[static_cast<size_t>(k)];
    job.slot.index = k;
    job.work = &work;
    job.room.reset(new char[PieceCapacity(reader.wanted)]);
    job.slot.bytes = job.room.get();
  }
  // Declared after the jobs, so that a raise in `take` stops the workers
  // before the jobs' rooms go.
  WorkerPool pool;
  // On one thread no worker is started: each piece is worked on the main
  // thread as it is handed out.
  StartWorkers(pool, threads <= 1 ? 0 : std::min(threads, slots), RunJob);
  uint64_t pieces = 0;
  for (;;) {
    while (JobsOut(pool) < static_cast<size_t>(slots) && !PiecesEnded(reader)) {
      Job& job = jobs[pieces % static_cast<uint64_t>(slots)];
      job.slot.size = ReadPiece(reader, job.room.get());
      if (job.slot.size == 0) break;
      ++pieces;
      HandOut(pool, &job);
    }
    Job* done = static_cast<Job*>(TakeBack(pool));
    if (done == nullptr) break;
    work.take(work.context, done->slot);
  }
  return pieces;
}

bool WorkedInPieces(int number) {
  if (lineByLine) return false;
  InputShape shape = ShapeOfInput(number);
  if (shape.source == InputSource::RegularFile) return shape.size >= piecedFrom;
  // A stream on one thread is read a line at a time, as the lines come.
  return shape.source == InputSource::Stream && CurrentRunSettings().threads > 1;
}
