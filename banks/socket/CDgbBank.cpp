#include "banks/socket/CDgbBank.h"

namespace {
constexpr BodyFileVariant kVariant{true, false, false};
}  // namespace

CDgbBank::CDgbBank(int connectType) : BodyFileBank(connectType, kVariant) {}

bool CDgbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return SendWithZeroHead(message, errBuf, errLen);
}
