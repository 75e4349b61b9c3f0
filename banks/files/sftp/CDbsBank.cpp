#include "banks/files/sftp/CDbsBank.h"

namespace Norvabank {

namespace {
const char kIso[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
const char kGbk[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
const SftpMemberVariant kVariant{true, FileContentRule::kAsReceived, false, kGbk, SftpLoginRule::kKeysOnly, RemoteDownload::kByNameParts, false, false, true, false, "Data/SAVE", false, false, "[HandleBankFile]"};
}  // namespace

CDbsBank::CDbsBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
