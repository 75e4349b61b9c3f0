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

struct SaveLoginVariant {  // the defaults are the members' common case
    bool checkFirst = false;                          // LGNCHECK before the SAVE request
    SavePassword password = SavePassword::kLoginText;  // what the SAVE request carries as USRPWD
    bool frontCheck = true;  // after the SAVE request, the base login's front-end check
    const char* catchText = "登录失败,原因:";  // put in front of an exception's message
};

// CCgxBank, CCmcBank, CHscUBank: SAVE, then the front-end check.
constexpr SaveLoginVariant kSaveThenFrontCheck{};
// CBkcBank: SAVE with the separate password when one is given.
constexpr SaveLoginVariant kSaveWithEytOrLoginPwd = [] {
    SaveLoginVariant v;
    v.password = SavePassword::kEytOrLoginPwd;
    v.frontCheck = false;
    v.catchText = "发送登录校验失败：";
    return v;
}();
// CCMCABank: LGNCHECK, then SAVE.
constexpr SaveLoginVariant kCheckThenSave = [] {
    SaveLoginVariant v;
    v.checkFirst = true;
    v.frontCheck = false;
    v.catchText = "发送登录校验失败：";
    return v;
}();
// CBeaBank: LGNCHECK, then SAVE with EYTPWD.
constexpr SaveLoginVariant kCheckThenSaveEytPwd = [] {
    SaveLoginVariant v = kCheckThenSave;
    v.password = SavePassword::kEytPwd;
    return v;
}();

// The login of variant for bank: 0 logged in, 1 with the reason in errBuf. Throws nothing.
int SaveLogin(CBaseBank& bank, const SaveLoginVariant& variant, const char* loginText, char* errBuf, int errLen);

}  // namespace httpframe
