#pragma once
// The logins of HTTP adapters that have no login exchange with their bank: the enterprise's
// login data goes to the host's back end as a DCLGNPCK request marked BNKBAK "SAVE" (the SAVE
// login), some first asking the back end with LGNCHECK whether the enterprise may use the bank
// at all. The adapters differ only in a row of the table below.
class CBaseBank;

namespace httpframe {

enum class SavePassword {
    kLoginText,      // LGNPWD of the login text
    kEytOrLoginPwd,  // the thread's EYTPWD when not empty, else its LGNPWD (after the merge)
    kEytPwd,         // the thread's EYTPWD, even when empty
};

struct SaveLoginVariant {
    bool checkFirst;        // LGNCHECK before the SAVE request
    SavePassword password;  // what the SAVE request carries as USRPWD
    bool frontCheck;        // after the SAVE request, the base login's front-end check
    const char* catchText;  // put in front of an exception's message
};

// CCgxBank, CCmcBank, CHscUBank: SAVE, then the front-end check.
constexpr SaveLoginVariant kSaveThenFrontCheck{false, SavePassword::kLoginText, true, "登录失败,原因:"};
// CBkcBank: SAVE with the separate password when one is given.
constexpr SaveLoginVariant kSaveWithEytOrLoginPwd{false, SavePassword::kEytOrLoginPwd, false, "发送登录校验失败："};
// CCMCABank: LGNCHECK, then SAVE.
constexpr SaveLoginVariant kCheckThenSave{true, SavePassword::kLoginText, false, "发送登录校验失败："};
// CBeaBank: LGNCHECK, then SAVE with EYTPWD.
constexpr SaveLoginVariant kCheckThenSaveEytPwd{true, SavePassword::kEytPwd, false, "发送登录校验失败："};

// The login of variant for bank: 0 logged in, 1 with the reason in errBuf. Throws nothing.
int SaveLogin(CBaseBank& bank, const SaveLoginVariant& variant, const char* loginText, char* errBuf, int errLen);

}  // namespace httpframe
