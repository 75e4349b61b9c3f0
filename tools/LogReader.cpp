#include "tools/LogReader.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"

namespace {

// Orders "ICB_2.log" before "ICB_10.log": by the name before the last "_", then by number.
bool FileOrder(const std::string& a, const std::string& b) {
    auto split = [](const std::string& name) {
        const std::size_t us = name.rfind('_');
        if (us == std::string::npos) return std::make_pair(name, 1L);
        return std::make_pair(name.substr(0, us), std::strtol(name.c_str() + us + 1, nullptr, 10));
    };
    return split(a) < split(b);
}

}  // namespace

bool DecipherLogLine(const std::string& line, const std::string& key, std::string& plain) {
    std::string data = Base64Decode(line);
    if (data.empty() && !line.empty()) return false;
    if (!QVCrypt::DecryptWithKey(data, data, key)) return false;
    plain = data;
    return true;
}

bool ReadLogFolder(const std::string& folder, const std::string& key, std::vector<LogEntry>& out,
                   std::string* error) {
    std::vector<std::string> paths;
    ListFiles(folder, paths, false);
    std::vector<std::string> names;
    for (const std::string& path : paths) {
        std::string name = GetFileNameFromPath(path);
        if (EndsWith(name, ".log")) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), FileOrder);
    for (const std::string& name : names) {
        std::string content;
        if (!ReadWholeFile(folder + "/" + name, content, "rb")) {
            if (error) *error = "cannot read " + name;
            return false;
        }
        for (const QVString& line : Split(content, "\r\n", false)) {
            std::string plain;
            if (!DecipherLogLine(line, key, plain)) {
                if (error) *error = "a line of " + name + " does not decipher with this key";
                return false;
            }
            out.push_back({name, plain});
        }
    }
    return true;
}
