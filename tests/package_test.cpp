// The Debian package: CPack, run on the build as `make package` runs it but
// into a directory of its own, writes one .deb holding exactly the program,
// its manual page and its documentation, with the control fields a Debian
// package needs; the program and the manual page extracted from it work.
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::ScratchDir;

struct ToolRun {
  bool started = false;  // false when the tool is not installed
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs args[0], looked up in the test's PATH, in `dir` with a fixed small environment;
// standard input is empty, both outputs are captured.
ToolRun RunTool(const std::vector<std::string>& args, const fs::path& dir) {
  ScratchDir capture;
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "MANWIDTH=80", "HOME=/nonexistent", "TZ=UTC"};
  std::vector<std::string> argText = args;
  std::vector<char*> argv, envp;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (capture / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (capture / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  ToolRun run;
  run.started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!run.started) return run;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = ReadFile(capture / "out");
  run.err = ReadFile(capture / "err");
  return run;
}

std::string Architecture() {
  ToolRun arch = RunTool({"dpkg", "--print-architecture"}, "/");
  std::string name = arch.out.substr(0, arch.out.find('\n'));
  return arch.exitCode == 0 ? name : "(dpkg --print-architecture failed: " + arch.err + ")";
}

// The control fields of `dpkg-deb -I`, a continued field's lines joined with
// line ends, each without its leading blank.
std::map<std::string, std::string> ControlFields(const std::string& info) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(info);
  std::string line, last;
  while (std::getline(lines, line)) {
    if (line.rfind("  ", 0) == 0 && !last.empty()) {
      fields[last] += "\n" + line.substr(2);
    } else if (size_t colon = line.find(": ");
               line.rfind(" ", 0) == 0 && colon != std::string::npos && line.find(' ', 1) > colon) {
      last = line.substr(1, colon - 1);
      fields[last] = line.substr(colon + 2);
    }
  }
  return fields;
}

// The section names of an ELF image.
template <typename Header, typename Section>
std::vector<std::string> SectionNames(const std::string& image) {
  std::vector<std::string> names;
  Header header{};
  if (image.size() < sizeof header) return names;
  std::memcpy(&header, image.data(), sizeof header);
  auto section = [&](size_t index) {
    Section entry{};
    size_t at = header.e_shoff + index * header.e_shentsize;
    if (at + sizeof entry <= image.size()) std::memcpy(&entry, image.data() + at, sizeof entry);
    return entry;
  };
  Section nameTable = section(header.e_shstrndx);
  for (size_t i = 0; i < header.e_shnum; ++i) {
    size_t at = nameTable.sh_offset + section(i).sh_name;
    if (at < image.size()) names.push_back(image.c_str() + at);
  }
  return names;
}

// A file's bytes with the digits of its first line (the date and time of
// the run) replaced, so two runs compare equal byte for byte.
std::string WithoutFirstLineDigits(std::string text) {
  for (size_t i = 0; i < text.size() && text[i] != '\r'; ++i) {
    if (text[i] >= '0' && text[i] <= '9') text[i] = '#';
  }
  return text;
}

size_t CrLfLines(const std::string& text) {
  size_t count = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++count;
  return count;
}

