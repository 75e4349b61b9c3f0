#pragma once
// A real Windows-share server for the tests: Debian's smbd (package samba) as a standalone
// server on 127.0.0.1 at a port the test picks, with its configuration, databases and log in
// a temporary folder, one share "bank" that only a throwaway system user may use, whose
// password holds "&", "#" and a blank. Needs root (useradd, smbd). Start it once per test
// program (Shared()); smbd is stopped by its process id and the user removed at exit.
#include <string>

#include "ServerProcess.h"

namespace peers {

class SmbServerPeer {
public:
    SmbServerPeer();
    ~SmbServerPeer();
    SmbServerPeer(const SmbServerPeer&) = delete;
    SmbServerPeer& operator=(const SmbServerPeer&) = delete;

    static SmbServerPeer& Shared();

    bool Started() const { return m_port != 0; }
    const std::string& StartError() const { return m_error; }
    unsigned short Port() const { return m_port; }
    // The folder the share "bank" serves.
    const std::string& ShareFolder() const { return m_share; }
    const std::string& User() const { return m_user; }
    static const char* ShareName() { return "bank"; }
    static const char* Password() { return "Cn&#ry pass-7Q"; }

private:
    bool Start();

    std::string m_folder;
    std::string m_share;
    std::string m_user;
    bool m_userAdded = false;
    unsigned short m_port = 0;
    std::string m_error;
    ServerProcess m_process;
};

}  // namespace peers
