// Every SFTP form checks the server's host key against NORVABANK_SSH_KNOWN_HOSTS right after
// the handshake and refuses, before any password or key is sent, what the file does not vouch for.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "channels/CSftpNonBlockTransFile.h"
#include "channels/CSftpTransFile.h"
#include "channels/sftpFunction.h"
#include "channels/SftpTestSupport.h"

namespace {

using sftptest::SftpTest;

// The states the known-hosts setting can be in. Plain, Hashed and EcdsaOnly let the login through;
// the other states must refuse it.
enum class File { Plain, Hashed, EcdsaOnly, Empty, OtherPort, OtherKey, Unset, Missing };

struct HostKeyCase {
    const char* name;
    File file;
    bool ok;
    const char* text;  // the refusal; %d the port, %s the fingerprint or the file
};

// The formats take the port first and the fingerprint second, except for FileMissing, which takes
// just the path. Expected() relies on that order. A file without a matching entry and a file with
// a different key give different texts, so the two refusals cannot be confused.
const HostKeyCase kCases[] = {
    {"PlainEntry", File::Plain, true, ""},
    {"HashedEntry", File::Hashed, true, ""},
    // The server holds both types; the client asks for the one the file records.
    {"EcdsaEntryOnly", File::EcdsaOnly, true, ""},
    {"NoEntry", File::Empty, false, "SFTP服务器127.0.0.1:%d的主机密钥未登记(SHA256:%s)"},
    {"EntryForPort22Only", File::OtherPort, false, "SFTP服务器127.0.0.1:%d的主机密钥未登记(SHA256:%s)"},
    {"AnotherKeyForTheHost", File::OtherKey, false,
     "SFTP服务器127.0.0.1:%d的主机密钥与登记的不符(SHA256:%s)，拒绝连接"},
    {"SettingUnset", File::Unset, false, "未设置SSH已知主机文件NORVABANK_SSH_KNOWN_HOSTS"},
    {"FileMissing", File::Missing, false, "读取SSH已知主机文件(%s)失败"},
};

// One login form: true when it logged in, its text in *error.
struct Form {
    const char* name;
    const char* prefix;  // what the form puts before a step's message
    // Returns whether the login succeeded and leaves the form's text in *error. The common
    // signature lets one loop drive helpers and classes whose own parameters differ.
    std::function<bool(const std::string& port, const testpeer::SshUser& user, std::string* error)> login;
};

class SftpHostKeyTest : public SftpTest {
protected:
    // Writes the file for one state, points the setting at it and returns the path for the
    // expected text. Rows share the name known_hosts, so each write replaces the previous content,
    // and setting the path again at the end undoes an earlier Unset or Missing.
    std::string PrepareFile(File file) {
        const std::string path = m_local.PathOf("known_hosts");
        const std::string port = Peer().PortText();
        switch (file) {
            // Known-hosts files write a host on a port other than 22 as [host]:port. The leading
            // comment line checks that such lines are skipped.
            case File::Plain: testsupport::WriteFileBytes(path, "# ours\n[127.0.0.1]:" + port + " " + Peer().HostKeyLine() + "\n"); break;
            case File::Hashed: {
                std::string lines;
                // The -H option makes ssh-keyscan hash the host name, and -t limits the output to
                // the Ed25519 key.
                EXPECT_EQ(0, testpeer::SshdPeer::Run("ssh-keyscan -H -t ed25519 -p " + port + " 127.0.0.1 2>/dev/null",
                                                     &lines));
                // "|1|" opens a hashed entry. Without this check a plain line would also log in,
                // and the row would merely repeat PlainEntry.
                EXPECT_NE(std::string::npos, lines.find("|1|")) << lines;
                testsupport::WriteFileBytes(path, lines);
                break;
            }
            case File::EcdsaOnly:
                testsupport::WriteFileBytes(path, "[127.0.0.1]:" + port + " " + Peer().EcdsaHostKeyLine() + "\n");
                break;
            case File::Empty: testsupport::WriteFileBytes(path, ""); break;
            // An entry without brackets stands for port 22. The key is the right one, yet the host
            // on the test port must count as unrecorded.
            case File::OtherPort: testsupport::WriteFileBytes(path, "127.0.0.1 " + Peer().HostKeyLine() + "\n"); break;
            case File::OtherKey: {
                std::string other = testsupport::ReadFileBytes(Peer().StrangerPublic());
                // The host and port match but the key belongs to someone else, so this must be
                // reported as a mismatch and not as a missing entry.
                testsupport::WriteFileBytes(path, "[127.0.0.1]:" + port + " " + other);
                break;
            }
            // Returns early so that the shared Set call below does not put the path back.
            case File::Unset: m_knownHosts.Set(nullptr); return path;
            case File::Missing: {
                // Needs a name of its own, because known_hosts already exists from the earlier
                // rows.
                const std::string absent = m_local.PathOf("absent_known_hosts");
                m_knownHosts.Set(absent.c_str());
                return absent;
            }
        }
        m_knownHosts.Set(path.c_str());
        return path;
    }

