// Standard output and standard error are written by more than one writer:
// the console (the redirected screen), the standard-error line, and a file
// of the run opened on one of their own names, which writes through a
// duplicate of the descriptor. Each writer calls BeforeStandardWrite before
// it writes, and the file service, which registers the hook, writes out
// what such a file holds waiting first, so that the bytes of all of them
// follow each other in the order they were written.
#pragma once

void SetStandardWriteHook(void (*hook)());
void BeforeStandardWrite();
