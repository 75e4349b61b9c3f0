/*
 * Wraps the functions a library exports by ordinal in methods that take and return std::string.
 * CreateInstance binds the exports and publishes one shared object in s_instance; a wrapper takes
 * its own reference through Instance(), calls the bound pointer, and gives any returned buffer to
 * TakeText, which copies and frees it. Many calls share an export and differ by a kind number sent
 * as the first argument. Without an instance the wrappers call nothing and give empty text, an
 * empty record or list, a null pointer or -1. CallFunc goes one step further and calls an export,
 * found by name, of a module the library supplies.
 */
#include "foundation/QVScClient.h"

#include <atomic>

#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "platform/DynamicLibrary.h"

namespace {

// Kinds are arguments for the library and not ordinals: GetConfig sends kind 6 through the
// function bound to ordinal 3.
constexpr int kKindGetConfig = 6;
constexpr int kKindSetConfig = 5;
constexpr int kKindGetValue = 10;
constexpr int kKindSetTexts = 4;
constexpr int kKindSendValue = 14;
constexpr int kKindGetModule = 9;
constexpr int kKindCall12 = 8;
constexpr int kKindSaveIni = 15;
constexpr int kKindLoadIni = 16;
constexpr int kKindQueryProperty = 17;
constexpr int kKindQueryRecords = 18;
constexpr int kKindQuery20 = 19;
constexpr int kKindQuery21 = 20;
// Returned in place of a library result when there is no instance to call.
constexpr int kNoInstance = -1;

const char kBindFailed[] = "BLSCM01 取sc.dll函数地址失败";

using ModuleCallFunc = int (*)(const char* a, const char* b);

// Read and replaced through the atomic shared_ptr functions, so a wrapper on another thread
// keeps the instance it started with alive until it returns.
std::shared_ptr<QVScClient> s_instance;

// The cast checks nothing, so the declared type of fn must match the export's real signature and
// calling convention.
template <class Fn>
void Bind(void* module, int ordinal, Fn& fn) {
    fn = reinterpret_cast<Fn>(platform::ModuleSymbol(module, platform::OrdinalName(ordinal).c_str()));
    if (!fn) throw TException(kBindFailed);
}

// Counts bytes, not characters, and leaves out the closing NUL.
int ByteLength(const std::string& text) { return static_cast<int>(text.size()); }

}  // namespace

// One missing export throws, so a finished object has all these pointers set and the wrappers call
// them without a null test. The handle is used for the lookup only; the library must stay loaded
// for as long as calls may run.
QVScClient::QVScClient(void* scDll) {
    if (!scDll) throw TException(kBindFailed);
    Bind(scDll, 13, m_start);
    Bind(scDll, 14, m_stop);
    Bind(scDll, 1, m_call1);
    Bind(scDll, 10, m_sendValue);
    Bind(scDll, 2, m_call2);
    Bind(scDll, 3, m_getText);
    Bind(scDll, 4, m_setText);
    Bind(scDll, 5, m_setTexts);
    Bind(scDll, 6, m_call6);
    Bind(scDll, 7, m_call7);
    Bind(scDll, 8, m_call8);
    Bind(scDll, 12, m_call12);
    Bind(scDll, 11, m_getModule);
    Bind(scDll, 19, m_loadIni);
    Bind(scDll, 16, m_saveIni);
    Bind(scDll, 17, m_queryProperty);
    Bind(scDll, 18, m_queryRecords);
    Bind(scDll, 9, m_freeText);
    Bind(scDll, 15, m_checkScript);
    Bind(scDll, 20, m_query20);
    Bind(scDll, 21, m_query21);
    Bind(scDll, 22, m_reserved22);
}

// Returns a counted reference, null before CreateInstance and after DestroyInstance. Callers keep
// it in a local for the whole call, so replacing the instance cannot free the object under them.
std::shared_ptr<QVScClient> QVScClient::Instance() { return std::atomic_load(&s_instance); }

bool QVScClient::CreateInstance(void* scDll) {
    // The old instance goes first, so if the constructor throws, none is left. Its stop function
    // is not run here; DestroyInstance(true) does that.
    std::atomic_store(&s_instance, std::shared_ptr<QVScClient>());
    auto fresh = std::make_shared<QVScClient>(scDll);
    // Published before m_start runs, so Instance() already finds it during the start; other
    // threads may therefore call in before m_start has returned.
    std::atomic_store(&s_instance, fresh);
    fresh->m_start();
    return true;
}

