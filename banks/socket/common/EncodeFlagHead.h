#pragma once
#include <memory>
#include <string>

#include "channels/CSocketRev.h"

// The ABC head: "1" when the thread parameter ENCODE is exactly "1", else "0"; then the
// body's length, left-aligned and filled with blanks to six characters; then the body.
// Throws TException("报文长度过长") for a body of 1,000,000 bytes or more.
std::string EncodeFlagFrame(const std::string& body);
// The strategy of both ABC adapters: WAITIM, a seven-byte head with six length digits at 1.
std::unique_ptr<CSocketRev> EncodeFlagHeadRev();
