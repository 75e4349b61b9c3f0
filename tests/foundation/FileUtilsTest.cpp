/*
 * Checks the file helpers by what they leave on disk. Name checks and path splitting run on plain
 * strings; the other tests build files, folders, links and pipes in a temporary folder, call a
 * helper, and then compare both its answer and the state of the folder. The fixture's own helpers
 * reach the file system without the functions under test, so a fault there cannot hide itself. Two
 * rules come back throughout: a refused call leaves the caller's string and the existing files as
 * they were, and a symbolic link is not followed unless the function is meant for configured
 * files.
 */
#include "foundation/FileUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/QVString.h"
#include "foundation/RegularFileReader.h"
#include "foundation/StagedFile.h"
#include "support/TestSupport.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testsupport::FakeClock;
using testsupport::ReadFileBytes;
using testsupport::ScopedClock;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

// GoogleTest builds a new fixture object for each test, so no test sees the files of another and
// the names used below may repeat freely.
class FileUtilsTest : public ::testing::Test {
protected:
    std::string Path(const std::string& relative) const { return m_tmp.PathOf(relative); }
    // Creates the file and every folder above it.
    void Make(const std::string& relative, const std::string& content = "x") {
        // An existing folder is no error here, so several files can be made in one folder, and
        // Make can be called again after a test has emptied it.
        std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
        WriteFileBytes(Path(relative), content);
    }
    void MakeFolder(const std::string& relative) { std::filesystem::create_directories(Path(relative)); }
    // Uses lstat, so a link counts as existing even when its target is gone. A false answer
    // therefore means that no entry of any kind has the name.
    bool Exists(const std::string& relative) const {
        struct stat st;
        return lstat(Path(relative).c_str(), &st) == 0;
    }
    std::string Read(const std::string& relative) const { return ReadFileBytes(Path(relative)); }

    ScopedTempDir m_tmp{"norvabank-files"};
    // Initialised from m_tmp, so it has to stay declared after it: members are built in the order
    // of their declaration.
    const std::string m_root = m_tmp.Path();
};

// One row for the name checks. The reason is a part of the expected error text, and since an empty
// part is found in any text, accepted rows ask nothing of the error.
struct NameCase {
    std::string name;
    bool plain;
    const char* reason;
};

