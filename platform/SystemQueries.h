#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The system's message for an errno value, in the ANSI code page; empty when the C library
// does not know the code. Thread-safe.
std::string SystemErrorMessage(int code);

// The running kernel as uname reports it.
struct KernelInfo {
    std::string release;  // "6.1.0-18-amd64"
    std::string machine;  // "x86_64"
    int major = 0;        // leading number of release
    int minor = 0;        // number after the first '.'
};
// False with the errno text in *error when uname fails.
bool QueryKernel(KernelInfo* info, std::string* error);

// Processor kinds as the host numbers them.
constexpr unsigned kArchitectureIntel = 0;
constexpr unsigned kArchitectureArm = 5;
constexpr unsigned kArchitectureIa64 = 6;
constexpr unsigned kArchitectureAmd64 = 9;
constexpr unsigned kArchitectureArm64 = 12;
constexpr unsigned kArchitectureUnknown = 0xFFFF;
// The kind of a uname machine name; kArchitectureUnknown for names not listed above.
unsigned ArchitectureOfMachine(const std::string& machine);

// The value of key in an os-release text (KEY=value lines, value optionally quoted with
// shell-style escapes); empty when the key is absent.
std::string OsReleaseValue(const std::string& content, const std::string& key);
// PRETTY_NAME (else NAME) of /etc/os-release, or of /usr/lib/os-release when the first is
// missing, as UTF-8. False with a reason in *error when neither file gives a name.
bool ReadOsName(std::string* name, std::string* error);

// The "btime" line of a /proc/stat text: the boot time in seconds since 1970 (UTC).
bool ParseBootTime(const std::string& procStat, std::int64_t* unixSeconds);
// The boot time of the running system from /proc/stat. False with a reason in *error.
bool ReadBootTime(std::int64_t* unixSeconds, std::string* error);

// Outcome of TakeNamedMarker.
enum class MarkerResult { kTaken, kHeldElsewhere, kFailed };
// Takes the machine-wide marker `name` (one component, no '/') and stores text in it
// (at most capacity - 1 bytes and a NUL). The marker belongs to this process until
// ReleaseNamedMarker or the process ends; a marker left by a process that has ended is free
// again. kHeldElsewhere when another holder (this process included) has it; kFailed with a
// reason in *error when the marker cannot be made.
MarkerResult TakeNamedMarker(const std::string& name, const std::string& text, std::size_t capacity,
                             std::string* error);
// Gives up a marker this process took; false when it holds none of that name.
bool ReleaseNamedMarker(const std::string& name);

// The user's documents folder: XDG_DOCUMENTS_DIR of the user-dirs file, else the home
// folder, as xdg-user-dir answers; empty when no home folder is known.
std::string UserDocumentsFolder();

}  // namespace platform
