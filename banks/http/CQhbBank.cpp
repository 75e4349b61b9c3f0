/*
 * Prepares the outgoing text in one hook, signing first and cutting afterwards, and supplies the
 * signing call in another.
 */
#include "banks/http/CQhbBank.h"

#include "banks/common/KpxDataCut.h"
#include "banks/http/common/HttpFrameFamily.h"
#include "banks/http/common/HttpSignExchange.h"
#include "core/KpxData.h"

namespace Norvabank {

CQhbBank::CQhbBank(int connectType) : HttpFrameFamily(connectType) {}

bool CQhbBank::Sign(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return HttpSign(kQdbSign, data, signature, errBuf, errLen);
}

bool CQhbBank::BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) {
    wire = message;
    // Has to come before the cut, which takes away the block that SIGNFLAG is read from.
    if (KpxField(wire, "SIGNFLAG") == "1" && !SignMessageNode(wire, errBuf, errLen)) {
        return false;
    }
    std::string cut;
    // A message without such a block goes on whole.
    if (CutKpxDataBlock(wire, cut)) wire = cut;
    return true;
}

}  // namespace Norvabank
