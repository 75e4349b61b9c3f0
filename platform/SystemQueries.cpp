/*
 * Answers questions about the host from uname, os-release, /proc/stat and the user's environment,
 * and manages named markers that one holder at a time can own. Reading and parsing are kept apart:
 * OsReleaseValue and ParseBootTime work on text that their callers load with ReadSmallFile. A
 * marker is a shared memory object with a file lock on it; its descriptor is kept in a map guarded
 * by g_markerLock until it is released.
 */
#include "platform/SystemQueries.h"

#include <fcntl.h>
#include <langinfo.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/CodePage.h"

namespace platform {
namespace {

// Reads to the end of the stream instead of asking for a size, as files under /proc report a size
// of zero. An empty file counts as success; false means it could not be opened.
bool ReadSmallFile(const char* path, std::string* content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    *content = out.str();
    return true;
}

// Leading decimal number of text at pos; pos moves past it. -1 when no digit is there.
int ReadNumber(const std::string& text, std::size_t* pos) {
    // Stays -1 until a digit is seen, which tells "no number" from 0.
    int value = -1;
    while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
        const int digit = text[*pos] - '0';
        // Above 100000 further digits are consumed but not added, so the value cannot overflow:
        // "1234567" gives 123456.
        value = value < 0 ? digit : (value > 100000 ? value : value * 10 + digit);
        ++*pos;
    }
    return value;
}

// One os-release value: quotes removed, backslash escapes resolved.
std::string UnquoteValue(const std::string& raw) {
    std::string value;
    // The quote character now open, or 0. The other kind of quote inside it is kept as plain text.
    char quote = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
            // Takes the next character as it stands, even a quote. Within single quotes a
            // backslash is ordinary text, and so is one that ends the value.
            value += raw[++i];
        } else {
            value += c;
        }
    }
    return value;
}

// The carriage return is included so that lines ending in CR LF lose it.
std::string TrimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// HOME wins over the password database; empty when neither names a folder.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry, so found has to be checked as well.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

// Descriptors of the markers this process holds; each keeps its lock while open.
std::mutex g_markerLock;
// Callers hold g_markerLock while they use the map.
std::map<std::string, int>& HeldMarkers() {
    static auto* markers = new std::map<std::string, int>;  // lives as long as the locks it holds
    return *markers;
}

}  // namespace

std::string SystemErrorMessage(int code) {
    // strerror_r would produce a text even for an unknown code; this test gives an empty string
    // instead.
    if (strerrorname_np(code) == nullptr) return std::string();
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    std::string message = text ? text : "";
    bool plainAscii = true;
    for (unsigned char c : message) plainAscii = plainAscii && c < 0x80;
    // A translated message comes in the locale's encoding; the library speaks the ANSI page.
    if (!plainAscii && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        message = ConvertCodePage(message.data(), message.size(), kCodePageUtf8, kCodePageAnsi);
    return message;
}

// The version comes from the start of the release text: "5.15.0-91-generic" gives 5 and 15, while
// "6" gives 6 and 0.
bool QueryKernel(KernelInfo* info, std::string* error) {
    struct utsname names;
    if (uname(&names) != 0) {
        if (error) *error = SystemErrorMessage(errno);
        return false;
    }
    info->release = names.release;
    info->machine = names.machine;
    std::size_t pos = 0;
    info->major = ReadNumber(info->release, &pos);
    info->minor = -1;
    if (pos < info->release.size() && info->release[pos] == '.') {
        ++pos;
        info->minor = ReadNumber(info->release, &pos);
    }
    // ReadNumber's -1 for a missing number is reported as 0.
    if (info->major < 0) info->major = 0;
    if (info->minor < 0) info->minor = 0;
    return true;
}

unsigned ArchitectureOfMachine(const std::string& machine) {
    if (machine == "x86_64" || machine == "amd64") return kArchitectureAmd64;
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") return kArchitectureIntel;
    if (machine == "ia64") return kArchitectureIa64;
    if (machine == "aarch64" || machine == "arm64") return kArchitectureArm64;
    // The prefix covers names such as armv6l and armv7l. It must follow the arm64 test, since that
    // name starts with "arm" too.
    if (machine.compare(0, 3, "arm") == 0) return kArchitectureArm;
    return kArchitectureUnknown;
}

// An absent key and an empty value both give an empty string.
std::string OsReleaseValue(const std::string& content, const std::string& key) {
    std::istringstream lines(content);
    std::string line;
    std::string value;
    while (std::getline(lines, line)) {
        line = TrimBlanks(line);
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        // The text before the equals sign must match in full, so "NAME" does not pick up a
        // PRETTY_NAME line.
        if (eq == std::string::npos || line.compare(0, eq, key) != 0 || eq != key.size()) continue;
        value = UnquoteValue(line.substr(eq + 1));  // a later line wins, as in a shell
    }
    return value;
}

bool ReadOsName(std::string* name, std::string* error) {
    std::string content;
    // The second path is tried when the first cannot be opened, not when it lacks a name.
    if (!ReadSmallFile("/etc/os-release", &content) && !ReadSmallFile("/usr/lib/os-release", &content)) {
        if (error) *error = "no /etc/os-release or /usr/lib/os-release";
        return false;
    }
    std::string found = OsReleaseValue(content, "PRETTY_NAME");
    if (found.empty()) found = OsReleaseValue(content, "NAME");
    if (found.empty()) {
        if (error) *error = "os-release names no system";
        return false;
    }
    *name = found;
    return true;
}

// Looks for a line such as "btime 1700000000". The first such line decides: if it is malformed the
// result is false and the output is untouched.
bool ParseBootTime(const std::string& procStat, std::int64_t* unixSeconds) {
    std::istringstream lines(procStat);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 6, "btime ") != 0) continue;
        std::size_t pos = line.find_first_not_of(' ', 6);
        if (pos == std::string::npos) return false;
        std::int64_t value = 0;
        const std::size_t start = pos;
        // Stops before the multiplication could overflow. Any digits left over fail the next test,
        // so an overlong number is refused, not wrapped.
        while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && value < (INT64_MAX / 10 - 10))
            value = value * 10 + (line[pos++] - '0');
        if (pos == start || (pos < line.size() && line[pos] != ' ' && line[pos] != '\r')) return false;
        *unixSeconds = value;
        return true;
    }
    return false;
}