// One package per test process, built into a directory of its own (not the
// build directory, where `make package` puts it) and extracted once.
class DebianPackage : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    haveTools_ = RunTool({"dpkg-deb", "--version"}, "/").started &&
                 RunTool({"dpkg-shlibdeps", "--version"}, "/").started;
    if (!haveTools_) return;
    out_ = std::make_unique<ScratchDir>();
    root_ = std::make_unique<ScratchDir>();
    // Under a private umask, which must not reach the modes in the package.
    mode_t umaskBefore = umask(077);
    cpack_ = RunTool({PARELINE_CPACK_COMMAND, "--config", PARELINE_BUILD_DIR "/CPackConfig.cmake", "-B",
                      out_->path().string()},
                     out_->path());
    umask(umaskBefore);
    for (const auto& entry : fs::directory_iterator(out_->path())) {
      if (entry.path().extension() == ".deb") debs_.push_back(entry.path().filename().string());
    }
    if (debs_.size() == 1) extract_ = RunTool({"dpkg-deb", "-x", Deb().string(), root_->path().string()}, "/");
  }
  static void TearDownTestSuite() {
    out_.reset();
    root_.reset();
  }
  void SetUp() override {
    if (!haveTools_) {
      GTEST_SKIP() << "dpkg-deb (Debian package dpkg) or dpkg-shlibdeps (dpkg-dev) is not installed: "
                      "the package is not built or checked";
    }
    ASSERT_EQ(cpack_.exitCode, 0) << cpack_.out << cpack_.err;
    ASSERT_EQ(debs_.size(), 1u) << cpack_.out;
    ASSERT_EQ(extract_.exitCode, 0) << extract_.err;
  }
  static fs::path Deb() { return out_->path() / debs_[0]; }
  static fs::path Extracted(const std::string& path) { return root_->path() / path; }

  static inline bool haveTools_ = false;
  static inline std::unique_ptr<ScratchDir> out_, root_;
  static inline ToolRun cpack_, extract_;
  static inline std::vector<std::string> debs_;
};

const fs::path kSource = PARELINE_SOURCE_DIR;

// Exactly these files with these modes, owned by root; the documentation is
// the project's own and the changelog names this version.
TEST_F(DebianPackage, HoldsExactlyTheProgramItsManualPageAndItsDocumentation) {
  ToolRun listing = RunTool({"dpkg-deb", "-c", Deb().string()}, "/");
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  std::vector<std::string> entries;
  std::istringstream lines(listing.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, path;
    fields >> mode >> owner >> size >> date >> time >> path;
    entries.push_back(mode + " " + owner + " " + path);
  }
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "drwxr-xr-x root/root ./usr/",
                         "drwxr-xr-x root/root ./usr/bin/",
                         "-rwxr-xr-x root/root ./usr/bin/pareline",
                         "drwxr-xr-x root/root ./usr/share/",
                         "drwxr-xr-x root/root ./usr/share/doc/",
                         "drwxr-xr-x root/root ./usr/share/doc/pareline/",
                         "-rw-r--r-- root/root ./usr/share/doc/pareline/README.md",
                         "-rw-r--r-- root/root ./usr/share/doc/pareline/changelog.Debian.gz",
                         "-rw-r--r-- root/root ./usr/share/doc/pareline/copyright",
                         "drwxr-xr-x root/root ./usr/share/doc/pareline/examples/",
                         "-rw-r--r-- root/root ./usr/share/doc/pareline/examples/NIGHTLY.CFG",
                         "-rw-r--r-- root/root ./usr/share/doc/pareline/examples/NIGHTLY.LST",
                         "drwxr-xr-x root/root ./usr/share/man/",
                         "drwxr-xr-x root/root ./usr/share/man/man1/",
                         "-rw-r--r-- root/root ./usr/share/man/man1/pareline.1.gz",
                     }))
      << listing.out;

  EXPECT_EQ(ReadFile(Extracted("usr/share/doc/pareline/README.md")), ReadFile(kSource / "README.md"));
  EXPECT_EQ(ReadFile(Extracted("usr/share/doc/pareline/copyright")), ReadFile(kSource / "packaging" / "copyright"));
  for (const char* name : {"NIGHTLY.CFG", "NIGHTLY.LST"}) {
    EXPECT_EQ(ReadFile(Extracted("usr/share/doc/pareline/examples") / name), ReadFile(kSource / "examples" / name))
        << name;
  }

  ToolRun changelog = RunTool({"gzip", "-dc", Extracted("usr/share/doc/pareline/changelog.Debian.gz").string()}, "/");
  ASSERT_EQ(changelog.exitCode, 0) << changelog.err;
  EXPECT_EQ(changelog.out.substr(0, changelog.out.find('\n')),
            "pareline (" PARELINE_DEB_VERSION ") unstable; urgency=medium");
  // Its trailer names the package's maintainer.
  std::string maintainer = ControlFields(RunTool({"dpkg-deb", "-I", Deb().string()}, "/").out)["Maintainer"];
  EXPECT_NE(changelog.out.find("\n -- " + maintainer + "  "), std::string::npos) << changelog.out;
}

