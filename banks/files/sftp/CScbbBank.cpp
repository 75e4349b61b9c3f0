/*
 * Sets up an SFTP family member that has its own content rule for request files.
 */
#include "banks/files/sftp/CScbbBank.h"

namespace Norvabank {

namespace {
constexpr SftpMemberVariant kScbb = [] {
    SftpMemberVariant v;
    v.content = FileContentRule::kBase64Decoded;
    return v;
}();
}  // namespace

CScbbBank::CScbbBank(int connectType) : SftpFileFamily(connectType, kScbb) {}

}  // namespace Norvabank
