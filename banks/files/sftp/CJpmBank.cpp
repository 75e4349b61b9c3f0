#include "banks/files/sftp/CJpmBank.h"

namespace Norvabank {

namespace {
const SftpMemberVariant kVariant{true, FileContentRule::kToUtf8, false, kIsoDeclaration, SftpLoginRule::kKeysThenSave, RemoteDownload::kDelete, false, false, false, false, "Data/Save/%s", false, false, "[GetNewNotice]"};
}  // namespace

CJpmBank::CJpmBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
