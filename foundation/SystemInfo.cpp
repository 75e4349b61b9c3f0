/*
 * Answers questions about the machine: error texts, the installation path, the kernel and
 * processors, the clock and boot time, and named markers. The facts come from the platform layer,
 * sysconf and errno; the code here shapes them into the structures and texts callers expect.
 * Registry reads are served from a setting, and both read functions share one helper. Clock and
 * boot times pass through one conversion to local calendar fields. Functions that take an error
 * buffer fill it when they return false.
 */
#include "foundation/SystemInfo.h"
#include "foundation/ErrorText.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "foundation/Encoding.h"
#include "foundation/QVProperty.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Settings.h"
#include "platform/SystemQueries.h"

namespace {

constexpr std::size_t kErrorTextLimit = 1023;
constexpr std::size_t kMarkCapacity = 128;
constexpr std::size_t kLocaleTextLimit = 49;

// Copies text into the caller's buffer, cut to fit and NUL-terminated.
void PutError(char* errBuf, int errLen, const std::string& text) { SetErrorText(errBuf, errLen, text); }

// Splits milliseconds since 1970 into local calendar fields. Division rounds towards zero, so a
// time before 1970 is corrected to keep the milliseconds in 0..999: -1 gives second 0 and -1 ms at
// first, then second -1 and 999 ms.
SystemTime FromUnixMillis(std::int64_t unixMillis) {
    std::int64_t seconds = unixMillis / 1000;
    std::int64_t millis = unixMillis % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&when, &local);
    SystemTime t;
    // tm counts years from 1900 and months from 0, so 124 and 0 stand for January 2024.
    t.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    t.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    t.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    t.day = static_cast<std::uint16_t>(local.tm_mday);
    t.hour = static_cast<std::uint16_t>(local.tm_hour);
    t.minute = static_cast<std::uint16_t>(local.tm_min);
    t.second = static_cast<std::uint16_t>(local.tm_sec);
    t.milliseconds = static_cast<std::uint16_t>(millis);
    return t;
}

