/*
 * Keeps one record; references already handed out see each later SetRunSettings.
 */
#include "support/base/run_settings.h"

namespace {

RunSettings settingsOfTheRun;

}  // namespace

const RunSettings& CurrentRunSettings() { return settingsOfTheRun; }

void SetRunSettings(const RunSettings& settings) { settingsOfTheRun = settings; }
