/*
 * Binds the shared body-file flow to its default settings and sends messages behind the
 * zero-filled head.
 */
#include "banks/socket/CDgbBank.h"

namespace {
constexpr BodyFileVariant kVariant{};  // the family's defaults
}  // namespace

CDgbBank::CDgbBank(int connectType) : BodyFileFamily(connectType, kVariant) {}

bool CDgbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return SendWithZeroHead(message, errBuf, errLen);
}