    // A key the file does not record may be either of the server's; one it records is the Ed25519.
    std::string Expected(const HostKeyCase& c, const std::string& path, bool ecdsa = false) {
        char text[1024];
        // This format starts with %s. Handing it the port, as the other branch does, would make
        // snprintf read an int as a pointer. The SettingUnset text has no conversions, so its
        // extra arguments are ignored.
        if (c.file == File::Missing) {
            std::snprintf(text, sizeof text, c.text, path.c_str());
        } else {
            const std::string& fingerprint = ecdsa ? Peer().EcdsaHostKeyFingerprint() : Peer().HostKeyFingerprint();
            std::snprintf(text, sizeof text, c.text, Peer().Port(), fingerprint.c_str());
        }
        return text;
    }

    static std::vector<Form> Forms();
};

// Each callable builds its own arguments or object, so no connection is carried from one form or
// row to the next.
std::vector<Form> SftpHostKeyTest::Forms() {
    return {
        {"CheckSftpLogin", "SFTP登录失败，原因：",
         [](const std::string& port, const testpeer::SshUser& u, std::string* e) {
             return CheckSftpLogin(1, "127.0.0.1", port, u.name, u.password, "", "", "", *e);
         }},
        {"CheckSftpLoginNonBlock", "SFTP登录失败，原因：",
         [](const std::string& port, const testpeer::SshUser& u, std::string* e) {
             return CheckSftpLoginNonBlock(1, "127.0.0.1", port, u.name, u.password, "", "", "", *e);
         }},
        {"CSftpTransFile", "",
         [](const std::string& port, const testpeer::SshUser& u, std::string* e) {
             CSftpTransFile sftp;
             // Zeroed so that copying it into *e is well defined even if the call writes nothing
             // on success.
             char err[1024] = {};
             const bool ok = sftp.ConnectByPassword("127.0.0.1", u.name, u.password, port, err, sizeof err);
             *e = err;
             return ok;
         }},
        {"CSftpNonBlockTransFile", "",
         [](const std::string& port, const testpeer::SshUser& u, std::string* e) {
             CSftpNonBlockTransFile sftp;
             // No login type is set here, so the rows that expect success rely on the class's
             // default being the password login.
             sftp.SetHost("127.0.0.1");
             sftp.SetPort(port);
             sftp.SetUser(u.name);
             sftp.SetPassword(u.password);
             char err[1024] = {};
             const bool ok = sftp.TestConnect(err, sizeof err);
             // The form's step text is followed by a blank and the text of a failed wait.
             *e = err;
             // No wait has failed in these refusals, so the text ends in the bare blank. Removing
             // it lets the same expected text serve all forms. The empty() test must come first,
             // as back() on an empty string is undefined.
             if (!ok && !e->empty() && e->back() == ' ') e->pop_back();
             return ok;
         }},
    };
}

TEST_F(SftpHostKeyTest, KeyIsCheckedBeforeAnyCredentialIsSent) {
    for (const HostKeyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The server's log grows through the whole test. Remembering its length keeps an earlier
        // row's accepted logins out of this row's check.
        const std::size_t logStart = Peer().Log().size();
        const std::string path = PrepareFile(c.file);
        const testpeer::SshUser& user = Peer().PasswordUser();
        for (const Form& form : Forms()) {
            SCOPED_TRACE(form.name);
            std::string error;
            EXPECT_EQ(c.ok, form.login(Peer().PortText(), user, &error)) << error;
            if (!c.ok) {
                const bool either = c.file == File::Empty || c.file == File::OtherPort;
                // Without an entry the client may have been shown either host key. The ECDSA text
                // is tried quietly first; if it does not match, the Ed25519 comparison makes the
                // assertion and prints both texts.
                if (!either || error != std::string(form.prefix) + Expected(c, path, true)) {
                    EXPECT_EQ(std::string(form.prefix) + Expected(c, path), error);
                }
            }
        }
        // Holds what sshd wrote while all the forms of this row ran. The request line searched for
        // below is debug-level output, so its absence means something only while the peer logs at
        // that level.
        const std::string log = Peer().Log().substr(logStart);
        if (c.ok) {
            EXPECT_NE(std::string::npos, log.find("Accepted password for " + user.name)) << log;
        } else {
            // sshd saw no authentication request at all.
            EXPECT_EQ(std::string::npos, log.find("userauth-request for user " + user.name)) << log;
        }
    }
}

}  // namespace
