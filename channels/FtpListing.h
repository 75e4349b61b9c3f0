#pragma once
#include <string>
#include <vector>

// One entry of an FTP LIST answer.
struct FtpListEntry {
    std::string name;
    bool folder = false;
};

// Reads a LIST answer in the Unix form ("drwxr-xr-x 2 user group 4096 Mar  1 08:09 name") or
// the DOS form ("03-01-24  08:09AM  <DIR>  name"), one entry per line, names holding blanks
// kept whole ("name -> target" of a link gives name). The entries "." and ".." are dropped.
// A line of neither form, and an entry whose name is no plain file name (IsPlainFileName), is
// skipped; when skipped is given, it receives the line or the refusal text (empty lines are
// skipped silently). Never fails.
std::vector<FtpListEntry> ReadFtpListing(const std::string& text, std::vector<std::string>* skipped);
