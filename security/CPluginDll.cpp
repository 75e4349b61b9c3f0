/*
 * Opens a plug-in library below the installation folder, looks up its exports by name and calls
 * them through C function pointers, turning failures into error texts or empty results. Load
 * builds the absolute path and stores the handle; the call wrappers obtain their function through
 * Export, which fails until Load has succeeded. The lock guards the handle during loading, release
 * and look-up, but is not held while an export runs. Text returned by a plug-in is copied and then
 * handed back to its FreeBuffer. SM4 goes through one shared plug-in object and a common two-call
 * routine, first for the length and then for the data.
 */
#include "security/CPluginDll.h"

#include <cctype>
#include <climits>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/QVProperty.h"
#include "foundation/SystemInfo.h"
#include "platform/DynamicLibrary.h"

namespace {

constexpr std::size_t kSm4KeyLength = 16;
constexpr int kSm4EncryptOrdinal = 17;
constexpr int kSm4DecryptOrdinal = 12;

// "SHA.dll" -> "SHA.so"; a name without ".dll" stays as it is.
std::string LinuxFileName(const std::string& name) {
    static const char kDll[] = ".dll";
    const std::size_t n = sizeof kDll - 1;
    // The name must be longer than the suffix, so ".dll" alone stays unchanged.
    if (name.size() > n) {
        bool dll = true;
        for (std::size_t i = 0; i < n && dll; ++i) {
            // The comparison ignores case: in "SHA.DLL" it starts at index 7 - 4 = 3 and the
            // result is "SHA.so". The cast is needed because tolower is undefined for negative
            // char values, which bytes of a non-ASCII name can be.
            dll = std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) == kDll[i];
        }
        if (dll) return name.substr(0, name.size() - n) + ".so";
    }
    return name;
}

// The absolute path of the plug-in, or false with the reason. The installation folder comes
// from the registry stand-in, which reads NORVABANK_INSTALL_PATH.
bool PluginPath(const std::string& fileName, std::string& path, std::string& reason) {
    const std::string name = LinuxFileName(fileName);
    // The check covers the rewritten name, the one that is really joined to the folder.
    if (!IsPlainFileName(name, &reason)) return false;
    QVProperty values;
    if (!ReadRegistryValues(RegistryRoot::kLocalMachine, kInstallPathKey, values)) {
        reason = "未设置安装目录NORVABANK_INSTALL_PATH";
        return false;
    }
    std::string folder = values.Get(kInstallPathValue);
    if (folder.empty()) {
        reason = "未设置安装目录NORVABANK_INSTALL_PATH";
        return false;
    }
    // A relative folder would depend on the current directory of the host.
    const bool absolute = folder[0] == '/';
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // The test was made before the trailing slashes were stripped, because a folder of "/" becomes
    // empty there and is still absolute. It gives "/plugin/SHA.so", while "/opt/bank//" gives
    // "/opt/bank/plugin/SHA.so".
    if (!absolute) {
        reason = "安装目录NORVABANK_INSTALL_PATH不是绝对路径:" + folder;
        return false;
    }
    path = folder + "/plugin/" + name;
    return true;
}

// What differs between the two directions of RunSm4. The export's look-up reason is appended to
// missing, and a number to queryFailed, callFailed and badOutput; badLength is used as it stands.
struct Sm4Texts {
    int ordinal;
    const char* missing;
    const char* badLength;
    const char* queryFailed;
    const char* callFailed;
    const char* badOutput;
};

const Sm4Texts kEncryptTexts = {kSm4EncryptOrdinal,
                                "获取方法QLNSM4EncryptWithECB失败，原因：",
                                "待加密数据过长！",
                                "获取加密后数据长度失败！错误码：",
                                "加密失败！错误码：",
                                "加密失败！输出长度不合法："};
const Sm4Texts kDecryptTexts = {kSm4DecryptOrdinal,
                                "获取方法pQLNSM4DecryptWithECB失败，原因：",
                                "待解密数据过长！",
                                "获取解密后数据长度失败！错误码：",
                                "解密失败！错误码：",
                                "解密失败！输出长度不合法："};

// Gives a plug-in's text back to the plug-in on every path.
class PluginText {
public:
    // Takes over text, which may be null. With a non-null text freeBuffer must be callable, so
    // callers check it before they call the plug-in.
    PluginText(char* text, PluginFreeBufferFunc freeBuffer) : m_text(text), m_free(freeBuffer) {}
    ~PluginText() {
        if (m_text) m_free(m_text);
    }
    PluginText(const PluginText&) = delete;
    PluginText& operator=(const PluginText&) = delete;
    // Copies up to the first zero byte. Used on a temporary, the copy is complete before the
    // destructor releases the text at the end of the full expression.
    std::string Copy() const { return m_text ? std::string(m_text) : std::string(); }

private:
    char* m_text;
    PluginFreeBufferFunc m_free;
};

