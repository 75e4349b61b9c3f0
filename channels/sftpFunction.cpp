/*
 * Tests an SFTP login or changes an expired login password, each over a session of its own that is
 * closed before the result is returned. The public functions only choose blocking or non-blocking
 * mode; LoginCheck and PasswordChange do the work. Inside them a failed step throws a TException
 * with its formatted text, and the catch puts that text behind a prefix in error. Close failures
 * are appended afterwards and leave the result as it was, so error can hold text after a success.
 * The new password reaches libssh2 through the session's abstract pointer, which
 * ChangeLoginPwdCallback reads.
 */
#include "channels/sftpFunction.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channels/SshSession.h"
#include "foundation/ErrorText.h"
#include "foundation/TException.h"

namespace {

// The two forms word their texts apart in commas and blanks.
struct HelperTexts {
    // snprintf gets these texts as run-time formats, so the placeholders must fit the arguments:
    // here %d for the code, then %s for the reason.
    const char* resolve;
    // Takes the reason alone.
    const char* socket;
    // Takes address, code and reason, in that order.
    const char* connect;
    // Takes the code alone: this step comes before there is a session to ask for its last error.
    const char* init;
    // From here to passwordEx each text takes the code and then the reason. Check texts serve
    // LoginCheck, Change texts PasswordChange.
    const char* handshakeCheck;
    const char* handshakeChange;
    const char* publicKeyCheck;
    const char* publicKeyChange;
    const char* password;
    const char* passwordEx;
    // Thrown as it stands, without formatting.
    const char* notExpired;
};

// Filled by position: a text out of order, or with other placeholders, would make snprintf read
// arguments of the wrong type.
const HelperTexts kBlockingTexts = {
    "getaddrinfo 解析SFTP服务器域名失败,返回码:%d,原因:%s",
    "socket 创建套接字失败,原因:%s",
    "connect 连接服务器(%s)失败,返回码:%d,原因:%s",
    "libssh2_init 失败,返回码:%d",
    "libssh2_session_handshake 失败, 返回码:%d, 原因:%s",
    "libssh2_session_handshake 失败,返回码:%d, 原因:%s",
    "libssh2_userauth_publickey_fromfile 失败, 返回码:%d, 原因:%s",
    "libssh2_userauth_publickey_fromfile 失败,返回码:%d, 原因:%s",
    "libssh2_userauth_password 失败, 返回码:%d, 原因:%s",
    "libssh2_userauth_password_ex 失败,返回码:%d,原因:%s",
    "登录密码未过期无需修改",
};

// Must keep the order and placeholders of kBlockingTexts, because callers pick either table
// through one reference.
const HelperTexts kNonBlockingTexts = {
    "getaddrinfo 解析SFTP服务器域名失败,返回码:%d, 原因:%s",
    "socket 创建套接字失败, 原因:%s",
    "connect 连接服务器(%s)失败, 返回码:%d, 原因:%s",
    "libssh2_init 失败, 返回码:%d",
    "libssh2_session_handshake 失败, 返回码:%d, 原因:%s",
    "libssh2_session_handshake 失败, 返回码:%d, 原因:%s",
    "libssh2_userauth_publickey_fromfile 失败, 返回码:%d, 原因:%s",
    "libssh2_userauth_publickey_fromfile 失败, 返回码:%d, 原因:%s",
    "libssh2_userauth_password 失败, 返回码:%d, 原因:%s",
    "libssh2_userauth_password_ex 失败, 返回码:%d, 原因:%s",
    "登录密码未过期，无需修改",
};

// Ends the current step by throwing, so the code after a call to it runs only when the step went
// well. The format must take %d and then %s; text beyond 1023 bytes is cut.
[[noreturn]] void Fail(const char* format, int code, const std::string& reason) {
    char text[1024];
    std::snprintf(text, sizeof text, format, code, reason.c_str());
    throw TException(text);
}

// Gives each step just the arguments its text has placeholders for; change matters for the
// handshake wording alone.
std::string OpenFailureText(const SshOpenFailure& f, const HelperTexts& t, bool change) {
    char text[1024];
    switch (f.step) {
        case SshStep::Resolve: std::snprintf(text, sizeof text, t.resolve, f.code, f.reason.c_str()); break;
        case SshStep::Socket: std::snprintf(text, sizeof text, t.socket, f.reason.c_str()); break;
        case SshStep::Connect:
            std::snprintf(text, sizeof text, t.connect, f.address.c_str(), f.code, f.reason.c_str());
            break;
        case SshStep::Init: std::snprintf(text, sizeof text, t.init, f.code); break;
        case SshStep::Session: std::snprintf(text, sizeof text, "libssh2_session_init 失败"); break;
        case SshStep::Handshake:
            std::snprintf(text, sizeof text, change ? t.handshakeChange : t.handshakeCheck, f.code, f.reason.c_str());
            break;
        // The reason goes through "%s" so that a percent sign in it is not taken for a
        // placeholder.
        case SshStep::HostKey: std::snprintf(text, sizeof text, "%s", f.reason.c_str()); break;
    }
    return text;
}

// Appends to error and never clears it, so a login failure already there stays in front. The
// blocking texts have no leading blank and no reason.
void AppendCloseTexts(const SshCloseReport& r, bool blocking, std::string& error) {
    char text[1024];
    if (blocking) {
        if (r.disconnectCode != 0) {
            std::snprintf(text, sizeof text, "libssh2_session_disconnect fail,返回码:%d", r.disconnectCode);
            error += text;
        }
        if (r.freeCode != 0) {
            std::snprintf(text, sizeof text, "libssh2_session_free fail,返回码:%d", r.freeCode);
            error += text;
        }
        if (r.closeCode != 0) {
            std::snprintf(text, sizeof text, "closesocket fail,返回码:%d", r.closeCode);
            error += text;
        }
        return;
    }
    // Code -37 (EAGAIN) with the wait text "select 超时" gives " libssh2_session_disconnect 失败,
    // 返回码:-37, 原因:select 超时"; without a wait text it ends after the code.
    auto append = [&](const char* name, int code, const std::string& wait) {
        if (code == 0) return;
        if (!wait.empty()) {
            std::snprintf(text, sizeof text, " %s 失败, 返回码:%d, 原因:%s", name, code, wait.c_str());
        } else {
            std::snprintf(text, sizeof text, " %s 失败, 返回码:%d", name, code);
        }
        error += text;
    };
    append("libssh2_session_disconnect", r.disconnectCode, r.disconnectWait);
    append("libssh2_session_free", r.freeCode, r.freeWait);
    if (r.closeCode != 0) {
        std::snprintf(text, sizeof text, " closesocket 关闭套接字失败, 返回码:%d, 原因:%s", r.closeCode,
                      r.closeError.c_str());
        error += text;
    }
}

// The reason of a library step: the wait's text when a wait failed, else the last error.
std::string Reason(const SshSession& session, int rc, const std::string& wait) {
    // Both tests are needed: successive calls share one wait string, and it explains only a call
    // that ended still blocked.
    return rc == LIBSSH2_ERROR_EAGAIN && !wait.empty() ? wait : session.LastError();
}

// Run may call the lambda several times; it passes the same arguments each time, as libssh2
// requires when a call that answered EAGAIN is resumed.
int PublicKey(SshSession& s, const std::string& user, const std::string& publicKeyFile,
              const std::string& privateKeyFile, const std::string& passPhrase, std::string* wait) {
    return s.Run(
        [&] {
            return libssh2_userauth_publickey_fromfile_ex(s.Handle(), user.c_str(),
                                                          static_cast<unsigned>(user.size()), publicKeyFile.c_str(),
                                                          privateKeyFile.c_str(), passPhrase.c_str());
        },
        1, wait);
}

// With a null callback libssh2 fails the login when the server asks for a new password; with a
// callback it fetches the new password there and sends it within the same call.
int Password(SshSession& s, const std::string& user, const std::string& password,
             LIBSSH2_PASSWD_CHANGEREQ_FUNC((*callback)), std::string* wait) {
    return s.Run(
        [&] {
            return libssh2_userauth_password_ex(s.Handle(), user.c_str(), static_cast<unsigned>(user.size()),
                                                password.c_str(), static_cast<unsigned>(password.size()), callback);
        },
        1, wait);
}

// Method 1 logs in by password, 2 by key, 3 by key and, if the server wants it, the password too.
// Any other method is refused, but only after the session has been opened.
bool LoginCheck(bool blocking, int method, const std::string& host, const std::string& port, const std::string& user,
                const std::string& password, const std::string& publicKeyFile, const std::string& privateKeyFile,
                const std::string& passPhrase, std::string& error) {
    const HelperTexts& t = blocking ? kBlockingTexts : kNonBlockingTexts;
    bool result = false;
    SshSession session(blocking, SshHelperWaitMs());
    try {
        SshOpenFailure failure;
        if (!session.Open(host, port, nullptr, &failure)) throw TException(OpenFailureText(failure, t, false));
        std::string wait;
        if (method == 2 || method == 3) {
            const int rc = PublicKey(session, user, publicKeyFile, privateKeyFile, passPhrase, &wait);
            // With method 3 the server may ask for the password after accepting the key.
            const bool passwordNext = method == 3 && rc == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED;
            // For method 2 PUBLICKEY_UNVERIFIED is a failure; for method 3 it leads on to the
            // password, whose result then decides. A code of 0 is a full login in both.
            if (rc != 0 && !passwordNext) Fail(t.publicKeyCheck, rc, Reason(session, rc, wait));
            if (passwordNext) {
                const int prc = Password(session, user, password, nullptr, &wait);
                if (prc != 0) Fail(t.password, prc, Reason(session, prc, wait));
            }
        } else if (method == 1) {
            const int rc = Password(session, user, password, nullptr, &wait);
            if (rc != 0) Fail(t.password, rc, Reason(session, rc, wait));
        } else {
            char text[128];
            std::snprintf(text, sizeof text, "method=%d是不支持的登录方式", method);
            throw TException(text);
        }
        result = true;
    } catch (...) {
        // Every exception from the steps ends here, so the close below also runs after a failure.
        error = "SFTP登录失败，原因：" + ThrownText();
    }
    SshCloseReport report;
    // Closing comes after the reason was read, because the last error belongs to the session that
    // Close frees.
    session.Close(&report);
    AppendCloseTexts(report, blocking, error);
    return result;
}

// Logs in by key, proves with the old password that a change is due, then repeats the password
// login with the callback that supplies the new one. An old password that still works counts as a
// failure.
bool PasswordChange(bool blocking, const std::string& host, const std::string& port, const std::string& user,
                    const std::string& oldPassword, const std::string& newPassword, const std::string& publicKeyFile,
                    const std::string& privateKeyFile, const std::string& passPhrase, std::string& error) {
    const HelperTexts& t = blocking ? kBlockingTexts : kNonBlockingTexts;
    bool result = false;
    // Declared before session so that it is destroyed after it: the session keeps a pointer to it.
    SftpPasswordChange context;
    SshSession session(blocking, SshHelperWaitMs());
    try {
        SshOpenFailure failure;
        if (!session.Open(host, port, &context, &failure)) throw TException(OpenFailureText(failure, t, true));
        std::string wait;
        // Only a server that requires a key and a password can ask for a new password here.
        const int krc = PublicKey(session, user, publicKeyFile, privateKeyFile, passPhrase, &wait);
        // Code 0 fails here too, with 返回码:0 in the text: the key alone logged in, so no password
        // step follows.
        if (krc != LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED) Fail(t.publicKeyChange, krc, Reason(session, krc, wait));
        // The null callback makes this a probe that cannot change the password.
        const int prc = Password(session, user, oldPassword, nullptr, &wait);
        if (prc == 0) throw TException(t.notExpired);
        // A failed wait makes later waits fail at once, so a second attempt would be pointless. In
        // blocking mode wait stays empty; after a time-out the next call ends at once on the
        // abandoned session.
        if (prc == LIBSSH2_ERROR_EAGAIN && !wait.empty()) Fail(t.password, prc, wait);
        // Must be set before the next call, during which the callback reads it. Any other refusal
        // of the probe also gets this far, and the second login then reports the error.
        context.newPassword = newPassword;
        const int crc = Password(session, user, oldPassword, &ChangeLoginPwdCallback, &wait);
        if (crc != 0) Fail(t.passwordEx, crc, Reason(session, crc, wait));
        result = true;
    } catch (...) {
        error = "密码修改失败，原因：" + ThrownText();
    }
    SshCloseReport report;
    session.Close(&report);
    // Wiped only after Close, when the session no longer points to context. OPENSSL_cleanse is
    // used because a compiler may drop a plain memset on memory about to be released.
    if (!context.newPassword.empty()) OPENSSL_cleanse(&context.newPassword[0], context.newPassword.size());
    AppendCloseTexts(report, blocking, error);
    return result;
}

}  // namespace

