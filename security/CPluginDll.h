#pragma once
#include <memory>
#include <mutex>
#include <string>

class QVProperty;
namespace platform {
class DynamicLibrary;
}

// The C shapes of the plug-in exports. Texts are zero-terminated; a text a plug-in returns
// belongs to the plug-in and goes back through its FreeBuffer.

// The listener a message-queue plug-in calls once for each message while GetFromMQ runs:
// message type, message, the context given to GetFromMQ, the plug-in's flag for the message,
// where the handler reports how it disposed of the message, an error buffer and its length.
using MqNoticeCallback = int (*)(const char* msgType, const char* message, void* context, int flag,
                                 int* disposition, char* errBuf, int errLen);

using PluginSignDataFunc = char* (*)(const char* key, const char* password, const char* data);
using PluginFreeBufferFunc = void (*)(char* buffer);
// The error buffer goes as a pointer and a length: two ints cannot carry a 64-bit pointer.
using PluginCallNvcpApiFunc = char* (*)(const char* txCode, const char* request, const char* serial,
                                        char* errBuf, int errLen);
using PluginSendToMqFunc = int (*)(const char* params, const char* kind, const char* message,
                                   char* errBuf, int errLen);
using PluginGetFromMqFunc = int (*)(const char* params, MqNoticeCallback callback, void* context,
                                    char* errBuf, int errLen);
// SM4-ECB at "ordinal_17" (encrypt) and "ordinal_12" (decrypt). With a null out the result is
// the length the output needs; otherwise *outLen holds the room and receives the length
// written. A negative result is an error code.
using PluginSm4Func = int (*)(const char* key, const char* data, int dataLen, char* out, int* outLen);

// One plug-in library of the host, loaded only from the absolute path
// <NORVABANK_INSTALL_PATH>/plugin/<file name, ".dll" read as ".so">, never through the
// library search path. The wrappers do not load: the holder calls Load first. None throws.
//
// Load, Free and the look-up of exports are serialised by the object's own lock, so several
// threads may load one object at once (the library is opened once). A call through a plug-in
// runs outside the lock; Free must not race with such a call.
class CPluginDll {
public:
    explicit CPluginDll(std::string fileName);
    ~CPluginDll();
    CPluginDll(const CPluginDll&) = delete;
    CPluginDll& operator=(const CPluginDll&) = delete;

    // 1 when the library is loaded (at once when it already is); 0 with
    // "加载%s失败,原因:%s" (file name, reason) in errBuf, the object left empty.
    int Load(char* errBuf, int errLen);
    // Releases the library when one is held; always 1.
    int Free();

    const std::string& FileName() const { return m_fileName; }

    // SignData(key, password, data) of the plug-in, copied; empty when SignData or FreeBuffer
    // is missing or the result is null. A text beginning "@@@@####" is the plug-in's error.
    std::string SignData(const std::string& key, const std::string& password, const std::string& data) const;
    // CallNVCPApi of the plug-in, copied; empty when the result is null. errBuf and errLen go
    // to the plug-in as they are. When it or FreeBuffer is missing (or nothing is loaded):
    // empty, "获取方法CallNVCPApi失败,原因:%s" in errBuf and *called (when given) false.
    std::string CallNVCPApi(const std::string& txCode, const std::string& request, const std::string& serial,
                            char* errBuf, int errLen, bool* called = nullptr) const;
    // The plug-in's result unchanged; params go as their " ;"-joined text form with keys. A
    // missing export: "获取方法%s失败,原因:%s" and 1.
    int SendToMQ(const QVProperty& params, const std::string& kind, const std::string& message, char* errBuf,
                 int errLen) const;
    // The same for the listener; the plug-in calls callback while this runs.
    int GetFromMQ(const QVProperty& params, MqNoticeCallback callback, void* context, char* errBuf,
                  int errLen) const;
    // SM4-ECB through the plug-in, raw bytes in and out; key of exactly 16 bytes. False with the
    // reason in error.
    bool Sm4Encrypt(const std::string& data, std::string& out, const std::string& key, std::string& error) const;
    bool Sm4Decrypt(const std::string& data, std::string& out, const std::string& key, std::string& error) const;

    // Any export of the loaded library, or nullptr with the reason in *reason.
    void* FindExport(const char* name, std::string* reason) const { return Export(name, reason); }

private:
    // The export, or nullptr with the reason in *reason.
    void* Export(const char* name, std::string* reason) const;

    const std::string m_fileName;
    mutable std::mutex m_lock;
    std::unique_ptr<platform::DynamicLibrary> m_library;
};

// The process-wide SM4 plug-in "QLNSMDLLKY.dll": created on first use, freed when the process
// unloads the library. Any thread may call these at once.
int LoadSm4Plugin(char* errBuf, int errLen);
bool Sm4EncryptEcb(const std::string& data, std::string& out, const std::string& key, std::string& error);
bool Sm4DecryptEcb(const std::string& data, std::string& out, const std::string& key, std::string& error);
