#include "banks/files/sftp/CUobBank.h"

namespace Norvabank {

namespace {
const char kIso[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
const char kGbk[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
const SftpMemberVariant kVariant{true, FileContentRule::kBase64Decoded, false, kIso, SftpLoginRule::kKeysThenSave, RemoteDownload::kDelete, false, false, false, false, "Data/Save/%s", true, false, "[GetNewNotice]"};
}  // namespace

CUobBank::CUobBank(int connectType) : SftpFileFamily(connectType, kVariant) {}

}  // namespace Norvabank