TEST_F(DebianPackage, IsNamedAndDescribedByItsControlFields) {
  std::string architecture = Architecture();
  EXPECT_EQ(debs_[0], "pareline_" PARELINE_DEB_VERSION "_" + architecture + ".deb");
  ToolRun info = RunTool({"dpkg-deb", "-I", Deb().string()}, "/");
  ASSERT_EQ(info.exitCode, 0) << info.err;
  std::map<std::string, std::string> fields = ControlFields(info.out);
  EXPECT_EQ(fields["Package"], "pareline");
  EXPECT_EQ(fields["Version"], PARELINE_DEB_VERSION);
  EXPECT_EQ(fields["Architecture"], architecture);
  EXPECT_EQ(fields["Section"], "text");
  EXPECT_EQ(fields["Priority"], "optional");
  EXPECT_NE(fields["Installed-Size"], "");
  const std::string& maintainer = fields["Maintainer"];
  EXPECT_TRUE(maintainer.find(" <") != std::string::npos && maintainer.find('@') != std::string::npos &&
              maintainer.back() == '>')
      << maintainer;
  // Found by dpkg-shlibdeps in the program: the C library and the C++ runtime.
  EXPECT_NE(fields["Depends"].find("libc6 (>= "), std::string::npos) << fields["Depends"];
  EXPECT_NE(fields["Depends"].find("libstdc++6 (>= "), std::string::npos) << fields["Depends"];

  const std::string& description = fields["Description"];
  std::string synopsis = description.substr(0, description.find('\n'));
  EXPECT_FALSE(synopsis.empty());
  EXPECT_LT(synopsis.size(), 80u) << synopsis;
  std::string body = description.substr(std::min(description.size(), synopsis.size() + 1));
  EXPECT_NE(body.find("listing"), std::string::npos) << description;
  EXPECT_NE(body.find("pattern"), std::string::npos) << description;
  EXPECT_NE(body.find("\n.\n"), std::string::npos) << "the long description is one paragraph:\n" << description;
}

// The extracted program is stripped (no symbol table, no debug sections, no
// compiler notes) and, run on the packaged example, writes the same output
// listing and run log byte for byte as the build's program on the source
// example (the date and time of the run aside).
TEST_F(DebianPackage, ExtractedProgramIsStrippedAndReducesThePackagedExampleAsTheBuildDoes) {
  std::string image = ReadFile(Extracted("usr/bin/pareline"));
  ASSERT_GT(image.size(), static_cast<size_t>(EI_NIDENT));
  ASSERT_EQ(image.compare(0, SELFMAG, ELFMAG), 0);
  std::vector<std::string> names = image[EI_CLASS] == ELFCLASS64 ? SectionNames<Elf64_Ehdr, Elf64_Shdr>(image)
                                                                 : SectionNames<Elf32_Ehdr, Elf32_Shdr>(image);
  ASSERT_NE(std::find(names.begin(), names.end(), ".text"), names.end());
  for (const std::string& name : names) {
    EXPECT_TRUE(name != ".symtab" && name != ".comment" && name.rfind(".debug", 0) != 0) << name;
  }

  ScratchDir packaged, built;
  for (const char* name : {"NIGHTLY.CFG", "NIGHTLY.LST"}) {
    fs::copy_file(Extracted("usr/share/doc/pareline/examples") / name, packaged / name);
    fs::copy_file(kSource / "examples" / name, built / name);
  }
  e2e::RunOptions options;
  options.args = {"nightly.cfg"};
  options.binary = Extracted("usr/bin/pareline").string();
  e2e::RunResult packagedRun = e2e::RunPareline(packaged.path(), options);
  e2e::RunResult builtRun = e2e::RunPareline(built.path(), {"nightly.cfg"});
  ASSERT_EQ(packagedRun.exitCode, 0) << packagedRun.output;
  ASSERT_EQ(builtRun.exitCode, 0) << builtRun.output;

  std::string listing = ReadFile(packaged / "SHORT.LST");
  std::string log = ReadFile(packaged / "RUN.LOG");
  EXPECT_EQ(CrLfLines(listing), 14u) << listing;
  EXPECT_EQ(CrLfLines(log), 3u) << log;
  EXPECT_EQ(WithoutFirstLineDigits(listing), WithoutFirstLineDigits(ReadFile(built / "SHORT.LST")));
  EXPECT_EQ(WithoutFirstLineDigits(log), WithoutFirstLineDigits(ReadFile(built / "RUN.LOG")));
  EXPECT_FALSE(fs::exists(packaged / "PARELINE.ERR"));
}

