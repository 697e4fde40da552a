// DOS names on the host file system.
//
// A name is expanded as DOS does it (drive, path from the root, 8.3
// components in upper case) and then found on the host: drive C: is the host
// root "/", the current directory is the host's working directory taken as it
// is, and each expanded component is matched against the host directory's
// entries without regard to letter case. A file that is created takes the
// spelling its expanded name was last found under in this run, otherwise the
// expanded spelling.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/base/text.h"

// The one drive the host has.
constexpr char kHostDrive = 'C';

// The longest expanded name (the current directory's part not counted).
constexpr int kExpandedNameLimit = 128;

// One component of an expanded name.
struct DosComponent {
  Text text;                          // "NAME.EXT" in upper case; a directory of the
                                      // current directory keeps its host spelling
  bool fromCurrentDirectory = false;  // taken as it is from the working directory
  bool wildcard = false;              // holds "*" or "?"
};

// A name as expanded.
struct DosName {
  char drive = kHostDrive;
  std::vector<DosComponent> components;  // from the root; the last is the name itself
  bool wildcard = false;                 // some component holds a wildcard
  bool wildcardInDirectory = false;      // a component before the last does
  Text text;                             // "C:\DIR\NAME.EXT"
};

// Expands `name`: kBadFileName for a malformed name or one longer than 128
// characters, kDeviceUnavailable for a relative name on a drive other than C:
// (or when the working directory cannot be had).
DosName ExpandDosName(TextView name);

// The 8.3 expansion of one host directory entry, upper case, into
// `expanded`; false when the entry cannot be expanded (two dots, a name
// longer than 8.3 with a dot, a leading dot, a character DOS refuses, a
// wildcard), so that it is never matched.
bool ExpandHostEntry(TextView entry, Text& expanded);

// Where an expanded name of drive C: lies on the host.
struct HostPath {
  std::string directory;        // host path of the directory holding the name
  std::string leaf;             // host spelling of the name (a wildcard pattern stays as expanded)
  std::string path;             // the whole host path ("/" for the root)
  Text expandedLeaf;            // the last component as expanded ("" for the root)
  bool directoryFound = false;  // every directory of the path exists as a directory
  bool exists = false;          // the name itself exists on the host
  bool isRoot = false;          // the name is the root directory
  int failure = 0;              // errno of a host call that failed other than by the name's
                                // absence: the lookup stopped there and knows nothing more
};

// Finds `name` (drive C:) on the host. Each component is looked up in its
// directory: first the exact expanded spelling, then the entries whose own
// expansion equals it (the first in byte order). A last component that
// holds a wildcard is not looked up. A directory whose listing is refused
// only loses the second step; any other host failure stops the lookup with
// `failure` set.
HostPath FindHostPath(const DosName& name);

// The host path of `leaf` in host directory `directory`.
std::string JoinHost(const std::string& directory, const std::string& leaf);

// True when a host call's failure says only that the name leads nowhere
// (ENOENT, ENOTDIR, ELOOP, ENAMETOOLONG): the name is absent.
bool LeadsNowhere(int error);

// A host directory entry that can be expanded.
struct HostEntry {
  std::string name;   // host spelling
  Text expanded;      // its 8.3 expansion, upper case
  bool whole = true;  // the expansion keeps every character of the name
};

// True when `expanded`, the expansion of host name `entry`, drops none of
// its characters (a dot put in front of a ninth character is not a loss).
// Only such entries are taken as files: notes.bakup must never be reached,
// replaced or deleted as NOTES.BAK.
bool ExpansionIsWhole(TextView entry, TextView expanded);

// The expandable entries of `directory` in the order the host lists them;
// -1 with errno when the directory cannot be listed (entries read so far
// stay in `entries`).
int ListHostDirectory(const std::string& directory, std::vector<HostEntry>& entries);

// Remembers that the expanded name `expandedLeaf` in `directory` was found
// under the host spelling `spelling`, for files created later in the run.
void RememberSpelling(const std::string& directory, TextView expandedLeaf, const std::string& spelling);

// What a name reaches on the host: a file by device and inode when it
// exists, otherwise the place it would be created.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string place;  // for a missing file: its directory's device and inode and its spelling
  int failure = 0;    // errno of a host call that failed other than by absence
  mode_t type = 0;    // its file type (S_IFREG, S_IFIFO, ...) when it exists
};
FileIdentity IdentityOf(const HostPath& where);
bool SameIdentity(const FileIdentity& a, const FileIdentity& b);
