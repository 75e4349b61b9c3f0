#pragma once
// The receipt download of adapters that fetch a file instead of sending a message when the
// calling thread's DWLCOD lists the request's code.
#include <functional>
#include <string>

class CBaseBank;

namespace httpframe {

// The start of such an adapter's Request: header's TRSCOD becomes bank's code. True when
// DWLCOD lists it, with fetch's result for the message (empty when null) in result, or 1 and
// the bare text of what asking or fetching threw in errBuf; false when the request goes on as a
// message.
bool RunListedDownload(CBaseBank& bank, const char* header, const char* message,
                       const std::function<int(const std::string& message)>& fetch, int& result, char* errBuf,
                       int errLen);

}  // namespace httpframe