void QVScClient::DestroyInstance(bool callStop) {
    if (callStop) {
        // Stop runs while the instance is still published; it is withdrawn only afterwards.
        // Wrappers already under way keep their own reference.
        if (auto self = Instance()) self->m_stop();
    }
    std::atomic_store(&s_instance, std::shared_ptr<QVScClient>());
}

// Takes over a buffer the library filled and hands it back through the library's own m_freeText,
// since its memory must be released by the side that allocated it. It must be called once per
// buffer.
std::string QVScClient::TakeText(char* out, int outLen) const {
    if (!out) return std::string();
    // The length decides, not a NUL, so NUL bytes inside the text are kept. A zero or negative
    // length gives empty text, and the buffer is still freed.
    std::string text(out, outLen > 0 ? static_cast<std::size_t>(outLen) : 0);
    m_freeText(out);
    return text;
}

std::string QVScClient::GetTextOfKind(int kind, const std::string& key) {
    auto self = Instance();
    if (!self) return std::string();
    // Starting from null and 0 means that a call which sets nothing ends as empty text. The
    // library's own return value is not looked at, so a failure and an empty result look alike.
    char* out = nullptr;
    int outLen = 0;
    self->m_getText(kind, &out, key.c_str(), &outLen);
    return self->TakeText(out, outLen);
}

int QVScClient::SetTextOfKind(int kind, const std::string& key, const std::string& value) {
    auto self = Instance();
    if (!self) return kNoInstance;
    return self->m_setText(kind, key.c_str(), value.c_str(), ByteLength(value));
}

int QVScClient::SetTextsOfKind(int kind, const std::string& a, const std::string& b, const std::string& c) {
    auto self = Instance();
    if (!self) return kNoInstance;
    // Only b travels with its length; a and c reach the library as plain C strings and end at
    // their first NUL.
    return self->m_setTexts(kind, a.c_str(), b.c_str(), c.c_str(), ByteLength(b));
}

int QVScClient::SendValueOfKind(int kind, int id, const std::string& text) {
    auto self = Instance();
    if (!self) return kNoInstance;
    return self->m_sendValue(kind, id, text.c_str());
}

std::string QVScClient::GetConfig(const std::string& key) { return GetTextOfKind(kKindGetConfig, key); }

int QVScClient::SetConfig(const std::string& key, const std::string& value) {
    return SetTextOfKind(kKindSetConfig, key, value);
}

// A missing instance is not reported separately: it reaches ToLong as empty text.
int QVScClient::GetConfigInt(const std::string& key) { return static_cast<int>(QVString(GetConfig(key)).ToLong()); }

// Only the exact text "Y" counts as set; "y", "YES" or no instance give false. SetConfigFlag
// writes the matching "Y" or "N".
bool QVScClient::GetConfigFlag(const std::string& key) { return GetConfig(key) == "Y"; }

int QVScClient::SetConfigInt(const std::string& key, int value) { return SetConfig(key, IntToString(value)); }

int QVScClient::SetConfigFlag(const std::string& key, bool value) { return SetConfig(key, value ? "Y" : "N"); }

void* QVScClient::GetModule(const std::string& name) {
    auto self = Instance();
    if (!self) return nullptr;
    return self->m_getModule(kKindGetModule, name.c_str());
}

int QVScClient::CheckScript(const std::string& name) {
    auto self = Instance();
    if (!self) return kNoInstance;
    return self->m_checkScript(name.c_str(), ByteLength(name));
}

std::string QVScClient::GetValue(const std::string& key) { return GetTextOfKind(kKindGetValue, key); }

int QVScClient::SetTexts(const std::string& a, const std::string& b, const std::string& c) {
    return SetTextsOfKind(kKindSetTexts, a, b, c);
}

int QVScClient::SendValue(int id, const std::string& text) { return SendValueOfKind(kKindSendValue, id, text); }

std::string QVScClient::Call1(int id) {
    auto self = Instance();
    if (!self) return std::string();
    char* out = nullptr;
    int outLen = 0;
    self->m_call1(id, &out, &outLen);
    return self->TakeText(out, outLen);
}

