#include "banks/http/CCupBank.h"

#include "banks/http/common/HttpSignExchange.h"

namespace {
const PluginSignVariant kCup{kEmptySignatureText};
}  // namespace

CCupBank::CCupBank(int connectType) : PluginSignFamily(connectType, kCup) {}
