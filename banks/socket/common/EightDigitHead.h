#pragma once
#include <memory>

#include "channels/CSocketRev.h"

// The strategy of the eight-digit-head adapters: WAITIM, an eight-digit length at 0 counting the
// body only.
std::unique_ptr<CSocketRev> EightDigitHeadRev(int emptyReads, bool keepHead);
