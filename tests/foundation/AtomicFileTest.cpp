// The atomic replacement of key and state files: a crash between write and rename leaves the
// old file whole, and the new file is private to its owner.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "foundation/AtomicFile.h"
#include "foundation/FileUtils.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Starts from a readable old file, so that content, permissions and leftovers can all be checked
// after one replacement.
TEST(AtomicFileTest, ReplacesTheFileWholeAndPrivateWithNoTemporaryLeft) {
    testsupport::ScopedTempDir dir("atomic");
    const std::string path = dir.PathOf("privatekey.ppk");
    WriteFileBytes(path, "old");
    // The old file is opened to group and others on purpose, so the 0600 found below cannot have
    // been inherited from it.
    chmod(path.c_str(), 0644);
    std::string reason;
    // The explicit length keeps the null byte inside the data. Built from the literal alone, the
    // string would end after "new".
    ASSERT_TRUE(WriteFileAtomically(path, std::string("new\0key", 7), &reason)) << reason;
    EXPECT_EQ(std::string("new\0key", 7), ReadFileBytes(path));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    std::vector<std::string> files;
    ListFiles(dir.Path(), files, false);
    EXPECT_EQ(1u, files.size());
}

TEST(AtomicFileTest, MissingFolderFailsWithAReason) {
    testsupport::ScopedTempDir dir("atomic");
    std::string reason;
    // The parent folder does not exist, so the write must fail with a text that names the failing
    // step.
    EXPECT_FALSE(WriteFileAtomically(dir.PathOf("no/such/file"), "x", &reason));
    EXPECT_NE(std::string::npos, reason.find("create"));
}

TEST(AtomicFileDeathTest, KilledBetweenWriteAndRenameLeavesTheOldFileWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::ScopedTempDir dir("atomic");
    for (const char* name : {"authorized_keys", "ZCBNInfo.ini"}) {
        const std::string path = dir.PathOf(name);
        const std::string old(4096, 'o');
        WriteFileBytes(path, old);
        // The hook kills the child process inside the replacement. _exit(0) is reached only if the
        // hook did not run, and then the exit is not by SIGKILL and the expectation fails.
        EXPECT_EXIT(
            {
                SetAtomicWriteHookForTesting([](const std::string&) { raise(SIGKILL); });
                std::string reason;
                WriteFileAtomically(path, std::string(8192, 'n'), &reason);
                _exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        EXPECT_EQ(old, ReadFileBytes(path));
    }
}

}  // namespace
