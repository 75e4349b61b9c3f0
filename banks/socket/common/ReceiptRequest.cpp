#include "banks/socket/common/ReceiptRequest.h"

#include "core/KpxData.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"

bool IsReceiptRequest(const char* message) {
    const std::string busType = GetKpxDataValue(message ? message : "", "<BUSTYP>", "</BUSTYP>", false);
    const QVString codes = ThreadContextMap::CurrentParameters().Get("DWLCOD");
    for (const QVString& code : codes.Split("|", false)) {
        if (code == busType) return true;
    }
    return false;
}
