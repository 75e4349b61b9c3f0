/*
 * Starts and ends programs for the tests by fork and execv, and offers the small helpers that go
 * with them: a wait for a TCP port, a check of the peer group, and temporary folders. A server
 * started here runs in a process group of its own until it is stopped, while RunProgram feeds a
 * program its input, collects its output and waits for its end. The process id is the only state
 * kept between calls; a positive one means there is a child still to be reaped.
 */
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace peers {

bool ServerProcess::Start(const std::vector<std::string>& argv, const std::string& outputFile,
                          const std::string& package, std::string* error) {
    if (argv.empty() || access(argv[0].c_str(), X_OK) != 0) {
        *error = argv.empty() ? "no program" : argv[0] + " is missing: install the Debian package " + package;
        return false;
    }
    // The pointers lead into argv's own strings, and execv needs the closing null to find the end
    // of the list.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Taken before the fork, so that the child has something to compare its parent with.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the parent died before prctl took effect, no death signal would ever come; a changed
        // parent id shows that case.
        if (getppid() != parent) _exit(127);
        // A group of its own: a server that signals its group on the way out (smbd) must not
        // reach the test.
        setpgid(0, 0);
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (in >= 0) dup2(in, 0);
        execv(args[0], args.data());
        // Reached only when execv failed. _exit skips the exit handlers and the stdio buffers
        // copied from the test process.
        _exit(127);
    }
    m_pid = pid;
    return true;
}

void ServerProcess::Stop() {
    if (m_pid <= 0) return;
    // Both the process and its group are signalled: until the child has run setpgid there is no
    // group of that number, and the second call alone would reach nothing.
    kill(m_pid, SIGTERM);
    kill(-m_pid, SIGTERM);
    // 200 rounds of 10 ms make the two seconds of grace; each round also reaps the child if it has
    // ended.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    // Makes a second Stop, such as the destructor's, do nothing, so a process id the system has
    // since reused is not signalled.
    m_pid = -1;
}

int RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string* output) {
    if (argv.empty() || access(argv[0].c_str(), X_OK) != 0) {
        *output = (argv.empty() ? std::string("no program") : argv[0]) + " is missing";
        return -1;
    }
    int in[2], out[2];
    // Close-on-exec leaves the program only its dup2 copies. If it kept the write end of its own
    // input, it would never see that input end.
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent gives up the child's ends: the read loop below ends only when no process holds
    // the write end of the output pipe.
    close(in[0]);
    close(out[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) output->append("(input not written)");
    close(in[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output->append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A program ended by a signal has no exit status and gives -1; one that execv could not start
    // gives 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForListener(unsigned short port, int millis) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string OutsidePeerGroup(const std::string& server) {
    const char* group = std::getenv("NORVABANK_PEER_GROUP");
    // Only the exact value "none" stops the caller; an unset variable or any other value lets the
    // server start.
    if (!group || std::strcmp(group, "none") != 0) return std::string();
    return "this test starts " + server + " outside a peer group: name its suite in NORVABANK_PEER_GROUPS "
           "(tests/CMakeLists.txt)";
}

std::string MakeTempFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    return pattern;
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports failures through ec, which is ignored, so a folder that is
    // already gone is no error.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

}  // namespace peers
