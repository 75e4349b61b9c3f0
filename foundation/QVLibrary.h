#pragma once

// Holds one dynamic library loaded by name. Not thread-safe. The destructor does not
// unload the library: a holder may be copied around while the code stays in use.
class QVLibrary {
public:
    explicit QVLibrary(const char* name);   // name is not copied and must outlive the holder
    explicit QVLibrary(void* module);       // an already loaded module; loaded when not null

    bool Load();
    bool Free();
    void* GetProc(const char* name) const;
    bool IsLoaded() const { return m_loaded; }
    void* GetHandle() const { return m_handle; }

private:
    const char* m_name = nullptr;
    void* m_handle = nullptr;
    bool m_loaded = false;
};
