/*
 * Wraps the dynamic loader as functions on raw handles and as a class that owns one handle,
 * closing it on destruction unless Release gave it away.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {
namespace {
std::string LastDlError() {
    const char* text = dlerror();
    return text ? text : "unknown dynamic loader error";
}
}  // namespace

void* OpenModule(const std::string& path, std::string* error) {
    // Drops any older message, so the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here, not at their first call; RTLD_LOCAL keeps the
    // symbols from libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) *error = LastDlError();
    return handle;
}

bool CloseModule(void* handle, std::string* error) {
    if (!handle) return true;
    dlerror();
    if (dlclose(handle) != 0) {
        if (error) *error = LastDlError();
        return false;
    }
    return true;
}

void* ModuleSymbol(void* handle, const char* name) {
    // A null handle can mean the global search scope to dlsym, so it must not get through.
    if (!handle || !name) return nullptr;
    return dlsym(handle, name);
}

std::string OrdinalName(int ordinal) { return "ordinal_" + std::to_string(ordinal); }

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error) {
    void* handle = OpenModule(path, error);
    if (!handle) return nullptr;
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() { CloseModule(m_handle, nullptr); }

void* DynamicLibrary::Symbol(const char* name) const { return ModuleSymbol(m_handle, name); }

void* DynamicLibrary::Release() {
    void* handle = m_handle;
    // With null here the destructor closes nothing; closing is now up to the caller.
    m_handle = nullptr;
    return handle;
}

}  // namespace platform
