/*
 * Sets up one samba server for a test program and takes it down again. The constructor runs the
 * whole start: checks first, then folder, system user, configuration, share password, process, and
 * finally a wait until the port answers. Each step needs the ones before it, and one that ends the
 * start early leaves its reason for StartError(). The destructor undoes it in reverse: server,
 * user, folder.
 */
#include "SmbServerPeer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/ClosedPort.h"

namespace peers {

SmbServerPeer::SmbServerPeer() {
    // Started() looks at the port alone, so zero is what marks a failed start.
    if (!Start()) m_port = 0;
}

bool SmbServerPeer::Start() {
    m_error = OutsidePeerGroup("smbd");
    if (!m_error.empty()) return false;
    if (geteuid() != 0) {
        m_error = "the share peer runs smbd (Debian package samba) and adds a system user: run the tests as root";
        return false;
    }
    for (const char* program : {"/usr/sbin/smbd", "/usr/bin/smbpasswd"}) {
        if (access(program, X_OK) != 0) {
            m_error = std::string(program) + " is missing: install the Debian package samba";
            return false;
        }
    }
    if (access("/usr/sbin/useradd", X_OK) != 0) {
        m_error = "/usr/sbin/useradd is missing: install the Debian package passwd";
        return false;
    }
    m_folder = MakeTempFolder("smb-peer");
    // smbd refuses every file below a folder its user cannot enter.
    chmod(m_folder.c_str(), 0755);
    for (const char* sub : {"private", "lock", "state", "cache", "pid", "ncalrpc", "share"}) {
        mkdir((m_folder + "/" + sub).c_str(), 0755);
    }
    m_share = m_folder + "/share";
    // The process id keeps programs that run at the same time apart: process 4321 adds nbsmb4321.
    m_user = "nbsmb" + std::to_string(getpid());
    std::string output;
    // Test programs run side by side; useradd fails while another one holds the password files.
    int rc = -1;
    // The first try has no pause before it; 300 tries make about 30 seconds of waiting.
    for (int attempt = 0; attempt < 300 && rc != 0; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        output.clear();
        rc = RunProgram({"/usr/sbin/useradd", "-M", "-N", "-s", "/usr/sbin/nologin", m_user}, "", &output);
    }
    if (rc != 0) {
        m_error = "useradd " + m_user + ": " + output;
        return false;
    }
    // Set as soon as the account exists, so that the destructor removes it even when a later step
    // fails.
    m_userAdded = true;
    if (const passwd* entry = getpwnam(m_user.c_str())) {
        if (chown(m_share.c_str(), entry->pw_uid, entry->pw_gid) != 0) m_error = "chown of the share folder failed";
    }
    const unsigned short port = testsupport::FreePort();
    const std::string config = m_folder + "/smb.conf";
    std::ofstream conf(config);
    conf << "[global]\n"
         << "server role = standalone server\n"
         << "smb ports = " << port << "\n"
         << "interfaces = 127.0.0.1\n"
         << "bind interfaces only = yes\n"
         << "disable netbios = yes\n"
         << "passdb backend = tdbsam:" << m_folder << "/private/passdb.tdb\n"
         << "private dir = " << m_folder << "/private\n"
         << "lock directory = " << m_folder << "/lock\n"
         << "state directory = " << m_folder << "/state\n"
         << "cache directory = " << m_folder << "/cache\n"
         << "pid directory = " << m_folder << "/pid\n"
         << "ncalrpc dir = " << m_folder << "/ncalrpc\n"
         << "log file = " << m_folder << "/smbd.log\n"
         << "load printers = no\n"
         << "printing = bsd\n"
         << "printcap name = /dev/null\n"
         << "disable spoolss = yes\n"
         << "map to guest = never\n"
         << "[" << ShareName() << "]\n"
         << "path = " << m_share << "\n"
         << "read only = no\n"
         << "valid users = " << m_user << "\n";
    // smbpasswd and smbd read this file by its path, so the buffered text must be written out
    // before either runs.
    conf.close();
    const std::string password = std::string(Password()) + "\n";
    output.clear();
    // With -s the password comes from standard input, once and once more to confirm, hence the
    // doubled line.
    if (RunProgram({"/usr/bin/smbpasswd", "-c", config, "-a", "-s", m_user}, password + password, &output) != 0) {
        m_error = "smbpasswd: " + output;
        return false;
    }
    if (!m_process.Start({"/usr/sbin/smbd", "--foreground", "--no-process-group", "--debug-stdout", "-s", config},
                         m_folder + "/smbd.out", "samba", &m_error)) {
        return false;
    }
    if (!WaitForListener(port, 60000)) {
        m_error = "smbd did not listen on port " + std::to_string(port) + " (see " + m_folder + "/smbd.out)";
        m_process.Stop();
        return false;
    }
    // Set last: a port other than zero means that smbd was seen listening.
    m_port = port;
    return true;
}

SmbServerPeer::~SmbServerPeer() {
    // The server goes first, since it works in the folder and for the user that are removed next.
    m_process.Stop();
    if (m_userAdded) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::string output;
            // Only exit status 10 is worth another try; success or a different failure ends the
            // loop.
            if (RunProgram({"/usr/sbin/userdel", m_user}, "", &output) != 10) break;  // 10: files locked
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    RemoveTree(m_folder);
}

SmbServerPeer& SmbServerPeer::Shared() {
    // Built on the first call and destroyed at normal program exit, which is when the user and
    // folder go.
    static SmbServerPeer server;
    return server;
}

}  // namespace peers
