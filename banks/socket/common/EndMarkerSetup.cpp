/*
 * Sets up adapters whose answers end at a marker instead of being counted by a length head.
 */
#include "banks/socket/common/EndMarkerSetup.h"

#include <sys/socket.h>

#include <vector>

#include "banks/socket/common/SocketSetup.h"
#include "channels/CSocketMaxBufferRev.h"

std::unique_ptr<CSocketRev> EndMarkerRev(int chunkSize, const std::string& marker, int maxEmptyReads) {
    return std::make_unique<CSocketMaxBufferRev>(MaxBufferRevParam{chunkSize, marker, maxEmptyReads, "TIMOUT"});
}

void SetEndMarkerContext(CBaseBank& bank, int chunkSize, const std::string& marker, int maxEmptyReads,
                         int receiveBuffer, const char* failureText) {
    std::vector<SocketOption> options;
    if (receiveBuffer > 0) options.push_back(SocketOption::Int(SOL_SOCKET, SO_RCVBUF, receiveBuffer));
    // The lambda captures by reference, which holds because SetSocketContext calls it before
    // returning and does not keep it.
    SetSocketContext(
        bank, [&] { return EndMarkerRev(chunkSize, marker, maxEmptyReads); }, std::move(options), failureText);
}
