#include "banks/files/sftp/CHscBank.h"

namespace Norvabank {

namespace {
const SftpMemberVariant kVariant{true, FileContentRule::kToUtf8, false, kIsoDeclaration, SftpLoginRule::kKeysThenSave, RemoteDownload::kKeep, false, false, false, false, "Data/Save/%s", false, false, "[GetNewNotice]"};
}  // namespace

CHscBank::CHscBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
