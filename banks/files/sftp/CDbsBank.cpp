#include "banks/files/sftp/CDbsBank.h"

namespace Norvabank {

namespace {
constexpr SftpMemberVariant kDbs = [] {
    SftpMemberVariant v;
    v.content = FileContentRule::kAsReceived;
    v.declaration = kGbkDeclaration;
    v.login = SftpLoginRule::kKeysOnly;
    v.download = RemoteDownload::kByNameParts;
    v.limitLocalFiles = true;
    v.saveFolder = "Data/SAVE";
    v.logTag = "[HandleBankFile]";
    v.handling = FileHandling::kByName;
    return v;
}();
}  // namespace

CDbsBank::CDbsBank(int connectType) : SftpFileFamily(connectType, kDbs) {}

}  // namespace Norvabank
