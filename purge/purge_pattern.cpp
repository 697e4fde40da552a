#include "purge/purge_pattern.h"

#include "program/program_numbers.h"
#include "program/run_state.h"
#include "purge/fold_search.h"
#include "purge/purge_pieces.h"
#include "report/banner.h"
#include "support/base/errors.h"
#include "support/base/text.h"
#include "support/files/devices.h"
#include "support/files/files.h"
#include "support/files/piece_reading.h"
#include "support/files/print.h"

namespace {

// Refuses a name of the target that ends in ".CFG" (a configuration file)
// or ".BAK" (a backup, which the purge would overwrite with its own).
void RefuseReservedExtension(TextView name) {
  TextView target = TheRunState().targetName;
  if (SameText(RightPart(name, 4), ".CFG")) RaiseErrorAbout(target, kConfigurationTarget);
  if (SameText(RightPart(name, 4), ".BAK")) RaiseErrorAbout(target, kBackupTarget);
}

// Position of the "." that starts the extension: the first "." of the file
// name, after the last "\" or "/" and after a drive's colon, so that a dot
// in a directory name never counts. 0 when the file name has none.
int ExtensionDot(TextView name) {
  int nameStart = 1;
  if (TextLength(name) >= 2 && name[1] == ':') nameStart = 3;
  for (int position = TextLength(name); position >= nameStart; --position) {
    char c = name[static_cast<size_t>(position) - 1];
    if (c == '\\' || c == '/') {
      nameStart = position + 1;
      break;
    }
  }
  int dot = FindText(MidPart(name, nameStart, kTextLimit), ".");
  return dot == 0 ? 0 : nameStart - 1 + dot;
}

}  // namespace

void PurgePattern(TextView tail, int blankPos) {
  RunState& run = TheRunState();
  run.targetName = MakeText(LeftPart(tail, blankPos - 1));
  ShowBanner(2, 3, run.programName, run.versionText, run.targetName);
  RefuseReservedExtension(run.targetName);

  // A device name has no directories and is never expanded: its backup
  // name is cut at its first ".", and the backup's append open then meets
  // the device's modes.
  bool device = DeviceWordOf(run.targetName) != DeviceWord::None;
  int dot = device ? FindText(run.targetName, ".") : ExtensionDot(run.targetName);
  bool older = false;  // an older backup is there, to be deleted
  for (;;) {
    // A purge killed between its two renames on a host without hard links
    // left the old contents under the backup name alone: they go back.
    if (!device && dot > 0) RestoreCutReplacement(run.targetName, JoinText(LeftPart(run.targetName, dot - 1), ".BAK"));

    // The target must exist and be a regular file; nothing has been touched
    // yet. It stays open, to be read, and held for this run alone: another
    // purge of it, or a run appending to it, waits until this one ends.
    OpenFileToReplace(run.targetName, kOldFile);

    // A file name without a "." has no extension to replace: LeftPart of a
    // negative length raises kIllegalFunctionCall, here naming the file.
    if (dot == 0) RaiseErrorAbout(run.targetName, kIllegalFunctionCall);
    run.backupName = JoinText(LeftPart(run.targetName, dot - 1), ".BAK");
    if (device) {
      // Make room for the backup: create it when missing, then delete it.
      OpenFile(run.backupName, kNewFile, FileMode::Append);
      CloseFiles({kNewFile});
      DeleteFiles(run.backupName);
      break;
    }

    // The name as the file service reaches it: expansion drops a fourth
    // extension character, so NOTES.BAKX is NOTES.BAK and JOB.CFGX is
    // JOB.CFG. A backup name that reaches the target itself would delete it.
    RefuseReservedExtension(ExpandName(run.targetName).text);
    // What a killed purge of the target left goes first: its rewrite, and the
    // backup name when it had given it to the old contents as a second name.
    ClearUnfinishedReplacement(run.targetName, run.backupName);
    if (SameFile(run.targetName, run.backupName)) RaiseErrorAbout(run.targetName, kBackupTarget);
    // Two host files that the backup name reaches: deleting one would leave
    // the other in the backup's way.
    int spellings = HostSpellings(run.backupName);
    if (spellings > 1) RaiseErrorAbout(run.backupName, kFileAlreadyExists);
    // An empty target ends as its first read would, with 62, and before
    // anything is touched: the older backup may be the only copy left.
    if (AtEndOfFile(kOldFile)) RaiseErrorAbout(run.targetName, kInputPastEndOfFile);

    // The older backup is held too before it goes, so that a run appending
    // to it ends first. The target is held already, so the backup is only
    // tried: when another holds it, both are let go and the purge starts
    // over after a pause (two purges that each hold the other's backup
    // would otherwise wait for ever).
    older = spellings == 1;
    if (!older || OpenFileIfFree(run.backupName, kNewFile)) break;
    CloseFiles({kOldFile});
    PauseBeforeHoldingAgain(run.backupName);
  }
  if (older) CloseFiles({kNewFile});

  // Everything after the first blank, further blanks included.
  run.patternText = UpperCase(RightPart(tail, TextLength(tail) - blankPos));

  // The target is written anew from the old contents under a name of its
  // own, and takes the target's name only once complete; the old contents
  // become the backup at that moment. Until then the target's name reaches
  // the old contents, and a failure or a kill leaves them there. The new
  // file is made before the older backup goes, so that what refuses it (a
  // directory this run cannot write, an owner or a group it cannot give)
  // leaves the older backup in place.
  OpenReplacement(run.targetName, kNewFile, kOldFile);
  if (older) DeleteFiles(run.backupName);
  UpperPattern pattern = PrepareUpperPattern(run.patternText);
  WatchReading(kOldFile);
  // A large target, on the run's threads.
  if (WorkedInPieces(kOldFile) && WritesInBlocks(kNewFile)) {
    PurgeInPieces(kOldFile, kNewFile, pattern);
  } else {
    while (!AtEndOfFile(kOldFile)) {
      TextView line = ReadLine(kOldFile);
      if (FindTextUpper(line, pattern) == 0) {
        PrintTo(kNewFile);
        PrintItem(line);
        PrintEnd();
      }
    }
  }
  PutReplacement(kNewFile, run.backupName);
  CloseFiles({kOldFile});
}