// Blocking: libssh2 waits inside each call, up to SshBlockingBoundMs().
bool CheckSftpLogin(int method, const std::string& host, const std::string& port, const std::string& user,
                    const std::string& password, const std::string& publicKeyFile, const std::string& privateKeyFile,
                    const std::string& passPhrase, std::string& error) {
    return LoginCheck(true, method, host, port, user, password, publicKeyFile, privateKeyFile, passPhrase, error);
}

// Non-blocking: each socket wait is limited to SshHelperWaitMs(), so a login of several round
// trips can take longer in total.
bool CheckSftpLoginNonBlock(int method, const std::string& host, const std::string& port, const std::string& user,
                            const std::string& password, const std::string& publicKeyFile,
                            const std::string& privateKeyFile, const std::string& passPhrase, std::string& error) {
    return LoginCheck(false, method, host, port, user, password, publicKeyFile, privateKeyFile, passPhrase, error);
}

// Both key files are needed besides the passwords, since the key step comes first.
bool ChangeLoginPwd(const std::string& host, const std::string& port, const std::string& user,
                    const std::string& oldPassword, const std::string& newPassword, const std::string& publicKeyFile,
                    const std::string& privateKeyFile, const std::string& passPhrase, std::string& error) {
    return PasswordChange(true, host, port, user, oldPassword, newPassword, publicKeyFile, privateKeyFile,
                          passPhrase, error);
}

