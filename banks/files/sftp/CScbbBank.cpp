#include "banks/files/sftp/CScbbBank.h"

namespace Norvabank {

namespace {
const SftpMemberVariant kVariant{true, FileContentRule::kBase64Decoded, false, kIsoDeclaration, SftpLoginRule::kKeysThenSave, RemoteDownload::kDelete, false, false, false, false, "Data/Save/%s", false, false, "[GetNewNotice]"};
}  // namespace

CScbbBank::CScbbBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