// Calls the export twice: with a null output to learn the size, then with a buffer of that size.
// If the query answers 32 and the second call sets count to 20, out receives the first 20 bytes.
// On each false return out keeps its former content and error says why. queryWithCount decides
// whether the query passes a count pointer or null.
bool RunSm4(PluginSm4Func sm4, const Sm4Texts& texts, bool queryWithCount,
            const std::string& data, std::string& out, const std::string& key, std::string& error) {
    if (key.size() != kSm4KeyLength) {
        error = "秘钥长度不合法！";
        return false;
    }
    // The export takes the length as int, so a larger size would not survive the cast below.
    if (data.size() > static_cast<std::size_t>(INT_MAX)) {
        error = texts.badLength;
        return false;
    }
    const int dataLen = static_cast<int>(data.size());
    int count = -1;
    const int needed = sm4(key.c_str(), data.data(), dataLen, nullptr, queryWithCount ? &count : nullptr);
    if (needed < 0) {
        error = texts.queryFailed + std::to_string(needed);
        return false;
    }
    // Never hand over a null buffer: that would be a length query again.
    std::vector<char> buffer(needed > 0 ? static_cast<std::size_t>(needed) : 1, '\0');
    // Tells the export how much room it has. For needed 0 this stays 0 although the buffer holds
    // one byte, so only an output length of 0 is accepted afterwards.
    count = needed;
    const int rc = sm4(key.c_str(), data.data(), dataLen, buffer.data(), &count);
    if (rc < 0) {
        error = texts.callFailed + std::to_string(rc);
        return false;
    }
    // A length beyond the buffer would read past it.
    if (count < 0 || count > needed) {
        error = texts.badOutput + std::to_string(count);
        return false;
    }
    out.assign(buffer.data(), static_cast<std::size_t>(count));
    return true;
}

// The local static is initialised once even when several threads arrive together. Creating the
// object does not open the library; LoadSm4Plugin does that.
CPluginDll& Sm4Plugin() {
    static const std::unique_ptr<CPluginDll> s_sm4(new CPluginDll("QLNSMDLLKY.dll"));
    return *s_sm4;
}

}  // namespace

CPluginDll::CPluginDll(std::string fileName) : m_fileName(std::move(fileName)) {}

CPluginDll::~CPluginDll() { Free(); }

// The lock is held while the library opens, so a second thread waits and then finds m_library set.
// After a failure m_library is still null and a later Load tries again.
int CPluginDll::Load(char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("加载插件失败,原因:"), 0, [&]() -> int {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_library) return 1;
        std::string path;
        std::string reason;
        if (PluginPath(m_fileName, path, reason)) {
            m_library = platform::DynamicLibrary::Open(path, &reason);
            if (m_library) return 1;
        }
        SetErrorText(errBuf, errLen, "加载" + m_fileName + "失败,原因:" + reason);
        return 0;
    });
}

// The swap empties m_library under the lock, so from then on Export reports the plug-in as not
// loaded. A second call finds nothing to release, and Load may open the library again.
int CPluginDll::Free() {
    std::unique_ptr<platform::DynamicLibrary> library;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        library.swap(m_library);
    }
    return 1;  // the library closes here, outside the lock
}

// Only the look-up is locked. The returned address is usable just as long as the library stays
// loaded, so it must not be kept across Free. On success reason is left untouched.
void* CPluginDll::Export(const char* name, std::string* reason) const {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_library) {
        if (reason) *reason = "插件" + m_fileName + "未加载";
        return nullptr;
    }
    void* symbol = m_library->Symbol(name);
    if (!symbol && reason) *reason = "插件" + m_fileName + "中没有导出函数" + name;
    return symbol;
}

