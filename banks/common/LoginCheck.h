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

struct Variant {
    BankTypeFrom bankType;
    bool loadSm4First;            // the SM4 plug-in must load before the exchange
    const char* exchangeFailure;  // errBuf prefix when the exchange (or, below, any step) throws
    bool catchesEveryStep;        // a failure of any step ends as exchangeFailure + its text
    bool logsExchangeFailure;     // "[Login]:" + errBuf after a failed exchange
    const char* refusal;          // errBuf prefix + ERRMSG when RETCOD is not "0"
    const char* refusalLog;       // log entry prefix + ERRMSG, or null
    bool refusalLogsErrBuf;       // log entry "[Login]:" + errBuf
    KeyHandling key;
};

// CLzcBank: PRJPRI is the enterprise's private key, stored as it came.
constexpr Variant kLzc{BankTypeFrom::kThreadParameter, false, "发送登录校验失败：", true, false,
                       "登录校验失败：", "登录校验失败:", false, KeyHandling::kStoreText};
// CZjrBank, and CJhbBank in the same form.
constexpr Variant kZjr{BankTypeFrom::kThreadParameter, false, "发送登录校验失败：", true, false,
                       "登录校验失败：", "登录校验失败:", false, KeyHandling::kNone};
// CSxnBank: its failures, the refusal included, all read "发送登录校验失败：...".
constexpr Variant kSxn{BankTypeFrom::kAdapter, true, "发送登录校验失败：", true, false,
                       "发送登录校验失败：", nullptr, false, KeyHandling::kSm4HexKey};
constexpr Variant kHbr{BankTypeFrom::kThreadParameter, false, "发送登录校验请求失败：", false, false,
                       "登录校验失败：", "[Login]:\r\n获取密钥失败，原因:", false, KeyHandling::kStoreText};
// CCzbBank's draft channel.
constexpr Variant kCzb{BankTypeFrom::kLoginText, false, "发送登录校验失败：", false, true,
                       "电票功能-登录校验失败：", nullptr, true, KeyHandling::kNone};

// What runs once the check passed (and a key was stored): the adapter's base login, its own
// channel test, or null for a login that succeeds right there. 0 or 1 with errBuf.
using AfterPass = std::function<int(const char* loginText, char* errBuf, int errLen)>;

// The check of variant for bank, on every call (nothing is cached): 0 logged in, 1 with the
// reason in errBuf. A failed check leaves the stored key as it was. Throws nothing.
int Run(CBaseBank& bank, const Variant& variant, const char* loginText, char* errBuf, int errLen,
        const AfterPass& afterPass);

}  // namespace logincheck
