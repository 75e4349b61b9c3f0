/*
 * Sets up an SFTP member whose collected files are Base64-encoded twice in the answer.
 */
#include "banks/files/sftp/CUobBank.h"

namespace Norvabank {

namespace {
constexpr SftpMemberVariant kUob = [] {
    SftpMemberVariant v;
    v.content = FileContentRule::kBase64Decoded;
    v.doubleBase64 = true;
    return v;
}();
}  // namespace

CUobBank::CUobBank(int connectType) : SftpFileFamily(connectType, kUob) {}

}  // namespace Norvabank
