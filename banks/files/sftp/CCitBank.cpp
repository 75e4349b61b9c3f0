#include "banks/files/sftp/CCitBank.h"

namespace Norvabank {

namespace {
const char kIso[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
const char kGbk[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
const SftpMemberVariant kVariant{true, FileContentRule::kToUtf8, true, kGbk, SftpLoginRule::kKeysOnly, RemoteDownload::kDelete, false, false, false, true, "Data/SAVE/%s", false, false, "[HandleBankFile]"};
}  // namespace

CCitBank::CCitBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
