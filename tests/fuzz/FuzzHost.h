#pragma once
// The host's service library played by the fuzz program itself: its entry points are this
// program's own exports (the target is linked with ENABLE_EXPORTS), bound the way the library
// binds the host's, and the configuration is a map the target fills. The enciphering library
// is the tests' sample (StartCrypt). Logging stays off (no log
// key), so a target writes only where its steps write.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "foundation/QVCrypt.h"
#include "foundation/QVScClient.h"

namespace fuzzhost {

inline std::map<std::string, std::string>& Config() {
    static auto* config = new std::map<std::string, std::string>;
    return *config;
}

inline char* Copy(const std::string& text) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

// Binds the library to this program's entry points once, with the configuration given.
inline void Start(const std::map<std::string, std::string>& config) {
    unsetenv("NORVABANK_LOG_KEY");
    Config() = config;
    static const bool started = [] {
        void* self = dlopen(nullptr, RTLD_NOW);
        if (!self || !QVScClient::CreateInstance(self)) std::abort();
        return true;
    }();
    (void)started;
}

#ifdef FUZZ_HOST_DIR
// The host's enciphering library: the tests' sample, built beside the target.
inline void StartCrypt() {
    static const bool started = [] {
        void* crypt = dlopen(FUZZ_HOST_DIR "/QVCrypt.so", RTLD_NOW | RTLD_LOCAL);
        if (!crypt) std::abort();
        QVCrypt::CreateInstance(crypt, "fuzz");
        return true;
    }();
    (void)started;
}
#endif

}  // namespace fuzzhost

#define FUZZHOST_EXPORT extern "C" __attribute__((visibility("default"), used))

FUZZHOST_EXPORT int ordinal_1(int, char** out, int* outLen) {
    *out = nullptr;
    *outLen = 0;
    return 0;
}
FUZZHOST_EXPORT int ordinal_2(int, char** out, int* outLen) {
    *out = nullptr;
    *outLen = 0;
    return 0;
}
FUZZHOST_EXPORT int ordinal_3(int, char** out, const char* key, int* outLen) {
    const auto found = fuzzhost::Config().find(key ? key : "");
    const std::string value = found == fuzzhost::Config().end() ? std::string() : found->second;
    *out = fuzzhost::Copy(value);
    *outLen = static_cast<int>(value.size());
    return 0;
}
FUZZHOST_EXPORT int ordinal_4(int, const char* key, const char* value, int valueLen) {
    if (key && value) fuzzhost::Config()[key] = std::string(value, valueLen > 0 ? static_cast<std::size_t>(valueLen) : 0);
    return 0;
}
FUZZHOST_EXPORT int ordinal_5(int, const char*, const char*, const char*, int) { return 0; }
FUZZHOST_EXPORT int ordinal_6(int, int* value, const char*) {
    if (value) *value = 0;
    return 0;
}
FUZZHOST_EXPORT int ordinal_7(int, int, const char*) { return 0; }
FUZZHOST_EXPORT int ordinal_8(int, int, int, const char*) { return 0; }
FUZZHOST_EXPORT void ordinal_9(char* text) { std::free(text); }
FUZZHOST_EXPORT int ordinal_10(int, int, const char*) { return 0; }
FUZZHOST_EXPORT void* ordinal_11(int, const char*) { return nullptr; }
FUZZHOST_EXPORT int ordinal_12(int, const char*, int) { return 0; }
FUZZHOST_EXPORT void ordinal_13() {}
FUZZHOST_EXPORT void ordinal_14() {}
FUZZHOST_EXPORT int ordinal_15(const char*, int) { return 0; }
FUZZHOST_EXPORT int ordinal_16(int, const char*, const char*) { return 0; }
FUZZHOST_EXPORT int ordinal_17(int, const char*, const char*, const char*, const char*, char** out, int* outLen) {
    *out = nullptr;
    *outLen = 0;
    return 1;
}
FUZZHOST_EXPORT int ordinal_18(int, const char*, const char*, char** out, int* outLen) {
    *out = nullptr;
    *outLen = 0;
    return 1;
}
FUZZHOST_EXPORT int ordinal_19(int, const char*, char** out, int* outLen) {
    *out = nullptr;
    *outLen = 0;
    return 1;
}
FUZZHOST_EXPORT int ordinal_20(int, const char*, const char*, const char*, const char*, const char*, char** out,
                               int* outLen) {
    *out = nullptr;
    *outLen = 0;
    return 1;
}
FUZZHOST_EXPORT int ordinal_21(int, const char*, const char*, const char*, const char*, const char*, char** out,
                               int* outLen) {
    *out = nullptr;
    *outLen = 0;
    return 1;
}
FUZZHOST_EXPORT void ordinal_22() {}
