// The listing of local folders for the adapters that keep downloaded files.
#include <dirent.h>

#include <string>
#include <vector>

#include "core/CBaseBank.h"
#include "foundation/StringUtils.h"

namespace {

// ASCII letters in lower case; both bytes of a double-byte character stay, since the second
// may fall in the ASCII letter range.
std::string FoldAsciiCase(const std::string& text) {
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 0x81 && c != 0xFF && i + 1 < out.size()) {
            ++i;
        } else if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

// Letter case is ignored, as the platform's file search ignored it ("*.txt" finds "A.TXT").
void CBaseBank::FindFiles(const std::string& dir, std::vector<std::string>* names, const std::string& pattern) {
    if (!names) return;
    DIR* folder = opendir(dir.c_str());
    if (!folder) return;
    const std::string folded = FoldAsciiCase(pattern);
    while (const dirent* entry = readdir(folder)) {
        if (WildcardMatch(FoldAsciiCase(entry->d_name).c_str(), folded.c_str())) names->push_back(entry->d_name);
    }
    closedir(folder);
}
