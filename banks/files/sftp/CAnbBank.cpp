/*
 * Sets up an SFTP family member with its own file content rule and its own XML declaration for
 * upload answers.
 */
#include "banks/files/sftp/CAnbBank.h"

namespace Norvabank {

namespace {
constexpr SftpMemberVariant kAnb = [] {
    SftpMemberVariant v;
    v.content = FileContentRule::kAsReceived;
    v.declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    return v;
}();
}  // namespace

CAnbBank::CAnbBank(int connectType) : SftpFileFamily(connectType, kAnb) {}

}  // namespace Norvabank
