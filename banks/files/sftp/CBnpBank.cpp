/*
 * Configures the SFTP family for a member that tests its login, fails its polls openly and keeps
 * the bank's files on the server.
 */
#include "banks/files/sftp/CBnpBank.h"

namespace Norvabank {

namespace {
constexpr SftpMemberVariant kBnp = [] {
    SftpMemberVariant v;
    // Requests and replies pass straight to CBaseBank's handling.
    v.ownRequestSlots = false;
    v.content = FileContentRule::kAsReceived;
    v.login = SftpLoginRule::kCheckKeysSftpTest;
    v.download = RemoteDownload::kKeep;
    v.strictLimits = true;
    v.failingPoll = true;
    v.errorFolderPerType = true;
    v.saveFolder = "Data/SAVE/%s";
    v.bareFileName = true;
    v.logTag = "[HandleBankFile]";
    v.foldersFirst = true;
    v.handling = FileHandling::kDetailedLines;
    return v;
}();
}  // namespace

CBnpBank::CBnpBank(int connectType) : SftpFileFamily(connectType, kBnp) {}

}  // namespace Norvabank
