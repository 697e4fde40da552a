/*
 * Expands a DOS name into upper-case 8.3 components and finds the host file they stand for.
 * ExpandDosName asks the host only for the current directory; FindHostPath then walks the
 * components down from "/". Directory entries pass through the same ComponentBuilder as the typed
 * name, so both sides are shortened by the same rules before they are compared. Malformed names
 * raise at once, while a host failure during the lookup comes back as an errno in `failure`, which
 * the caller must check. Spellings found are kept for the run, so a file that disappears and is
 * written anew gets its former spelling.
 */
#include "support/files/dos_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "support/base/ascii.h"
#include "support/base/errors.h"
#include "support/files/file_errors.h"
#include "support/host/host_io.h"

namespace {

// Builds one expanded component from its characters, by the 8.3 rules.
struct ComponentBuilder {
  enum class Result { Name, Empty, Current, Parent };

  // While dots is 0, `text` holds at most eight name characters, a dot and three extension
  // characters; the two lengths count its parts, and `dot` tells which part is being filled.
  Text text;
  int nameLength = 0;
  int extensionLength = 0;
  bool dot = false;
  int dots = 0;  // the component so far is "." (1) or ".." (2)
  bool wildcard = false;

  // Takes one character; false when the name is malformed (kBadFileName).
  bool Add(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    // Control characters, NUL among them, are refused first, so strchr is not asked for its own
    // terminating NUL. The wildcards are not in the list and pass.
    if (byte < 0x20 || (byte != 0 && std::strchr("\"+,:;<=>[]|", c) != nullptr)) return false;
    if (dots > 0) {
      // "." or ".." may only stand alone: "...", ".X" and "..X" are refused.
      if (c != '.' || dots == 2) return false;
      dots = 2;
      text = "..";
      return true;
    }
    if (c == '.') {
      if (text.empty()) {
        dots = 1;
        text = ".";
        return true;
      }
      if (dot) return false;  // a second dot
      dot = true;
      text += '.';
      return true;
    }
    char upper = AsciiUpper(c);
    if (upper == '*' || upper == '?') wildcard = true;
    if (!dot) {
      if (nameLength == 8) {
        // A ninth character before any dot starts the extension.
        text += '.';
        // The inserted dot counts as the component's only one: "developer.txt" has become
        // DEVELOPE.R when its real dot arrives, and is refused there.
        dot = true;
        text += upper;
        extensionLength = 1;
      } else {
        text += upper;
        ++nameLength;
      }
    } else if (extensionLength < 3) {
      text += upper;
      ++extensionLength;
    }
    // Further extension characters are dropped.
    return true;
  }

  Result Finish() {
    // The dots are tested before the text, which holds "." or ".." in these cases and would
    // otherwise lose its last dot and pass as a name.
    if (dots == 1) return Result::Current;
    if (dots == 2) return Result::Parent;
    if (text.empty()) return Result::Empty;
    if (text.back() == '.') text.pop_back();  // "NAME." is "NAME"
    return Result::Name;
  }
};

// The spellings found in this run: host directory + "/" + expanded name.
std::map<std::string, std::string>& Spellings() {
  static std::map<std::string, std::string> spellings;
  return spellings;
}

// The key serves only for lookup, so the double slash it gets under the root does no harm; storing
// and searching both build it here.
std::string SpellingKey(const std::string& directory, TextView expandedLeaf) {
  std::string key = directory;
  key += '/';
  key.append(expandedLeaf);
  return key;
}

// A directory whose listing is refused can still be searched by exact names.
bool ListingRefused(int error) { return error == EACCES || error == EPERM; }

// Whether `path` is a directory; a failure other than absence is put in
// `failure`.
bool IsHostDirectory(const std::string& path, int& failure) {
  struct stat info;
  // HostStat follows symbolic links, so a link to a directory counts as one.
  if (HostStat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (!LeadsNowhere(errno)) failure = errno;
  return false;
}

// The host spelling of expanded component `component` in `directory`; empty
// when there is none, or when a host call fails other than by absence (its
// errno put in `failure`). A directory may be reached through a name its
// expansion shortens (/home/developer as DEVELOPE.R, /srv/listings as
// LISTINGS); a file only through a whole one.
std::string FindEntry(const std::string& directory, const Text& component, bool file, int& failure) {
  struct stat info;
  // The upper-case spelling is tried first, which saves the listing and gives it precedence over
  // other spellings. The link itself is examined, so a link to nothing also counts as an entry.
  if (HostLinkStat(JoinHost(directory, component).c_str(), &info) == 0) return component;
  if (!LeadsNowhere(errno)) {
    failure = errno;
    return std::string();
  }
  std::vector<HostEntry> entries;
  // A directory whose listing is refused has no other match.
  if (ListHostDirectory(directory, entries) != 0 && !ListingRefused(errno)) {
    failure = errno;
    return std::string();
  }
  const std::string* best = nullptr;
  for (const HostEntry& entry : entries) {
    if (file && !entry.whole) continue;
    // Several entries can share an expansion, as "Readme.txt" and "readme.txt" do. The smallest in
    // byte order wins, here "Readme.txt", so the choice does not depend on the order of the
    // listing.
    if (entry.expanded == component && (best == nullptr || entry.name < *best)) best = &entry.name;
  }
  return best == nullptr ? std::string() : *best;
}

}  // namespace

// The root already ends in a slash, so none is added after it.
std::string JoinHost(const std::string& directory, const std::string& leaf) {
  return directory == "/" ? "/" + leaf : directory + "/" + leaf;
}

// These errors mean that the path reaches no file, which is an ordinary answer to a lookup;
// callers report others as failures.
bool LeadsNowhere(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG; }

DosName ExpandDosName(TextView name) {
  DosName result;
  TextView rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    char letter = name[0];
    result.drive = AsciiUpper(letter);
    rest = name.substr(2);
  }
  // "C:NAME" has a drive but no leading separator, so it is relative.
  bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  if (!absolute) {
    // Only drive C: has a current directory: the host's, taken as it is.
    if (result.drive != kHostDrive) RaiseError(kDeviceUnavailable);
    std::string cwd;
    if (HostCurrentDirectory(cwd) != 0) RaiseFileError(FileOperation::CurrentDirectory, errno);
    size_t at = 0;
    while (at < cwd.size()) {
      size_t slash = cwd.find('/', at);
      if (slash == std::string::npos) slash = cwd.size();
      // The parts keep the host's spelling and skip the 8.3 rules, and a "*" in them is no
      // wildcard. "/home/dev" gives "home" and "dev".
      if (slash > at) result.components.push_back(DosComponent{cwd.substr(at, slash - at), true, false});
      at = slash + 1;
    }
  }

