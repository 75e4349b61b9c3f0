/*
 * Supplies the base steps of a bank adapter: it prepares a host thread, checks that the bank's
 * front end can be reached, fetches remote folders and deletes expired files. Init comes first on
 * a thread, because it fills the ThreadContextMap record from which downloads and clean-up read
 * their parameters; Release removes that record. The host service binding is shared by the whole
 * process under its own lock, while connector and login record belong to one adapter. Init and the
 * front-end check turn exceptions into a result code with the text in the caller's buffer.
 */
#include "core/CBaseBank.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <exception>
#include <mutex>

#include "channels/CSftpNonBlockConnect.h"
#include "channels/CTransFile.h"
#include "core/InitTextMask.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVScClient.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/TQVCom.h"
#include "foundation/ThreadContext.h"
#include "foundation/ThreadSettings.h"
#include "platform/Clock.h"

namespace {

// Init's failure texts are cut to this many bytes (less when the caller's buffer is smaller).
constexpr int kInitErrorMax = 250;

const char* const kFrontCheckFailed = "检测与银行[%s]的前置机连接异常，请检查通讯参数和银行前置机状态。原因：%s";

// The host service library is bound once per process; a failed binding is tried again.
std::atomic<bool> s_hostServiceBound{false};
std::mutex& HostBindingLock() {
    static std::mutex lock;
    return lock;
}

// The first test spares later calls the lock; its acquire pairs with the release store, so a
// thread that sees the flag set also sees the finished binding. The second test catches a thread
// that waited while another one bound the library.
void BindHostServiceOnce(void* hostServiceDll) {
    if (s_hostServiceBound.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(HostBindingLock());
    if (s_hostServiceBound.load(std::memory_order_relaxed)) return;
    QVScClient::CreateInstance(hostServiceDll);  // throws, leaving the flag unset
    s_hostServiceBound.store(true, std::memory_order_release);
}

// The search for the second placeholder starts behind the inserted bank type, so a "%s" inside
// that value is not taken for it: with the first placeholder at offset p and bank type "ABC" it
// resumes at p + 3.
std::string FrontCheckText(const std::string& bankType, const std::string& reason) {
    std::string text = kFrontCheckFailed;
    const std::size_t first = text.find("%s");
    text.replace(first, 2, bankType);
    const std::size_t second = text.find("%s", first + bankType.size());
    text.replace(second, 2, reason);
    return text;
}

}  // namespace

CBaseBank::CBaseBank(int connectType)
    : m_pConnect(CreateConnector(connectType)), m_pLoginInfo(new CLoginInfo), m_connectType(connectType) {}

CBaseBank::CBaseBank() = default;

// Members are destroyed in reverse order of declaration, which would drop the login record first;
// the explicit resets turn that round.
CBaseBank::~CBaseBank() {
    // The connector first, then the login record.
    m_pConnect.reset();
    m_pLoginInfo.reset();
}

void CBaseBank::SetConnect(std::unique_ptr<CBaseConnect> connect) { m_pConnect = std::move(connect); }

void CBaseBank::SetLoginInfo(std::unique_ptr<CLoginInfo> loginInfo) { m_pLoginInfo = std::move(loginInfo); }

void CBaseBank::ForgetHostServiceBinding() {
    std::lock_guard<std::mutex> guard(HostBindingLock());
    s_hostServiceBound.store(false, std::memory_order_release);
}

int CBaseBank::Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
                    int errLen) {
    if (!initText) {
        return FailCode(errBuf, errLen, "银行DLL初始化数据为空！");
    }
    const QVProperty local(initText);
    m_bankType = local.Get("BNKTYP");

    CThreadContext* context = nullptr;
    {
        // The lock covers only the lookup or creation of the two records. The context pointer is
        // used after it is released, so the record must stay in place until this thread's Release.
        std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
        context = ThreadContextMap::FindOrCreate(CurrentThreadKey());
        BankSharedInfoMap::FindOrCreate(m_bankType);
    }

    ThrownTexts texts = ThrownTexts::Split("初始化异常：", "系统异常：");
    texts.unknownPrefix = "系统异常：";
    texts.unknownReason = "未知异常";
    // The extra byte is for the terminating zero: a 1024-byte buffer counts as 251 bytes, a
    // 100-byte one stays 100.
    return Guarded(errBuf, std::min(errLen, kInitErrorMax + 1), texts, 1, [&]() -> int {
        context->hostValue1 = hostValue1;
        context->hostValue2 = hostValue2;
        BindHostServiceOnce(hostServiceDll);
        const std::string appName = QVScClient::GetConfig("BaseInfo.AppName");
        void* const backEndModule = QVScClient::GetModule("Application.QVCom");
        void* const cryptModule = QVScClient::GetModule("Application.QVCrypt");
        // A repeated Init keeps the thread's client.
        if (!context->backEnd) context->backEnd = std::make_unique<TQVCom>(backEndModule, appName);
        QVCrypt::CreateInstance(cryptModule, appName);
        SetLogRootFolder(QVScClient::GetConfig("ExtInfo.logPath"));
        context->parameters.Parse(initText);
        LoadThreadHostSettings(*context);
        WriteLog("[Init]: " + MaskedInitText(local));
        // Being virtual, this applies an adapter's own list of required parameters. A missing one
        // makes Init return 1, yet the thread keeps the parameters parsed above.
        CheckInitParam(context->parameters);
        return 0;
    });
}

