/*
 * Answers each working file call with error 73, so OpenFile never leaves a file open. The closing
 * calls therefore have nothing to release and simply return, which lets cleanup code run without
 * raising.
 */
#include "support/files.h"

#include "support/errors.h"

// Placeholder until the file service lands.
void OpenFile(TextView, int, FileMode) { RaiseError(73); }
TextView ReadLine(int) { RaiseError(73); }
int16_t AtEndOfFile(int) { RaiseError(73); }
void CloseFiles(std::initializer_list<int>) {}
void CloseFiles() {}
void DeleteFiles(TextView) { RaiseError(73); }
void RenameFile(TextView, TextView) { RaiseError(73); }
ExpandedName ExpandName(TextView) { RaiseError(73); }
bool SameFile(TextView, TextView) { RaiseError(73); }
void CheckPrintTarget(int) { RaiseError(73); }
int FileLinePosition(int) { RaiseError(73); }
void FileWriteBytes(int, TextView) { RaiseError(73); }
void FileLineEnd(int) { RaiseError(73); }
void CloseAllFilesQuietly() {}
