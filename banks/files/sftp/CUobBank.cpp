#include "banks/files/sftp/CUobBank.h"

namespace Norvabank {

namespace {
const SftpMemberVariant kVariant{true, FileContentRule::kBase64Decoded, false, kIsoDeclaration, SftpLoginRule::kKeysThenSave, RemoteDownload::kDelete, false, false, false, false, "Data/Save/%s", true, false, "[GetNewNotice]"};
}  // namespace

CUobBank::CUobBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
