/*
 * Checks how ReadFtpListing turns the text of an FTP directory listing into entries with a name
 * and a folder flag. Single Unix and DOS style lines run through one parameterised test, which
 * also looks at the list of lines that were passed over. A separate test covers several lines at
 * once.
 */
#include "channels/FtpListing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ListingCase {
    const char* name;
    const char* line;
    const char* entry;  // name read, "" when the line is skipped
    bool folder;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

// Names keep their inner blanks, so "b  c .txt" comes back with both. A link is read up to its
// arrow: "last -> /data/f" gives "last" and does not count as a folder.
const ListingCase kCases[] = {
    {"UnixFile", "-rw-r--r--   1 root     root            6 Dec 27 00:18 a.txt", "a.txt", false},
    {"UnixNameWithBlanks", "-rw-r--r--   1 root root 2 Dec 27  2023 b  c .txt", "b  c .txt", false},
    {"UnixFolder", "drwxr-xr-x 2 user group 4096 Mar  1 08:09 in box", "in box", true},
    {"UnixWithoutGroup", "-rw-r--r-- 1 ftp 12 Mar 1 08:09 x.dat", "x.dat", false},
    {"UnixLink", "lrwxrwxrwx 1 a b 9 Jan 02 10:00 last -> /data/f", "last", false},
    {"UnixDotsDropped", "drwxr-xr-x 2 a b 4096 Jan 02 10:00 ..", "", false},
    {"DosFile", "03-01-24  08:09AM              1234 report 1.txt", "report 1.txt", false},
    {"DosFolder", "03-01-2024  08:09PM       <DIR>          sub", "sub", true},
    {"TotalLine", "total 12", "", false},
    {"Garbage", "this is no listing line", "", false},
    {"UnixSizeNotNumber", "-rw-r--r-- 1 a b x Jan 02 10:00 f", "", false},
    {"ParentPathRefused", "-rw-r--r-- 1 a b 1 Jan 02 10:00 ../x", "", false},
    {"BackslashRefused", "-rw-r--r-- 1 a b 1 Jan 02 10:00 a\\b", "", false},
    {"DosWithoutName", "03-01-24  08:09AM  <DIR>", "", false},
};

class FtpListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(FtpListingTest, ReadsOneLine) {
    const ListingCase& c = GetParam();
    std::vector<std::string> skipped;
    const std::vector<FtpListEntry> entries = ReadFtpListing(std::string(c.line) + "\r\n", &skipped);
    // An empty expected name stands for a line that must yield no entry.
    if (*c.entry == '\0') {
        EXPECT_TRUE(entries.empty());
        // Only the dot entries go silently.
        EXPECT_EQ(std::string(c.name) == "UnixDotsDropped" ? 0u : 1u, skipped.size());
        return;
    }
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(c.entry, entries[0].name);
    EXPECT_EQ(c.folder, entries[0].folder);
    EXPECT_TRUE(skipped.empty());
}

INSTANTIATE_TEST_SUITE_P(, FtpListingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The second entry sorts before the first, so any sorting would show. The text also mixes both
// line endings, holds an empty line and passes null for the skipped list.
TEST(FtpListingOrderTest, KeepsTheServersOrderAcrossLines) {
    const std::vector<FtpListEntry> entries =
        ReadFtpListing("-rw-r--r-- 1 a b 1 Jan 02 10:00 z\n\n-rw-r--r-- 1 a b 1 Jan 02 10:00 a\r\n", nullptr);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("z", entries[0].name);
    EXPECT_EQ("a", entries[1].name);
}

}  // namespace
