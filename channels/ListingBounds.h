#pragma once
#include <cstddef>
#include <string>

// How much of a server's folder listing is taken in. No bank folder comes anywhere near these;
// they only bound memory against a server that sends without end. A listing past a bound fails
// with a text naming the folder, and the stop is logged.

// Entries of one listing (FTP, SFTP, share).
constexpr std::size_t kMaxListedNames = 100000;
// Bytes of one FTP listing text.
constexpr std::size_t kMaxFtpListingBytes = std::size_t(64) << 20;

// The bounds in force: the constants above unless a test lowered them.
std::size_t MaxListedNames();
std::size_t MaxFtpListingBytes();

// The text of a listing of folder stopped at a bound, "文件夹(folder)的" + what, logged after
// site ("[CSftpTransFile ListDirectory]: ...").
std::string ListingStopText(const std::string& folder, const std::string& what, const char* site);

// Whether count entries of folder stay within MaxListedNames(); else false with the stop text
// "文件夹(folder)的条目超过N个" in *text, logged after site.
bool ListingWithinBound(std::size_t count, const std::string& folder, const char* site, std::string* text);

// Tests only: lowers the bounds (0 restores each constant).
void SetListingBoundsForTesting(std::size_t names, std::size_t ftpBytes);
