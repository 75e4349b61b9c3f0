/*
 * Builds the refusal text around name, which must not be null because std::string appends it.
 */
#include "channels/PendingChannel.h"

#include <string>

#include "foundation/ErrorText.h"

void WriteChannelNotAvailable(const char* name, char* errBuf, int errLen) {
    SetErrorText(errBuf, errLen, std::string("通讯方式") + name + "尚未提供");
}