std::string LocalTimeText(const char* format) {
    const std::time_t now = static_cast<std::time_t>(platform::Clock::Default().UnixMillis() / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[kLocaleTextLimit + 1];
    // strftime returns 0 when the result and its NUL do not fit, and the buffer's contents are
    // then unspecified; building the string from n gives the empty text in that case.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

bool SameKeyNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char with the high bit set can
        // have, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The installation folder, ending with '/'; empty when the setting is unset.
std::string InstallFolder() {
    std::string folder = platform::GetSetting("NORVABANK_INSTALL_PATH");
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Only one key under one root exists here; its single value is the installation folder. Each
// failing test comes before the clear, so on false the caller's values are untouched even with
// clearFirst. Without clearFirst the entries already there stay beside the new one.
bool ReadInstallKey(RegistryRoot root, const std::string& subKey, QVProperty& values, bool clearFirst) {
    if (root != RegistryRoot::kLocalMachine || !SameKeyNoCase(subKey, kInstallPathKey)) return false;
    const std::string folder = InstallFolder();
    if (folder.empty()) return false;
    if (clearFirst) values.clear();
    values.Set(kInstallPathValue, folder);
    return true;
}

}  // namespace

std::string GetErrorText(int code) {
    const std::string message = platform::SystemErrorMessage(code);
    std::string text = "错误码:" + std::to_string(code);
    if (message.empty()) return text;
    text += ", " + message;
    // The limit counts bytes of the whole text, the code number in front included.
    if (text.size() > kErrorTextLimit) text.resize(kErrorTextLimit);
    return text;
}

std::string GetLastErrorText(const std::string& prefix) {
    // Saved first, because building the text can allocate memory and make calls that change errno.
    const int code = errno;
    return prefix + "：" + platform::SystemErrorMessage(code);
}

bool ReadRegistryValues(RegistryRoot root, const std::string& subKey, QVProperty& values) {
    return ReadInstallKey(root, subKey, values, true);
}

bool ReadRegistryValues2(RegistryRoot root, const std::string& subKey, QVProperty& values) {
    return ReadInstallKey(root, subKey, values, false);
}

bool WriteRegistryValues(RegistryRoot, const std::string&, const QVProperty&) { return false; }

int GetOSVersionNumber() {
    platform::KernelInfo kernel;
    if (!platform::QueryKernel(&kernel, nullptr)) return -1;
    // Only the major number counts: kernel 5.15 gives 500. A failed query gives -1 instead.
    return kernel.major * 100;
}

int GetOSVersionNumber2() { return GetOSVersionNumber(); }

void GetNativeSystemInfoCompat(NativeSystemInfo* info) {
    if (!info) return;
    platform::KernelInfo kernel;
    info->processorArchitecture = platform::QueryKernel(&kernel, nullptr)
                                      ? platform::ArchitectureOfMachine(kernel.machine)
                                      : platform::kArchitectureUnknown;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which would turn into a huge unsigned number; 0 stands for
    // unknown here.
    info->numberOfProcessors = processors > 0 ? static_cast<unsigned>(processors) : 0;
    info->pageSize = pageSize > 0 ? static_cast<unsigned>(pageSize) : 0;
}

bool GetOSDescription(std::string& text, char* errBuf, int errLen) {
    std::string name;
    std::string reason;
    if (!platform::ReadOsName(&name, &reason)) {
        PutError(errBuf, errLen, "获取操作系统信息失败！原因：系统信息赋值失败或者为空. 错误信息：" + reason);
        return false;
    }
    // Converted before the suffix is added, so only the name read from the system goes through the
    // conversion. The caller's text is assigned at the very end and keeps its old value on
    // failure.
    Utf8ToAnsi(name);
    NativeSystemInfo info;
    GetNativeSystemInfoCompat(&info);
    switch (info.processorArchitecture) {
        case platform::kArchitectureAmd64:
        case platform::kArchitectureIa64:
        case platform::kArchitectureArm64:
            name += " 64位";
            break;
        case platform::kArchitectureUnknown:
            PutError(errBuf, errLen, "获取操作系统信息失败！原因：获取系统位数失败");
            return false;
        default:
            name += " 32位";
            break;
    }
    text = name;
    return true;
}

SystemTime GetLocalSystemTime() { return FromUnixMillis(platform::Clock::Default().UnixMillis()); }

bool GetBootTime(SystemTime& time, char* errBuf, int errLen) {
    std::int64_t seconds = 0;
    std::string reason;
    if (!platform::ReadBootTime(&seconds, &reason)) {
        PutError(errBuf, errLen, "获取开机时间失败！原因：开机时间赋值失败或者为空. 错误信息：" + reason);
        return false;
    }
    // The conversion fills in every field, so the caller's dayOfWeek is saved and put back: it
    // does not describe the boot day. The milliseconds come out as 0, since the boot time is read
    // in whole seconds.
    const std::uint16_t dayOfWeek = time.dayOfWeek;
    time = FromUnixMillis(seconds * 1000);
    time.dayOfWeek = dayOfWeek;
    return true;
}

unsigned GetAnsiCodePage() { return platform::AnsiCodePage(); }

std::string FormatSystemTime(const SystemTime& t) {
    char buffer[96];
    // Fields are padded with zeros to a fixed width, so 5 March 2024, 9:07:02 and 45 ms gives
    // "2024-03-05 09:07:02,045".
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d,%03d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.milliseconds);
    return buffer;
}

std::string FormatSystemTimeSeconds(const SystemTime& t) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buffer;
}

// "%x" follows the process's locale: in the "C" locale 5 March 2024 gives "03/05/24". The time
// beside it is 24-hour in any locale.
std::string GetShortDateText() { return LocalTimeText("%x"); }

std::string GetShortTimeText() { return LocalTimeText("%H:%M"); }

std::string GetDateTimeText() { return GetShortDateText() + " " + GetShortTimeText(); }

// One function for both ends of a marker's life. With create false it closes a non-negative
// handle, releases the marker if a name is given, and returns true whatever happened. With create
// true handle is ignored, a name is required, a null text is stored as empty, and any result other
// than kTaken gives false.
bool SharedMemoryMark(int handle, const char* text, bool create, const char* name) {
    if (!create) {
        if (handle >= 0) close(handle);
        if (name) platform::ReleaseNamedMarker(name);
        return true;
    }
    if (!name) return false;
    return platform::TakeNamedMarker(name, text ? text : "", kMarkCapacity, nullptr) ==
           platform::MarkerResult::kTaken;
}

// No log is read: the call fails each time with a fixed message and leaves the output text as it
// was.
bool ScanUnexpectedShutdowns(std::string&, char* errBuf, int errLen) {
    PutError(errBuf, errLen, "读取系统日志失败，原因：本系统没有记录异常关机的系统日志");
    return false;
}
