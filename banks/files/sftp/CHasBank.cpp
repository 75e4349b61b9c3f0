/*
 * Configures an SFTP member whose login is checked and saved without key files; downloads leave
 * the server's files alone.
 */
#include "banks/files/sftp/CHasBank.h"

namespace {
using namespace Norvabank;
constexpr SftpMemberVariant kHas = [] {
    SftpMemberVariant v;
    v.content = FileContentRule::kAsReceived;
    v.login = SftpLoginRule::kCheckThenSave;
    v.download = RemoteDownload::kKeep;
    return v;
}();
}  // namespace

CHasBank::CHasBank(int connectType) : SftpFileFamily(connectType, kHas) {}
