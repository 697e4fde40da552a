#include "support/host/standard_error.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "support/host/host_io.h"
#include "support/host/standard_streams.h"

namespace {

std::string nameOnStandardError = "pareline";

StandardErrorHooks hooks;

// A wait has been said and not yet said to be over.
bool waitSaid = false;

void Say(std::string_view subject, std::string_view text, bool wait) {
  // Built without taking memory, so that a run out of it can still say so;
  // a longer line is cut, its line end kept.
  char line[4096];
  size_t length = 0;
  auto add = [&line, &length](std::string_view part) {
    size_t room = sizeof line - 1 - length;
    size_t count = part.size() < room ? part.size() : room;
    std::memcpy(line + length, part.data(), count);
    length += count;
  };
  add(nameOnStandardError);
  add(": ");
  // A subject that ends with its own colon (a device word, KYBD:) takes
  // only the blank behind it.
  if (!subject.empty()) {
    add(subject);
    add(subject.back() == ':' ? " " : ": ");
  }
  add(text);
  line[length++] = '\n';
  if (hooks.take != nullptr && hooks.take(std::string_view(line, length), wait)) {
    waitSaid = waitSaid || wait;
    return;
  }
  // One write, so that lines of runs sharing standard error stay whole;
  // what a file open on standard error's descriptor holds goes out first.
  BeforeStandardWrite();
  size_t done = 0;
  while (done < length) {
    ssize_t n = HostWrite(STDERR_FILENO, line + done, length - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void SetStandardErrorName(std::string_view name) { nameOnStandardError = name; }

void SetStandardErrorHooks(const StandardErrorHooks& given) {
  hooks = given;
  waitSaid = false;
}

void SayOnStandardError(std::string_view subject, std::string_view text) { Say(subject, text, false); }

void SayWaitOnStandardError(std::string_view subject, std::string_view text) { Say(subject, text, true); }

void EndWaitOnStandardError() {
  if (!waitSaid) return;
  waitSaid = false;
  if (hooks.waitOver != nullptr) hooks.waitOver();
}
