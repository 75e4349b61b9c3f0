#pragma once
// What the SFTP tests share: the one sshd of the program, its known-hosts file in force, and
// reads and writes of the files the server holds (as root, straight from the users' folders).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "channels/ListingBounds.h"
#include "channels/SshSession.h"
#include "peers/SshdPeer.h"
#include "support/TestSupport.h"

namespace sftptest {

// The server's users, by how they log in, and the key files a test row offers.
enum class Who { Password, Key, KeyAndPassword, Rsa };
enum class Key { None, Plain, Phrase, WrongPhrase, Stranger, Rsa };

class SftpTest : public ::testing::Test {
protected:
    static testpeer::SshdPeer& Peer() { return testpeer::SshdPeer::Instance(); }

    static const testpeer::SshUser& UserOf(Who who) {
        switch (who) {
            case Who::Password: return Peer().PasswordUser();
            case Who::Key: return Peer().KeyUser();
            case Who::KeyAndPassword: return Peer().KeyAndPasswordUser();
            case Who::Rsa: return Peer().RsaUser();
        }
        return Peer().PasswordUser();
    }
    // The key pair of key and its pass phrase; all empty for Key::None.
    static void Keys(Key key, std::string* pub, std::string* priv, std::string* phrase) {
        switch (key) {
            case Key::None: break;
            case Key::Plain: *pub = Peer().KeyPublic(), *priv = Peer().KeyPrivate(); break;
            case Key::Phrase:
            case Key::WrongPhrase:
                *pub = Peer().PhraseKeyPublic(), *priv = Peer().PhraseKeyPrivate();
                *phrase = key == Key::Phrase ? Peer().PassPhrase() : "not-the-phrase";
                break;
            case Key::Stranger: *pub = Peer().StrangerPublic(), *priv = Peer().StrangerPrivate(); break;
            case Key::Rsa: *pub = Peer().RsaPublic(), *priv = Peer().RsaPrivate(); break;
        }
    }

    void SetUp() override {
        ASSERT_TRUE(Peer().Started()) << Peer().StartError();
        m_logStart = Peer().Log().size();
    }
    void TearDown() override {
        SetSshBoundsForTesting(0, 0);
        SetListingBoundsForTesting(0, 0);
    }

    // A fresh folder in the user's home, owned by the user; its name relative to the home.
    std::string RemoteFolder(const testpeer::SshUser& user, const std::string& name) {
        const std::string path = user.home + "/" + name;
        testpeer::SshdPeer::Run("rm -rf '" + path + "'");
        mkdir(path.c_str(), 0755);
        GiveTo(user, path);
        return name;
    }
    // Writes a file the server holds, owned by the user.
    void PutServerFile(const testpeer::SshUser& user, const std::string& relative, const std::string& bytes) {
        testsupport::WriteFileBytes(user.home + "/" + relative, bytes);
        GiveTo(user, user.home + "/" + relative);
    }
    static std::string ServerFile(const testpeer::SshUser& user, const std::string& relative) {
        return testsupport::ReadFileBytes(user.home + "/" + relative);
    }
    static bool ServerHas(const testpeer::SshUser& user, const std::string& relative) {
        struct stat st;
        return stat((user.home + "/" + relative).c_str(), &st) == 0;
    }
    static void GiveTo(const testpeer::SshUser& user, const std::string& path) {
        const passwd* entry = getpwnam(user.name.c_str());
        ASSERT_NE(nullptr, entry);
        ASSERT_EQ(0, chown(path.c_str(), entry->pw_uid, entry->pw_gid));
    }
    // Also trusts the server's key when reached through port (a relay in front of it).
    void TrustPort(unsigned short port) {
        const std::string path = m_local.PathOf("known_hosts.relay");
        testsupport::WriteFileBytes(path, testsupport::ReadFileBytes(Peer().KnownHostsFile()) + "[127.0.0.1]:" +
                                              std::to_string(port) + " " + Peer().HostKeyLine() + "\n");
        m_knownHosts.Set(path.c_str());
    }
    // What sshd logged since the test began.
    std::string NewLog() const { return Peer().Log().substr(m_logStart); }

    testsupport::ScopedEnv m_knownHosts{"NORVABANK_SSH_KNOWN_HOSTS", Peer().KnownHostsFile().c_str()};
    testsupport::ScopedTempDir m_local{"sftp-local"};
    std::size_t m_logStart = 0;
};

}  // namespace sftptest