// The page compressed is the source page; man renders it as packaged, groff
// the page unpacked, without a warning from either.
TEST_F(DebianPackage, ManualPageIsTheSourcePageAndRendersWithoutWarnings) {
  fs::path page = Extracted("usr/share/man/man1/pareline.1.gz");
  ToolRun unpacked = RunTool({"gzip", "-dc", page.string()}, "/");
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  EXPECT_EQ(unpacked.out, ReadFile(kSource / "man" / "pareline.1"));

  ToolRun shown = RunTool({"man", "--warnings", "-l", page.string()}, "/");
  ScratchDir scratch;
  e2e::WriteFile(scratch / "pareline.1", unpacked.out);
  ToolRun checked = RunTool({"groff", "-man", "-ww", "-z", (scratch / "pareline.1").string()}, "/");
  ASSERT_TRUE(shown.started || checked.started) << "neither man (man-db) nor groff (groff-base) is installed";
  if (shown.started) {
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.err, "") << "man --warnings reported";
    EXPECT_EQ(shown.out.rfind("PARELINE(1)", 0), 0u) << shown.out.substr(0, 200);
  }
  if (checked.started) {
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_EQ(checked.err, "") << "groff -ww reported";
  }
}

// The licence the package states is the tree's own: the copyright file's
// Expat paragraph holds the words of LICENSE from its permission notice on,
// and its one Files paragraph refers to it with LICENSE's copyright holders.
TEST(CopyrightFile, StatesTheLicenceOfTheTree) {
  std::string licence = ReadFile(kSource / "LICENSE");
  std::string copyright = ReadFile(kSource / "packaging" / "copyright");
  ASSERT_NE(licence.find("Copyright (c) 2026 The pareline developers\n"), std::string::npos);
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 The pareline developers\nLicense: Expat\n"), std::string::npos)
      << copyright;
  // The stand-alone paragraph: "License: Expat" alone, then the text, each
  // line indented by one blank, "." for an empty line.
  size_t text = copyright.find("\n\nLicense: Expat\n");
  ASSERT_NE(text, std::string::npos) << copyright;
  std::istringstream lines(copyright.substr(text + 17));
  std::string words, line;
  while (std::getline(lines, line) && !line.empty()) {
    ASSERT_EQ(line[0], ' ') << line;
    words += (line == " ." ? std::string() : line.substr(1)) + " ";
  }
  auto normalised = [](const std::string& text) {
    std::istringstream in(text);
    std::string word, joined;
    while (in >> word) joined += word + " ";
    return joined;
  };
  ASSERT_NE(licence.find("Permission is hereby granted"), std::string::npos);
  EXPECT_EQ(normalised(words), normalised(licence.substr(licence.find("Permission is hereby granted"))));
}

}  // namespace
