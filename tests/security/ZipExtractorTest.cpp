/*
 * Extracts archives written by minizip and checks the files, the times and the exact error texts
 * that result. Each test writes in.zip into a temporary folder of its own, in some cases patches
 * the archive's bytes or plants links in the destination, then extracts into "out". Many tests
 * compare the whole tree below the root and not just the expected files, so a stray file or folder
 * fails them too. The bounds on entries and total size are set through a global function, so the
 * tests that change them share a fixture that resets them.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/TException.h"
#include "security/CZipExtractor.h"
#include "security/Compression.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LocalUnixMillis;
using testsupport::ScopedTempDir;

// Method 0 stores the data unpacked, so an entry's text appears as it is in the archive and its
// bytes can be found and edited.
constexpr int kStored = 0;

// Filled by position in braces, so the field order matters to the tables below; the defaults let
// most rows give just name and data.
struct EntrySpec {
    std::string name;
    std::string data;
    int method = Z_DEFLATED;
    // Goes into the entry's external attributes. 0x10 is the DOS folder bit.
    unsigned long externalAttributes = 0;
};

// 2023-05-17 10:20:30 local time; ZIP keeps seconds in steps of two.
tm_zip EntryDate() {
    tm_zip date{};
    date.tm_year = 2023;
    // Months count from 0 here, so 4 is May, while EntryTime passes 5 for the same month.
    date.tm_mon = 4;
    date.tm_mday = 17;
    date.tm_hour = 10;
    date.tm_min = 20;
    date.tm_sec = 30;
    return date;
}

// The same moment as EntryDate, in seconds to compare with st_mtime. The ZIP time field carries no
// time zone, so both sides are taken as local time. The two functions must be changed together.
std::time_t EntryTime() { return static_cast<std::time_t>(LocalUnixMillis(2023, 5, 17, 10, 20, 30) / 1000); }

// Writes an archive with minizip's writer, entries in the order given.
void WriteZip(const std::string& path, const std::vector<EntrySpec>& entries) {
    // A failed ASSERT returns from this helper alone; the calling test goes on with the failure
    // recorded.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(nullptr, zip) << path;
    for (const EntrySpec& e : entries) {
        zip_fileinfo info{};
        info.tmz_date = EntryDate();
        info.external_fa = e.externalAttributes;
        // The closing 0 asks for no zip64 fields. Together with the null extra fields this puts
        // the data right after the 30-byte header and the name, which the tests that patch bytes
        // rely on.
        ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                                e.method == kStored ? 0 : Z_DEFAULT_COMPRESSION, 0))
            << e.name;
        // An entry without data still gets its headers from the open and close calls, which is how
        // folders and empty files are made.
        if (!e.data.empty()) {
            ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())));
        }
        ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zip));
    }
    ASSERT_EQ(ZIP_OK, zipClose(zip, nullptr));
}

// The changing numbers keep the text from packing down to almost nothing, so a large sample leaves
// enough deflate data to damage. The final resize gives the exact size and may cut a line or a
// character in two.
std::string SampleText(std::size_t size) {
    std::string out;
    for (int i = 0; out.size() < size; ++i) out += "回单 " + std::to_string(i * 31 % 997) + " RETCOD=0;\r\n";
    out.resize(size);
    return out;
}

class ZipExtractorTest : public ::testing::Test {
protected:
    bool Unzip(std::string* error = nullptr) { return Unzip(m_dest, error); }
    bool Unzip(const std::string& destination, std::string* error) {
        // Comes back unchanged when extraction succeeds without writing a message, and tests
        // compare it to prove that.
        char errBuf[256] = "untouched";
        const bool ok = UnzipFile(m_archive, destination, errBuf, sizeof errBuf);
        if (error) *error = errBuf;
        return ok;
    }
    std::string Read(const std::string& path) const {
        std::string data;
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(ReadWholeFile(path, data, "rb")) << path;
        return data;
    }
    // Every path below the test's root, relative to it, folders with a trailing "/".
    std::set<std::string> Tree() const {
        std::set<std::string> paths;
        // The iterator does not descend into linked folders by default, so files behind a link are
        // not listed a second time through it.
        for (const auto& e : fs::recursive_directory_iterator(m_root)) {
            // Links are resolved before the relative path is made, so a link is listed under its
            // target's name. "out/sub" pointing to "outside" becomes "outside/" and merges with
            // the real folder's entry in the set.
            std::string rel = fs::relative(e.path(), m_root).string();
            if (e.is_directory()) rel += "/";
            paths.insert(rel);
        }
        return paths;
    }
    // Flips the mask's bits in one byte, offset bytes after the marker. The marker must occur
    // exactly once, or the edit could hit another place than the one meant. The archive's length
    // and its recorded CRC stay as they were.
    void Corrupt(const std::string& marker, std::size_t offset, char mask) {
        std::string bytes = Read(m_archive);
        const std::size_t at = bytes.find(marker);
        ASSERT_NE(std::string::npos, at);
        ASSERT_EQ(std::string::npos, bytes.find(marker, at + 1));
        bytes[at + offset] ^= mask;
        ASSERT_TRUE(WriteWholeFile(m_archive, bytes, "wb"));
    }

    // Must stay ahead of the three paths: members are initialised in the order of declaration and
    // the paths are taken from it.
    ScopedTempDir m_tmp{"norvabank-zip"};
    const std::string m_root = m_tmp.Path();
    const std::string m_archive = m_tmp.PathOf("in.zip");
    // Not created by the fixture, so extraction has to make it. Tests that need something in it
    // beforehand create it themselves.
    const std::string m_dest = m_tmp.PathOf("out");
};

TEST_F(ZipExtractorTest, ExtractsFilesAndFolders) {
    const std::string text = SampleText(40000);
    // The length is given because the first byte is zero, which would otherwise end the literal at
    // once.
    const std::string binary("\x00\xFF\x1F\x8B binary", 11);
    // No entry names "dir/sub/", so that folder has to be created for the file inside it.
    WriteZip(m_archive, {{"dir/", ""},
                         {"dir/a.txt", text},
                         {"top.bin", binary, kStored},
                         {"dir/sub/b.txt", "deep"},
                         {"attrdir", "", Z_DEFLATED, 0x10},  // a folder stored without its "/"
                         {"empty.txt", ""},
                         {"回单.txt", "gbk name"}});
    std::string error;
    ASSERT_TRUE(Unzip(&error)) << error;
    EXPECT_EQ("untouched", error);
    EXPECT_EQ((std::set<std::string>{"in.zip", "out/", "out/dir/", "out/dir/a.txt", "out/top.bin", "out/dir/sub/",
                                     "out/dir/sub/b.txt", "out/attrdir/", "out/empty.txt", "out/回单.txt"}),
              Tree());
    EXPECT_EQ(text, Read(m_dest + "/dir/a.txt"));
    EXPECT_EQ(binary, Read(m_dest + "/top.bin"));
    EXPECT_EQ("deep", Read(m_dest + "/dir/sub/b.txt"));
    EXPECT_EQ("", Read(m_dest + "/empty.txt"));
}

TEST_F(ZipExtractorTest, OverwritesAndTakesTheEntryTime) {
    WriteZip(m_archive, {{"report.txt", "new content"}});
    ASSERT_TRUE(CreateDirectories(m_dest.c_str()));
    // The old text is 26 bytes and the new one 11, so a file opened without truncation would keep
    // 15 old bytes at its end.
    ASSERT_TRUE(WriteWholeFile(m_dest + "/report.txt", "old content that is longer", "wb"));
    ASSERT_TRUE(Unzip());
    EXPECT_EQ("new content", Read(m_dest + "/report.txt"));
    struct stat st {};
    ASSERT_EQ(0, stat((m_dest + "/report.txt").c_str(), &st));
    EXPECT_EQ(EntryTime(), st.st_mtime);
}

TEST_F(ZipExtractorTest, NothingLandsOutsideTheDestination) {
    // Lies within the test's root but outside the destination, so if it were written Tree() would
    // show it.
    const std::string absolute = m_root + "/abs.txt";
    WriteZip(m_archive, {{"../x", "climb"},
                         {"..\\y", "climb"},
                         {"a/../../z", "climb"},
                         {"a/..", "climb"},
                         {absolute, "absolute"},
                         {"\\\\server\\share.txt", "unc"},
                         {"C:\\drive.txt", "drive"},
                         {"C:drive2.txt", "drive"},
                         {"./dot.txt", "dot"},
                         {"a//b.txt", "empty component"},
                         {"ok.txt", "kept"}});
    std::string error;
    // Unacceptable names are skipped without an error and the entries after them are still
    // unpacked. That includes "./dot.txt" and "a//b.txt", which would not leave the destination.
    ASSERT_TRUE(Unzip(&error)) << error;
    // No "out/a/" may appear either: a refused name must not leave its parent folders behind.
    EXPECT_EQ((std::set<std::string>{"in.zip", "out/", "out/ok.txt"}), Tree());
}

TEST_F(ZipExtractorTest, ADestinationWithDotLevelsIsRefused) {
    WriteZip(m_archive, {{"a.txt", "x"}});
    ASSERT_TRUE(CreateDirectories(m_dest.c_str()));
    // Some of these lead back into the destination, such as "/../out", yet are refused as well:
    // any "." or ".." level in the text is enough, with either kind of slash.
    for (const std::string& destination : {m_dest + "/..", m_dest + "/../out", m_dest + "\\..", m_dest + "/./x",
                                           std::string("."), std::string("..")}) {
        std::string error;
        EXPECT_FALSE(Unzip(destination, &error)) << destination;
        EXPECT_EQ("解压目录[" + destination + "]不合法:含有.或..", error);
    }
    EXPECT_EQ((std::set<std::string>{"in.zip", "out/"}), Tree());
}

TEST_F(ZipExtractorTest, NeverWritesThroughALink) {
    WriteZip(m_archive, {{"a.txt", "from the archive"}, {"b.txt", "kept"}});
    ASSERT_TRUE(CreateDirectories(m_dest.c_str()));
    const std::string outside = m_tmp.PathOf("outside.txt");
    ASSERT_TRUE(WriteWholeFile(outside, "private", "wb"));
    ASSERT_EQ(0, symlink(outside.c_str(), (m_dest + "/a.txt").c_str()));
    std::string error;
    // A link in the place of a file ends the extraction with an error. A link in the place of a
    // folder, as in the next test, just drops the entries below it.
    EXPECT_FALSE(Unzip(&error));
    EXPECT_EQ("Error creating file '" + m_dest + "/a.txt'", error);
    EXPECT_EQ("private", Read(outside));
}

// A folder link already in the destination (a long-lived download folder): nothing below it is
// written where it points, and the other entries are unpacked as usual.
TEST_F(ZipExtractorTest, EntriesBelowAFolderLinkAreSkipped) {
    // "real/sub/z.txt" shares the name "sub" with the link but lies elsewhere, so skipping by
    // folder name instead of by full path would lose it.
    WriteZip(m_archive, {{"sub/", ""},
                         {"sub/x.txt", "planted"},
                         {"sub/deeper/y.txt", "planted"},
                         {"real/sub/z.txt", "kept"},
                         {"ok.txt", "kept"}});
    const std::string outside = m_tmp.PathOf("outside");
    ASSERT_TRUE(CreateDirectories(outside.c_str()));
    ASSERT_TRUE(CreateDirectories(m_dest.c_str()));
    ASSERT_EQ(0, symlink(outside.c_str(), (m_dest + "/sub").c_str()));
    std::string error;
    ASSERT_TRUE(Unzip(&error)) << error;
    EXPECT_EQ("untouched", error);
    // Covers folders too: neither x.txt nor "deeper/" may be made behind the link.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_symlink(m_dest + "/sub"));  // left as it was
    EXPECT_EQ((std::set<std::string>{"in.zip", "outside/", "out/", "out/real/", "out/real/sub/", "out/real/sub/z.txt",
                                     "out/ok.txt"}),
              Tree());  // the link resolves to "outside/"
    EXPECT_EQ("kept", Read(m_dest + "/real/sub/z.txt"));
    EXPECT_EQ("kept", Read(m_dest + "/ok.txt"));
}

// A link at a deeper level is met the same way; the entries beside it keep their time.
TEST_F(ZipExtractorTest, ALinkAtADeeperLevelIsNeverFollowed) {
    WriteZip(m_archive, {{"a/b/c.txt", "planted"}, {"a/d.txt", "kept"}});
    const std::string outside = m_tmp.PathOf("outside");
    ASSERT_TRUE(CreateDirectories(outside.c_str()));
    ASSERT_TRUE(CreateDirectories((m_dest + "/a").c_str()));
    // "a" is a real folder and "b" inside it the link, so checking just the first level of an
    // entry's path would miss it.
    ASSERT_EQ(0, symlink(outside.c_str(), (m_dest + "/a/b").c_str()));
    std::string error;
    ASSERT_TRUE(Unzip(&error)) << error;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ("kept", Read(m_dest + "/a/d.txt"));
    struct stat st {};
    ASSERT_EQ(0, stat((m_dest + "/a/d.txt").c_str(), &st));
    EXPECT_EQ(EntryTime(), st.st_mtime);
}

// Many entries of zeros: a few kilobytes packed, far more unpacked.
class ZipBoundsTest : public ZipExtractorTest {
protected:
    // Runs even after a failed ASSERT, so small bounds do not leak into later tests. A 0 is not a
    // limit of zero: the tests below pass it for the bound they leave alone, and extraction still
    // succeeds.
    void TearDown() override { SetZipBoundsForTesting(0, 0); }
    // The folder entry adds one to the count, so the archive holds entries + 1.
    void WriteZeros(int entries, std::size_t size) {
        std::vector<EntrySpec> specs = {{"sub/", ""}};
        for (int i = 0; i < entries; ++i) specs.push_back({"sub/zero" + std::to_string(i) + ".bin", std::string(size, '\0')});
        WriteZip(m_archive, specs);
    }
};

TEST_F(ZipBoundsTest, AnArchiveOverTheTotalFailsAndLeavesNothing) {
    WriteZeros(40, 64 * 1024);
    // The whole archive is smaller than one unpacked entry, so a check of the packed size could
    // not catch it.
    ASSERT_LT(GetFileLength(m_archive), 64 * 1024);
    // The entries unpack to 40 * 65536 = 2621440 bytes, one more than the bound of 2621439 that
    // the message names.
    SetZipBoundsForTesting(0, 40 * 64 * 1024 - 1);
    std::string error;
    EXPECT_FALSE(Unzip(&error));
    EXPECT_EQ("压缩文件[" + m_archive + "]解压后多于2621439字节，不予解压", error);
    // Not even "out/" may exist after the refusal.
    EXPECT_EQ((std::set<std::string>{"in.zip"}), Tree());

    SetZipBoundsForTesting(0, 40 * 64 * 1024);  // exactly at the bound
    ASSERT_TRUE(Unzip(&error)) << error;
    EXPECT_EQ(std::string(64 * 1024, '\0'), Read(m_dest + "/sub/zero39.bin"));
}

TEST_F(ZipBoundsTest, AnArchiveOverTheEntryCountFailsAndLeavesNothing) {
    WriteZeros(9, 10);  // ten entries with the folder
    SetZipBoundsForTesting(9, 0);
    std::string error;
    EXPECT_FALSE(Unzip(&error));
    EXPECT_EQ("压缩文件[" + m_archive + "]的条目多于9个，不予解压", error);
    EXPECT_EQ((std::set<std::string>{"in.zip"}), Tree());
    // The bound is inclusive: the same ten entries that failed under 9 pass under 10.
    SetZipBoundsForTesting(10, 0);
    ASSERT_TRUE(Unzip(&error)) << error;
}

TEST_F(ZipExtractorTest, BackslashesSeparateFolders) {
    WriteZip(m_archive, {{"dir\\sub\\a.txt", "from windows"}});
    ASSERT_TRUE(Unzip());
    EXPECT_EQ("from windows", Read(m_dest + "/dir/sub/a.txt"));
}

TEST_F(ZipExtractorTest, NamesThatDifferOnlyInCaseAreTwoFiles) {
    // Needs a file system that tells upper and lower case apart; elsewhere the three would end up
    // in one file.
    WriteZip(m_archive, {{"Readme.txt", "first"}, {"README.TXT", "second"}, {"readme.txt", "third"}});
    ASSERT_TRUE(Unzip());
    EXPECT_EQ("first", Read(m_dest + "/Readme.txt"));
    EXPECT_EQ("second", Read(m_dest + "/README.TXT"));
    EXPECT_EQ("third", Read(m_dest + "/readme.txt"));
}

TEST_F(ZipExtractorTest, BadCrcFailsAndLeavesNoDamagedFile) {
    WriteZip(m_archive, {{"good.txt", "fine"}, {"bad.txt", "CRC-CHECKED-CONTENT-0123456789", kStored}, {"later.txt", "x"}});
    // Turns the "H" of "CHECKED" into "h" in the stored data. The size still fits, so the recorded
    // CRC is what no longer matches.
    Corrupt("CRC-CHECKED-CONTENT", 5, 0x20);
    std::string error;
    EXPECT_FALSE(Unzip(&error));
    // -105 is minizip's UNZ_CRCERROR. The wording is compared letter for letter, so a change to
    // the message text has to be made here too.
    EXPECT_EQ("Error -105 openinginternal file 'bad.txt' in zip", error);
    EXPECT_EQ("fine", Read(m_dest + "/good.txt"));
    EXPECT_FALSE(FileExists(m_dest + "/bad.txt"));
    EXPECT_FALSE(FileExists(m_dest + "/later.txt"));  // the extraction ends at the failed entry
}

TEST_F(ZipExtractorTest, DamagedDeflateDataFails) {
    WriteZip(m_archive, {{"data.txt", SampleText(100000)}});
    std::string bytes = Read(m_archive);
    // A local file header has 30 fixed bytes followed by the name, and with no extra field the
    // data starts right there.
    const std::size_t dataStart = 30 + std::strlen("data.txt");
    ASSERT_GT(bytes.size(), dataStart + 600);
    // Overwrites 64 bytes well inside the deflate stream; the size check above keeps the damage
    // away from the directory at the archive's end.
    for (std::size_t i = dataStart + 200; i < dataStart + 264; ++i) bytes[i] = '\xFF';
    ASSERT_TRUE(WriteWholeFile(m_archive, bytes, "wb"));
    std::string error;
    EXPECT_FALSE(Unzip(&error));
    // Matches just the start of the message, because the error code depends on where the decoder
    // notices the damage.
    EXPECT_EQ(0u, error.rfind("Error -", 0)) << error;
    EXPECT_NE(std::string::npos, error.find("'data.txt' in zip")) << error;
    EXPECT_FALSE(FileExists(m_dest + "/data.txt"));
}

TEST_F(ZipExtractorTest, DataShorterThanItsSizeFails) {
    // Both headers claim 100 bytes more than the stored data holds; the reader would stop
    // early without checking the CRC.
    WriteZip(m_archive, {{"short.txt", "SHORT-DATA", kStored}});
    std::string bytes = Read(m_archive);
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(std::string::npos, central);
    ASSERT_EQ(0u, bytes.find("PK\x03\x04"));
    // Offset 22 in the local header and 24 in the central one hold the low byte of the unpacked
    // size. Both are changed alike so that the headers still agree with each other. 10 + 100 = 110
    // fits in one byte, so nothing carries over.
    bytes[22] = static_cast<char>(bytes[22] + 100);
    bytes[central + 24] = static_cast<char>(bytes[central + 24] + 100);
    ASSERT_TRUE(WriteWholeFile(m_archive, bytes, "wb"));
    std::string error;
    EXPECT_FALSE(Unzip(&error));
    // -103 is minizip's UNZ_BADZIPFILE, here the result of ten bytes arriving where 110 were
    // announced.
    EXPECT_EQ("Error -103 reading internal file 'short.txt' in zip", error);
    EXPECT_FALSE(FileExists(m_dest + "/short.txt"));
}

TEST_F(ZipExtractorTest, DataLongerThanItsSizeIsNeverWritten) {
    // Both headers claim 10 of the 20 stored bytes.
    WriteZip(m_archive, {{"long.txt", "LONG-DATA-0123456789", kStored}});
    std::string bytes = Read(m_archive);
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(std::string::npos, central);
    bytes[22] = static_cast<char>(bytes[22] - 10);
    bytes[central + 24] = static_cast<char>(bytes[central + 24] - 10);
    ASSERT_TRUE(WriteWholeFile(m_archive, bytes, "wb"));
    std::string error;
    EXPECT_FALSE(Unzip(&error));
    // The CRC was made over all 20 bytes, so the ten that the headers admit cannot match it.
    EXPECT_EQ("Error -105 openinginternal file 'long.txt' in zip", error);
    EXPECT_FALSE(FileExists(m_dest + "/long.txt"));
}

TEST_F(ZipExtractorTest, ArchivesThatCannotBeOpened) {
    std::string error;
    EXPECT_FALSE(Unzip(&error));  // no archive yet
    EXPECT_EQ("Error loading zip file!", error);
    // Begins with a valid local header signature but has no central directory, so the first bytes
    // alone must not be enough to open it.
    ASSERT_TRUE(WriteWholeFile(m_archive, "PK\x03\x04 this is not really an archive", "wb"));
    EXPECT_FALSE(Unzip(&error));
    EXPECT_EQ("Error loading zip file!", error);
    // UnzipFile turns the failure into false and a message, while the function and the class used
    // here throw.
    EXPECT_THROW(ExtractZipToFolder(m_archive.c_str(), m_dest.c_str()), TException);
    EXPECT_THROW(CZipExtractor(m_root, ""), TException);  // a folder
}

TEST_F(ZipExtractorTest, EmptyArchiveWritesNothing) {
    WriteZip(m_archive, {});
    std::string error;
    ASSERT_TRUE(Unzip(&error)) << error;
    // With no entries the destination folder is not created either.
    EXPECT_EQ((std::set<std::string>{"in.zip"}), Tree());
}

TEST_F(ZipExtractorTest, ErrorTextIsCutToTheBuffer) {
    // Room for nine characters and the terminator. No archive was written, so the message is the
    // one for a failed load.
    char errBuf[10];
    std::memset(errBuf, 'x', sizeof errBuf);
    EXPECT_FALSE(UnzipFile(m_archive, m_dest, errBuf, sizeof errBuf));
    EXPECT_EQ("Error loa", std::string(errBuf));
    EXPECT_FALSE(UnzipFile(m_archive, m_dest, nullptr, 0));
}

TEST_F(ZipExtractorTest, ListsEntriesInDirectoryOrder) {
    // The names are out of alphabetical order on purpose, so a sorted listing would fail.
    WriteZip(m_archive, {{"b.txt", "12345"}, {"a/", ""}, {"a/c.txt", std::string(1000, 'c')}});
    // Listing writes nothing, so the destination can stay empty.
    CZipExtractor zip(m_archive, "");
    const std::vector<ZipEntryInfo> entries = zip.ListEntries();
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("b.txt", entries[0].name);
    EXPECT_EQ("a/", entries[1].name);
    EXPECT_EQ("a/c.txt", entries[2].name);
    EXPECT_EQ(5u, entries[0].uncompressedSize);
    EXPECT_EQ(1000u, entries[2].uncompressedSize);
    EXPECT_LT(entries[2].compressedSize, 1000u);
    EXPECT_EQ(2023, entries[0].year);
    // Months are counted from 1 here, unlike the 4 that EntryDate gives the writer.
    EXPECT_EQ(5, entries[0].month);
    EXPECT_EQ(17, entries[0].day);
    EXPECT_EQ(10, entries[0].hour);
    EXPECT_EQ(20, entries[0].minute);
    EXPECT_EQ(30, entries[0].second);
    // The upper half is the DOS date: 43 years make 0x5600, month 5 adds 0xA0 and day 17 adds
    // 0x11.
    EXPECT_EQ(0x56B1u, entries[0].dosDateTime >> 16);  // (2023 - 1980) << 9 | 5 << 5 | 17
    zip.Close();
    // After Close the list is empty and no exception is thrown.
    EXPECT_TRUE(zip.ListEntries().empty());
}

}  // namespace
