#include "banks/files/sftp/CDbsBank.h"

namespace Norvabank {

namespace {
const SftpMemberVariant kVariant{true, FileContentRule::kAsReceived, false, kGbkDeclaration, SftpLoginRule::kKeysOnly, RemoteDownload::kByNameParts, false, false, true, false, "Data/SAVE", false, false, "[HandleBankFile]", false, FileHandling::kByName};
}  // namespace

CDbsBank::CDbsBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
