#pragma once
#include <functional>

class CBaseBank;

// The back-end login check "LGNCHECK": the back end confirms the installation's login for a
// bank type and, for banks whose messages are enciphered, hands out the message key. One
// exchange for every adapter; what differs between them is a row of data.
namespace logincheck {

enum class BankTypeFrom {
    kThreadParameter,  // the calling thread's BNKTYP
    kAdapter,          // the adapter's own BNKTYP from its Init
    kLoginText,        // BNKTYP of the login text
};

enum class KeyHandling {
    kNone,        // PRJPRI is not read
    kSm4HexKey,   // PRJPRI is Base64 of a hexadecimal 16-byte key: the bytes are stored
    kStoreText,   // PRJPRI is stored as it came
};

// The defaults are the adapters' common case.
struct Variant {
    BankTypeFrom bankType = BankTypeFrom::kThreadParameter;
    bool loadSm4First = false;                       // the SM4 plug-in must load before the exchange
    const char* exchangeFailure = "发送登录校验失败：";  // errBuf prefix when the exchange (or, below, any step) throws
    bool catchesEveryStep = true;                    // a failure of any step ends as exchangeFailure + its text
    bool logsExchangeFailure = false;                // "[Login]:" + errBuf after a failed exchange
    const char* refusal = "登录校验失败：";            // errBuf prefix + ERRMSG when RETCOD is not "0"
    const char* refusalLog = nullptr;                // log entry prefix + ERRMSG, or null
    bool refusalLogsErrBuf = false;                  // log entry "[Login]:" + errBuf
    KeyHandling key = KeyHandling::kNone;
};

// CZjrBank and CJhbBank share it; the other members keep their row beside them.
constexpr Variant kZjr = [] {
    Variant v;
    v.refusalLog = "登录校验失败:";
    return v;
}();

// What runs once the check passed (and a key was stored): the adapter's base login, its own
// channel test, or null for a login that succeeds right there. 0 or 1 with errBuf.
using AfterPass = std::function<int(const char* loginText, char* errBuf, int errLen)>;

// The check of variant for bank, on every call (nothing is cached): 0 logged in, 1 with the
// reason in errBuf. A failed check leaves the stored key as it was. Throws nothing.
int Run(CBaseBank& bank, const Variant& variant, const char* loginText, char* errBuf, int errLen,
        const AfterPass& afterPass);

}  // namespace logincheck
