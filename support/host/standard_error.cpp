#include "support/host/standard_error.h"

#include <unistd.h>

#include <string>

#include "support/host/host_io.h"
#include "support/host/standard_streams.h"

namespace {

std::string nameOnStandardError = "pareline";

}  // namespace

void SetStandardErrorName(std::string_view name) { nameOnStandardError = name; }

void SayOnStandardError(std::string_view subject, std::string_view text) {
  std::string line = nameOnStandardError;
  line += ": ";
  if (!subject.empty()) {
    line += subject;
    line += ": ";
  }
  line += text;
  line += '\n';
  BeforeStandardWrite();
  // One write, so that lines of runs sharing standard error stay whole.
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = HostWrite(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}
