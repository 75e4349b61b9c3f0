/*
 * Fills a caller's error buffer with the fixed bad-message text, within both length limits.
 */
#include "banks/http/common/HookTexts.h"

#include <algorithm>

#include "foundation/ErrorText.h"

namespace httpframe {

void SetBadMessageText(char* errBuf, int errLen) {
    SetErrorText(errBuf, std::min(errLen, kBadMessageMax + 1), kBadMessageText);
}

}  // namespace httpframe