std::string CPluginDll::SignData(const std::string& key, const std::string& password,
                                 const std::string& data) const {
    try {
        auto sign = reinterpret_cast<PluginSignDataFunc>(Export("SignData", nullptr));
        auto freeBuffer = reinterpret_cast<PluginFreeBufferFunc>(Export("FreeBuffer", nullptr));
        // Without FreeBuffer the plug-in's text could not be given back.
        if (!sign || !freeBuffer) return std::string();
        return PluginText(sign(key.c_str(), password.c_str(), data.c_str()), freeBuffer).Copy();
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string CPluginDll::CallNVCPApi(const std::string& txCode, const std::string& request,
                                    const std::string& serial, char* errBuf, int errLen, bool* called) const {
    if (called) *called = false;
    try {
        std::string reason;
        auto call = reinterpret_cast<PluginCallNvcpApiFunc>(Export("CallNVCPApi", &reason));
        // Looked up only when the first export was found; otherwise this look-up would overwrite
        // the reason for the first failure.
        auto freeBuffer = reinterpret_cast<PluginFreeBufferFunc>(call ? Export("FreeBuffer", &reason) : nullptr);
        if (!call || !freeBuffer) {
            SetErrorText(errBuf, errLen, "获取方法CallNVCPApi失败,原因:" + reason);
            return std::string();
        }
        // Set just before the call, so an empty result with true means that the plug-in was
        // entered, even if copying its text then fails.
        if (called) *called = true;
        return PluginText(call(txCode.c_str(), request.c_str(), serial.c_str(), errBuf, errLen), freeBuffer)
            .Copy();
    } catch (const std::exception&) {
        return std::string();
    }
}

int CPluginDll::SendToMQ(const QVProperty& params, const std::string& kind, const std::string& message,
                         char* errBuf, int errLen) const {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("调用方法SendToMQ失败,原因:"), 1, [&]() -> int {
        std::string reason;
        auto send = reinterpret_cast<PluginSendToMqFunc>(Export("SendToMQ", &reason));
        if (!send) {
            return FailCode(errBuf, errLen, "获取方法SendToMQ失败,原因:" + reason);
        }
        // A named string, because the plug-in reads its characters through a bare pointer until
        // send returns.
        const std::string text = params.ToString(" ;", false, true);
        return send(text.c_str(), kind.c_str(), message.c_str(), errBuf, errLen);
    });
}

// Occupies the calling thread until the plug-in's listener returns. context is passed on as a bare
// pointer, so what it points to must live at least that long.
int CPluginDll::GetFromMQ(const QVProperty& params, MqNoticeCallback callback, void* context, char* errBuf,
                          int errLen) const {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("调用方法GetFromMQ失败,原因:"), 1, [&]() -> int {
        std::string reason;
        auto listen = reinterpret_cast<PluginGetFromMqFunc>(Export("GetFromMQ", &reason));
        if (!listen) {
            return FailCode(errBuf, errLen, "获取方法GetFromMQ失败,原因:" + reason);
        }
        const std::string text = params.ToString(" ;", false, true);
        return listen(text.c_str(), callback, context, errBuf, errLen);
    });
}

bool CPluginDll::Sm4Encrypt(const std::string& data, std::string& out, const std::string& key,
                            std::string& error) const {
    try {
        std::string reason;
        auto sm4 = reinterpret_cast<PluginSm4Func>(
            Export(platform::OrdinalName(kEncryptTexts.ordinal).c_str(), &reason));
        if (!sm4) {
            error = kEncryptTexts.missing + reason;
            return false;
        }
        // The false makes the length query pass a null count pointer; Sm4Decrypt passes a real
        // one.
        return RunSm4(sm4, kEncryptTexts, false, data, out, key, error);
    } catch (const std::exception& e) {
        error = std::string("加密失败！") + e.what();
        return false;
    }
}

bool CPluginDll::Sm4Decrypt(const std::string& data, std::string& out, const std::string& key,
                            std::string& error) const {
    try {
        std::string reason;
        auto sm4 = reinterpret_cast<PluginSm4Func>(
            Export(platform::OrdinalName(kDecryptTexts.ordinal).c_str(), &reason));
        if (!sm4) {
            error = kDecryptTexts.missing + reason;
            return false;
        }
        return RunSm4(sm4, kDecryptTexts, true, data, out, key, error);
    } catch (const std::exception& e) {
        error = std::string("解密失败！") + e.what();
        return false;
    }
}

// Must succeed before the two functions below can work, since they do not load. Without it they
// return false with an error ending in "插件QLNSMDLLKY.dll未加载".
int LoadSm4Plugin(char* errBuf, int errLen) { return Sm4Plugin().Load(errBuf, errLen); }

bool Sm4EncryptEcb(const std::string& data, std::string& out, const std::string& key, std::string& error) {
    return Sm4Plugin().Sm4Encrypt(data, out, key, error);
}

bool Sm4DecryptEcb(const std::string& data, std::string& out, const std::string& key, std::string& error) {
    return Sm4Plugin().Sm4Decrypt(data, out, key, error);
}
