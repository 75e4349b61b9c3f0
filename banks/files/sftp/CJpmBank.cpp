#include "banks/files/sftp/CJpmBank.h"

namespace Norvabank {

namespace {
constexpr SftpMemberVariant kJpm{};  // the family's common case throughout
}  // namespace

CJpmBank::CJpmBank(int connectType) : SftpFileFamily(connectType, kJpm) {}

}  // namespace Norvabank
