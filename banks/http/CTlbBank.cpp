/*
 * Gives the shared plug-in signing request its own text for an empty signature.
 */
#include "banks/http/CTlbBank.h"

namespace {
constexpr PluginSignVariant kTlb = [] {
    PluginSignVariant v;
    v.emptyText = "调用SHA.dll错误 签名结果为空";
    return v;
}();
}  // namespace

CTlbBank::CTlbBank(int connectType) : PluginSignFamily(connectType, kTlb) {}
