#pragma once

#include "banks/http/common/PluginSignFamily.h"

// Bank code CUP, version N: the plug-in signed request; an empty signature fails.
class CCupBank : public PluginSignFamily {
public:
    explicit CCupBank(int connectType);
};
