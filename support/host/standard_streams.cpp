/*
 * Holds one replaceable hook and calls it before a write; null means none.
 */
#include "support/host/standard_streams.h"

namespace {

void (*standardWriteHook)() = nullptr;

}  // namespace

void SetStandardWriteHook(void (*hook)()) { standardWriteHook = hook; }

void BeforeStandardWrite() {
  if (standardWriteHook != nullptr) standardWriteHook();
}
