#pragma once
// Walks the C++ sources of one layer folder, line by line, for the tree-wide rules.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace sourcetree {

// Calls visit with each .cpp and .h file below folder, the line's number (from 1) and the line;
// a folder that is not there has no lines.
inline void ForEachLine(const std::filesystem::path& folder,
                        const std::function<void(const std::filesystem::path&, int, const std::string&)>& visit) {
    if (!std::filesystem::is_directory(folder)) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) visit(entry.path(), number, line);
    }
}

// The lines, each ended by "\n", for a failure message.
inline std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace sourcetree
