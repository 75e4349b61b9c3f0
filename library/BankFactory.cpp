#include "library/BankFactory.h"

#include <optional>

#include "banks/files/platform/CFdepBank.h"
#include "banks/http/CYzbBank.h"
#include "channels/CBaseConnect.h"
#include "core/CBaseBank.h"
#include "core/CCfgBank.h"
#include "foundation/QVProperty.h"
#include "library/BankCodeTable.h"

namespace {

using namespace connecttype;

// Switches count only when exactly "true"; "TRUE" and "True" do not.
bool IsOn(const QVProperty* init, const char* key) {
    return init != nullptr && init->Get(key) == "true";
}

// Without an Init text nothing asks for the library's own HTTP: the host library's is used.
int NewComConnectType(const QVProperty* init) {
    if (init == nullptr) return kHostHttp;
    const QVString newCom = init->Get("NEWCOM");
    return newCom.empty() || newCom == "true" ? kDirectHttp : kHostHttp;
}

int NonBlkConnectType(const QVProperty* init) {
    return IsOn(init, "NONBLK") ? kNonBlockingSftp : kBlockingSftp;
}

}  // namespace

std::unique_ptr<IBank> CreateBank(const std::string& bnkTyp, const std::string& bnkVer,
                                  const char* initText) {
    std::optional<QVProperty> parsed;
    if (initText != nullptr) parsed.emplace(std::string(initText));
    const QVProperty* init = parsed ? &*parsed : nullptr;
    const int newComType = NewComConnectType(init);

    if (const BankCodeRow* row = FindBankCodeRow(BankCodeOf(bnkTyp), bnkVer)) {
        switch (row->rule) {
        case ConnectRule::NewCom: return row->create(newComType);
        case ConnectRule::NonBlk: return row->create(NonBlkConnectType(init));
        case ConnectRule::Fixed: break;
        }
        return row->create(row->connectType);
    }
    // A bank without a row of its own: the host may name the adapter that serves it.
    if (IsOn(init, "BYZBNK")) return std::make_unique<CYzbBank>(kDirectHttp);
    if (IsOn(init, "CFGBNK")) return std::make_unique<CCfgBank>(initText);
    if (IsOn(init, "ISFDEP")) return std::make_unique<Norvabank::CFdepBank>(kFdepRouter);
    // The plain base adapter runs the common pipeline over HTTP.
    return std::make_unique<CBaseBank>(newComType);
}
