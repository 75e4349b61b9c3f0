#pragma once
#include <string>

#include "foundation/DateUtils.h"

class QVProperty;

// Error texts.

// "错误码:%d, %s" with an errno value and the system's message for it, cut to 1023 bytes;
// "错误码:%d" when the system does not know the code. Never fails; thread-safe.
std::string GetErrorText(int code);
// prefix + "：" + the system's message for the calling thread's errno (empty when none).
std::string GetLastErrorText(const std::string& prefix);

// Registry. Linux has none: the one value the library reads, the host's installation folder,
// comes from the setting NORVABANK_INSTALL_PATH; every other key is absent.

enum class RegistryRoot { kLocalMachine, kCurrentUser, kClassesRoot, kUsers };
// The key and value that hold the host's installation folder.
constexpr const char* kInstallPathKey = "SOFTWARE\\QLN\\KPXClient\\Application";
constexpr const char* kInstallPathValue = "InstallPath";

// Empties values and fills it with every value of the key, name to text. The installation
// key (local machine, names compared without case) holds kInstallPathValue = the setting
// with a '/' at its end, so that a plug-in name can follow it directly. False, values
// untouched, for any other key or when the setting is unset.
bool ReadRegistryValues(RegistryRoot root, const std::string& subKey, QVProperty& values);
// The same without emptying values first.
bool ReadRegistryValues2(RegistryRoot root, const std::string& subKey, QVProperty& values);
// There is no store to write to: always false.
bool WriteRegistryValues(RegistryRoot root, const std::string& subKey, const QVProperty& values);

// Operating system.

// major x 100 of the running kernel ("any other platform" of the Windows table); -1 when the
// kernel cannot be asked.
int GetOSVersionNumber();
int GetOSVersionNumber2();

struct NativeSystemInfo {
    unsigned processorArchitecture = 0;  // platform::kArchitecture*
    unsigned numberOfProcessors = 0;
    unsigned pageSize = 0;
};
// Fills info from uname and sysconf; nothing for a null info.
void GetNativeSystemInfoCompat(NativeSystemInfo* info);

// The system's name from os-release and its width (" 64位" or " 32位"). On failure false and
// the message in errBuf (cut to errLen), text untouched.
bool GetOSDescription(std::string& text, char* errBuf, int errLen);

// The local time now, read through the clock seam.
SystemTime GetLocalSystemTime();

// The local time of the last start (whole seconds; dayOfWeek left as it was). On failure false
// and the message in errBuf.
bool GetBootTime(SystemTime& time, char* errBuf, int errLen);

// The ANSI code page of texts (NORVABANK_ACP, 936 by default).
unsigned GetAnsiCodePage();

// Time texts.

// "%04d-%02d-%02d %02d:%02d:%02d,%03d".
std::string FormatSystemTime(const SystemTime& t);
// "%04d-%02d-%02d %02d:%02d:%02d".
std::string FormatSystemTimeSeconds(const SystemTime& t);
// Today's date in the process locale's date form (strftime "%x"), at most 49 bytes.
std::string GetShortDateText();
// The local time as 24-hour "HH:MM", no seconds.
std::string GetShortTimeText();
// GetShortDateText + " " + GetShortTimeText.
std::string GetDateTimeText();

// Other.

// With create, takes the machine-wide marker `name` and stores text (at most 127 bytes) in
// it; false when another holder has it or it cannot be made. The marker stays with the
// process until it ends or a call without create releases it. Without create, closes handle
// (a descriptor, ignored when negative), releases this process's marker `name` if any, true.
bool SharedMemoryMark(int handle, const char* text, bool create, const char* name);

// Linux keeps no system log of unexpected shutdowns to scan: always false with the reason
// in errBuf; out is left as it was.
bool ScanUnexpectedShutdowns(std::string& out, char* errBuf, int errLen);
