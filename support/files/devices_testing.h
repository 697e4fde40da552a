// Test code only: puts another host device (a pseudo-terminal) behind a
// serial port or printer; nullptr restores the usual one. Defined with the
// devices (support/files/devices.cpp); the program never calls it.
#pragma once

#include "support/files/devices.h"

void SetDeviceHostPath(DeviceWord word, const char* path);
