/*
 * Runs a Python FTP server as a child process and steers it through files in one temporary folder.
 * The constructor starts the script and polls its captured output for the port; until that arrives
 * the port stays 0 and the peer counts as not started. Tests then read the command log, or create
 * and remove control files whose paths the script was given at its start.
 */
#include "FtpServerPeer.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace peers {
namespace {

// A file that does not exist yet reads as an empty string, which lets the start loop poll before
// any output is there.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

FtpServerPeer::FtpServerPeer() {
    m_error = OutsidePeerGroup("the FTP server");
    if (!m_error.empty()) return;
    m_folder = MakeTempFolder("ftp-peer");
    m_home = m_folder + "/home";
    m_log = m_folder + "/commands.log";
    m_cutFile = m_folder + "/cut-download";
    m_noSizeFile = m_folder + "/no-size";
    mkdir(m_home.c_str(), 0755);
    const std::string output = m_folder + "/server.out";
    if (!m_process.Start({"/usr/bin/python3", std::string(NORVABANK_PEER_SCRIPTS) + "/ftp_server.py", m_home, User(),
                          Password(), m_log, m_cutFile, m_noSizeFile},
                         output, "python3", &m_error)) {
        return;
    }
    // Up to 3000 tries with 20 ms between them give the server about 60 seconds to start.
    for (int i = 0; i < 3000; ++i) {
        const std::string text = ReadAll(output);
        const std::size_t end = text.find('\n');
        // The number is parsed only once its line break has arrived, so a half-written "40" of
        // "40123" is not taken for the port.
        if (end != std::string::npos) {
            m_port = static_cast<unsigned short>(std::stoi(text.substr(0, end)));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_error = "the FTP server did not start (install the Debian package python3-pyftpdlib): " + ReadAll(output);
    m_process.Stop();
}

FtpServerPeer::~FtpServerPeer() {
    // The process is stopped first because its log and control files lie in the folder removed
    // next.
    m_process.Stop();
    RemoveTree(m_folder);
}

FtpServerPeer& FtpServerPeer::Shared() {
    static FtpServerPeer server;
    return server;
}

std::vector<std::string> FtpServerPeer::Commands() const {
    std::vector<std::string> commands;
    std::istringstream in(ReadAll(m_log));
    std::string line;
    const std::string marker = "] <- ";
    while (std::getline(in, line)) {
        const std::size_t at = line.find(marker);
        // Keeps what follows the marker: a line ending in "] <- SIZE /a" gives "SIZE /a". Other
        // log lines are skipped.
        if (at != std::string::npos) commands.push_back(line.substr(at + marker.size()));
    }
    return commands;
}

bool FtpServerPeer::CutNextDownloadAfter(long long bytes) {
    // The count is written to a side file and renamed into place, so a reader of the real name
    // never finds it half written. The inner block closes the stream before the rename.
    const std::string temporary = m_cutFile + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes << "\n";
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), m_cutFile.c_str()) == 0;
}

bool FtpServerPeer::RefuseSize(bool refuse) {
    // A file that is already absent counts as success, so switching the refusal off twice is fine.
    if (!refuse) return std::remove(m_noSizeFile.c_str()) == 0 || errno == ENOENT;
    std::ofstream out(m_noSizeFile, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out);
}

std::vector<std::string> FtpServerPeer::CommandsSince(std::size_t mark) const {
    std::vector<std::string> all = Commands();
    // A mark at or past the end gives an empty list and keeps the iterator range valid. With 5
    // commands, mark 3 returns the last two.
    if (mark >= all.size()) return {};
    return std::vector<std::string>(all.begin() + static_cast<long>(mark), all.end());
}

}  // namespace peers
