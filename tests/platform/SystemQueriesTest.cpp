/*
 * Checks queries about the running system, such as error texts, kernel, distribution name, boot
 * time and documents folder, along with a named marker that one holder at a time can take. Parsers
 * get fixed texts with exact expectations, while live queries are only checked for plausible
 * results. The marker tests share a kernel object across a forked child, and the folder tests
 * redirect environment variables to a temporary directory, so both fixtures clean up after each
 * test.
 */
#include "platform/SystemQueries.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace {

TEST(SystemErrorMessageTest, KnownCodesHaveTextUnknownNone) {
    EXPECT_EQ("No such file or directory", platform::SystemErrorMessage(ENOENT));
    EXPECT_EQ("Permission denied", platform::SystemErrorMessage(EACCES));
    // An unknown code gives an empty text, not the "Unknown error" wording that strerror would
    // supply.
    EXPECT_EQ("", platform::SystemErrorMessage(123456));
    EXPECT_EQ("", platform::SystemErrorMessage(-1));
}

TEST(KernelTest, ReportsReleaseAndMachine) {
    platform::KernelInfo kernel;
    std::string error;
    ASSERT_TRUE(platform::QueryKernel(&kernel, &error)) << error;
    EXPECT_FALSE(kernel.release.empty());
    EXPECT_FALSE(kernel.machine.empty());
    EXPECT_GT(kernel.major, 0);
    // Finding the text at position 0 makes this a prefix check: major 6 and minor 1 fit a release
    // such as "6.1.0-18-amd64".
    EXPECT_EQ(0u, kernel.release.find(std::to_string(kernel.major) + "." + std::to_string(kernel.minor)));
}

TEST(KernelTest, MachineNamesMapToArchitectures) {
    const struct {
        const char* machine;
        unsigned expected;
    } cases[] = {
        {"x86_64", platform::kArchitectureAmd64}, {"i686", platform::kArchitectureIntel},
        {"i386", platform::kArchitectureIntel},   {"aarch64", platform::kArchitectureArm64},
        {"armv7l", platform::kArchitectureArm},   {"ia64", platform::kArchitectureIa64},
        {"riscv64", platform::kArchitectureUnknown}, {"", platform::kArchitectureUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, platform::ArchitectureOfMachine(c.machine)) << c.machine;
}

TEST(OsReleaseTest, ReadsShellStyleValues) {
    // Covers both quote styles, escapes within double quotes, blanks and a CR around a value, a
    // commented-out key and a line without an equals sign. ID occurs twice, and the later value
    // wins.
    const std::string content =
        "# comment NAME=no\n"
        "NAME=\"Debian GNU/Linux\"\n"
        "PRETTY_NAME='Debian 12 (bookworm)'\n"
        "VERSION_ID=12\n"
        "QUOTED=\"say \\\"hi\\\" \\\\ok\"\n"
        "  ID=debian  \r\n"
        "ID=later\n"
        "BROKEN\n";
    // VERSION and NAM are prefixes of keys that do exist, so they show that a key must match in
    // full. A key that is absent gives an empty value.
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"NAME", "Debian GNU/Linux"}, {"PRETTY_NAME", "Debian 12 (bookworm)"}, {"VERSION_ID", "12"},
        {"QUOTED", "say \"hi\" \\ok"}, {"ID", "later"},  {"VERSION", ""},
        {"BROKEN", ""},               {"NAM", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, platform::OsReleaseValue(content, c.key)) << c.key;
}

TEST(OsReleaseTest, RunningSystemHasAName) {
    std::string name, error;
    ASSERT_TRUE(platform::ReadOsName(&name, &error)) << error;
    EXPECT_FALSE(name.empty());
}

