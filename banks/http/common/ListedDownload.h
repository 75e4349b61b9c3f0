#pragma once
// The receipt download of adapters that fetch a file instead of sending a message when the
// calling thread's DWLCOD lists the request's code.
#include <functional>
#include <string>

namespace httpframe {

// True when DWLCOD lists trsCode, with fetch's result in result, or 1 and the bare text of what
// asking or fetching threw in errBuf; false when the request goes on as a message.
bool RunListedDownload(const std::string& trsCode, const std::function<int()>& fetch, int& result, char* errBuf,
                       int errLen);

}  // namespace httpframe
