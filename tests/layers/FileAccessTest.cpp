// The adapters and the base bank reach files only through the foundation helpers, which refuse a
// link planted in an exchange folder: banks/ and core/ open, stat and rename nothing themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "SourceTree.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kGuardedLayers = {"banks", "core"};

// What only the foundation helpers may do: open, read or write a file by name, look at what is
// there, or rename it.
const std::regex kDirectAccess(
    R"re((\bfopen|\bfreopen|\bfdopen|(^|[^\w.>])(::)?open(at)?|(^|[^\w.>])(::)?(l|f)?stat(at|64)?|\brename(at2?)?)\s*\(|\b(std::)?(i|o)?fstream\b|std::filesystem|\bfs::)re");

// A cheap look before the regular expression, which is slow over the whole tree.
bool MayAccess(const std::string& line) {
    for (const char* word : {"open", "stat", "rename", "fstream", "filesystem", "fs::"}) {
        if (line.find(word) != std::string::npos) return true;
    }
    return false;
}

// The line without a // comment and without the texts in double quotes.
std::string CodeOf(const std::string& line) {
    std::string code;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
            code += "\"\"";
            continue;
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        code += c;
    }
    return code;
}

// One line per direct file access: "file:line: code".
std::vector<std::string> FindDirectAccess(const fs::path& root) {
    std::vector<std::string> found;
    for (const std::string& layer : kGuardedLayers) {
        sourcetree::ForEachLine(root / layer, [&](const fs::path& file, int number, const std::string& line) {
            if (!MayAccess(line) || !std::regex_search(CodeOf(line), kDirectAccess)) return;
            found.push_back(fs::relative(file, root).string() + ":" + std::to_string(number) + ": " + line);
        });
    }
    std::sort(found.begin(), found.end());
    return found;
}

using sourcetree::Joined;

TEST(FileAccessTest, BanksAndCoreReachFilesOnlyThroughTheHelpers) {
    const std::vector<std::string> found = FindDirectAccess(NORVABANK_TREE_ROOT);
    EXPECT_TRUE(found.empty()) << Joined(found);
}

// A small tree with one access of each kind, and the calls of the same name that are no access.
TEST(FileAccessTest, NamesEachDirectAccessAndNothingElse) {
    testsupport::ScopedTempDir tmp("fileaccess");
    const fs::path root = tmp.Path();
    fs::create_directories(root / "banks/http");
    fs::create_directories(root / "core");
    fs::create_directories(root / "channels");
    testsupport::WriteFileBytes((root / "banks/http/A.cpp").string(),
                                "FILE* f = std::fopen(p, \"rb\");\n"
                                "int fd = ::open(p, O_RDONLY);\n"
                                "int fd2 = open(p, O_RDONLY);\n"
                                "std::ifstream in(p);\n"
                                "if (lstat(p, &st) == 0) {}\n"
                                "std::rename(a, b);\n"
                                "auto n = std::filesystem::file_size(p);\n");
    testsupport::WriteFileBytes((root / "core/B.h").string(),
                                "session.open(p);\n"
                                "m_file->Open(p, &reason);\n"
                                "WriteLog(\"rename(a, b) failed\");  // open(p) here is a comment\n"
                                "RenameFile(a, b);\n"
                                "GetEntryType(p, &size);\n"
                                "std::ofstream out(p);\n");
    testsupport::WriteFileBytes((root / "channels/C.cpp").string(), "std::fopen(p, \"rb\");\n");
    const std::vector<std::string> expected = {
        "banks/http/A.cpp:1: FILE* f = std::fopen(p, \"rb\");",
        "banks/http/A.cpp:2: int fd = ::open(p, O_RDONLY);",
        "banks/http/A.cpp:3: int fd2 = open(p, O_RDONLY);",
        "banks/http/A.cpp:4: std::ifstream in(p);",
        "banks/http/A.cpp:5: if (lstat(p, &st) == 0) {}",
        "banks/http/A.cpp:6: std::rename(a, b);",
        "banks/http/A.cpp:7: auto n = std::filesystem::file_size(p);",
        "core/B.h:6: std::ofstream out(p);",
    };
    EXPECT_EQ(expected, FindDirectAccess(root));
}

}  // namespace
