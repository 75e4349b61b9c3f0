#pragma once
#include <memory>
#include <string>

namespace platform {

// The only caller of dlopen/dlsym/dlclose. Closes its library in the destructor unless
// Release() handed the handle on.
class DynamicLibrary {
public:
    // On failure returns nullptr and puts dlerror()'s text in *error (when error is given).
    static std::unique_ptr<DynamicLibrary> Open(const std::string& path, std::string* error);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // nullptr when absent; numbered entry points are named "ordinal_<N>".
    void* Symbol(const char* name) const;
    // The module handle a host passes to Init.
    void* Handle() const { return m_handle; }
    // Gives up ownership: the library stays loaded after this object is gone.
    void* Release();

private:
    explicit DynamicLibrary(void* handle) : m_handle(handle) {}
    void* m_handle;
};

// Raw module handles, for holders that keep the handle itself (a host hands us one).
// OpenModule returns nullptr with the reason in *error; CloseModule answers true on success.
void* OpenModule(const std::string& path, std::string* error);
bool CloseModule(void* handle, std::string* error);
void* ModuleSymbol(void* handle, const char* name);
// Name of an entry point bound by number.
std::string OrdinalName(int ordinal);

}  // namespace platform
