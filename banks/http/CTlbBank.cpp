#include "banks/http/CTlbBank.h"

namespace {
constexpr PluginSignVariant kTlb{"调用SHA.dll错误 签名结果为空"};
}  // namespace

CTlbBank::CTlbBank(int connectType) : PluginSignFamily(connectType, kTlb) {}
