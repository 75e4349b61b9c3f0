#include "banks/files/sftp/CBnpBank.h"

namespace Norvabank {

namespace {
const char kIso[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
const char kGbk[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
const SftpMemberVariant kVariant{false, FileContentRule::kAsReceived, false, kIso, SftpLoginRule::kCheckKeysSftpTest, RemoteDownload::kKeep, true, true, false, true, "Data/SAVE/%s", false, true, "[HandleBankFile]"};
}  // namespace

CBnpBank::CBnpBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
