/*
 * Creates the plug-in object on first use and asks it to load on each call; after a failed load
 * the object stays in plugin for the next attempt.
 */
#include "channels/PluginLoad.h"

#include <exception>

#include "foundation/ErrorText.h"

bool LoadPlugin(std::unique_ptr<CPluginDll>& plugin, const char* fileName, char* errBuf, int errLen) {
    if (!Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("加载插件失败,原因:"), false, [&] {
        if (!plugin) plugin.reset(new CPluginDll(fileName));
        return true;
    })) return false;
    return plugin->Load(errBuf, errLen) == 1;
}
