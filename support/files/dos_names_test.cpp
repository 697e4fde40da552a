/*
 * Runs the name functions against real files: ExpandDosName turns text into components,
 * FindHostPath matches them against host directories, and IdentityOf reduces the result to
 * something comparable. Expansion is checked first through tables of cases, then lookup,
 * remembered spellings and identity build on it. The fixture's tests need the working directory to
 * be `dir`, because they create or expect files there while passing relative names.
 */
#include "support/files/dos_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/base/testing.h"
#include "support/files/files_testing.h"

namespace {

using files_testing::FilesTest;
using files_testing::WriteBytes;

class DosNames : public FilesTest {
 protected:
  // The working directory as the expanded name shows it.
  std::string Cwd() const {
    // Letter case is kept, because components taken from the current directory keep their host
    // spelling. "/tmp/Ab" gives "C:\tmp\Ab".
    std::string text = "C:";
    for (char c : dir) text += c == '/' ? '\\' : c;
    return text;
  }
};

TEST_F(DosNames, Expansion) {
  // A name without a dot runs on into the extension: ABCDEFGHIJKLMN gives eight characters, a dot,
  // the next three, and loses the rest. With a dot, only the extension is cut. The byte E9 comes
  // out unchanged, so upper-casing reaches ASCII letters but not that byte. A rooted name on D:
  // still expands.
  struct Case {
    const char* name;
    std::string expanded;  // "~" stands for the working directory
    bool wildcard;
  } cases[] = {
      {"night.lst", "~\\NIGHT.LST", false},
      {"c:\\dir\\file.txt", "C:\\DIR\\FILE.TXT", false},
      {"C:/dir/file.txt", "C:\\DIR\\FILE.TXT", false},
      {"/a\\b/c", "C:\\A\\B\\C", false},
      {"ABCDEFGHIJKLMN", "~\\ABCDEFGH.IJK", false},
      {"report.lstings", "~\\REPORT.LST", false},
      {"\\A\\.\\B\\..\\C", "C:\\A\\C", false},
      {"\\A\\B\\..", "C:\\A", false},
      {"\\A\\\\B\\", "C:\\A\\B", false},
      {"NOTES.", "~\\NOTES", false},
      {"\\", "C:\\", false},
      {"C:", "~", false},
      {".", "~", false},
      {"..\\X", "~\\..\\X", false},
      {"*.bak", "~\\*.BAK", true},
      {"\\DIR\\NOTE?.TXT", "C:\\DIR\\NOTE?.TXT", true},
      {"\xE9t\xE9.txt", "~\\\xE9T\xE9.TXT", false},
      {"D:\\X.TXT", "D:\\X.TXT", false},
      {"a b.c d", "~\\A B.C D", false},
  };
  std::string cwd = Cwd();
  std::string parent = cwd.substr(0, cwd.rfind('\\'));
  for (const Case& c : cases) {
    std::string expected = c.expanded;
    // This test has to come before the plain "~" one, which would match too. Dropping the four
    // characters "~\.." leaves "\X", put after the parent, since expansion resolves ".." instead
    // of keeping it.
    if (expected.rfind("~\\..", 0) == 0) {
      expected = parent + expected.substr(4);
    } else if (expected[0] == '~') {
      expected = cwd + expected.substr(1);
    }
    DosName name = ExpandDosName(c.name);
    EXPECT_EQ(name.text, expected) << c.name;
    EXPECT_EQ(name.wildcard, c.wildcard) << c.name;
  }
}

TEST_F(DosNames, MalformedNames) {
  // The name is a std::string so that the case with a NUL inside keeps all three characters. 64 is
  // a malformed name, here including ".." above the root and nine characters before a dot; 68 is a
  // relative name on a drive other than C:.
  struct Case {
    std::string name;
    uint16_t error;
  } cases[] = {
      {"REPORT.OLD.TXT", 64},
      {"ABCDEFGHI.TXT", 64},
      {"...", 64},
      {".X", 64},
      {"..X", 64},
      {"DIR\\.PROFILE", 64},
      {"A<B", 64},
      {"A|B", 64},
      {"A\"B", 64},
      {"AB:C", 64},
      {"C:X:Y", 64},
      {"A+B", 64},
      {"A,B", 64},
      {"A;B", 64},
      {"A=B", 64},
      {"A>B", 64},
      {"A[B]", 64},
      {"A\tB", 64},
      {std::string("A\0B", 3), 64},
      {"\\..", 64},
      {"C:\\A\\..\\..", 64},
      {"D:X.TXT", 68},
      {"d:", 68},
      {"1:X", 68},
      {"A.BCDEF.G", 64},
  };
  // RaisedBy gives the number of the error raised, and 0 stands for none, as the limit test below
  // uses it.
  for (const Case& c : cases) EXPECT_EQ(RaisedBy([&] { ExpandDosName(c.name); }), c.error) << c.name;
}

TEST_F(DosNames, TheLimitOf128Characters) {
  // "C:" and 14 components of "\" plus eight characters: 128.
  std::string name;
  for (int i = 0; i < 14; ++i) name += "\\ABCDEFGH";
  EXPECT_EQ(ExpandDosName(name).text.size(), 128u);
  // Two more characters make 130, so 128 is the last length accepted.
  EXPECT_EQ(RaisedBy([&] { ExpandDosName(name + "\\X"); }), 64);
  // Dropped characters do not count; a resolved ".." does not either.
  EXPECT_EQ(ExpandDosName(name.substr(0, name.size() - 8) + "ABC.DEFGHIJ").text.size(), 127u);
  // The name passes through 130 characters before ".." removes the X again, so the limit must be
  // applied to the resolved name and not while components are being added.
  EXPECT_EQ(RaisedBy([&] { ExpandDosName(name + "\\X\\.."); }), 0);

  // The working directory does not count toward the limit.
  std::string deep = dir;
  // Each level adds 22 characters, 440 in all, so the working directory alone is far beyond 128.
  for (int i = 0; i < 20; ++i) {
    deep += "/a-long-directory-name";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  // Relative names are resolved against the process's working directory at the time of the call,
  // so the change must come before the expansions below.
  ASSERT_EQ(chdir(deep.c_str()), 0);
  // Without its leading backslash the name is relative but has the same 14 components. The drive
  // and the separators still count, which makes 128 again, and 130 with "\X" added.
  std::string relative = name.substr(1);
  EXPECT_EQ(RaisedBy([&] { ExpandDosName(relative); }), 0);
  EXPECT_EQ(RaisedBy([&] { ExpandDosName(relative + "\\X"); }), 64);
}

// No fixture is needed, since ExpandHostEntry works on the entry's text alone. An expansion may
// lose characters and still succeed: report.listing gives REPORT.LIS. Whether such an entry may be
// taken as a file is for ExpansionIsWhole to tell.
TEST(DosNamesHostEntries, Expansion) {
  struct Case {
    const char* entry;
    const char* expanded;  // nullptr: cannot be expanded, never matched
  } cases[] = {
      {"night.lst", "NIGHT.LST"},
      {"Night.Lst", "NIGHT.LST"},
      {"developer", "DEVELOPE.R"},
      {"notes", "NOTES"},
      {"a.b", "A.B"},
      {"report.listing", "REPORT.LIS"},
      {"report.old.txt", nullptr},
      {"abcdefghi.txt", nullptr},
      {".hidden", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"a;b", nullptr},
      {"what?", nullptr},
      {"star*", nullptr},
      {"back\\slash", nullptr},
      {"tab\there", nullptr},
  };
  for (const Case& c : cases) {
    Text expanded;
    bool ok = ExpandHostEntry(c.entry, expanded);
    EXPECT_EQ(ok, c.expanded != nullptr) << c.entry;
    // EXPECT_EQ does not end the test, so the null check keeps a wrongly accepted entry from being
    // compared with a null pointer.
    if (ok && c.expanded != nullptr) {
      EXPECT_EQ(expanded, c.expanded) << c.entry;
    }
  }
}

TEST_F(DosNames, CaseInsensitiveLookup) {
  // Nine characters without a dot expand to DEVELOPE.R, so the directory can be reached by either
  // form in the names below.
  ASSERT_EQ(mkdir("developer", 0755), 0);
  ASSERT_EQ(mkdir("developer/Sub", 0755), 0);
  WriteBytes(At("developer/Sub/night.lst"), "x");
  WriteBytes(At("developer/report.old.txt"), "x");

  for (const char* name : {"DEVELOPE.R\\SUB\\NIGHT.LST", "developer\\sub\\Night.Lst", "DEVELOPER/SUB/NIGHT.LST"}) {
    HostPath where = FindHostPath(ExpandDosName(name));
    EXPECT_TRUE(where.exists) << name;
    EXPECT_TRUE(where.directoryFound) << name;
    // The path must carry the host's spelling, "developer/Sub", whatever case or slashes the name
    // was given with.
    EXPECT_EQ(where.path, At("developer/Sub/night.lst")) << name;
  }
  // A host name that cannot be expanded is never matched.
  HostPath unexpandable = FindHostPath(ExpandDosName("DEVELOPE.R\\REPORT.OLD"));
  // The entry report.old.txt has two dots and no expansion, so it must not be reached by a
  // shortened name.
  EXPECT_FALSE(unexpandable.exists);
  HostPath missingDirectory = FindHostPath(ExpandDosName("NOWHERE\\NIGHT.LST"));
  EXPECT_FALSE(missingDirectory.directoryFound);
  // The component night.lst exists but is a file, which counts as a directory not found, just like
  // a missing one.
  HostPath fileAsDirectory = FindHostPath(ExpandDosName("DEVELOPE.R\\SUB\\NIGHT.LST\\X"));
  EXPECT_FALSE(fileAsDirectory.directoryFound);
}

TEST_F(DosNames, ExactSpellingFirstThenTheFirstInByteOrder) {
  WriteBytes(At("night.lst"), "lower");
  WriteBytes(At("Night.Lst"), "mixed");
  // "N" sorts before "n" in byte order, so Night.Lst wins although it was created second.
  EXPECT_EQ(FindHostPath(ExpandDosName("NIGHT.LST")).leaf, "Night.Lst");
  WriteBytes(At("NIGHT.LST"), "upper");
  EXPECT_EQ(FindHostPath(ExpandDosName("night.lst")).leaf, "NIGHT.LST");
}

TEST_F(DosNames, SpellingOfCreatedFiles) {
  // Never found: the expanded spelling.
  EXPECT_EQ(FindHostPath(ExpandDosName("pareline.err")).leaf, "PARELINE.ERR");
  // Found once under another spelling, then gone: that spelling again.
  WriteBytes(At("notes.txt"), "x");
  // This lookup is also what records the spelling. Without it the last check would get NOTES.TXT.
  EXPECT_EQ(FindHostPath(ExpandDosName("NOTES.TXT")).leaf, "notes.txt");
  ASSERT_EQ(unlink(At("notes.txt").c_str()), 0);
  HostPath gone = FindHostPath(ExpandDosName("Notes.Txt"));
  EXPECT_FALSE(gone.exists);
  EXPECT_EQ(gone.leaf, "notes.txt");
}

TEST_F(DosNames, Identity) {
  WriteBytes(At("night.lst"), "x");
  ASSERT_EQ(link(At("night.lst").c_str(), At("hard.lst").c_str()), 0);
  // The link has an inode of its own, so the match below holds only if identity follows it to its
  // target.
  ASSERT_EQ(symlink(At("night.lst").c_str(), At("soft.lst").c_str()), 0);
  WriteBytes(At("other.lst"), "x");
  auto identity = [](const char* name) { return IdentityOf(FindHostPath(ExpandDosName(name))); };
  FileIdentity night = identity("NIGHT.LST");
  EXPECT_TRUE(night.exists);
  EXPECT_TRUE(SameIdentity(night, identity("HARD.LST")));
  EXPECT_TRUE(SameIdentity(night, identity("SOFT.LST")));
  EXPECT_TRUE(SameIdentity(night, identity((DosDir() + "\\NIGHT.LST").c_str())));
  EXPECT_FALSE(SameIdentity(night, identity("OTHER.LST")));
  // Missing files: the same when they would be created as the same file.
  EXPECT_TRUE(SameIdentity(identity("NEW.LST"), identity((DosDir() + "/new.lst").c_str())));
  // Both names lie in the same directory, so its device and inode agree and only the spelling
  // tells the two places apart.
  EXPECT_FALSE(SameIdentity(identity("NEW.LST"), identity("NEW2.LST")));
}

}  // namespace