TEST(BootTimeTest, ParsesOnlyAWellFormedLine) {
    const struct {
        const char* text;
        bool ok;
        std::int64_t seconds;
    } cases[] = {
        {"cpu  1 2 3\nbtime 1700000000\nprocesses 5\n", true, 1700000000},
        {"btime 42", true, 42},
        {"cpu 1\n", false, 0},
        {"btime \n", false, 0},
        {"btime 12a\n", false, 0},
        {"xbtime 5\n", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // A value that no row expects; finding it again after a failed parse proves that the
        // output was left untouched.
        std::int64_t seconds = -7;
        EXPECT_EQ(c.ok, platform::ParseBootTime(c.text, &seconds)) << c.text;
        EXPECT_EQ(c.ok ? c.seconds : -7, seconds) << c.text;
    }
    std::int64_t boot = 0;
    std::string error;
    ASSERT_TRUE(platform::ReadBootTime(&boot, &error)) << error;
    EXPECT_GT(boot, 946684800);  // after 2000-01-01
}

class NamedMarkerTest : public ::testing::Test {
protected:
    // A shared memory object outlives the process that made it, so releasing the marker is not
    // enough and the name is unlinked too. Releasing is harmless when the test no longer holds the
    // marker.
    void TearDown() override {
        platform::ReleaseNamedMarker(m_name);
        shm_unlink(("/" + m_name).c_str());
    }
    std::string StoredText() {
        const int fd = shm_open(("/" + m_name).c_str(), O_RDONLY, 0);
        if (fd < 0) return "<none>";
        // Zero-filled and read one byte short, so the text is always terminated and ends at the
        // first zero byte.
        char buffer[128] = {};
        const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
        close(fd);
        return n < 0 ? "<unreadable>" : std::string(buffer);
    }
    // Runs take in a child process and returns its exit code: 0 taken, 1 held, 2 failed.
    int TakeInChild() {
        const pid_t pid = fork();
        if (pid == 0) {
            const auto r = platform::TakeNamedMarker(m_name, "child", 128, nullptr);
            // _exit leaves without running exit handlers or flushing stdio buffers copied from the
            // parent, which would otherwise repeat the parent's test output.
            _exit(r == platform::MarkerResult::kTaken ? 0 : r == platform::MarkerResult::kHeldElsewhere ? 1 : 2);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The process id keeps parallel test runs apart. A forked child inherits the finished string
    // and so competes for the same name.
    std::string m_name = "norvabank-test-marker-" + std::to_string(getpid());
};

TEST_F(NamedMarkerTest, OneHolderAtATime) {
    std::string error;
    ASSERT_EQ(platform::MarkerResult::kTaken, platform::TakeNamedMarker(m_name, "first", 128, &error)) << error;
    EXPECT_EQ("first", StoredText());
    // Even the process that holds the marker cannot take it again, and the refused attempt leaves
    // the stored text alone.
    EXPECT_EQ(platform::MarkerResult::kHeldElsewhere, platform::TakeNamedMarker(m_name, "again", 128, &error));
    EXPECT_EQ(1, TakeInChild());
    EXPECT_EQ("first", StoredText());
    EXPECT_TRUE(platform::ReleaseNamedMarker(m_name));
    EXPECT_FALSE(platform::ReleaseNamedMarker(m_name));
    EXPECT_EQ(0, TakeInChild());  // and the child's mark ends with the child
    // The text stays behind after its holder has ended, so finding text does not mean that the
    // marker is held.
    EXPECT_EQ("child", StoredText());
    EXPECT_EQ(platform::MarkerResult::kTaken, platform::TakeNamedMarker(m_name, std::string(300, 'x'), 128, &error));
    // A size of 128 leaves room for 127 characters and the terminating zero, so the 300 are cut.
    EXPECT_EQ(std::string(127, 'x'), StoredText());
}

TEST_F(NamedMarkerTest, RefusesNamesThatAreNotOneComponent) {
    // The explicit length keeps the zero byte inside the third name. The last one is longer than
    // the 255 bytes that Linux allows for a file name.
    for (const std::string& bad : {std::string(), std::string("a/b"), std::string("a\0b", 3), std::string(300, 'n')}) {
        std::string error;
        EXPECT_EQ(platform::MarkerResult::kFailed, platform::TakeNamedMarker(bad, "x", 128, &error));
        EXPECT_FALSE(error.empty());
    }
}

class DocumentsFolderTest : public ::testing::Test {
protected:
    void WriteUserDirs(const std::string& folder, const std::string& content) {
        std::filesystem::create_directories(folder);
        testsupport::WriteFileBytes(folder + "/user-dirs.dirs", content);
    }
    // The order of these members matters: the directory must exist before its path is copied, and
    // the path before HOME is set to it. With XDG_CONFIG_HOME unset, lookups go to .config under
    // that home.
    testsupport::ScopedTempDir m_tmp{"norvabank-docs"};
    const std::string m_home = m_tmp.Path();
    testsupport::ScopedEnv m_homeSetting{"HOME", m_home.c_str()};
    testsupport::ScopedEnv m_configHome{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(DocumentsFolderTest, FollowsUserDirsElseHome) {
    // No user-dirs.dirs has been written yet, so the home folder itself is the answer.
    EXPECT_EQ(m_home, platform::UserDocumentsFolder());
    WriteUserDirs(m_home + "/.config", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    EXPECT_EQ(m_home + "/文档", platform::UserDocumentsFolder());
    WriteUserDirs(m_home + "/cfg", "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n");
    m_configHome.Set((m_home + "/cfg").c_str());
    // The folder named by XDG_CONFIG_HOME takes precedence over .config, whose file is still
    // present, and the trailing slash is dropped.
    EXPECT_EQ("/srv/docs", platform::UserDocumentsFolder());
    WriteUserDirs(m_home + "/cfg", "XDG_DOCUMENTS_DIR=\"relative\"\n");
    // A relative entry is not used, and the result falls back to home instead of to the entry in
    // .config.
    EXPECT_EQ(m_home, platform::UserDocumentsFolder());
}

}  // namespace
