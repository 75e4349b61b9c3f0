#pragma once

#include "banks/http/common/PluginSignBank.h"

// Bank code CUP, version N: the plug-in signed request; an empty signature fails.
class CCupBank : public CPluginSignBank {
public:
    explicit CCupBank(int connectType);
};
