#pragma once
// The transfers the channel tests run alike, each with the server it meets and the texts its
// failures carry: the local transfer on a scratch folder, FTP against the FTP server peer and
// the share transfer against the smbd peer. Each server starts once per test program.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/ITransFile.h"

namespace transfertest {

struct Backend {
    const char* name;
    // False with the reason when the backend's server cannot run here.
    std::function<bool(std::string*)> ready;
    std::function<std::unique_ptr<ITransFile>()> make;
    std::function<std::string()> root;                              // on disk: where remote paths start
    std::function<std::string(const std::string&)> remote;          // "dir/a.txt" as the transfer names it
    // Failure texts; "{remote}" stands for the path as the transfer was given it, "{share}" for
    // the share's UNC path of it, "{local}" for the local file of the operation.
    std::string missingDownload;
    std::string refusedUpload;
    std::string missingFolder;
    std::string refusedRename;
    std::string refusedFolder;
    std::string deleteMissing;  // empty: deleting a missing file succeeds
    bool listsDots;      // kinds 2 and 3 list "." and ".."
    bool libraryFiles;   // offers the library-file operations

    bool Ready(std::string* why) const { return ready(why); }
    std::string Expand(const std::string& pattern, const std::string& remotePath, const std::string& localPath) const;
};

const std::vector<const Backend*>& Backends();

// The thread parameters that reach each server through the transfer object (TRSTYP and the
// connection keys), for tests that go through CTransFile or the exports.
std::string FtpParameters();
std::string ShareParameters();

}  // namespace transfertest