  ComponentBuilder builder;
  // Runs at each separator and once after the last character. Empty components, as from a leading,
  // doubled or trailing separator, add nothing.
  auto endComponent = [&] {
    switch (builder.Finish()) {
      case ComponentBuilder::Result::Empty:
      case ComponentBuilder::Result::Current: break;
      case ComponentBuilder::Result::Parent:
        if (result.components.empty()) RaiseError(kBadFileName);  // ".." at the root
        // This may also remove a part of the current directory: in /home/dev, "..\X" becomes home
        // and X.
        result.components.pop_back();
        break;
      case ComponentBuilder::Result::Name:
        result.components.push_back(DosComponent{builder.text, false, builder.wildcard});
        break;
    }
    builder = ComponentBuilder();
  };
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      endComponent();
    } else if (!builder.Add(c)) {
      RaiseError(kBadFileName);
    }
  }
  endComponent();

  // The expanded text, and its length without the working directory's part.
  size_t counted = 2;
  result.text = Text(1, result.drive) + ":";
  for (size_t i = 0; i < result.components.size(); ++i) {
    const DosComponent& component = result.components[i];
    result.text += '\\';
    result.text += component.text;
    // In /home/dev, "A.TXT" gives C:\home\dev\A.TXT, but only 2 + 1 + 5 = 8 characters count
    // towards the limit, so a deep working directory does not make a short name too long.
    if (!component.fromCurrentDirectory) counted += 1 + component.text.size();
    if (component.wildcard) {
      result.wildcard = true;
      if (i + 1 < result.components.size()) result.wildcardInDirectory = true;
    }
  }
  if (result.components.empty()) {
    result.text += '\\';
    counted += 1;
  }
  if (counted > static_cast<size_t>(kExpandedNameLimit)) RaiseError(kBadFileName);
  return result;
}

bool ExpandHostEntry(TextView entry, Text& expanded) {
  ComponentBuilder builder;
  for (char c : entry) {
    if (c == '\\' || c == '/' || !builder.Add(c)) return false;
  }
  // This drops "." and ".." from listings, as well as host names that contain wildcard characters.
  // Finish must run before the text is copied, because it removes a trailing dot.
  if (builder.wildcard || builder.Finish() != ComponentBuilder::Result::Name) return false;
  expanded = builder.text;
  return true;
}

// Walks both names in step to see whether the expansion lost characters. "notes.text" becomes
// NOTES.TEX, which runs out at the last t, so it is not whole.
bool ExpansionIsWhole(TextView entry, TextView expanded) {
  size_t e = 0;
  for (size_t i = 0; i < entry.size(); ++i, ++e) {
    // Steps over the dot that the expansion inserted: for "developer" and DEVELOPE.R, `e` goes
    // from 8 to 9, R matches, and the name is whole.
    if (e == 8 && i == 8 && e < expanded.size() && expanded[e] == '.' && entry[i] != '.') ++e;
    if (e >= expanded.size()) return false;
    char c = entry[i];
    c = AsciiUpper(c);
    if (expanded[e] != c) return false;
  }
  return e == expanded.size();
}

