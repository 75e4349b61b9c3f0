#include "banks/files/sftp/CHasBank.h"

namespace {
const char kIso[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
using namespace Norvabank;
const SftpMemberVariant kVariant{true, FileContentRule::kAsReceived, false, kIso, SftpLoginRule::kCheckThenSave, RemoteDownload::kKeep, false, false, false, false, "Data/Save/%s", false, false, "[GetNewNotice]"};
}  // namespace

CHasBank::CHasBank(int connectType) : SftpFileFamily(connectType, kVariant) {}
