/*
 * Fetches a receipt file through a library loaded at run time. A call checks the name lengths,
 * obtains the entry point, copies the names into fixed-size fields and turns the library's error
 * record into text. The loaded library and its entry point are shared by all threads and kept
 * after the first success.
 */
#include "banks/http/common/WtpDownload.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/LogWriter.h"
#include "security/CPluginDll.h"

namespace {

constexpr std::size_t kNameField = 256;
const char* const kLibraryName = "WtpClient.so";

// The size limit matters when a field is filled to its last byte and has no terminating zero.
std::string Bounded(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

std::mutex s_lock;
// Owns the library behind s_download; releasing it while that pointer is still in use would leave
// the pointer dangling.
std::unique_ptr<CPluginDll> s_library;
WtpDownLoadFileFunc s_download = nullptr;

// The entry point, loading the library at the first call that finds it.
WtpDownLoadFileFunc EntryPoint(std::string& errText) {
    // The lock covers loading alone and is released on return, so downloads on several threads can
    // be inside the library at the same time.
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_download) return s_download;
    auto library = std::make_unique<CPluginDll>(kLibraryName);
    char reason[512] = {};
    if (!library->Load(reason, sizeof reason)) {
        errText = reason;
        return nullptr;
    }
    std::string missing;
    auto* entry = reinterpret_cast<WtpDownLoadFileFunc>(library->FindExport("wtpDownLoadfile", &missing));
    if (!entry) {
        errText = std::string("加载") + kLibraryName + "失败,原因:" + missing;
        return nullptr;
    }
    // Both are stored only once the export is found, so a non-null s_download implies a held
    // library.
    s_library = std::move(library);
    s_download = entry;
    return s_download;
}

}  // namespace

std::string WtpErrorText(const WtpErrorRecord& record) {
    return "tp_errno=" + std::to_string(record.tp_errno) + ",sys_errno=" + std::to_string(record.sys_errno) +
           ",errstr=" + Bounded(record.errstr, sizeof record.errstr);
}

int DownloadFileByWtp(const std::string& remoteName, const std::string& localDir, std::string& errText) {
    // A name of 255 bytes still leaves one zero byte in its 256-byte field; 256 bytes are refused.
    if (remoteName.size() >= kNameField || localDir.size() >= kNameField) {
        errText = "回单文件名或目录超过255字节";
        return -1;
    }
    const WtpDownLoadFileFunc download = EntryPoint(errText);
    if (!download) return -1;
    char remote[kNameField] = {};
    char localFile[kNameField] = {};
    char folder[kNameField] = {};
    char transId[41] = {};
    char work[64] = {};
    WtpErrorRecord record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(remote, remoteName.data(), remoteName.size());
    std::memcpy(folder, localDir.data(), localDir.size());
    const int result = download(remote, localFile, folder, transId, 0, work, &record);
    if (result != 0) {
        WriteLog("download file error:[" + Bounded(record.errstr, sizeof record.errstr) + "]");
        errText = WtpErrorText(record);
        // The library's code is passed on unchanged, while -1 is also this function's own result
        // when no download was attempted.
        return result;
    }
    WriteLog("TransId=[" + Bounded(transId, sizeof transId) + "]");
    WriteLog("LocalFile=[" + Bounded(localFile, sizeof localFile) + "]");
    return 0;
}
