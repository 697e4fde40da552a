// The run-wide settings as the environment gives them: read once by main at
// the start of the run, checked, and handed down to every layer below
// (support/base/run_settings.h).
#pragma once

// Reads PARELINE_EOL (unset, empty or "CRLF": CR LF line ends; "LF": Unix
// line ends), PARELINE_WAIT (the bound of a wait for a lock, in whole
// seconds; unset or empty, none) and PARELINE_THREADS (ThreadsSetting) and
// hands the settings down with
// SetRunSettings. Under CR LF
// line ends it also has every input whose first line holds an LF named on
// standard error. Any other value is named on standard error and ends the
// run with kIllegalFunctionCall before any file is opened. Called with the
// trap armed.
void TakeRunSettings();
