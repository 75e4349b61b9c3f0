#include "library/BankFactory.h"

#include <optional>

#include "banks/files/platform/CFdepBank.h"
#include "banks/http/CYzbBank.h"
#include "core/CBaseBank.h"
#include "core/CCfgBank.h"
#include "foundation/QVProperty.h"
#include "library/BankCodeTable.h"

namespace {

// Connector types the factory itself chooses.
constexpr int kHostHttp = 1;         // HTTP through the host's back-end library
constexpr int kWinHttp = 4;          // HTTP over WinHTTP
constexpr int kBlockingSftp = 5;
constexpr int kFdepRouter = 7;
constexpr int kNonBlockingSftp = 9;

// Switches count only when exactly "true"; "TRUE" and "True" do not.
bool IsOn(const QVProperty* init, const char* key) {
    return init != nullptr && init->Get(key) == "true";
}

// Without an Init text there is nothing to say WinHTTP, so the host library's HTTP is used.
int NewComConnectType(const QVProperty* init) {
    if (init == nullptr) return kHostHttp;
    const QVString newCom = init->Get("NEWCOM");
    return newCom.empty() || newCom == "true" ? kWinHttp : kHostHttp;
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
    if (IsOn(init, "BYZBNK")) return std::make_unique<CYzbBank>(kWinHttp);
    if (IsOn(init, "CFGBNK")) return std::make_unique<CCfgBank>(initText);
    if (IsOn(init, "ISFDEP")) return std::make_unique<Norvabank::CFdepBank>(kFdepRouter);
    // The plain base adapter runs the common pipeline over HTTP.
    return std::make_unique<CBaseBank>(newComType);
}
