// A yardstick for the benchmark, not part of the program: the benchmark's
// reduction (filters DEBUG and HEARTBEAT, columns 1-8 and 25-100, strip
// " ~~", separators once per change, empty lines dropped) written as one
// tight loop with 64 KiB reads and writes and a 16-byte vector search. It
// shows how fast this machine does the same work without any of the
// program's layers; run.sh checks that it writes the same lines.
//
// Usage: reference_loop LISTING OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using Bytes = unsigned char __attribute__((vector_size(16)));

// Position of p in t, or -1: candidates where the first and the last byte of
// p match, 16 positions at a time, then confirmed.
long Find(std::string_view t, std::string_view p) {
  size_t n = t.size(), m = p.size();
  if (m == 0 || m > n) return m == 0 ? 0 : -1;
  const char* h = t.data();
  Bytes first, last;
  for (int k = 0; k < 16; ++k) {
    first[k] = static_cast<unsigned char>(p[0]);
    last[k] = static_cast<unsigned char>(p[m - 1]);
  }
  size_t i = 0;
  for (; i + m - 1 + 16 <= n; i += 16) {
    Bytes x, y;
    memcpy(&x, h + i, 16);
    memcpy(&y, h + i + m - 1, 16);
    Bytes hit = reinterpret_cast<Bytes>((x == first) & (y == last));
    uint64_t lo, hi;
    memcpy(&lo, &hit, 8);
    memcpy(&hi, reinterpret_cast<char*>(&hit) + 8, 8);
    if ((lo | hi) == 0) continue;
    for (int k = 0; k < 16; ++k) {
      if (hit[k] != 0 && memcmp(h + i + k + 1, p.data() + 1, m - 2) == 0) return static_cast<long>(i + k);
    }
  }
  for (; i + m <= n; ++i) {
    if (h[i] == p[0] && memcmp(h + i + 1, p.data() + 1, m - 1) == 0) return static_cast<long>(i);
  }
  return -1;
}

char input[(1 << 16) + (1 << 16)];
char output[1 << 16];
size_t waiting = 0;
int out = -1;

void Put(const char* data, size_t count) {
  if (waiting + count > sizeof output) {
    if (write(out, output, waiting) != static_cast<ssize_t>(waiting)) _exit(1);
    waiting = 0;
  }
  memcpy(output + waiting, data, count);
  waiting += count;
}

void Line(std::string_view line, std::string& last, std::string& reduced) {
  if (line.size() >= 10 && line.compare(0, 10, "----------") == 0) {
    if (line != last) {
      last.assign(line);
      Put(line.data(), line.size());
      Put("\r\n", 2);
    }
    return;
  }
  if (line.empty() || Find(line, "DEBUG") >= 0 || Find(line, "HEARTBEAT") >= 0) return;
  reduced.assign(line.substr(0, 8));
  if (line.size() >= 25) reduced.append(line.substr(24, 76));
  long at = Find(reduced, " ~~");
  if (at >= 0) reduced.erase(static_cast<size_t>(at), 3);
  Put(reduced.data(), reduced.size());
  Put("\r\n", 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: reference_loop LISTING OUTPUT\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    perror("open");
    return 1;
  }
  std::string last = "----------", reduced;
  size_t have = 0;
  for (;;) {
    ssize_t got = read(in, input + have, 1 << 16);
    if (got < 0) return 1;
    if (got == 0) break;
    have += static_cast<size_t>(got);
    size_t at = 0;
    for (;;) {
      const char* cr = static_cast<const char*>(memchr(input + at, '\r', have - at));
      if (cr == nullptr || cr + 1 == input + have) break;  // the LF may still come
      size_t end = static_cast<size_t>(cr - input);
      Line(std::string_view(input + at, end - at), last, reduced);
      at = end + 1 + (input[end + 1] == '\n' ? 1 : 0);
    }
    memmove(input, input + at, have - at);
    have -= at;
  }
  if (have > 0) Line(std::string_view(input, have).substr(0, have - (input[have - 1] == '\r' ? 1 : 0)), last, reduced);
  if (write(out, output, waiting) != static_cast<ssize_t>(waiting)) return 1;
  return close(out) == 0 ? 0 : 1;
}
