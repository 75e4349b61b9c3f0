#include "banks/files/sftp/CHasBank.h"

namespace {
using namespace Norvabank;
const SftpMemberVariant kVariant{true, FileContentRule::kAsReceived, false, kIsoDeclaration, SftpLoginRule::kCheckThenSave, RemoteDownload::kKeep, false, false, false, false, "Data/Save/%s", false, false, "[GetNewNotice]"};
}  // namespace

CHasBank::CHasBank(int connectType) : SftpFileFamily(connectType, kVariant) {}
