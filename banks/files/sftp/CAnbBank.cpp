#include "banks/files/sftp/CAnbBank.h"

namespace Norvabank {

namespace {
const SftpMemberVariant kVariant{true, FileContentRule::kAsReceived, false, "<?xml version=\"1.0\" encoding=\"utf-8\"?>", SftpLoginRule::kKeysThenSave, RemoteDownload::kDelete, false, false, false, false, "Data/Save/%s", false, false, "[GetNewNotice]"};
}  // namespace

CAnbBank::CAnbBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