bool ReadBootTime(std::int64_t* unixSeconds, std::string* error) {
    std::string content;
    if (!ReadSmallFile("/proc/stat", &content)) {
        if (error) *error = "cannot read /proc/stat";
        return false;
    }
    if (!ParseBootTime(content, unixSeconds)) {
        if (error) *error = "/proc/stat has no boot time";
        return false;
    }
    return true;
}

// text is stored in the object for others to read. A marker already held by this process also
// answers kHeldElsewhere.
MarkerResult TakeNamedMarker(const std::string& name, const std::string& text, std::size_t capacity,
                             std::string* error) {
    // The name becomes a single path component, so a slash or zero byte cannot be part of it. A
    // capacity of zero would leave no room for the terminator.
    if (name.empty() || name.size() > 250 || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos || capacity == 0) {
        if (error) *error = "invalid marker name";
        return MarkerResult::kFailed;
    }
    std::lock_guard<std::mutex> guard(g_markerLock);
    if (HeldMarkers().count(name)) return MarkerResult::kHeldElsewhere;
    const std::string objectName = "/" + name;
    // The object outlives a crashed holder; the lock on it does not, so the lock is the mark.
    const int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = SystemErrorMessage(errno);
        return MarkerResult::kFailed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close may change errno.
        const int code = errno;
        close(fd);
        if (code == EWOULDBLOCK) return MarkerResult::kHeldElsewhere;
        if (error) *error = SystemErrorMessage(code);
        return MarkerResult::kFailed;
    }
    void* view = nullptr;
    // A new object has length zero, and touching mapped memory beyond its end would raise SIGBUS,
    // so it is sized first.
    if (ftruncate(fd, static_cast<off_t>(capacity)) != 0 ||
        (view = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
        if (error) *error = SystemErrorMessage(errno);
        close(fd);
        return MarkerResult::kFailed;
    }
    // Clears what an earlier holder wrote. The copy leaves at least one zero at the end: with
    // capacity 8, "abcdefghij" is stored as "abcdefg".
    std::memset(view, 0, capacity);
    std::memcpy(view, text.data(), text.size() < capacity ? text.size() : capacity - 1);
    // The mapping is no longer needed; the lock belongs to the descriptor, which stays open in the
    // map.
    munmap(view, capacity);
    HeldMarkers()[name] = fd;
    return MarkerResult::kTaken;
}

// The object is not unlinked, so its last text remains and a later take opens and locks it again.
// False when this process does not hold the name.
bool ReleaseNamedMarker(const std::string& name) {
    std::lock_guard<std::mutex> guard(g_markerLock);
    auto it = HeldMarkers().find(name);
    if (it == HeldMarkers().end()) return false;
    close(it->second);
    HeldMarkers().erase(it);
    return true;
}

// Falls back to the home folder when the user-dirs file is missing or has no usable entry.
std::string UserDocumentsFolder() {
    const std::string home = HomeFolder();
    if (home.empty()) return std::string();
    std::string configHome = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    if (configHome.empty()) configHome = home + "/.config";
    std::string content;
    if (ReadSmallFile((configHome + "/user-dirs.dirs").c_str(), &content)) {
        // user-dirs.dirs has the same KEY="value" lines as os-release, so the same parser serves.
        std::string value = OsReleaseValue(content, "XDG_DOCUMENTS_DIR");
        // With home "/home/u", "$HOME/Documents" becomes "/home/u/Documents".
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        // A value that is not an absolute path is ignored.
        if (!value.empty() && value[0] == '/') {
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            return value;
        }
    }
    return home;
}

}  // namespace platform
