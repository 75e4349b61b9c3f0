/*
 * Starts from the by-name settings, downloads by the name parts in RDFNAM and caps each hand-over
 * at FCHCNT files.
 */
#include "banks/files/sftp/CDbsBank.h"

namespace Norvabank {

namespace {
constexpr SftpMemberVariant kDbs = [] {
    SftpMemberVariant v = ByNameMember();
    v.content = FileContentRule::kAsReceived;
    v.download = RemoteDownload::kByNameParts;
    v.limitLocalFiles = true;
    v.saveFolder = "Data/SAVE";
    return v;
}();
}  // namespace

CDbsBank::CDbsBank(int connectType) : SftpFileFamily(connectType, kDbs) {}

}  // namespace Norvabank
