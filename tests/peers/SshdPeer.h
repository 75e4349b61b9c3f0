#pragma once
// OpenSSH's sshd on 127.0.0.1 and a free port, for the SFTP tests: run as root from the
// installed binary with a config, an Ed25519 host key and every key file in a temporary folder
// of its own. Started once per test program on first use and stopped, with the users it made,
// when the program ends. Not root, or a program missing: StartError() names what is missing.
#include <string>

namespace testpeer {

struct SshUser {
    std::string name;
    std::string password;  // random, set at start
    std::string home;      // the user's folder; "." of its SFTP sessions
};

class SshdPeer {
public:
    // The one instance, started on first use.
    static SshdPeer& Instance();

    bool Started() const { return m_error.empty(); }
    const std::string& StartError() const { return m_error; }
    unsigned short Port() const { return m_port; }
    std::string PortText() const { return std::to_string(m_port); }

    // Each user is made on first use (most tests need one or two), with its folder.
    // Password only.
    const SshUser& PasswordUser() { return User(0); }
    // Public key only (Ed25519, with or without pass phrase).
    const SshUser& KeyUser() { return User(1); }
    // Public key, then password.
    const SshUser& KeyAndPasswordUser() { return User(2); }
    // RSA key, accepted with the SHA-1 signatures libssh2 1.10 makes.
    const SshUser& RsaUser() { return User(3); }

    // Client key files: Ed25519 without and with pass phrase (OpenSSH form), RSA (PEM form), and
    // an Ed25519 key no user accepts.
    std::string KeyPublic() const { return m_dir + "/client/ed25519.pub"; }
    std::string KeyPrivate() const { return m_dir + "/client/ed25519"; }
    std::string PhraseKeyPublic() const { return m_dir + "/client/phrase.pub"; }
    std::string PhraseKeyPrivate() const { return m_dir + "/client/phrase"; }
    static const char* PassPhrase() { return "Kx7-phrase-of-test"; }
    std::string RsaPublic() const { return m_dir + "/client/rsa.pub"; }
    std::string RsaPrivate() const { return m_dir + "/client/rsa"; }
    std::string StrangerPublic() const { return m_dir + "/client/stranger.pub"; }
    std::string StrangerPrivate() const { return m_dir + "/client/stranger"; }

    // The server's public host key line ("ssh-ed25519 AAAA...") and its fingerprint without
    // "SHA256:", as ssh-keygen -l prints it.
    const std::string& HostKeyLine() const { return m_hostKeyLine; }
    const std::string& HostKeyFingerprint() const { return m_fingerprint; }
    // The server also holds an ECDSA host key, so that a client must ask for the type it knows.
    const std::string& EcdsaHostKeyLine() const { return m_ecdsaLine; }
    const std::string& EcdsaHostKeyFingerprint() const { return m_ecdsaFingerprint; }
    // A known-hosts file that records this server as "[127.0.0.1]:port".
    std::string KnownHostsFile() const { return m_dir + "/known_hosts"; }
    // Everything sshd has logged so far.
    std::string Log() const;
    // A folder for a test's own files, readable by the users.
    const std::string& Folder() const { return m_dir; }

    // Runs a shell command; its exit status, standard output and error in *output.
    static int Run(const std::string& command, std::string* output = nullptr);

private:
    SshdPeer();
    ~SshdPeer();
    void Start();
    void Stop();
    const SshUser& User(int index);
    bool MakeUser(SshUser& user);

    std::string m_error;
    std::string m_dir;
    unsigned short m_port = 0;
    int m_pid = -1;
    SshUser m_users[4];
    bool m_made[4] = {};
    std::string m_hostKeyLine;
    std::string m_fingerprint;
    std::string m_ecdsaLine;
    std::string m_ecdsaFingerprint;
};

}  // namespace testpeer
