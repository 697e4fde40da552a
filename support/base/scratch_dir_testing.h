// Test helper: a fresh scratch directory in the temporary directory (TMPDIR,
// else /tmp), removed with everything in it when the object goes. Its name
// is an 8.3 name that no other entry of the temporary directory matches
// without regard to case, so that an absolute DOS name of a scratch file
// reaches this directory and no other (a longer name is shortened, and
// shortened names of other runs' directories could be taken for it).
// ScratchCurrentDir is one that is also the working directory while it
// lives. Test code only; unit and end-to-end tests alike.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class ScratchDir {
 public:
  ScratchDir() {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string pattern = (temp / "plXXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + temp.string());
      std::string upper = Upper(std::filesystem::path(pattern).filename().string());
      int matches = 0;
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(temp, ignored)) {
        if (Upper(entry.path().filename().string()) == upper) ++matches;
      }
      if (matches == 1) {
        path_ = pattern;
        return;
      }
      rmdir(pattern.c_str());
    }
    throw std::runtime_error("no scratch directory of a name of its own");
  }
  ~ScratchDir() {
    std::error_code ignored;
    // Tests may leave read-only files or directories behind; make them removable.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // The directory's own name in capitals ("PLXXXXXX").
  std::string UpperLeaf() const { return Upper(path_.filename().string()); }

  // The directory as an absolute DOS name ("C:\TMP\PLXXXXXX"): every
  // component of the path in capitals, joined with "\".
  std::string DosPath() const {
    std::string dos = "C:";
    for (const auto& component : path_.relative_path()) dos += "\\" + Upper(component.string());
    return dos;
  }

 private:
  static std::string Upper(std::string name) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
  }

  std::filesystem::path path_;
};

// A scratch directory that is the working directory while the object lives,
// for tests of code that opens files by relative names. The earlier working
// directory comes back before the scratch directory is removed.
class ScratchCurrentDir : public ScratchDir {
 public:
  ScratchCurrentDir() : saved_(std::filesystem::current_path()) { std::filesystem::current_path(path()); }
  ~ScratchCurrentDir() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }
  ScratchCurrentDir(const ScratchCurrentDir&) = delete;
  ScratchCurrentDir& operator=(const ScratchCurrentDir&) = delete;

 private:
  std::filesystem::path saved_;
};
