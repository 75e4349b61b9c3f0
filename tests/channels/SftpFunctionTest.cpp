// The SFTP login-check and password-change helpers against a real sshd, both forms.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "channels/sftpFunction.h"
#include "channels/SftpTestSupport.h"
#include "peers/TcpRelay.h"
#include "platform/Socket.h"

namespace {

using sftptest::Key;
using sftptest::SftpTest;
using sftptest::Who;
using testpeer::SshUser;

// One login attempt that is run through both forms. The two expected texts are kept apart because
// the forms punctuate differently: the connect failure reads "失败,返回码" in the blocking form and
// "失败, 返回码", with a blank, in the other.
struct LoginCase {
    const char* name;
    int method;
    Who user;
    // When false, the test sends "wrong-" plus the real password. A row that still expects success
    // with it, such as KeyPlain, shows that the login does not depend on the password.
    bool rightPassword;
    Key key;
    const char* host;          // nullptr: 127.0.0.1
    bool ok;
    const char* blockingText;  // the whole error must start with it; "" when ok
    const char* nonBlockingText;
};

// The library failures are pinned up to "原因:", so the wording that follows may vary.
// KeyWrongPassPhrase stops even before the code, which leaves the number open as well.
const LoginCase kLoginCases[] = {
    {"PasswordRight", 1, Who::Password, true, Key::None, nullptr, true, "", ""},
    {"PasswordWrong", 1, Who::Password, false, Key::None, nullptr, false,
     "SFTP登录失败，原因：libssh2_userauth_password 失败, 返回码:-18, 原因:",
     "SFTP登录失败，原因：libssh2_userauth_password 失败, 返回码:-18, 原因:"},
    {"KeyPlain", 2, Who::Key, false, Key::Plain, nullptr, true, "", ""},
    {"KeyWithPassPhrase", 2, Who::Key, false, Key::Phrase, nullptr, true, "", ""},
    {"KeyWrongPassPhrase", 2, Who::Key, false, Key::WrongPhrase, nullptr, false,
     "SFTP登录失败，原因：libssh2_userauth_publickey_fromfile 失败, 返回码:",
     "SFTP登录失败，原因：libssh2_userauth_publickey_fromfile 失败, 返回码:"},
    {"KeyNotAccepted", 2, Who::Key, false, Key::Stranger, nullptr, false,
     "SFTP登录失败，原因：libssh2_userauth_publickey_fromfile 失败, 返回码:-18, 原因:",
     "SFTP登录失败，原因：libssh2_userauth_publickey_fromfile 失败, 返回码:-18, 原因:"},
    // The server accepts the key and asks for the password as well (-19).
    {"KeyOnlyAgainstKeyAndPasswordUser", 2, Who::KeyAndPassword, true, Key::Plain, nullptr, false,
     "SFTP登录失败，原因：libssh2_userauth_publickey_fromfile 失败, 返回码:-19, 原因:",
     "SFTP登录失败，原因：libssh2_userauth_publickey_fromfile 失败, 返回码:-19, 原因:"},
    {"KeyThenPassword", 3, Who::KeyAndPassword, true, Key::Plain, nullptr, true, "", ""},
    {"KeyThenWrongPassword", 3, Who::KeyAndPassword, false, Key::Plain, nullptr, false,
     "SFTP登录失败，原因：libssh2_userauth_password 失败, 返回码:-18, 原因:",
     "SFTP登录失败，原因：libssh2_userauth_password 失败, 返回码:-18, 原因:"},
    // The key alone was enough: no password follows.
    {"KeyThenPasswordWhereKeySuffices", 3, Who::Key, false, Key::Plain, nullptr, true, "", ""},
    {"RsaKey", 2, Who::Rsa, false, Key::Rsa, nullptr, true, "", ""},
    {"MethodZero", 0, Who::Password, true, Key::None, nullptr, false,
     "SFTP登录失败，原因：method=0是不支持的登录方式", "SFTP登录失败，原因：method=0是不支持的登录方式"},
    {"MethodFour", 4, Who::Password, true, Key::None, nullptr, false,
     "SFTP登录失败，原因：method=4是不支持的登录方式", "SFTP登录失败，原因：method=4是不支持的登录方式"},
    {"EmptyHost", 1, Who::Password, true, Key::None, "", false,
     "SFTP登录失败，原因：connect 连接服务器()失败,返回码:-1,原因:",
     "SFTP登录失败，原因：connect 连接服务器()失败, 返回码:-1, 原因:"},
    {"BroadcastAddress", 1, Who::Password, true, Key::None, "255.255.255.255", false,
     "SFTP登录失败，原因：connect 连接服务器(255.255.255.255)失败,返回码:-1,原因:",
     "SFTP登录失败，原因：connect 连接服务器(255.255.255.255)失败, 返回码:-1, 原因:"},
    {"LaxAddress", 1, Who::Password, true, Key::None, "127.1", false,
     "SFTP登录失败，原因：connect 连接服务器(127.1)失败,返回码:-1,原因:",
     "SFTP登录失败，原因：connect 连接服务器(127.1)失败, 返回码:-1, 原因:"},
    // A name is resolved, but its key is looked up under the name, which the file does not record.
    {"NameNotInKnownHosts", 1, Who::Password, true, Key::None, "localhost", false,
     "SFTP登录失败，原因：SFTP服务器localhost:", "SFTP登录失败，原因：SFTP服务器localhost:"},
};

using SftpLoginTest = SftpTest;

TEST_F(SftpLoginTest, BothFormsAnswerAsTheServerDecides) {
    for (const LoginCase& c : kLoginCases) {
        SCOPED_TRACE(c.name);
        const SshUser& user = UserOf(c.user);
        std::string pub, priv, phrase;
        // Fills the paths and pass phrase that belong to the row's key. The strings are declared
        // inside the loop, so nothing carries over from the previous row.
        Keys(c.key, &pub, &priv, &phrase);
        // The wrong password contains the right one as a substring. The search for user.password
        // further down therefore also catches an error text that repeats the wrong password.
        const std::string password = c.rightPassword ? user.password : "wrong-" + user.password;
        const std::string host = c.host ? c.host : "127.0.0.1";
        for (const bool blocking : {true, false}) {
            SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
            std::string error;
            const bool ok = blocking ? CheckSftpLogin(c.method, host, Peer().PortText(), user.name, password, pub, priv,
                                                      phrase, error)
                                     : CheckSftpLoginNonBlock(c.method, host, Peer().PortText(), user.name, password, pub,
                                                              priv, phrase, error);
            EXPECT_EQ(c.ok, ok) << error;
            const std::string expected = blocking ? c.blockingText : c.nonBlockingText;
            if (c.ok) {
                EXPECT_EQ("", error);
            } else {
                // Compares just the first expected.size() bytes. An error shorter than that yields
                // a shorter substring and fails the comparison, so a truncated text does not slip
                // through.
                EXPECT_EQ(expected, error.substr(0, expected.size())) << error;
            }
            // Runs on success and on failure alike. It needs a non-empty password for each user in
            // the table, because searching for an empty string returns 0 and not npos.
            EXPECT_EQ(std::string::npos, error.find(user.password)) << "a password reached the text";
            // Without this guard a row that has no pass phrase would fail, since find("") matches
            // at position 0.
            if (!phrase.empty()) {
                EXPECT_EQ(std::string::npos, error.find(phrase));
            }
        }
    }
}

using SftpPasswordChangeTest = SftpTest;

// The login itself succeeds here, and that is the reason for the refusal: a change is made only
// for an expired password. The whole text is compared, and the forms differ by one comma after
// "未过期".
TEST_F(SftpPasswordChangeTest, PasswordThatHasNotExpiredIsNotChanged) {
    const SshUser& user = Peer().KeyAndPasswordUser();
    const std::string fresh = "Brand-new-secret-42";
    std::string error;
    EXPECT_FALSE(ChangeLoginPwd("127.0.0.1", Peer().PortText(), user.name, user.password, fresh, Peer().KeyPublic(),
                                Peer().KeyPrivate(), "", error));
    EXPECT_EQ("密码修改失败，原因：登录密码未过期无需修改", error);
    // The same string serves both forms. Clearing it makes the next comparison depend on what the
    // second form writes.
    error.clear();
    EXPECT_FALSE(ChangeLoginPwdNonBlock("127.0.0.1", Peer().PortText(), user.name, user.password, fresh,
                                        Peer().KeyPublic(), Peer().KeyPrivate(), "", error));
    EXPECT_EQ("密码修改失败，原因：登录密码未过期，无需修改", error);
    // The old password still logs in: nothing was changed.
    EXPECT_TRUE(CheckSftpLogin(3, "127.0.0.1", Peer().PortText(), user.name, user.password, Peer().KeyPublic(),
                               Peer().KeyPrivate(), "", error))
        << error;
}

// A key step that returns 0 has finished the login, so there is no password prompt left in which a
// change could be asked for. The helper must treat that success as a failure, which is why the
// text carries 返回码:0.
TEST_F(SftpPasswordChangeTest, KeyStepMustLeaveThePasswordToAsk) {
    // The key alone logs this user in (0): the change needs a server that asks for both.
    const SshUser& user = Peer().KeyUser();
    std::string error;
    EXPECT_FALSE(ChangeLoginPwd("127.0.0.1", Peer().PortText(), user.name, user.password, "x-new", Peer().KeyPublic(),
                                Peer().KeyPrivate(), "", error));
    // Comparing find() with 0 is a prefix check: npos or a later position fails. The two forms
    // differ here by the blank after "失败,".
    EXPECT_EQ(0u, error.find("密码修改失败，原因：libssh2_userauth_publickey_fromfile 失败,返回码:0, 原因:")) << error;
    error.clear();
    EXPECT_FALSE(ChangeLoginPwdNonBlock("127.0.0.1", Peer().PortText(), user.name, user.password, "x-new",
                                        Peer().KeyPublic(), Peer().KeyPrivate(), "", error));
    EXPECT_EQ(0u, error.find("密码修改失败，原因：libssh2_userauth_publickey_fromfile 失败, 返回码:0, 原因:")) << error;
}

// Calls the callback directly, without a session. The null session argument shows that it takes
// the new password from the context behind abstract.
TEST(SftpPasswordChangeCallbackTest, HandsOverAMallocCopyOfTheNewPassword) {
    SftpPasswordChange context;
    // The explicit length is needed because the literal holds a NUL: 8 characters, the NUL and "w"
    // make 10. Built from the bare literal, the string would stop after 8.
    context.newPassword = std::string("Neu-Pass\0w", 10);
    void* abstract = &context;
    char* copy = nullptr;
    // Starts at a value the callback is not expected to produce, so the 10 checked below must have
    // been written by it.
    int length = -1;
    ChangeLoginPwdCallback(nullptr, &copy, &length, &abstract);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(10, length);
    // Builds the string from pointer and length, so the byte after the NUL is compared too. A copy
    // made with strdup would lose it.
    EXPECT_EQ(context.newPassword, std::string(copy, static_cast<std::size_t>(length)));
    free(copy);  // as the session's default allocator does

    // With no context the callback must still set both outputs. copy holds a freed pointer at this
    // point and length is 10, so null and 0 prove that both were overwritten.
    void* none = nullptr;
    ChangeLoginPwdCallback(nullptr, &copy, &length, &none);
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ(0, length);
}

using SftpHelperTimeoutTest = SftpTest;

// The wait itself: a session blocked reading from a server that never speaks.
TEST_F(SftpHelperTimeoutTest, WaitEndsWithSelectTimeoutAndLastErrorIsReadable) {
    testpeer::SilentListener silent;
    SetSshBoundsForTesting(0, 200);
    std::string error;
    // fd owns the socket and outlives the session, which borrows the descriptor:
    // libssh2_session_free does not close it.
    platform::UniqueFd fd = platform::ConnectTcp("127.0.0.1", silent.Port(), 1000, &error);
    ASSERT_TRUE(fd) << error;
    // The library has to be initialised before the first session is created.
    ASSERT_EQ(0, SshLibraryStart());
    LIBSSH2_SESSION* session = libssh2_session_init();
    // In blocking mode the handshake would wait inside libssh2 and not return EAGAIN, so
    // WaitSftpSocket would not be exercised.
    libssh2_session_set_blocking(session, 0);
    EXPECT_EQ(LIBSSH2_ERROR_EAGAIN, libssh2_session_handshake(session, fd.Get()));
    EXPECT_FALSE(WaitSftpSocket(fd.Get(), session, error));
    EXPECT_EQ("select 超时", error);
    // A null session gives an empty text, so a caller whose session was not created can still ask
    // for the last error.
    EXPECT_EQ("", GetSftpLastError(nullptr));
    libssh2_session_free(session);
}

// A server that accepts and never speaks: the non-blocking wait and the blocking bound end it.
TEST_F(SftpHelperTimeoutTest, ServerThatNeverSpeaksEndsBothFormsWithinTheirBounds) {
    testpeer::SilentListener silent;
    SetSshBoundsForTesting(800, 300);
    const std::string port = std::to_string(silent.Port());
    std::string error;
    EXPECT_FALSE(CheckSftpLoginNonBlock(1, "127.0.0.1", port, "nobody", "pw", "", "", "", error));
    // The non-blocking form reports the EAGAIN it was left with (-37) and adds the text of its own
    // wait.
    EXPECT_EQ(0u, error.find("SFTP登录失败，原因：libssh2_session_handshake 失败, 返回码:-37, 原因:select 超时")) << error;
    error.clear();
    EXPECT_FALSE(CheckSftpLogin(1, "127.0.0.1", port, "nobody", "pw", "", "", "", error));
    // The blocking form waits inside libssh2, so it reports the library's timeout code, -9, and no
    // select text.
    EXPECT_EQ(0u, error.find("SFTP登录失败，原因：libssh2_session_handshake 失败, 返回码:-9, 原因:")) << error;
    error.clear();
    EXPECT_FALSE(ChangeLoginPwdNonBlock("127.0.0.1", port, "nobody", "pw", "new", "", "", "", error));
    EXPECT_EQ(0u, error.find("密码修改失败，原因：libssh2_session_handshake 失败, 返回码:-37, 原因:select 超时")) << error;
}

}  // namespace
