// Unit-test helpers for the file service: a fresh temporary directory that
// is the working directory while a test runs, and whole-file byte helpers.
// Test code only.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/base/ascii.h"
#include "support/base/scratch_dir_testing.h"
#include "support/files/fifo_testing.h"
#include "support/files/file_records.h"
#include "support/files/files.h"

namespace files_testing {

using fifo_testing::FedWhole;
using fifo_testing::FeedFifo;

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The names in a directory, sorted.
inline std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Every test starts in an empty directory of its own, with the usual
// buffer size, and leaves no file open.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = std::make_unique<ScratchDir>();
    dir = scratch->path().string();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ResetFileBufferSizes();
  }
  void TearDown() override {
    CloseAllFilesQuietly();
    ResetFileBufferSizes();
    if (chdir("/") == 0) scratch.reset();
  }
  static std::string UpperName(std::string name) {
    for (char& c : name) c = AsciiUpper(c);
    return name;
  }

  // The test's directory as an absolute DOS name: "C:\TMP\PLXXXXXX".
  std::string DosDir() const { return scratch->DosPath(); }

  // The host path of a name in the test's directory.
  std::string At(const std::string& name) const { return dir + "/" + name; }

  std::unique_ptr<ScratchDir> scratch;
  std::string dir;
};

}  // namespace files_testing