int ListHostDirectory(const std::string& directory, std::vector<HostEntry>& entries) {
  DIR* listing = HostOpenDirectory(directory.c_str());
  if (listing == nullptr) return -1;
  int result = 0;
  for (;;) {
    struct dirent* entry = HostReadDirectory(listing);
    if (entry == nullptr) {
      // A null entry means either the end or a failure; only errno tells them apart.
      if (errno != 0) result = -1;
      break;
    }
    Text expanded;
    if (ExpandHostEntry(entry->d_name, expanded)) {
      entries.push_back(HostEntry{entry->d_name, expanded, ExpansionIsWhole(entry->d_name, expanded)});
    }
  }
  // Closing may change errno, which the callers examine after a result of -1.
  int saved = errno;
  HostCloseDirectory(listing);
  errno = saved;
  return result;
}

HostPath FindHostPath(const DosName& name) {
  HostPath where;
  where.directoryFound = true;
  if (name.components.empty()) {
    where.directory = "/";
    where.path = "/";
    where.exists = true;
    where.isRoot = true;
    return where;
  }
  // A host failure stops the lookup: nothing found is to be trusted.
  auto failed = [&where] {
    where.directoryFound = false;
    where.exists = false;
    return where;
  };
  std::string directory = "/";
  size_t last = name.components.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    const DosComponent& component = name.components[i];
    std::string spelling = component.text;
    // Parts of the current directory are taken as spelled. Once a directory is missing, the walk
    // goes on with the expanded names, so the path is still filled in.
    if (!component.fromCurrentDirectory && where.directoryFound) {
      if (component.wildcard) {
        where.directoryFound = false;
      } else {
        std::string found = FindEntry(directory, component.text, false, where.failure);
        // An empty result can mean absence or a failure, so `failure` is tested first.
        if (where.failure != 0) return failed();
        if (found.empty()) {
          where.directoryFound = false;
        } else {
          spelling = found;
        }
      }
    }
    directory = JoinHost(directory, spelling);
    if (where.directoryFound && !component.fromCurrentDirectory && !IsHostDirectory(directory, where.failure)) {
      where.directoryFound = false;
    }
    if (where.failure != 0) return failed();
  }
  // The loop does not check directories that came from the current directory, so the final one is
  // checked here.
  if (where.directoryFound && !IsHostDirectory(directory, where.failure)) where.directoryFound = false;
  if (where.failure != 0) return failed();

  const DosComponent& leaf = name.components[last];
  where.directory = directory;
  where.expandedLeaf = leaf.text;
  where.leaf = leaf.text;
  // The last component comes from the current directory when the name adds none of its own, as
  // with "." or "C:".
  if (leaf.fromCurrentDirectory) {
    struct stat info;
    where.exists = HostLinkStat(JoinHost(directory, leaf.text).c_str(), &info) == 0;
    if (!where.exists && !LeadsNowhere(errno)) where.failure = errno;
  } else if (where.directoryFound && !leaf.wildcard) {
    std::string found = FindEntry(directory, leaf.text, true, where.failure);
    if (where.failure != 0) {
      where.exists = false;
    } else if (!found.empty()) {
      where.leaf = found;
      where.exists = true;
      RememberSpelling(directory, leaf.text, found);
    } else {
      // The file is absent, but if this run has met it as "Notes.txt", that spelling is used again
      // instead of NOTES.TXT.
      auto known = Spellings().find(SpellingKey(directory, leaf.text));
      if (known != Spellings().end()) where.leaf = known->second;
    }
  }
  where.path = JoinHost(directory, where.leaf);
  return where;
}

// A later spelling replaces the earlier one. `directory` must be spelled as FindHostPath spells
// it, or the entry will not be found.
void RememberSpelling(const std::string& directory, TextView expandedLeaf, const std::string& spelling) {
  Spellings()[SpellingKey(directory, expandedLeaf)] = spelling;
}

FileIdentity IdentityOf(const HostPath& where) {
  FileIdentity identity;
  struct stat info;
  // Following links gives two names that lead to one file the same device and inode.
  if (HostStat(where.path.c_str(), &info) == 0) {
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.type = info.st_mode & S_IFMT;
    return identity;
  }
  if (!LeadsNowhere(errno)) {
    identity.failure = errno;
    return identity;
  }
  if (HostStat(where.directory.c_str(), &info) == 0) {
    // An absent file is identified by its directory's device and inode plus its leaf, so two
    // routes to one directory still compare equal. If the directory is absent too, only the path
    // text is left.
    identity.place = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + "/" + where.leaf;
  } else if (!LeadsNowhere(errno)) {
    identity.failure = errno;
  } else {
    identity.place = where.path;
  }
  return identity;
}

// Callers must look at `failure` first: a failed lookup fills in neither the inode nor the place,
// so comparing it says nothing about the files.
bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.device == b.device && a.inode == b.inode;
  return a.place == b.place;
}
