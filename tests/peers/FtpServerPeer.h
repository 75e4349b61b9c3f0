#pragma once
// A real FTP server for the tests: Debian's python3-pyftpdlib run by Debian's /usr/bin/python3
// on 127.0.0.1 at a port the system picks, one user whose password holds "&", "#" and a blank,
// the home folder in a temporary folder, every command logged to a file the tests read.
// Start it once per test program (Shared()); stopped by its process id at exit.
#include <string>
#include <vector>

#include "ServerProcess.h"

namespace peers {

class FtpServerPeer {
public:
    FtpServerPeer();
    ~FtpServerPeer();
    FtpServerPeer(const FtpServerPeer&) = delete;
    FtpServerPeer& operator=(const FtpServerPeer&) = delete;

    // The one server of this test program, started on first use.
    static FtpServerPeer& Shared();

    bool Started() const { return m_port != 0; }
    const std::string& StartError() const { return m_error; }
    unsigned short Port() const { return m_port; }
    const std::string& Home() const { return m_home; }
    static const char* User() { return "bankuser"; }
    static const char* Password() { return "Cn&#ry pass-7Q"; }

    // The commands the server received so far ("RETR /down/a.txt"), in order; the password
    // shows as the server's mask.
    std::vector<std::string> Commands() const;
    // Only the commands from the count Commands() had at mark on.
    std::vector<std::string> CommandsSince(std::size_t mark) const;

    // The next download (RETR) sends only bytes bytes, then the server drops the data and the
    // control connection without a reply. One download only; false when it cannot be set.
    bool CutNextDownloadAfter(long long bytes);
    // While refuse is set, SIZE is answered "502 Command not implemented." (a server without
    // the extension); false when it cannot be set.
    bool RefuseSize(bool refuse);

private:
    std::string m_folder;
    std::string m_home;
    std::string m_log;
    std::string m_cutFile;
    std::string m_noSizeFile;
    unsigned short m_port = 0;
    std::string m_error;
    ServerProcess m_process;
};

}  // namespace peers