void CBaseBank::CheckInitParam(const QVProperty& params) {
    if (params.empty()) throw TException("银行接口参数为空,请联系运维人员!");
    if (params.Get("BNKTYP").Trim().empty()) throw TException("银行接口参数BNKTYP为空,请到交换中心增加!");
    if (params.Get("SERVIP").Trim().empty()) throw TException("银行接口参数SERVIP为空,请到交换中心增加!");
}

int CBaseBank::Login(const char* loginText, char* errBuf, int errLen) {
    return CheckFrontConnection(loginText, errBuf, errLen) ? 0 : 1;
}

bool CBaseBank::CheckFrontConnection(const char* loginText, char* errBuf, int errLen) {
    const QVProperty login(loginText ? loginText : "");
    const QVString check = login.Get("LGNCHK");
    // Only these two spellings skip the check; "False" or a missing LGNCHK still goes to the
    // connector.
    if (check == "false" || check == "FALSE") return true;
    const std::string bankType = login.Get("BNKTYP");
    if (!m_pConnect) {
        return Fail(errBuf, errLen, FrontCheckText(bankType, "通讯对象为空。"));
    }
    // The connector writes its reason here; the caller's buffer gets the whole sentence.
    char reason[1024] = {0};
    // HasConnection is asked only once SetConnectParam has accepted the parameters; a refusal, a
    // dead front end and an exception all end in the same sentence below.
    if (Guarded(reason, sizeof reason, ThrownTexts::Unprefixed(), false, [&] {
        return SetConnectParam(login, reason, sizeof reason) && m_pConnect->HasConnection(reason, sizeof reason);
    })) return true;
    return Fail(errBuf, errLen, FrontCheckText(bankType, reason));
}

int CBaseBank::Logout(char* /*errBuf*/, int /*errLen*/) { return 0; }

int CBaseBank::GetNewNotice(const char* /*paramText*/, char** /*out*/, char* /*errBuf*/, int /*errLen*/) {
    return -8;
}

void CBaseBank::FreeBuffer(void* buffer) { FreeHostBuffer(buffer); }

// The key is that of the calling thread, so this has to run on the thread that called Init.
void CBaseBank::Release() {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    ThreadContextMap::Remove(CurrentThreadKey());
}

bool CBaseBank::Sign(const std::string& /*data*/, std::string& /*signature*/, char* /*errBuf*/, int /*errLen*/) {
    return true;
}

int DownloadConnectorOf(const std::string& trsType) {
    if (trsType == "1" || trsType == "2") return connecttype::kTransferFile;
    if (trsType == "4") return connecttype::kBlockingSftp;
    return 0;
}

int CBaseBank::DownloadFromBank(const std::string& localDir, const std::string& remoteDir, int connectType,
                                char* errBuf, int errLen) {
    WriteLog("[CBaseBank DownloadFromBank]: Begin..");
    if (connectType == connecttype::kTransferFile) return DownLoadDirByTransFile(remoteDir, localDir, errBuf, errLen) ? 0 : 1;
    if (connectType == connecttype::kBlockingSftp) {
        CSftpNonBlockConnect connect;
        // A copy, so that DLPATH does not end up in the thread's own parameters.
        QVProperty params = ThreadContextMap::ParametersOrEmpty();
        params.Set("DLPATH", remoteDir);
        connect.SetParam(params, errBuf, errLen);
        int maxFiles = 999;
        if (connect.DownLoadDir(&maxFiles, localDir, errBuf, errLen, false) != 0) {
            WriteLog("DownLoadDir error");
            return 1;
        }
    }
    // Any other connector kind, such as the 0 of DownloadConnectorOf, counts as success with
    // nothing fetched.
    return 0;
}

bool CBaseBank::ClearExpiredFiles(const std::string& dir, char* errBuf, int errLen) {
    return ClearExpiredFiles(dir, m_lastCleaning, errBuf, errLen);
}

bool CBaseBank::ClearExpiredFiles(const std::string& dir, CalendarDate& lastCleaning, char* errBuf, int errLen) {
    const QVString clrDay = ThreadContextMap::ParametersOrEmptyRef().Get("CLRDAY").Trim();
    if (clrDay.empty() || clrDay == "0") return true;
    const int days = clrDay.ToInt();
    const std::time_t now = static_cast<std::time_t>(platform::Clock::Default().UnixMillis() / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    const CalendarDate today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    // Calendar days are compared, not elapsed hours: a clean-up at 23:59 does not hold back one at
    // 00:01. The initial zero date matches no real day, so the first call goes ahead.
    if (today.year == lastCleaning.year && today.month == lastCleaning.month && today.day == lastCleaning.day) {
        return true;
    }
    // Stored before cleaning, so that a failing clean-up is not retried the same day.
    lastCleaning = today;
    char localErr[512] = {0};
    if (errBuf) return DeleteExpiredFiles(dir, days, errBuf, errLen);
    return DeleteExpiredFiles(dir, days, localErr, sizeof localErr);
}
