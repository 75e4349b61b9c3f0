/*
 * Runs a private sshd for the SFTP tests and manages the system accounts that log in to it.
 * Instance() starts it once: Start() makes the keys, names four users, writes a config with one
 * Match block for each and launches the server. The accounts themselves come later, when User() is
 * first asked for one, and need the names and folders Start() prepared. m_error carries the state:
 * once it holds text, Started() is false. Stop() ends the server, removes the accounts made and
 * deletes the folder.
 */
#include "peers/SshdPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "peers/ServerProcess.h"
#include "support/ClosedPort.h"

namespace testpeer {

namespace {

// Marks the users this fixture made; a same-named user without it is never touched.
const char kMarker[] = "norvabank-sftp-test-fixture";

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is checked after close(), so a failed last flush counts too; chmod then sets the mode
// whatever the umask was.
bool WriteAll(const std::string& path, const std::string& data, mode_t mode) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    out.close();
    return out.good() && chmod(path.c_str(), mode) == 0;
}

// Picks 20 characters from 56; l, o, I, O, 0 and 1 are left out. Byte 200 gives 200 % 56 = 32, the
// letter J. With letters and digits only, the password can stand between single quotes in the
// shell command of MakeUser().
std::string RandomPassword() {
    static const char kLetters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string password;
    for (int i = 0; i < 20; ++i) {
        unsigned char byte = 0;
        random.read(reinterpret_cast<char*>(&byte), 1);
        password += kLetters[byte % (sizeof kLetters - 1)];
    }
    return password;
}

// Makes a real connection and drops it at once, so sshd sees each probe as a client that came and
// left.
bool Accepting(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Test programs running side by side take turns with the account files instead of failing on
// their lock and retrying.
class AccountLock {
public:
    // flock blocks until the other holder lets go. The second path is used when the first cannot
    // be opened; if neither can, the work goes on without a lock. O_CLOEXEC keeps programs started
    // meanwhile from inheriting the descriptor, and the lock with it.
    AccountLock() {
        m_fd = open("/run/lock/norvabank-sftp-accounts.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) m_fd = open("/tmp/norvabank-sftp-accounts.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) flock(m_fd, LOCK_EX);
    }
    ~AccountLock() {
        // Closing the descriptor releases the lock; the file stays for the next program.
        if (m_fd >= 0) close(m_fd);
    }

private:
    int m_fd = -1;
};

// Compares the account's comment field, which useradd -c fills in MakeUser(). An unknown name
// gives false.
bool OurUser(const std::string& name) {
    const passwd* entry = getpwnam(name.c_str());
    return entry && entry->pw_gecos && std::strcmp(entry->pw_gecos, kMarker) == 0;
}

}  // namespace

// The added redirection belongs to the last command of a pipeline, and so does the exit status:
// for "echo ... | chpasswd" both are chpasswd's. The output is read to its end before pclose, so a
// long one cannot block the command. The result is -1 when the shell could not be started or did
// not exit normally.
int SshdPeer::Run(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    const int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SshdPeer& SshdPeer::Instance() {
    // Never destroyed by the runtime; the server and the users go when the program ends.
    static SshdPeer* peer = [] {
        SshdPeer* p = new SshdPeer();
        std::atexit([] { Instance().Stop(); });
        return p;
    }();
    return *peer;
}

SshdPeer::SshdPeer() { Start(); }

SshdPeer::~SshdPeer() { Stop(); }

std::string SshdPeer::Log() const { return ReadAll(m_dir + "/sshd.log"); }

// A failure puts text in m_error, which turns Started() false, so no further account is made after
// it. The caller gets the name and password in either case.
const SshUser& SshdPeer::User(int index) {
    if (!m_made[index] && Started()) {
        // Held for the whole of MakeUser(), so its check of the name, userdel, useradd and
        // chpasswd are one turn.
        AccountLock lock;
        if (MakeUser(m_users[index])) {
            m_made[index] = true;
        } else {
            std::fprintf(stderr, "sshd peer: %s\n", m_error.c_str());
        }
    }
    return m_users[index];
}

bool SshdPeer::MakeUser(SshUser& user) {
    const std::string& name = user.name;
    std::string output;
    if (getpwnam(name.c_str())) {
        if (!OurUser(name)) {
            m_error = "user " + name + " exists and is not this fixture's own";
            return false;
        }
        // Names contain a process id, and the system reuses those, so a killed run's account can
        // turn up under the same name.
        Run("userdel " + name);  // left behind by an earlier run of this fixture
    }
    // useradd locks the account files; parallel test programs may hold the lock for a moment.
    int rc = -1;
    for (int attempt = 0; attempt < 300 && rc != 0; ++attempt) {
        // -M leaves the home folder to the mkdir below, and -c writes the marker that OurUser()
        // looks for.
        rc = Run("useradd -M -N -g nogroup -s /bin/sh -c " + std::string(kMarker) + " -d " + user.home + " " + name,
                 &output);
        if (rc != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (rc != 0) {
        m_error = "useradd " + name + " failed: " + output;
        return false;
    }
    // Every account gets a password: sshd refuses even key logins to a locked account.
    rc = -1;
    for (int attempt = 0; attempt < 300 && rc != 0; ++attempt) {
        rc = Run("echo '" + name + ":" + user.password + "' | chpasswd", &output);
        if (rc != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (rc != 0) {
        // The caller marks an account as made only on success, so Stop() would pass over this one;
        // it is removed here.
        Run("userdel " + name);
        m_error = "chpasswd " + name + " failed: " + output;
        return false;
    }
    mkdir(user.home.c_str(), 0755);
    const passwd* entry = getpwnam(name.c_str());
    // The folder is made by root and handed over once the account has an id. Only the folder
    // itself changes owner; what is made in it afterwards stays root's.
    if (!entry || chown(user.home.c_str(), entry->pw_uid, entry->pw_gid) != 0) {
        m_error = "cannot give " + user.home + " to " + name;
        return false;
    }
    // A folder the user may not write, for uploads that must fail.
    mkdir((user.home + "/locked").c_str(), 0755);
    return true;
}

void SshdPeer::Start() {
    m_error = peers::OutsidePeerGroup("sshd");
    if (!m_error.empty()) return;
    if (geteuid() != 0) {
        m_error = "the sshd peer must run as root (it adds test users with useradd)";
        return;
    }
    for (const char* program : {"/usr/sbin/sshd", "/usr/bin/ssh-keygen", "/usr/bin/ssh-keyscan", "/usr/sbin/useradd",
                                "/usr/sbin/chpasswd", "/usr/sbin/userdel"}) {
        if (access(program, X_OK) != 0) {
            m_error = std::string(program) + " is missing (Debian packages openssh-server, openssh-client, passwd)";
            return;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvabank-sshd-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs the string's own buffer.
    if (!mkdtemp(&pattern[0])) {
        m_error = "mkdtemp failed";
        return;
    }
    m_dir = pattern;
    // mkdtemp gives the folder to its owner alone; the test users must pass through it to reach
    // their homes.
    chmod(m_dir.c_str(), 0755);
    for (const char* sub : {"/home", "/keys", "/client"}) mkdir((m_dir + sub).c_str(), 0755);
    // sshd on Debian needs this folder to start. It often exists already, so the result is not
    // looked at.
    mkdir("/run/sshd", 0755);

    std::string output;
    auto keygen = [&](const std::string& type, const std::string& path, const std::string& phrase,
                      const std::string& extra) {
        if (Run("ssh-keygen -q -t " + type + " " + extra + " -N '" + phrase + "' -C '' -f " + path, &output) != 0) {
            m_error = "ssh-keygen failed: " + output;
            return false;
        }
        return true;
    };
    // ssh-keygen writes the private key to the path and the public one beside it with ".pub". The
    // chain stops at the first failure, whose output stays in m_error.
    if (!keygen("ed25519", m_dir + "/host_ed25519", "", "") || !keygen("ecdsa", m_dir + "/host_ecdsa", "", "-b 256") || !keygen("ed25519", KeyPrivate(), "", "") ||
        !keygen("ed25519", PhraseKeyPrivate(), PassPhrase(), "") ||
        !keygen("rsa", RsaPrivate(), "", "-b 2048 -m PEM") || !keygen("ed25519", StrangerPrivate(), "", "")) {
        return;
    }
    for (const std::string& path : {KeyPrivate(), PhraseKeyPrivate(), RsaPrivate(), StrangerPrivate()}) {
        chmod(path.c_str(), 0644);  // read by the tests only; the peer's folder is its own
    }
    auto publicLine = [&](const std::string& path, std::string* line, std::string* fingerprint) {
        *line = ReadAll(path);
        while (!line->empty() && (line->back() == '\n' || line->back() == ' ')) line->pop_back();
        Run("ssh-keygen -l -E sha256 -f " + path, &output);
        // For "256 SHA256:abc ..." the mark is at 4 and the next blank at 14, so 14 - 4 - 7 = 3
        // characters are taken: "abc".
        const std::size_t at = output.find("SHA256:");
        if (at != std::string::npos) *fingerprint = output.substr(at + 7, output.find(' ', at) - at - 7);
    };
    publicLine(m_dir + "/host_ed25519.pub", &m_hostKeyLine, &m_fingerprint);
    publicLine(m_dir + "/host_ecdsa.pub", &m_ecdsaLine, &m_ecdsaFingerprint);

    const std::string pid = std::to_string(getpid());
    // The order is that of the indexes: 0 password, 1 key, 2 key and password, 3 RSA. The key
    // files and Match blocks below rely on it.
    const char* suffixes[] = {"p", "k", "b", "r"};
    for (int i = 0; i < 4; ++i) {
        m_users[i].name = "nbs" + pid + suffixes[i];
        m_users[i].password = RandomPassword();
        m_users[i].home = m_dir + "/home/" + m_users[i].name;
    }
    const std::string ed = ReadAll(KeyPublic());
    const std::string phrase = ReadAll(PhraseKeyPublic());
    // The file is named after the user because %u in AuthorizedKeysFile stands for the login name.
    // Each public key file ends in a newline, so joining two gives two lines.
    WriteAll(m_dir + "/keys/" + m_users[1].name, ed + phrase, 0644);
    WriteAll(m_dir + "/keys/" + m_users[2].name, ed + phrase, 0644);
    WriteAll(m_dir + "/keys/" + m_users[3].name, ReadAll(RsaPublic()), 0644);

    // Another program can take the free port before sshd binds it, so each of the three tries
    // picks a new one and writes the config again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = testsupport::FreePort();
        std::ostringstream config;
        config << "Port " << m_port << "\nListenAddress 127.0.0.1\n"
               << "HostKey " << m_dir << "/host_ed25519\n"
               << "HostKey " << m_dir << "/host_ecdsa\n"
               << "PidFile " << m_dir << "/sshd.pid\n"
               << "AuthorizedKeysFile " << m_dir << "/keys/%u\n"
               << "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
               << "PubkeyAuthentication yes\nPermitRootLogin no\nStrictModes no\nLogLevel DEBUG1\n"
               << "MaxStartups 200\nMaxAuthTries 10\nSubsystem sftp internal-sftp\n"
               << "Match User " << m_users[0].name << "\n  AuthenticationMethods password\n"
               << "Match User " << m_users[1].name << "\n  AuthenticationMethods publickey\n"
               << "Match User " << m_users[2].name << "\n  AuthenticationMethods publickey,password\n"
               << "Match User " << m_users[3].name
               << "\n  AuthenticationMethods publickey\n  PubkeyAcceptedAlgorithms +ssh-rsa\n";
        WriteAll(m_dir + "/sshd_config", config.str(), 0644);
        // sshd appends to its log, so the old one goes first and Log() shows the current try only.
        std::remove((m_dir + "/sshd.log").c_str());
        const std::string configPath = m_dir + "/sshd_config";
        const std::string logPath = m_dir + "/sshd.log";
        // -D keeps sshd in the foreground, so the forked process is the server itself and m_pid
        // can be used to watch and end it.
        const char* argv[] = {"/usr/sbin/sshd", "-D", "-f", configPath.c_str(), "-E", logPath.c_str(), nullptr};
        const pid_t child = fork();
        if (child == 0) {
            // The server goes with the test program, even when that one is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execv(argv[0], const_cast<char**>(argv));
            // Reached only when execv fails. _exit leaves out the exit handlers and stream buffers
            // copied from the test program.
            _exit(127);
        }
        if (child < 0) {
            m_error = "cannot start /usr/sbin/sshd";
            return;
        }
        m_pid = child;
        // Waits up to about 60 seconds (3000 times 20 ms). An exited child ends the wait early,
        // and waitpid has then collected it, so m_pid must not be signalled again.
        for (int i = 0; i < 3000; ++i) {
            if (Accepting(m_port)) break;
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (m_pid > 0 && Accepting(m_port)) break;
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    if (m_pid <= 0) {
        m_error = "sshd did not start: " + Log();
        return;
    }
    // Known-hosts files put the address in brackets when a port follows. Only the Ed25519 key is
    // recorded.
    WriteAll(KnownHostsFile(), "[127.0.0.1]:" + std::to_string(m_port) + " " + m_hostKeyLine + "\n", 0644);
}

// Each part resets its own mark (m_pid, m_made, m_dir), so a second call finds nothing left to do.
void SshdPeer::Stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    for (int i = 0; i < 4; ++i) {
        AccountLock lock;
        // The marker is checked again right before the removal, so an account that now belongs to
        // someone else stays.
        if (m_made[i] && OurUser(m_users[i].name)) {
            for (int attempt = 0; attempt < 20 && Run("userdel " + m_users[i].name) != 0; ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        m_made[i] = false;
    }
    // The recursive delete runs only on a path with the name part Start() gave to mkdtemp.
    if (!m_dir.empty() && m_dir.find("/norvabank-sshd-") != std::string::npos) Run("rm -rf '" + m_dir + "'");
    m_dir.clear();
}

}  // namespace testpeer
