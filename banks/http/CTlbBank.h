#pragma once

#include "banks/http/common/PluginSignFamily.h"

// Bank code TLB, version N: the plug-in signed request; an empty result is a failed call of
// the plug-in.
class CTlbBank : public PluginSignFamily {
public:
    explicit CTlbBank(int connectType);
};
