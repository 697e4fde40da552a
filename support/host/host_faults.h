// The fault-injection build's side of the host layer (support/host/host_io.h),
// compiled only with PARELINE_FAULT_INJECTION: a test names one host call
// by its number in the run and makes it fail, and learns which call it hit.
//
// The plan comes from the environment:
//   PARELINE_FAULT="N:E"        the Nth host call fails with errno E (a name
//                               such as EIO, or a number); it is not made
//   PARELINE_FAULT="N:short:K"  the Nth call, when it is a write of more than
//                               K bytes, takes only K of them (a full disk);
//                               a write of at most K bytes takes one less
//   PARELINE_FAULT="N:E,M:F"    the Nth call fails with E and the Mth with F
//                               (a failure on the way out of another)
//   PARELINE_FAULT="N:stop"     the process stops itself (SIGSTOP) before
//                               the Nth call, so that a test can kill it
//                               exactly there; continued, it makes the call
//   PARELINE_FAULT_ALWAYS="K:E" every call of kind K (as the record names
//                               it, "link" for one) fails with errno E: a
//                               host without that service, beside any plan
//   PARELINE_FAULT_RECORD=FILE  the record: with a plan, one line for the
//                               call the fault hit; without one, a line for
//                               every call (the trace of a clean run)
// A record line holds, separated by tabs: the call's number, its kind, the
// file-service operation under way and its file number (NoteFileOperation),
// the path the call concerns (for a handle, the path it is open on), and
// the fault ("-" in a trace, "stop" for a stop; the calls that
// PARELINE_FAULT_ALWAYS fails are not recorded). The record is written with raw system calls
// that do not pass the layer, and is never counted.
#pragma once

#ifdef PARELINE_FAULT_INJECTION

#include <dirent.h>

#include <cstddef>

#include "support/host/host_io.h"

// Numbers the call; false (errno set) when it is the planned failure.
bool AdmitHostCall(HostCall kind, const char* path);
bool AdmitHostCall(HostCall kind, int fd);
bool AdmitHostCall(HostCall kind, DIR* directory);

// As AdmitHostCall for a write of `count` bytes, which a planned short
// write lowers.
bool AdmitHostWrite(int fd, size_t& count);

#endif
