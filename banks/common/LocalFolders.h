#pragma once
#include <string>

// Folders below the installation's local root (LocalFile.RootDir) that adapters of every
// channel kind keep their files in.
namespace localfolders {

// LocalFile.RootDir + "/" + rest; throws TException when the root is not configured.
std::string RootPath(const std::string& rest);

// RootPath(sub) + "/" + bankType; throws TException when the root is not configured or
// bankType is not a plain name (it becomes a folder).
std::string BankFolder(const std::string& sub, const std::string& bankType);

}  // namespace localfolders
