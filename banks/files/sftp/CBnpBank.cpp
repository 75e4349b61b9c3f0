#include "banks/files/sftp/CBnpBank.h"

namespace Norvabank {

namespace {
const SftpMemberVariant kVariant{false, FileContentRule::kAsReceived, false, kIsoDeclaration, SftpLoginRule::kCheckKeysSftpTest, RemoteDownload::kKeep, true, true, false, true, "Data/SAVE/%s", false, true, "[HandleBankFile]", true, FileHandling::kBnp};
}  // namespace

CBnpBank::CBnpBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
