/*
 * Holds the two listing limits in atomics, so a test can change them while other threads read
 * them. ListingWithinBound compares a caller's count with the limit and, past it, has
 * ListingStopText build and log the refusal.
 */
#include "channels/ListingBounds.h"

#include <atomic>

#include "foundation/LogWriter.h"

namespace {

std::atomic<std::size_t> s_names{kMaxListedNames};
std::atomic<std::size_t> s_ftpBytes{kMaxFtpListingBytes};

}  // namespace

std::size_t MaxListedNames() { return s_names.load(); }

std::size_t MaxFtpListingBytes() { return s_ftpBytes.load(); }

std::string ListingStopText(const std::string& folder, const std::string& what, const char* site) {
    const std::string text = "文件夹(" + folder + ")的" + what;
    WriteLog(std::string(site) + ": " + text);
    return text;
}

bool ListingWithinBound(std::size_t count, const std::string& folder, const char* site, std::string* text) {
    // A count equal to the bound passes: by default 100000 entries are accepted and 100001
    // refused. *text is written only on refusal.
    if (count <= MaxListedNames()) return true;
    *text = ListingStopText(folder, "条目超过" + std::to_string(MaxListedNames()) + "个", site);
    return false;
}

void SetListingBoundsForTesting(std::size_t names, std::size_t ftpBytes) {
    s_names.store(names ? names : kMaxListedNames);
    s_ftpBytes.store(ftpBytes ? ftpBytes : kMaxFtpListingBytes);
}