TEST(IsPlainFileNameTest, AcceptsOnlyOnePlainComponent) {
    // The rows sit close to the borders of the rules. "C:" is refused but "1:2" is not, because a
    // drive needs a letter before the colon. "..." is an ordinary name, unlike "." and "..". Bytes
    // from 0x80 up, as in the GBK row, are no control characters, while 0x7F is one. The row with
    // a NUL gives its length of 3, as the string would otherwise end after the "a".
    const NameCase cases[] = {
        {"a.txt", true, ""},
        {"回单20240301.pdf", true, ""},
        {".hidden", true, ""},
        {"...", true, ""},
        {"1:2", true, ""},
        {"*.txt", true, ""},
        {"", false, "为空"},
        {".", false, "不能是.或.."},
        {"..", false, "不能是.或.."},
        {"a/b", false, "含有路径分隔符"},
        {"../etc/passwd", false, "含有路径分隔符"},
        {"a\\b", false, "含有路径分隔符"},
        {"\\\\server\\share", false, "含有路径分隔符"},
        {"/abs", false, "含有路径分隔符"},
        {"C:", false, "含有盘符"},
        {"c:boot.ini", false, "含有盘符"},
        {std::string("a\0b", 3), false, "含有NUL字符"},
        // A line break in a name could start a forged line of the log.
        {"a\r\nb.txt", false, "含有控制字符"},
        {"a\nb", false, "含有控制字符"},
        {"tab\there", false, "含有控制字符"},
        {"\x1b[2J.txt", false, "含有控制字符"},
        {"del\x7f", false, "含有控制字符"},
        {"gbk\x81\x40.txt", true, ""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(c.plain, IsPlainFileName(c.name, &error)) << c.name;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.name;
        // A refusal carries the general wording as well as its particular reason, so both parts
        // are looked for.
        if (!c.plain) {
            EXPECT_THAT(error, HasSubstr("不合法")) << c.name;
        }
        // The error argument may be left out, and the answer must not depend on it.
        EXPECT_EQ(c.plain, IsPlainFileName(c.name)) << c.name;
    }
}

// The refusal of a name with a line break shows the bytes, so the text breaks no log line either.
TEST(IsPlainFileNameTest, ARefusalShowsControlBytesAsCodes) {
    std::string error;
    EXPECT_FALSE(IsPlainFileName("a\r\nb.txt", &error));
    // The carriage return is byte 0x0D and the line feed 0x0A, so the two bytes become the eight
    // printable characters \x0D\x0A.
    EXPECT_EQ("文件名[a\\x0D\\x0Ab.txt]不合法:含有控制字符", error);
    // IsPlainStem is given the full name and the stem cut from it. The message quotes both, so
    // both have to go through the same conversion to codes.
    EXPECT_FALSE(IsPlainStem("x\n.zip", "x\n", &error));
    EXPECT_EQ("文件名[x\\x0A.zip]不合法:去掉扩展名后为[x\\x0A]", error);
}

TEST(IsExactFileNameTest, RefusesWildcardsOnTopOfThePlainCheck) {
    const NameCase cases[] = {
        {"a.txt", true, ""},
        {"回单?.pdf", false, "文件名[回单?.pdf]不合法:含有通配符"},
        {"*", false, "文件名[*]不合法:含有通配符"},
        {"*.txt", false, "含有通配符"},
        {"../*", false, "含有路径分隔符"},
        {"", false, "为空"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(c.plain, IsExactFileName(c.name, &error)) << c.name;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.name;
        EXPECT_EQ(c.plain, IsExactFileName(c.name)) << c.name;
    }
}

TEST(GetPlainFileStemTest, TheStemOfAPlainNameIsPlainToo) {
    struct StemCase {
        std::string name;
        const char* stem;   // nullptr: refused
        const char* reason;
    };
    // The cut is at the last dot, and the rest is checked again as a name. "....zip" leaves "...",
    // which is allowed, but "...zip" leaves "..", which would mean the parent folder. The last two
    // rows already fail on the full name, so their message says nothing of a stem.
    const StemCase cases[] = {
        {"bill.zip", "bill", ""},
        {"a.b.zip", "a.b", ""},
        {"noext", "noext", ""},
        {"....zip", "...", ""},
        {"...zip", nullptr, "文件名[...zip]不合法:去掉扩展名后为[..]"},
        {"..zip", nullptr, "文件名[..zip]不合法:去掉扩展名后为[.]"},
        {".zip", nullptr, "文件名[.zip]不合法:去掉扩展名后为空"},
        {"..", nullptr, "文件名[..]不合法:不能是.或.."},
        {"x/...zip", nullptr, "含有路径分隔符"},
    };
    for (const auto& c : cases) {
        // A refused name must leave the output string alone; the marker text would show a write
        // that came before the check.
        std::string stem = "untouched";
        std::string error;
        EXPECT_EQ(c.stem != nullptr, GetPlainFileStem(c.name, &stem, &error)) << c.name;
        EXPECT_EQ(c.stem ? c.stem : "untouched", stem) << c.name;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.name;
    }
    std::string error;
    // The stem is taken as the caller cut it and is not worked out again, so a caller with another
    // rule for the cut can use the same check. That is why "a" is accepted for "a.b.zip", although
    // GetPlainFileStem would give "a.b".
    EXPECT_FALSE(IsPlainStem("..a.zip", "", &error));  // a cut at the first '.'
    EXPECT_EQ("文件名[..a.zip]不合法:去掉扩展名后为空", error);
    EXPECT_TRUE(IsPlainStem("a.b.zip", "a"));
}

struct PathCase {
    std::string path;
    std::string fileName;
    std::string folder;
    std::string stem;
    std::string extension;
};

TEST(PathPartsTest, SplitsAtEitherSeparator) {
    // The last separator of either kind ends the folder, and the extension is looked for only
    // after it: the dot in "C:\a.b\file" belongs to the folder, so there is no extension.
    // Extensions come back in upper case. A path without a separator is returned whole as its own
    // folder, so "plain" gives "plain" and not an empty string.
    const PathCase cases[] = {
        {"C:\\a.b\\file", "file", "C:\\a.b", "file", ""},
        {"C:\\dir\\name.tar.gz", "name.tar.gz", "C:\\dir", "name.tar", "GZ"},
        {"/in/report.txt", "report.txt", "/in", "report", "TXT"},
        {"a/b\\c.Xml", "c.Xml", "a/b", "c", "XML"},
        {"archive.", "archive.", "archive.", "archive", ""},
        {"plain", "plain", "plain", "plain", ""},
        {"dir/", "", "dir", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.fileName, GetFileNameFromPath(c.path)) << c.path;
        EXPECT_EQ(c.folder, GetFolderFromPath(c.path)) << c.path;
        EXPECT_EQ(c.stem, GetFileName(c.path, false)) << c.path;
        // With true the extension stays on, which must equal the result of GetFileNameFromPath;
        // with false the same call gives the stem.
        EXPECT_EQ(c.fileName, GetFileName(c.path, true)) << c.path;
        EXPECT_EQ(c.extension, GetFileExtension(c.path)) << c.path;
        EXPECT_EQ(c.extension, GetFileExtension2(c.path)) << c.path;
    }
}

TEST_F(FileUtilsTest, WholeFilesKeepEveryByte) {
    // The explicit length of 9 keeps the bytes after the NUL. The line break and the bytes above
    // 0x7F would show a conversion in a binary mode.
    const std::string bytes("a\0b\r\n\xff\xfe\xb6\xd4", 9);
    ASSERT_TRUE(WriteWholeFile(Path("f.bin"), bytes, "wb"));
    EXPECT_EQ(bytes, Read("f.bin"));
    ASSERT_TRUE(WriteWholeFile(Path("f.bin"), "tail", "ab"));
    EXPECT_EQ(bytes + "tail", Read("f.bin"));
    ASSERT_TRUE(WriteBinaryFile(Path("f.bin"), "new"));
    EXPECT_EQ("new", Read("f.bin"));
    ASSERT_TRUE(WriteTextFile(Path("t.txt"), "a\nb\n"));
    // The text form writes each line feed as a carriage return and line feed, so the 4 bytes
    // "a\nb\n" become 6 on disk, the length asked for at the end of this test.
    EXPECT_EQ("a\r\nb\r\n", Read("t.txt"));
    ASSERT_TRUE(WriteWholeFile(Path("empty"), "", "wb"));
    // Starts with old text because reading an empty file is a success that must clear the string,
    // unlike a failed read, which leaves it alone.
    std::string data = "old";
    EXPECT_TRUE(ReadWholeFile(Path("empty"), data, "rb"));
    EXPECT_EQ("", data);
    EXPECT_EQ(6, GetFileLength(Path("t.txt")));
}

TEST_F(FileUtilsTest, FailedReadsAndWritesLeaveDataAlone) {
    Make("keep.txt", "precious");
    MakeFolder("folder");
    // The two rows with a writing mode name a file that exists. If the reader passed such a mode
    // on to the system, "wb" would cut the file to nothing before any read failed.
    const struct {
        const char* name;
        std::string path;
        std::string mode;
    } reads[] = {
        {"Missing", Path("missing.txt"), "rb"},
        {"Folder", Path("folder"), "rb"},
        {"WritingMode", Path("keep.txt"), "wb"},
        {"AppendMode", Path("keep.txt"), "a"},
        {"EmptyPath", "", "rb"},
    };
    for (const auto& r : reads) {
        std::string data = "untouched";
        EXPECT_FALSE(ReadWholeFile(r.path, data, r.mode)) << r.name;
        EXPECT_FALSE(ReadWholeFile2(r.path, data, r.mode)) << r.name;
        EXPECT_EQ("untouched", data) << r.name;
    }
    // Shows that the refused modes did not even open the file for writing.
    EXPECT_EQ("precious", Read("keep.txt"));
    EXPECT_FALSE(WriteWholeFile(Path("no/such/folder/f"), "x", "wb"));
    EXPECT_FALSE(WriteWholeFile(Path("folder"), "x", "wb"));
    EXPECT_FALSE(WriteWholeFile("", "x", "wb"));
    EXPECT_EQ(-1, GetFileLength(Path("missing.txt")));
    // A folder has no length here, though the system would report a size for it.
    EXPECT_EQ(-1, GetFileLength(Path("folder")));
}

TEST_F(FileUtilsTest, ReadWholeFileExNamesTheFileAndCutsTheText) {
    std::string data;
    char err[256] = {};
    EXPECT_FALSE(ReadWholeFileEx(Path("gone.txt"), data, "rb", err, sizeof err));
    EXPECT_EQ("读取文件失败:\"" + Path("gone.txt") + "\"", std::string(err));
    char small[8];
    // Filled with a visible letter so that a missing end mark would show; a buffer of zeros would
    // end the text by itself.
    std::memset(small, 'z', sizeof small);
    EXPECT_FALSE(ReadWholeFileEx(Path("gone.txt"), data, "rb", small, sizeof small));
    // Eight bytes leave seven for text beside the closing NUL. The seventh would be a part of a
    // character, so the cut falls back to six.
    EXPECT_EQ(std::string("读取文件失败:").substr(0, 6), std::string(small));  // whole characters only
    // A null buffer is allowed whatever size is passed with it; the caller then learns of the
    // failure from the result alone.
    EXPECT_FALSE(ReadWholeFileEx(Path("gone.txt"), data, "rb", nullptr, 10));
    Make("here.txt", "abc");
    EXPECT_TRUE(ReadWholeFileEx(Path("here.txt"), data, "rb", err, sizeof err));
    EXPECT_EQ("abc", data);
}

TEST_F(FileUtilsTest, PrivateFilesAreForTheOwnerOnly) {
    // The old text is longer than the new one, so bytes left behind by a write without truncation
    // would be seen in the final comparison.
    Make("key.pem", "old secret that is longer");
    // Opens the old file to other users first. A mode given at creation has no effect on a file
    // that exists, so the function has to narrow the mode itself.
    chmod(Path("key.pem").c_str(), 0644);
    ASSERT_TRUE(WritePrivateFile(Path("key.pem"), "secret"));
    ASSERT_TRUE(WritePrivateFile(Path("new.pem"), "fresh"));
    for (const char* name : {"key.pem", "new.pem"}) {
        struct stat st;
        ASSERT_EQ(0, stat(Path(name).c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777) << name;
    }
    EXPECT_EQ("secret", Read("key.pem"));
    ASSERT_EQ(0, symlink(Path("key.pem").c_str(), Path("link.pem").c_str()));
    // Refused although the link leads to a file of the same owner in the same folder: the rule
    // looks at the name, not at where it leads.
    EXPECT_FALSE(WritePrivateFile(Path("link.pem"), "through a link"));
    EXPECT_EQ("secret", Read("key.pem"));
}

TEST_F(FileUtilsTest, ExistenceAndEmptiness) {
    Make("a/file.txt");
    MakeFolder("empty");
    EXPECT_TRUE(FileExists(Path("a/file.txt")));
    EXPECT_TRUE(PathExists(Path("a")));
    EXPECT_FALSE(FileExists(Path("nothing")));
    EXPECT_FALSE(FileExists(""));
    EXPECT_TRUE(IsDirectoryEmpty(Path("empty")));
    // A missing folder counts as empty too, so a true answer is no proof that the folder exists.
    EXPECT_TRUE(IsDirectoryEmpty(Path("nothing")));
    EXPECT_FALSE(IsDirectoryEmpty(Path("a")));
}

TEST_F(FileUtilsTest, MoveFileToFolderNeverReplaces) {
    Make("in/a.txt", "first");
    Make("out/b.txt", "second");
    MakeFolder("out");
    EXPECT_TRUE(MoveFileToFolder(Path("in/a.txt"), Path("out")));
    EXPECT_FALSE(Exists("in/a.txt"));
    EXPECT_EQ("first", Read("out/a.txt"));
    Make("in/b.txt", "third");
    // The name is taken in the target folder, so the move is refused and both files keep their
    // bytes: "second" stays in out and "third" stays in in.
    EXPECT_FALSE(MoveFileToFolder(Path("in/b.txt"), Path("out")));
    EXPECT_EQ("second", Read("out/b.txt"));
    EXPECT_EQ("third", Read("in/b.txt"));
    EXPECT_FALSE(MoveFileToFolder(Path("in/none.txt"), Path("out")));
    // The move does not create its target folder; the caller has to make it first.
    EXPECT_FALSE(MoveFileToFolder(Path("in/b.txt"), Path("no-such-folder")));
}

TEST_F(FileUtilsTest, CreateDirectoriesMakesEveryMissingLevel) {
    Make("file.txt");
    // The result and the folder on disk are checked apart, so a call that reports failure but
    // still makes a folder is caught. The relative rows carry the process id, which keeps a name
    // left by another run from changing the outcome in the current folder.
    const struct {
        const char* name;
        std::string path;
        bool result;
        bool madeFolder;
    } cases[] = {
        {"Nested", Path("a/b/c"), true, true},
        {"Existing", Path("a/b"), true, true},
        {"TrailingSeparator", Path("x/y/"), true, true},
        {"UnderAFile", Path("file.txt/sub"), false, false},
        {"IsAFile", Path("file.txt"), false, false},
        {"RelativeOneLevel", "norvabank-no-such-folder-" + std::to_string(getpid()), false, false},
        {"RelativeMissingFirstLevel", "norvabank-missing-" + std::to_string(getpid()) + "/sub", false, false},
        {"Empty", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, CreateDirectories(c.path.c_str())) << c.name;
        struct stat st;
        EXPECT_EQ(c.madeFolder, stat(c.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << c.name;
    }
    EXPECT_FALSE(CreateDirectories(nullptr));
    // A single component of 5000 characters is far longer than file systems accept, so this must
    // end in a plain failure and not in a cut path.
    EXPECT_FALSE(CreateDirectories(("/" + std::string(5000, 'a')).c_str()));
    EXPECT_TRUE(CreateFolder(Path("one")));
    // Unlike CreateDirectories, CreateFolder fails on a folder that exists and makes one level
    // only, which is why "two/three" fails without "two".
    EXPECT_FALSE(CreateFolder(Path("one")));
    EXPECT_FALSE(CreateFolder(Path("two/three")));
}

// Runs with DeleteDirectory (false) and DeleteDirectory2 (true).
class DeleteDirectoryTest : public FileUtilsTest, public ::testing::WithParamInterface<bool> {
protected:
    // Builds a tree with the entries that are hard to remove: nested folders, a read-only file, a
    // folder without write permission and a link that leads out of the tree.
    void SetUp() override {
        FileUtilsTest::SetUp();
        Make("outside/keep.txt");
        Make("tree/a.txt");
        Make("tree/sub/b.txt");
        Make("tree/sub/deeper/c.txt");
        Make("tree/locked/d.txt");
        Make("tree/ro.txt");
        chmod(Path("tree/ro.txt").c_str(), 0444);
        // Removing an entry needs write permission on its folder, so for an ordinary user d.txt
        // can go only once this mode has been changed. The mode is set after Make, which could not
        // have placed the file otherwise.
        chmod(Path("tree/locked").c_str(), 0555);
        ASSERT_EQ(0, symlink(Path("outside").c_str(), Path("tree/link").c_str()));
    }
    bool Remove(const std::string& path, bool removeSelf) {
        return GetParam() ? DeleteDirectory2(path, removeSelf) : DeleteDirectory(path, removeSelf);
    }
};

TEST_P(DeleteDirectoryTest, RemovesContentsButNeverFollowsLinks) {
    // Without removeSelf the folder stays and only its contents go. The trailing separator must
    // make no difference.
    EXPECT_TRUE(Remove(Path("tree/"), false));
    EXPECT_TRUE(Exists("tree"));
    EXPECT_TRUE(IsDirectoryEmpty(Path("tree")));
    // The link inside the tree must go as an entry of its own. Walking through it would have
    // deleted this file.
    EXPECT_TRUE(Exists("outside/keep.txt"));
    Make("tree/again.txt");
    EXPECT_TRUE(Remove(Path("tree"), true));
    EXPECT_FALSE(Exists("tree"));
}

TEST_P(DeleteDirectoryTest, RefusesWhatIsNotAFolder) {
    // The root is refused in both spellings, so trimming separators from "///" must not end in a
    // path that is accepted. The empty string must not come to mean the current folder either.
    for (const std::string& path : {Path("tree/a.txt"), Path("missing"), std::string(), std::string("/"),
                                   std::string("///")}) {
        EXPECT_FALSE(Remove(path, true)) << path;
    }
    EXPECT_TRUE(Exists("tree/a.txt"));
}

// Bool() runs each body twice, first with false and then with true, and both functions have to
// meet the same expectations.
INSTANTIATE_TEST_SUITE_P(BothForms, DeleteDirectoryTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Lenient" : "Strict"); });

TEST_F(FileUtilsTest, ListFilesGivesSingleSeparators) {
    Make("in/a.txt");
    Make("in/sub/b.txt");
    Make("in/sub/deeper/c.txt");
    Make("outside/o.txt");
    ASSERT_EQ(0, symlink(Path("outside").c_str(), Path("in/dirlink").c_str()));
    ASSERT_EQ(0, symlink(Path("outside/o.txt").c_str(), Path("in/filelink.txt").c_str()));
    ASSERT_EQ(0, symlink(Path("gone").c_str(), Path("in/dangling").c_str()));
    ASSERT_EQ(0, mkfifo(Path("in/pipe").c_str(), 0600));

    // The entry placed beforehand shows that ListFiles adds to the vector and does not clear it,
    // so a caller can collect several folders.
    std::vector<std::string> files{"kept"};
    // The folder ends with a separator here and not in the next call; both must give "in/a.txt"
    // with one separator, or comparing paths as text would fail.
    ListFiles(Path("in/"), files, false);
    EXPECT_THAT(files, UnorderedElementsAre("kept", Path("in/a.txt")));
    files.clear();
    ListFiles(Path("in"), files, true);
    EXPECT_THAT(files, UnorderedElementsAre(Path("in/a.txt"), Path("in/sub/b.txt"), Path("in/sub/deeper/c.txt")));
    files.clear();
    ListFiles(Path("missing"), files, true);
    EXPECT_TRUE(files.empty());
    // What is handed over from a folder: regular files only, links to anything left out.
    ListRegularFiles(Path("in/"), files, false);
    EXPECT_THAT(files, UnorderedElementsAre(Path("in/a.txt")));
    files.clear();
    ListRegularFiles(Path("in"), files, true);
    EXPECT_THAT(files, UnorderedElementsAre(Path("in/a.txt"), Path("in/sub/b.txt"), Path("in/sub/deeper/c.txt")));

    // ListSubFolders clears the vector first, unlike ListFiles. It gives the direct sub-folder
    // only, without "deeper" and without the link to a folder.
    std::vector<std::string> folders{"cleared"};
    ListSubFolders(Path("in/"), folders);
    EXPECT_THAT(folders, ElementsAre(Path("in/sub")));
}

// A file handed over from a folder is read only when it is a regular file itself.
TEST_F(FileUtilsTest, ReadRegularFileNeverFollowsALink) {
    Make("in/a.txt", "a");
    Make("outside/secret.pem", "secret");
    ASSERT_EQ(0, symlink(Path("outside").c_str(), Path("in/dirlink").c_str()));
    ASSERT_EQ(0, symlink(Path("outside/secret.pem").c_str(), Path("in/filelink.txt").c_str()));
    // Opening a pipe for reading normally waits for a writer. A reader that opened it without
    // precaution would hang here instead of failing.
    ASSERT_EQ(0, mkfifo(Path("in/pipe").c_str(), 0600));
    std::string data = "untouched";
    EXPECT_TRUE(ReadRegularFile(Path("in/a.txt"), data));
    EXPECT_EQ("a", data);
    for (const char* name : {"in/filelink.txt", "in/dirlink", "in/pipe", "outside", "in/none"}) {
        // Set again for each name, since the successful read above left "a" in the string.
        data = "untouched";
        EXPECT_FALSE(ReadRegularFile(Path(name), data)) << name;
        EXPECT_FALSE(ReadWholeFile(Path(name), data, "rb")) << name;
        EXPECT_FALSE(ReadWholeFile2(Path(name), data, "rb")) << name;
        EXPECT_EQ("untouched", data) << name;
    }
    char err[256] = {};
    EXPECT_FALSE(ReadWholeFileEx(Path("in/filelink.txt"), data, "rb", err, sizeof err));
    // The refusal of a link has its own text in place of the general message about a failed read,
    // so a log tells the two apart.
    EXPECT_EQ("文件[" + Path("in/filelink.txt") + "]是符号链接,已拒绝", std::string(err));
    EXPECT_EQ(-1, GetFileLength(Path("in/filelink.txt")));
    // A configured key or script may be a link; only its own reader follows one.
    EXPECT_TRUE(ReadConfigFile(Path("in/filelink.txt"), data));
    EXPECT_EQ("secret", data);
    data = "untouched";
    EXPECT_FALSE(ReadConfigFile(Path("in/pipe"), data));
    // Following the link is not enough: what it leads to must be a regular file, and this one
    // leads to a folder.
    EXPECT_FALSE(ReadConfigFile(Path("in/dirlink"), data));
    EXPECT_EQ("untouched", data);
}

// A write by name never goes through a link planted at the name: a replacement takes the link's
// place, an append or an exclusive creation is refused; the link's target keeps its bytes.
TEST_F(FileUtilsTest, WritesByNameNeverGoThroughALink) {
    Make("victim.dat", "victim");
    Make("out/keep.txt", "old text that is longer");
    chmod(Path("out/keep.txt").c_str(), 0640);
    // The modes that replace succeed in each of their spellings; "ab" and the exclusive "wbx" do
    // not. The flag also tells what the name must be afterwards: a regular file, or still the
    // link.
    const struct {
        const char* mode;
        bool written;
    } rows[] = {{"wb", true}, {"w+b", true}, {"wb+", true}, {"w", true}, {"ab", false}, {"wbx", false}};
    for (const auto& row : rows) {
        // Clears what the row before left at the name, or symlink would fail because the name
        // exists. Removing a link this way leaves its target alone.
        std::filesystem::remove(Path("out/pay.txt"));
        ASSERT_EQ(0, symlink(Path("victim.dat").c_str(), Path("out/pay.txt").c_str()));
        EXPECT_EQ(row.written, WriteWholeFile(Path("out/pay.txt"), "host bytes", row.mode)) << row.mode;
        EXPECT_EQ("victim", Read("victim.dat")) << row.mode;
        struct stat st;
        ASSERT_EQ(0, lstat(Path("out/pay.txt").c_str(), &st));
        EXPECT_EQ(row.written, S_ISREG(st.st_mode)) << row.mode;
        if (row.written) {
            EXPECT_EQ("host bytes", Read("out/pay.txt")) << row.mode;
        }
    }
    ASSERT_EQ(0, symlink(Path("victim.dat").c_str(), Path("out/text.txt").c_str()));
    EXPECT_TRUE(WriteTextFile(Path("out/text.txt"), "a\nb"));
    // The last row was refused, so pay.txt is still a link at this point, and this call is tested
    // against it as well.
    EXPECT_TRUE(WriteBinaryFile(Path("out/pay.txt"), "bin"));
    EXPECT_EQ("victim", Read("victim.dat"));
    EXPECT_EQ("a\r\nb", Read("out/text.txt"));
    ASSERT_EQ(0, symlink(Path("victim.dat").c_str(), Path("out/private.log").c_str()));
    EXPECT_FALSE(AppendPrivateFile(Path("out/private.log"), "line"));
    EXPECT_EQ("victim", Read("victim.dat"));

    // A sound name: the same bytes as an overwrite in place, the file's mode kept, no file left over.
    ASSERT_TRUE(WriteWholeFile(Path("out/keep.txt"), "new", "wb"));
    ASSERT_TRUE(WriteWholeFile(Path("out/keep.txt"), "+more", "ab"));
    EXPECT_EQ("new+more", Read("out/keep.txt"));
    struct stat st;
    ASSERT_EQ(0, stat(Path("out/keep.txt").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    ASSERT_TRUE(WriteWholeFile(Path("out/fresh.txt"), "", "wbx"));
    // The exclusive mode creates only: the empty file made just before is enough to refuse the
    // second write.
    EXPECT_FALSE(WriteWholeFile(Path("out/fresh.txt"), "again", "wbx"));
    // The caller reads errno after the return, so closing or tidying up inside the function must
    // not change it.
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ("", Read("out/fresh.txt"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(Path("out"))) left.push_back(entry.path().filename());
    // The list has to match exactly, so a working file left behind by one of the replacements
    // would fail here. private.log is the refused link, still in its place.
    EXPECT_THAT(left, UnorderedElementsAre("keep.txt", "pay.txt", "text.txt", "private.log", "fresh.txt"));
}

// The stream readers of pieces and bills take only a regular file.
TEST_F(FileUtilsTest, StreamReadersRefuseALink) {
    Make("in/bill.txt", "#head\nline\n");
    Make("outside/secret.pem", "secret");
    ASSERT_EQ(0, symlink(Path("outside/secret.pem").c_str(), Path("in/link.txt").c_str()));
    RegularFileReader bill(Path("in/bill.txt"));
    std::string line;
    ASSERT_TRUE(std::getline(bill, line));
    EXPECT_EQ("#head", line);
    // "#head" and its line feed take 6 bytes, so offset 6 is the start of the second line.
    bill.seekg(6);
    ASSERT_TRUE(std::getline(bill, line));
    EXPECT_EQ("line", line);
    RegularFileReader link(Path("in/link.txt"));
    // A refused file leaves the stream in a failed state, so a loop on getline ends at once;
    // Reason tells why.
    EXPECT_FALSE(link.good());
    EXPECT_FALSE(std::getline(link, line));
    EXPECT_EQ("文件[" + Path("in/link.txt") + "]是符号链接,已拒绝", link.Reason());
    std::string reason;
    EXPECT_EQ(nullptr, OpenRegularStream(Path("in/link.txt"), &reason));
    EXPECT_EQ(link.Reason(), reason);
    EXPECT_FALSE(RegularFileReader(Path("in/none")).good());
}

// Copies and moves take a regular file as itself, a copy with its source's permission bits.
TEST_F(FileUtilsTest, CopiesAndMovesRefuseALinkAndKeepTheMode) {
    Make("in/key.pem", "private key");
    chmod(Path("in/key.pem").c_str(), 0600);
    Make("in/plain.txt", "plain");
    chmod(Path("in/plain.txt").c_str(), 0644);
    ASSERT_EQ(0, symlink(Path("in/key.pem").c_str(), Path("in/stmt.txt").c_str()));
    MakeFolder("out");
    std::string reason;
    EXPECT_FALSE(CopyLocalFile(Path("in/stmt.txt"), Path("out/stmt.txt"), true, &reason));
    EXPECT_EQ("文件[" + Path("in/stmt.txt") + "]是符号链接,已拒绝", reason);
    EXPECT_FALSE(Exists("out/stmt.txt"));
    // Two files with different modes, so a copy that always used one fixed mode could not pass for
    // both.
    for (const char* name : {"key.pem", "plain.txt"}) {
        ASSERT_TRUE(CopyLocalFile(Path(std::string("in/") + name), Path(std::string("out/") + name), true, &reason));
        struct stat from, to;
        ASSERT_EQ(0, stat(Path(std::string("in/") + name).c_str(), &from));
        ASSERT_EQ(0, stat(Path(std::string("out/") + name).c_str(), &to));
        EXPECT_EQ(from.st_mode & 0777, to.st_mode & 0777) << name;
        EXPECT_EQ(Read(std::string("in/") + name), Read(std::string("out/") + name));
    }
    EXPECT_FALSE(MoveFileToFolder(Path("in/stmt.txt"), Path("out/sub")));
    EXPECT_FALSE(RenameFile(Path("in/stmt.txt"), Path("out/moved.txt")));
    EXPECT_FALSE(MoveFileReplacing(Path("in/stmt.txt"), Path("out/moved.txt")));
    // After three refused moves the link must still be where it was.
    EXPECT_TRUE(IsSymbolicLink(Path("in/stmt.txt")));
    EXPECT_FALSE(Exists("out/moved.txt"));
    // A link at the target is replaced by the file, not written through.
    ASSERT_EQ(0, symlink(Path("in/key.pem").c_str(), Path("out/target.txt").c_str()));
    EXPECT_TRUE(RenameFile(Path("in/plain.txt"), Path("out/target.txt")));
    EXPECT_EQ("plain", Read("out/target.txt"));
    // key.pem was the target of the replaced link, so its bytes show that only the name changed
    // hands.
    EXPECT_EQ("private key", Read("in/key.pem"));
    EXPECT_FALSE(IsSymbolicLink(Path("out/target.txt")));
}

TEST_F(FileUtilsTest, DeleteEmptyFoldersKeepsFoldersWithFiles) {
    MakeFolder("root/e1/e2");
    Make("root/f1/file.txt");
    MakeFolder("root/f1/e3");
    DeleteEmptyFolders(Path("root"), false);
    // e1 holds nothing but e2, so it becomes empty only when e2 has gone: folders are removed from
    // the bottom up.
    EXPECT_FALSE(Exists("root/e1"));
    EXPECT_FALSE(Exists("root/f1/e3"));
    EXPECT_TRUE(Exists("root/f1/file.txt"));
    EXPECT_TRUE(Exists("root"));
    MakeFolder("bare/x/y");
    // With true the starting folder goes too, once nothing is left in it.
    DeleteEmptyFolders(Path("bare"), true);
    EXPECT_FALSE(Exists("bare"));
}

TEST_F(FileUtilsTest, ListFilesJoinedFollowsThePattern) {
    Make("in/a.txt");
    Make("in/B.TXT");
    Make("in/c.log");
    Make("in/sub.txt/d.txt");
    Make("in/sub.txt/e.log");
    Make("in/other/f.txt");
    // Split back into names because the order of a folder listing is not fixed.
    const std::vector<QVString> found = Split(ListFilesJoined(Path("in"), "*.txt", "|"), "|", false);
    // Case does not matter, so B.TXT is found. Folders have to match the pattern as well: sub.txt
    // is entered and gives d.txt, while f.txt is missed because "other" does not match.
    EXPECT_THAT(found, UnorderedElementsAre(Path("in/a.txt"), Path("in/B.TXT"), Path("in/sub.txt/d.txt")));
    // The separator follows each name, also the last one.
    EXPECT_EQ(Path("in/c.log") + ";", ListFilesJoined(Path("in"), "?.LOG", ";"));
    EXPECT_EQ("", ListFilesJoined(Path("missing"), "*", ";"));
}

TEST_F(FileUtilsTest, DeleteExpiredFilesKeepsRecentOnes) {
    const std::int64_t now = 1700000000;
    // The clock counts milliseconds and now is in seconds. File times are set from the same value,
    // so the result does not depend on the time of the machine.
    FakeClock clock(now * 1000);
    ScopedClock useClock(clock);
    // Makes a file and sets its access and modification times back by the given hours. The
    // assertion leaves only this lambda, which must return void for it, and not the test.
    const auto age = [&](const std::string& relative, std::int64_t hours) {
        Make(relative);
        struct timespec times[2] = {{static_cast<time_t>(now - hours * 3600), 0},
                                    {static_cast<time_t>(now - hours * 3600), 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, Path(relative).c_str(), times, 0));
    };
    // 25 and 23 hours lie on either side of the limit of one day: 90000 and 82800 seconds against
    // 86400.
    age("logs/old.log", 25);
    age("logs/sub/older.log", 24 * 40);
    age("logs/new.log", 23);
    char err[128] = "unchanged";
    // Zero or a negative number of days deletes nothing and still counts as success.
    for (int days : {0, -1}) {
        EXPECT_TRUE(DeleteExpiredFiles(Path("logs"), days, err, sizeof err));
        EXPECT_TRUE(Exists("logs/old.log")) << days;
    }
    EXPECT_TRUE(DeleteExpiredFiles(Path("logs"), 1, err, sizeof err));
    EXPECT_FALSE(Exists("logs/old.log"));
    EXPECT_FALSE(Exists("logs/sub/older.log"));
    EXPECT_TRUE(Exists("logs/new.log"));
    EXPECT_STREQ("unchanged", err);
    // A folder that does not exist has nothing to expire, so this is a success too.
    EXPECT_TRUE(DeleteExpiredFiles(Path("missing"), 1, err, sizeof err));
}

TEST_F(FileUtilsTest, FindFileNameTakesTheSpellingOnDisk) {
    Make("in/Report.TXT");
    Make("in/a.txt");
    Make("in/A.TXT");
    // The byte 0x41 is the second half of a double-byte character here, though alone it would be
    // "A". Ignoring case byte by byte would wrongly match it with 0x61.
    Make("in/\x81\x41.dat");
    MakeFolder("in/Folder");
    // On failure the name keeps the spelling that was asked for. With both a.txt and A.TXT in the
    // folder, an exact match goes before one that ignores case. "../in/a.txt" leads to a real file
    // but is refused for leaving the folder.
    const struct {
        const char* name;
        std::string asked;
        bool found;
        std::string spelled;
    } cases[] = {
        {"OtherCase", "report.txt", true, "Report.TXT"},
        {"ExactWins", "A.TXT", true, "A.TXT"},
        {"Pattern", "rep*.t?t", true, "Report.TXT"},
        {"FolderToo", "folder", true, "Folder"},
        {"DoubleByteTrailKeepsCase", "\x81\x61.dat", false, "\x81\x61.dat"},
        {"DoubleByteSame", "\x81\x41.DAT", true, "\x81\x41.dat"},
        {"Missing", "none.txt", false, "none.txt"},
        {"Climbs", "../in/a.txt", false, "../in/a.txt"},
        {"Empty", "", false, ""},
    };
    for (const auto& c : cases) {
        // The argument goes both ways: a name or pattern in, the spelling on disk out. It needs a
        // copy, as the table is const.
        std::string name = c.asked;
        EXPECT_EQ(c.found, FindFileName(Path("in"), name)) << c.name;
        EXPECT_EQ(c.spelled, name) << c.name;
    }
    std::string name = "a.txt";
    EXPECT_FALSE(FindFileName(Path("missing"), name));
}

TEST_F(FileUtilsTest, FindSubDirectoryOnlyNamesFolders) {
    Make("in/x1");
    MakeFolder("in/X2");
    std::string pattern = "x*";
    // Both x1 and X2 match the pattern, but x1 is a file, so the only possible answer is X2.
    EXPECT_TRUE(FindSubDirectory(Path("in"), pattern));
    EXPECT_EQ("X2", pattern);
    pattern = "x1";
    EXPECT_FALSE(FindSubDirectory(Path("in"), pattern));
    EXPECT_EQ("x1", pattern);
    pattern = "*";
    EXPECT_FALSE(FindSubDirectory(Path("in/X2"), pattern));  // "." and ".." are no sub-folders
    EXPECT_FALSE(FindSubDirectory(Path("missing"), pattern));
}

TEST_F(FileUtilsTest, CurrentFolderIsTheProcesssOwn) {
    const std::string before = GetCurrentFolder();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(0, chdir(m_root.c_str()));
    // The system reports the current folder with links resolved, so the temporary path has to be
    // resolved as well before the two can be equal.
    EXPECT_EQ(std::filesystem::canonical(m_root).string(), GetCurrentFolder2());
    // The current folder belongs to the whole process. Without going back, later tests with
    // relative paths would start from a folder that is about to be removed.
    ASSERT_EQ(0, chdir(before.c_str()));
}

}  // namespace
