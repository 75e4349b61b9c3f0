/*
 * Takes the SFTP family's defaults, except that downloaded files stay on the server.
 */
#include "banks/files/sftp/CHscBank.h"

namespace Norvabank {

namespace {
constexpr SftpMemberVariant kHsc = [] {
    SftpMemberVariant v;
    v.download = RemoteDownload::kKeep;
    return v;
}();
}  // namespace

CHscBank::CHscBank(int connectType) : SftpFileFamily(connectType, kHsc) {}

}  // namespace Norvabank
