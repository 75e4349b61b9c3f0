/*
 * Builds local folder paths below the configured LocalFile.RootDir; it only composes the text and
 * creates nothing on disk.
 */
#include "banks/common/LocalFolders.h"

#include "foundation/FileUtils.h"
#include "foundation/QVScClient.h"
#include "foundation/TException.h"

namespace localfolders {

std::string RootPath(const std::string& rest) {
    std::string root = QVScClient::GetConfig("LocalFile.RootDir");
    while (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    // A root made up of separators alone, such as "/", is also empty by now and is refused as not
    // configured.
    if (root.empty()) throw TException("本地根目录LocalFile.RootDir未配置");
    return root + "/" + rest;
}

std::string BankFolder(const std::string& sub, const std::string& bankType) {
    const std::string folder = RootPath(sub);
    std::string error;
    // bankType becomes a folder name, so it must pass as one plain component before it is
    // appended.
    if (!IsPlainPathValue("BNKTYP", bankType, &error)) throw TException(error);
    return folder + "/" + bankType;
}

}  // namespace localfolders
