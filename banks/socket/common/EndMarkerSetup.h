#pragma once
#include <memory>
#include <string>

#include "banks/socket/common/SocketSetup.h"
#include "channels/CSocketRev.h"

class CBaseBank;

// The strategy of the end-marker adapters: chunks until the answer holds marker (an empty marker:
// the first chunk with data), the wait read from TIMOUT.
std::unique_ptr<CSocketRev> EndMarkerRev(int chunkSize, const std::string& marker, int maxEmptyReads);
// The constructor's set-up of those adapters: SO_RCVBUF of receiveBuffer bytes (none when 0),
// then EndMarkerRev; a failure is shown with failureText (SetSocketContext).
void SetEndMarkerContext(CBaseBank& bank, int chunkSize, const std::string& marker, int maxEmptyReads,
                         int receiveBuffer, const char* failureText = kSocketSetupFailed);