std::string QVScClient::Call2(int id) {
    auto self = Instance();
    if (!self) return std::string();
    char* out = nullptr;
    int outLen = 0;
    self->m_call2(id, &out, &outLen);
    return self->TakeText(out, outLen);
}

int QVScClient::Call6(int a, const std::string& text) {
    auto self = Instance();
    if (!self) return kNoInstance;
    int value = -1;
    return self->m_call6(a, &value, text.c_str());
}

// The library takes the text last, so the order of arguments changes here: (a, text, b) becomes
// (a, b, text). Call8 does likewise.
int QVScClient::Call7(int a, const std::string& text, int b) {
    auto self = Instance();
    if (!self) return kNoInstance;
    return self->m_call7(a, b, text.c_str());
}

int QVScClient::Call8(int a, const std::string& text, int b, int c) {
    auto self = Instance();
    if (!self) return kNoInstance;
    return self->m_call8(a, b, c, text.c_str());
}

int QVScClient::Call12(const std::string& text, int a) {
    auto self = Instance();
    if (!self) return kNoInstance;
    return self->m_call12(kKindCall12, text.c_str(), a);
}

QVProperty QVScClient::QueryProperty(const std::string& a, const std::string& b, const std::string& c,
                                     const std::string& d) {
    QVProperty record;
    auto self = Instance();
    if (!self) return record;
    char* out = nullptr;
    int outLen = 0;
    self->m_queryProperty(kKindQueryProperty, a.c_str(), b.c_str(), c.c_str(), d.c_str(), &out, &outLen);
    // The reply is read in the standard " ;" form; empty text leaves the record empty.
    record.Parse(self->TakeText(out, outLen));
    return record;
}

void QVScClient::QueryRecords(const std::string& a, const std::string& b, QVPropertyVector& out) {
    std::string text;
    if (auto self = Instance()) {
        char* buffer = nullptr;
        int length = 0;
        self->m_queryRecords(kKindQueryRecords, a.c_str(), b.c_str(), &buffer, &length);
        text = self->TakeText(buffer, length);
    }
    // Runs without an instance too: the empty text then clears out, so no records of an earlier
    // query remain in it.
    out.ParseFast(text);
}

std::string QVScClient::Query20(const std::string& a, const std::string& b, const std::string& c,
                                const std::string& d, const std::string& e) {
    auto self = Instance();
    if (!self) return std::string();
    char* out = nullptr;
    int outLen = 0;
    // Here the kind is one below the ordinal: 19 through ordinal 20, and in Query21 20 through
    // ordinal 21.
    self->m_query20(kKindQuery20, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str(), &out, &outLen);
    return self->TakeText(out, outLen);
}

std::string QVScClient::Query21(const std::string& a, const std::string& b, const std::string& c,
                                const std::string& d, const std::string& e) {
    auto self = Instance();
    if (!self) return std::string();
    char* out = nullptr;
    int outLen = 0;
    self->m_query21(kKindQuery21, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str(), &out, &outLen);
    return self->TakeText(out, outLen);
}

std::string QVScClient::LoadIniText(const std::string& name) {
    auto self = Instance();
    if (!self) return std::string();
    char* out = nullptr;
    int outLen = 0;
    // Kind 16 goes through ordinal 19; ordinal 16 is the save function, which takes kind 15.
    self->m_loadIni(kKindLoadIni, name.c_str(), &out, &outLen);
    return self->TakeText(out, outLen);
}

int QVScClient::SaveIniText(const std::string& name, const std::string& text) {
    auto self = Instance();
    if (!self) return kNoInstance;
    // No length is passed, so the saved text ends at its first NUL.
    return self->m_saveIni(kKindSaveIni, name.c_str(), text.c_str());
}

int QVScClient::Reserved() { return 0; }

// For "X" the library is asked for module "Application.X", whose export "CallFunc" is then looked
// up by name. -1 means that the module or the export was not found.
int QVScClient::CallFunc(const std::string& moduleName, const std::string& a, const std::string& b) {
    void* module = GetModule("Application." + moduleName);
    if (!module) return -1;
    auto call = reinterpret_cast<ModuleCallFunc>(platform::ModuleSymbol(module, "CallFunc"));
    if (!call) return -1;
    // The function's own result is dropped: 0 says only that the call was made.
    call(a.c_str(), b.c_str());
    return 0;
}
