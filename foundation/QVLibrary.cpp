/*
 * Wraps the platform's module calls so that repeated Load or Free calls succeed without doing
 * anything, and symbols are looked up only while a module is held.
 */
#include "foundation/QVLibrary.h"

#include "platform/DynamicLibrary.h"

QVLibrary::QVLibrary(const char* name) : m_name(name) {}

QVLibrary::QVLibrary(void* module) : m_handle(module), m_loaded(module != nullptr) {}

bool QVLibrary::Load() {
    if (m_loaded) return true;
    if (!m_name) return false;
    m_handle = platform::OpenModule(m_name, nullptr);
    m_loaded = m_handle != nullptr;
    return m_loaded;
}

bool QVLibrary::Free() {
    if (!m_loaded) return true;
    // A failed close keeps the handle and the loaded state, so Free can be called again.
    if (!platform::CloseModule(m_handle, nullptr)) return false;
    m_loaded = false;
    m_handle = nullptr;
    return true;
}

void* QVLibrary::GetProc(const char* name) const {
    return m_loaded ? platform::ModuleSymbol(m_handle, name) : nullptr;
}
