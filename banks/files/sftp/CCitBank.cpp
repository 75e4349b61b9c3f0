#include "banks/files/sftp/CCitBank.h"

namespace Norvabank {

namespace {
constexpr SftpMemberVariant kCit = [] {
    SftpMemberVariant v;
    v.rewriteEachBlock = true;
    v.declaration = kGbkDeclaration;
    v.login = SftpLoginRule::kKeysOnly;
    v.errorFolderPerType = true;
    v.saveFolder = "Data/SAVE/%s";
    v.logTag = "[HandleBankFile]";
    v.handling = FileHandling::kByName;
    return v;
}();
}  // namespace

CCitBank::CCitBank(int connectType) : SftpFileFamily(connectType, kCit) {}

}  // namespace Norvabank
