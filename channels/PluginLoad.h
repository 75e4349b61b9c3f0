#pragma once
#include <memory>

#include "security/CPluginDll.h"

// The plug-in connectors' Init: plugin is made to hold fileName when it holds nothing, then
// loaded (a loaded one stays). False with why in errBuf.
bool LoadPlugin(std::unique_ptr<CPluginDll>& plugin, const char* fileName, char* errBuf, int errLen);
