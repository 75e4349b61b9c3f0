#include "banks/files/sftp/CCitBank.h"

namespace Norvabank {

namespace {
const SftpMemberVariant kVariant{true, FileContentRule::kToUtf8, true, kGbkDeclaration, SftpLoginRule::kKeysOnly, RemoteDownload::kDelete, false, false, false, true, "Data/SAVE/%s", false, false, "[HandleBankFile]", false, FileHandling::kByName};
}  // namespace

CCitBank::CCitBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
