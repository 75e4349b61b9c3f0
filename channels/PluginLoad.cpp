#include "channels/PluginLoad.h"

#include <exception>

#include "foundation/ErrorText.h"

bool LoadPlugin(std::unique_ptr<CPluginDll>& plugin, const char* fileName, char* errBuf, int errLen) {
    try {
        if (!plugin) plugin.reset(new CPluginDll(fileName));
    } catch (const std::exception& e) {
        return Fail(errBuf, errLen, "加载插件失败,原因:", e.what());
    }
    return plugin->Load(errBuf, errLen) == 1;
}
