#include "purge/purge_pattern.h"

#include "program/program_numbers.h"
#include "program/run_state.h"
#include "support/base/errors.h"
#include "purge/fold_search.h"
#include "report/banner.h"
#include "support/files/devices.h"
#include "support/files/files.h"
#include "support/files/print.h"
#include "support/base/text.h"

namespace {


// Refuses a name that ends in ".CFG" (a configuration file) or ".BAK" (a
// backup, which the purge would overwrite with its own).
void RefuseReservedExtension(TextView name) {
  if (SameText(RightPart(name, 4), ".CFG")) RaiseError(kConfigurationTarget);
  if (SameText(RightPart(name, 4), ".BAK")) RaiseError(kBackupTarget);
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
  RunState& run = Run();
  run.targetName = MakeText(LeftPart(tail, blankPos - 1));
  ShowBanner(2, 3, run.programName, run.versionText, run.targetName);
  RefuseReservedExtension(run.targetName);

  // The target must exist; nothing has been touched yet.
  OpenFile(run.targetName, kTargetFile, FileMode::Input);
  CloseFiles({kTargetFile});

  // A file name without a "." has no extension to replace: LeftPart of a
  // negative length raises 5. A device name has no directories and is never
  // expanded: its backup name is cut at its first ".", and the backup's
  // append open then meets the device's modes.
  bool device = DeviceWordOf(run.targetName) != DeviceWord::None;
  int dot = device ? FindText(run.targetName, ".") : ExtensionDot(run.targetName);
  run.backupName = JoinText(LeftPart(run.targetName, dot - 1), ".BAK");

  // The name as the file service reaches it: expansion drops a fourth
  // extension character, so NOTES.BAKX is NOTES.BAK and JOB.CFGX is JOB.CFG.
  // A backup name that reaches the target itself would delete it.
  if (!device) {
    RefuseReservedExtension(ExpandName(run.targetName).text);
    if (SameFile(run.targetName, run.backupName)) RaiseError(kBackupTarget);
  }

  // Make room for the backup: create it when missing, then delete it. The
  // rename never replaces a file, so the old contents are whole at every
  // moment, first under the target's name, then under the backup's.
  OpenFile(run.backupName, kBackupFile, FileMode::Append);
  CloseFiles({kBackupFile});
  DeleteFiles(run.backupName);
  RenameFile(run.targetName, run.backupName);

  // Everything after the first blank, further blanks included.
  run.patternText = UpperCase(RightPart(tail, TextLength(tail) - blankPos));

  // The target is written anew from the backup only, with the permission
  // bits of the file it replaces.
  OpenFile(run.backupName, kBackupFile, FileMode::Input);
  OpenFileLike(run.targetName, kTargetFile, run.backupName);
  UpperPattern pattern = PrepareUpperPattern(run.patternText);
  do {
    TextView line = ReadLine(kBackupFile);
    if (FindTextUpper(line, pattern) == 0) {
      PrintTo(kTargetFile);
      PrintItem(line);
      PrintEnd();
    }
  } while (AtEndOfFile(kBackupFile) == 0);
  CloseFiles({kTargetFile, kBackupFile});
}
