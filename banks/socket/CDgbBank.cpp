#include "banks/socket/CDgbBank.h"

namespace {
// reads ReportFileFlag, serial_record in Base64, converted frame log
constexpr BodyFileVariant kVariant{true, false, false};
}  // namespace

CDgbBank::CDgbBank(int connectType) : BodyFileFamily(connectType, kVariant) {}

bool CDgbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return SendWithZeroHead(message, errBuf, errLen);
}
