#include "banks/http/CCupBank.h"

namespace {
constexpr PluginSignVariant kCup{};  // the family's common case
}  // namespace

CCupBank::CCupBank(int connectType) : PluginSignFamily(connectType, kCup) {}