bool ChangeLoginPwdNonBlock(const std::string& host, const std::string& port, const std::string& user,
                            const std::string& oldPassword, const std::string& newPassword,
                            const std::string& publicKeyFile, const std::string& privateKeyFile,
                            const std::string& passPhrase, std::string& error) {
    return PasswordChange(false, host, port, user, oldPassword, newPassword, publicKeyFile, privateKeyFile,
                          passPhrase, error);
}

// Uses the same limit as the sessions opened here, read at each call so that a bound set for
// testing takes effect.
bool WaitSftpSocket(int socket, LIBSSH2_SESSION* session, std::string& error) {
    return WaitSshSocket(socket, session, SshHelperWaitMs(), &error);
}

std::string GetSftpLastError(LIBSSH2_SESSION* session) { return SshLastError(session); }

// Runs inside libssh2_userauth_password_ex. The outputs are cleared first, so that each early
// return hands back no password.
void ChangeLoginPwdCallback(LIBSSH2_SESSION* /*session*/, char** newPassword, int* newPasswordLength, void** abstract) {
    *newPassword = nullptr;
    *newPasswordLength = 0;
    // abstract is the address of the session's abstract pointer, hence the second dereference. The
    // cast holds only for sessions opened with an SftpPasswordChange, as PasswordChange does.
    const SftpPasswordChange* context = abstract ? static_cast<const SftpPasswordChange*>(*abstract) : nullptr;
    if (!context) return;
    const std::string& text = context->newPassword;
    // The session's default allocator frees it.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return;
    std::memcpy(copy, text.data(), text.size());
    // The terminator is not counted in the length: a password of 8 bytes takes 9 and reports 8.
    // The extra byte also keeps malloc from being asked for 0 bytes.
    copy[text.size()] = '\0';
    *newPassword = copy;
    *newPasswordLength = static_cast<int>(text.size());
}
