#pragma once
// A Debian server program run for the tests: started with an argument list (never through a
// shell), its standard output and error going to a file, stopped by its process id (it is also
// killed when the test process dies). Thread use: one test thread.
#include <sys/types.h>

#include <string>
#include <vector>

namespace peers {

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts argv[0] (a full path) with output into outputFile. False with *error naming
    // package when the program is missing.
    bool Start(const std::vector<std::string>& argv, const std::string& outputFile, const std::string& package,
               std::string* error);
    // SIGTERM, then SIGKILL when it has not ended within two seconds; waits for it.
    void Stop();
    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Runs argv[0] with input on its standard input and waits for it; its exit status, or -1 with
// *output saying why when it could not run. Standard output and error go to *output.
int RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string* output);

// Waits up to millis for a TCP listener on 127.0.0.1:port.
bool WaitForListener(unsigned short port, int millis);
// Empty when this process may start the shared server named (sshd, smbd, the FTP server), else
// why not. ctest runs each case outside the peer groups (NORVABANK_PEER_GROUPS in
// tests/CMakeLists.txt) in a process of its own with NORVABANK_PEER_GROUP=none; a server
// started there would start once per case, its users racing other processes'.
std::string OutsidePeerGroup(const std::string& server);
// A folder under the test temporary folder, removed with what it holds by the destructor.
std::string MakeTempFolder(const std::string& prefix);
void RemoveTree(const std::string& path);

}  // namespace peers
