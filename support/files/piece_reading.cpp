#include "support/files/piece_reading.h"

#include <algorithm>
#include <cstring>

#include "support/files/files.h"
#include "support/files/line_pieces.h"

namespace {

// A piece is read a little past its wanted size first, where its line start
// mostly lies; the rest of the room only when none is there.
constexpr size_t kFirstLook = 16 * 1024;

// Reads into `room` until it holds `target` bytes or the data ends.
size_t FillTo(PieceReader& reader, char* room, size_t filled, size_t target) {
  while (!reader.ended && filled < target) {
    size_t count = ReadUnreadBytes(reader.number, room + filled, target - filled);
    if (count == 0) reader.ended = true;
    filled += count;
  }
  return filled;
}

}  // namespace

void StartPieceReader(PieceReader& reader, int number, LineEnds ends, size_t wanted) {
  reader.number = number;
  reader.ends = ends;
  reader.wanted = std::max<size_t>(wanted, 1);
  reader.carry.reset(new char[PieceCapacity(reader.wanted)]);
  reader.carried = 0;
  reader.ended = false;
}

size_t ReadPiece(PieceReader& reader, char* room) {
  const size_t capacity = PieceCapacity(reader.wanted);
  std::memcpy(room, reader.carry.get(), reader.carried);
  size_t filled = reader.carried;
  size_t target = std::min(capacity, reader.wanted + kFirstLook);
  size_t cut = kNoCut;
  for (;;) {
    filled = FillTo(reader, room, filled, target);
    cut = FindPieceCut(TextView(room, filled), reader.wanted, reader.ended, reader.ends);
    if (cut != kNoCut) break;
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
