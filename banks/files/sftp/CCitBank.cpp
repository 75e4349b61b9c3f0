/*
 * Starts from the by-name settings and adds per-bank error and save folders and error codes in the
 * log.
 */
#include "banks/files/sftp/CCitBank.h"

namespace Norvabank {

namespace {
constexpr SftpMemberVariant kCit = [] {
    SftpMemberVariant v = ByNameMember();
    v.rewriteEachBlock = true;
    v.errorFolderPerType = true;
    v.saveFolder = "Data/SAVE/%s";
    v.errorCodeLogged = true;
    return v;
}();
}  // namespace

CCitBank::CCitBank(int connectType) : SftpFileFamily(connectType, kCit) {}

}  // namespace Norvabank
