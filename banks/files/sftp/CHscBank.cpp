#include "banks/files/sftp/CHscBank.h"

namespace Norvabank {

namespace {
const char kIso[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
const char kGbk[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
const SftpMemberVariant kVariant{true, FileContentRule::kToUtf8, false, kIso, SftpLoginRule::kKeysThenSave, RemoteDownload::kKeep, false, false, false, false, "Data/Save/%s", false, false, "[GetNewNotice]"};
}  // namespace

CHscBank::CHscBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
