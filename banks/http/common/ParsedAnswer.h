#pragma once
// The answer hook of adapters whose host answer is read out of the bank's reply.
#include <functional>
#include <string>

namespace httpframe {

// Hands parse()'s text back in *out, logged line by line after "[PostRev Response]: \r\n";
// false with kReplyCatch + the message of what parse throws in errBuf.
bool HandBackParsedAnswer(const std::function<std::string()>& parse, char** out, char* errBuf, int errLen);

}  // namespace httpframe
