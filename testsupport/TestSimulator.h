#pragma once

#include "HidLibrary.h"

#include <memory>

// The emulated instrument through the real seven-function interface, with no
// instrument attached unless a test configures one; fatal when it cannot load.
std::unique_ptr<HidLibrary> loadSimulator();
