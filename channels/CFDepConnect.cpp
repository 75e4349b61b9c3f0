/*
 * Sends bank requests through a router library loaded at run time and collects their answers in a
 * later call, possibly on another connector object. Init loads the library, SetParam joins or
 * opens a router handle for the thread's BNKTYP, Send queues a request on that bank type's entry,
 * and GetDataFromBank works the queue off. The process-wide table holds weak references, so an
 * entry and its pending requests live only while a connector holds it; entries may share one
 * handle. One lock guards table, queues and handle closing, while opening a handle and probing the
 * link run outside it.
 */
#include "channels/CFDepConnect.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>

#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVIni.h"
#include "foundation/QVProperty.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"
#include "platform/DynamicLibrary.h"

namespace FDEP {

// The library and the entry points taken from it. The pointers are valid only while library is
// loaded, so whoever calls one must hold a shared_ptr to this struct.
struct Router {
    std::unique_ptr<platform::DynamicLibrary> library;
    MrInitFunc init = nullptr;
    MrSendFunc send = nullptr;
    MrReceive1Func receive1 = nullptr;
    MrReceive1FreeBufFunc freeBuf = nullptr;
    MrIsLinkOKFunc isLinkOk = nullptr;
    MrGetPeerUserStatFunc peerUserStat = nullptr;
    MrDestroyFunc destroy = nullptr;
};

// Owns one open router handle and destroys it with the last shared_ptr. The destructor body runs
// before the members go, so destroy is called while the library is still loaded. Not copyable,
// since a copy would destroy the handle twice.
struct RouterHandle {
    RouterHandle(std::shared_ptr<Router> r, void* h) : router(std::move(r)), handle(h) {}
    ~RouterHandle() {
        if (handle) router->destroy(handle);
    }
    RouterHandle(const RouterHandle&) = delete;
    RouterHandle& operator=(const RouterHandle&) = delete;
    const std::shared_ptr<Router> router;  // keeps the library loaded while the handle is open
    void* const handle;
};

// Answers expected per request. An empty FETCNT gives 0, which the countdown in GetDataFromBank
// steps past instead of reaching: such a request keeps taking answers until its time runs out.
int FetchCount(const QVProperty& params) {
    const QVString text = params.Get("FETCNT").Trim();
    return text.empty() ? 0 : text.ToInt();
}

}  // namespace FDEP

namespace {

using FDEP::AnswerMap;
using FDEP::CustomSTU;
using FDEP::Info;
using FDEP::RouterHandle;

// Used in messages only; the file that is opened is kLibraryFile.
const char kLibraryName[] = "mrapi.dll";
const char kLibraryFile[] = "mrapi.so";
const char kNotLoaded[] = "深证通--路由接口库mrapi.dll未加载";
// LoadRouter insists on all of these, though Router keeps only seven: a library lacking one is
// refused as a whole.
const char* const kEntryPoints[] = {"Mr2Init",     "Mr2Init2",         "Mr2CreatePkgID",      "Mr2Send",
                                    "Mr2Receive1", "Mr2Receive1_FreeBuf", "Mr2Receive2",       "Mr2Receive3",
                                    "Mr2IsLinkOK", "Mr2GetVersion",     "Mr2RegRecvCondition", "Mr2Destroy",
                                    "Mr2MultiDestSend", "Mr2GetPeerUserStat"};
// Texts of the connector's own failures keep their first 250 bytes.
constexpr int kTextLimit = 251;
constexpr int kDefaultBusinessType = 14;
constexpr std::int64_t kProbeMillis = 10000;
constexpr std::int64_t kProbePauseMillis = 1000;
constexpr long long kLargeAnswer = 10LL * 1024 * 1024;
const char kGetDataLog[] = "[CFDepConnect::GetDataFromBank]:\r\n";
const char kProbeLog[] = "[CFDepConnect::HasConnection]:";

// The FDEP lock and the handle table: created once, never destroyed (teardown order).
std::recursive_mutex& FdepLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

using HandleTable = std::map<std::string, std::weak_ptr<Info>>;
// Keyed by bank type. The references are weak, so an entry's life is decided by the connectors'
// m_info and not by the table.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

// An entry of the table for the router at server:port.
std::shared_ptr<Info> NewEntry(std::shared_ptr<RouterHandle> router, const std::string& appId,
                               const std::string& server, int port) {
    auto info = std::make_shared<Info>();
    info->router = std::move(router);
    info->appId = appId;
    info->server = server;
    info->port = port;
    return info;
}

// The live entry of bankType, or null; a dead one is dropped. Under the lock.
std::shared_ptr<Info> FindEntry(const std::string& bankType) {
    HandleTable& table = Table();
    const auto it = table.find(bankType);
    if (it == table.end()) return nullptr;
    std::shared_ptr<Info> info = it->second.lock();
    if (!info) table.erase(it);
    return info;
}

// The smaller of the caller's buffer and kTextLimit is passed on, so a short buffer keeps its own
// bound.
void Text(char* errBuf, int errLen, const std::string& text) {
    SetErrorText(errBuf, std::min(errLen, kTextLimit), text);
}

// Writes a fixed-width field. It is zeroed first so that no byte of a longer earlier value stays,
// and at most width - 1 bytes are copied, so the field ends in a zero; width must be at least 1.
void PutText(unsigned char* block, std::size_t offset, std::size_t width, const std::string& text) {
    std::memset(block + offset, 0, width);
    std::memcpy(block + offset, text.data(), std::min(text.size(), width - 1));
}

// Reads up to the first zero byte or the full width, so a field filled to its last byte is read
// without running into the next one.
std::string GetText(const unsigned char* block, std::size_t offset, std::size_t width) {
    const char* start = reinterpret_cast<const char*>(block + offset);
    return std::string(start, strnlen(start, width));
}

// The field reaches up to the kind byte, so its width is the distance between the two offsets.
std::string CorrelationId(const unsigned char* block) {
    return GetText(block, FDEP::kCorrelationOffset, FDEP::kKindOffset - FDEP::kCorrelationOffset);
}

// For log lines and the oversize text. Send leaves the block with the parties swapped, so the
// source fields of a pending request name the side that was asked.
std::string IdentitySuffix(const unsigned char* block) {
    return "。源用户标识：" + GetText(block, FDEP::kSourceUserOffset, FDEP::kIdFieldSize) +
           "，源应用标识：" + GetText(block, FDEP::kSourceAppOffset, FDEP::kIdFieldSize) +
           "，目标用户标识：" + GetText(block, FDEP::kDestUserOffset, FDEP::kIdFieldSize) +
           "，目标应用标识：" + GetText(block, FDEP::kDestAppOffset, FDEP::kIdFieldSize) +
           "，请求包PkgID：" + CorrelationId(block);
}

// WAITIM and OUTTIM: seconds, below 0 as 0, at most what fits in milliseconds.
int SecondsToMillis(const std::string& text) {
    // The cap is 2147483 seconds, whose 2147483000 ms still fit an int. "5" gives 5000, "-3" gives
    // 0.
    const int seconds = std::max(0, std::min(QVString(text).ToInt(), INT_MAX / 1000));
    return seconds * 1000;
}

// Keeps the low 32 bits of the clock, which wrap after about 49.7 days. Compare values only by
// unsigned subtraction: sent at 4294967000 and read at 704 makes 1000 ms.
std::uint32_t TickCount() { return static_cast<std::uint32_t>(platform::Clock::Default().NowMillis()); }

// Folder and file name are joined without a separator, so LocalFile.PropDir has to end with its
// own slash.
std::string StateFilePath() { return QVScClient::GetConfig("LocalFile.PropDir") + "Configs.ini"; }

// Rewrites the whole file from state. The caller must have parsed the present content into state
// first, or the keys of other connections are lost.
void WriteState(QVIni& state, const std::string& key, const char* value) {
    state.SetValue("szcomm", key, value);
    QVCrypt::WriteProtectedFile(StateFilePath(), state.ToString());
}

// Refused, never cut: a cut id would reach another party.
bool WithinLimits(const QVProperty& params, char* errBuf, int errLen) {
    const struct {
        const char* key;
        std::size_t limit;
    } kLimits[] = {{"SERVIP", FDEP::kMaxServerLength}, {"SUSRID", FDEP::kMaxIdLength},
                   {"SAPPID", FDEP::kMaxIdLength},    {"DUSRID", FDEP::kMaxIdLength},
                   {"DAPPID", FDEP::kMaxIdLength}};
    // The SERVIP bound also protects OpenEntry, which copies the address into a fixed block
    // without a check of its own.
    for (const auto& limit : kLimits) {
        if (params.Get(limit.key).size() > limit.limit) {
            Text(errBuf, errLen,
                 std::string("深证通--参数") + limit.key + "长度超过" + std::to_string(limit.limit) + "字节");
            return false;
        }
    }
    return true;
}

}  // namespace

CFDepConnect::CFDepConnect() = default;

// Both steps are done here, not left to the members' destructors, because dropping the last hold
// closes the router handle and that has to happen under the lock.
CFDepConnect::~CFDepConnect() {
    std::lock_guard<std::recursive_mutex> lock(FdepLock());
    LeaveEntry();
    Release();
}

// Counts live entries only; a dead one stays in the table until FindEntry meets it.
std::size_t CFDepConnect::TableSizeForTesting() {
    std::lock_guard<std::recursive_mutex> lock(FdepLock());
    std::size_t live = 0;
    for (const auto& entry : Table()) live += entry.second.expired() ? 0 : 1;
    return live;
}

// Under the lock: drops this connector's hold; the entry goes with its last holder, and the
// handle with the last entry (or probe) that carries it.
void CFDepConnect::LeaveEntry() {
    if (!m_info) return;
    m_info.reset();
    // Called for its side effect: after the reset it erases the entry if this was the last holder,
    // and leaves it alone if another connector still has it.
    FindEntry(m_bankType);
}

// Under the lock: joins the entry of the bank type, or makes one with the handle of another
// entry of the same server, port and source application id. False when neither exists.
bool CFDepConnect::JoinOrLend(const std::string& server, int port) {
    // The bank type alone decides here: an existing entry is joined even when its server or port
    // differs from the ones asked for.
    if (std::shared_ptr<Info> existing = FindEntry(m_bankType)) {
        m_info = existing;
        return true;
    }
    for (auto& entry : Table()) {
        std::shared_ptr<Info> other = entry.second.lock();
        if (other && other->server == server && other->port == port && other->appId == m_sourceApp) {
            // Only the handle is shared. The new entry has its own pending list, so answers of
            // different bank types are collected separately.
            m_info = NewEntry(other->router, m_sourceApp, server, port);
            // m_info has to take the entry first; the table's weak reference alone would not keep
            // it alive.
            Table()[m_bankType] = m_info;
            return true;
        }
    }
    return false;
}

bool CFDepConnect::Loaded(char* errBuf, int errLen) const {
    if (m_router) return true;
    Text(errBuf, errLen, kNotLoaded);
    return false;
}

std::string CFDepConnect::NoHandleText() const {
    return "深证通--BNKTYP:" + m_bankType + ",srcAppID:" + m_sourceApp + "无对应句柄pHandle";
}

bool CFDepConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    if (m_router) return true;
    const std::string failure = std::string("加载") + kLibraryName + "失败,原因:";
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed(failure.c_str()), false,
                   [&]() -> bool { return LoadRouter(errBuf, errLen); });
}

// Loads the router library from below LocalFile.RootDir and takes its entry points.
bool CFDepConnect::LoadRouter(char* errBuf, int errLen) {
    // Trailing slashes go, but a lone "/" stays: "/opt/app//" becomes "/opt/app" and the file
    // opened is "/opt/app/plugin/mrapi.so".
    std::string root = QVScClient::GetConfig("LocalFile.RootDir");
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    std::string reason;
    std::unique_ptr<platform::DynamicLibrary> library;
    // Only an absolute path: never the library search path or the current folder.
    if (root.empty() || root[0] != '/') {
        reason = "LocalFile.RootDir不是绝对路径:" + root;
    } else {
        library = platform::DynamicLibrary::Open(root + "/plugin/" + kLibraryFile, &reason);
    }
    if (!library) {
        return Fail(errBuf, errLen, std::string("加载") + kLibraryName + "失败,原因:" + reason);
    }
    for (const char* name : kEntryPoints) {
        if (!library->Symbol(name)) {
            return Fail(errBuf, errLen, std::string("取") + kLibraryName + "库函数地址失败");  // the library closes here
        }
    }
    auto router = std::make_shared<FDEP::Router>();
    router->init = reinterpret_cast<MrInitFunc>(library->Symbol("Mr2Init"));
    router->send = reinterpret_cast<MrSendFunc>(library->Symbol("Mr2Send"));
    router->receive1 = reinterpret_cast<MrReceive1Func>(library->Symbol("Mr2Receive1"));
    router->freeBuf = reinterpret_cast<MrReceive1FreeBufFunc>(library->Symbol("Mr2Receive1_FreeBuf"));
    router->isLinkOk = reinterpret_cast<MrIsLinkOKFunc>(library->Symbol("Mr2IsLinkOK"));
    router->peerUserStat = reinterpret_cast<MrGetPeerUserStatFunc>(library->Symbol("Mr2GetPeerUserStat"));
    router->destroy = reinterpret_cast<MrDestroyFunc>(library->Symbol("Mr2Destroy"));
    router->library = std::move(library);
    // Set only once every pointer is filled, so a non-null m_router means a fully usable router;
    // after a failure it stays null and Init can be tried again.
    m_router = std::move(router);
    return true;
}

// Open handles keep their own reference to the library.
void CFDepConnect::Release() { m_router.reset(); }

// Send does not clear the request, so a second Send without new data sends the same bytes again.
void CFDepConnect::SetSendData(const std::string& request) { m_request = request; }

bool CFDepConnect::SetParam(const QVProperty& params, char* errBuf, int errLen) {
    const int textLen = std::min(errLen, kTextLimit);
    return Guarded(errBuf, textLen, ThrownTexts::RuntimePrefixed("设置通讯参数异常："), false, [&]() -> bool {
        const std::string server = params.Get("SERVIP");
        // The checks run left to right, so overlong ids or an unloaded library fail before any
        // member of the connector is changed.
        return WithinLimits(params, errBuf, errLen) && Loaded(errBuf, errLen) &&
               TakeParams(params, server, errBuf, errLen);
    });
}

// Takes the parameters, then joins the bank type's entry or one of the same address, or opens one.
bool CFDepConnect::TakeParams(const QVProperty& params, const std::string& server, char* errBuf, int errLen) {
    m_destUser = params.Get("DUSRID");
    m_destApp = params.Get("DAPPID");
    m_sourceUser = params.Get("SUSRID");
    m_sourceApp = params.Get("SAPPID");
    m_password = params.Get("LGNPWD");
    m_fetchCount = FDEP::FetchCount(params);
    // Comes from the thread's context, not from params: the caller must have set BNKTYP there
    // before SetParam.
    const std::string bankType = ThreadContextMap::ParametersOrEmpty().Get("BNKTYP");
    const QVString business = params.Get("BIZTYP");
    m_businessType = business.empty() ? kDefaultBusinessType : business.ToInt();
    const int port = params.Get("SENDPT").ToInt();

    // A reference of its own keeps the library loaded through the open, which runs outside the
    // lock so that a slow connect does not hold up other connectors.
    std::shared_ptr<FDEP::Router> router = m_router;
    {
        std::lock_guard<std::recursive_mutex> lock(FdepLock());
        // Must come before m_bankType changes, because LeaveEntry looks up the old entry by that
        // name.
        if (bankType != m_bankType) LeaveEntry();
        m_bankType = bankType;
        if (JoinOrLend(server, port)) return true;
    }
    return OpenEntry(router, server, port, errBuf, errLen);
}

// Opens a router handle to the address and enters it for this connector's bank type.
bool CFDepConnect::OpenEntry(const std::shared_ptr<FDEP::Router>& router, const std::string& server, int port,
                             char* errBuf, int errLen) {
    unsigned char connection[FDEP::kConnectionSize] = {};
    // The length was bounded by WithinLimits in SetParam; the rest of the zeroed block stays zero.
    std::memcpy(connection, server.data(), server.size());
    const std::uint16_t port16 = static_cast<std::uint16_t>(port);
    std::memcpy(connection + FDEP::kConnectionPortOffset, &port16, sizeof port16);
    void* handle = router->init(m_sourceApp.c_str(), m_password.c_str(), nullptr, connection, 1, nullptr);
    if (!handle) {
        Text(errBuf, errLen, "source App ID: " + m_sourceApp + " 通讯异常");
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(FdepLock());
    // Declared after the lock and therefore destroyed before it is released, which puts the
    // closing of a surplus handle under the lock.
    auto opened = std::make_shared<RouterHandle>(router, handle);
    // Another thread may have set the bank type, or the address, up meanwhile: what is
    // there stays, and the surplus handle closes when opened goes (under the lock).
    if (JoinOrLend(server, port)) return true;
    m_info = NewEntry(std::move(opened), m_sourceApp, server, port);
    Table()[m_bankType] = m_info;
    return true;
}

// Returns 0 when the request went out and 1 on failure. reply receives a status text either way,
// never the bank's answer; that comes through GetDataFromBank.
int CFDepConnect::Send(std::string& reply, char* errBuf, int errLen) {
    try {
        auto request = std::make_shared<CustomSTU>();
        unsigned char* block = request->block;
        PutText(block, FDEP::kSourceUserOffset, FDEP::kIdFieldSize, m_sourceUser);
        PutText(block, FDEP::kSourceAppOffset, FDEP::kIdFieldSize, m_sourceApp);
        PutText(block, FDEP::kDestUserOffset, FDEP::kIdFieldSize, m_destUser);
        PutText(block, FDEP::kDestAppOffset, FDEP::kIdFieldSize, m_destApp);
        block[FDEP::kKindOffset] = 4;
        // Only the low byte travels: a BIZTYP of 270 goes out as 14.
        block[FDEP::kBusinessTypeOffset] = static_cast<unsigned char>(m_businessType & 0xFF);

        std::lock_guard<std::recursive_mutex> lock(FdepLock());
        if (!m_router) {
            reply = kNotLoaded;
            Text(errBuf, errLen, reply);
            return 1;
        }
        // Looked up by bank type rather than taken from m_info; the local shared_ptr keeps entry
        // and handle alive during the send.
        const std::shared_ptr<Info> info = FindEntry(m_bankType);
        if (!info) {
            reply = NoHandleText();
            Text(errBuf, errLen, reply);
            return 1;
        }
        // The library takes the length as an int, so a longer request would be passed with a wrong
        // size.
        if (m_request.size() > static_cast<std::size_t>(INT_MAX)) {
            reply = "深证通--请求报文过长";
            Text(errBuf, errLen, reply);
            return 1;
        }
        const int waitMs = SecondsToMillis(ThreadContextMap::ParametersOrEmpty().Get("WAITIM"));
        const RouterHandle& router = *info->router;
        // The lock stays held during the call, so other connectors can wait up to WAITIM for it.
        const int code = router.router->send(router.handle, m_request.data(), static_cast<int>(m_request.size()),
                                             block, waitMs);
        if (code != 0) {
            reply = "深证通--Mr2Send异常，错误码：" + std::to_string(code);
            Text(errBuf, errLen, reply);
            return 1;
        }
        // Turned round: the block now describes the answer awaited.
        const std::string packageId = GetText(block, FDEP::kPackageIdOffset, FDEP::kPackageIdSize);
        PutText(block, FDEP::kSourceUserOffset, FDEP::kIdFieldSize, m_destUser);
        PutText(block, FDEP::kSourceAppOffset, FDEP::kIdFieldSize, m_destApp);
        PutText(block, FDEP::kDestUserOffset, FDEP::kIdFieldSize, m_sourceUser);
        PutText(block, FDEP::kDestAppOffset, FDEP::kIdFieldSize, m_sourceApp);
        // One byte wider than the id, because PutText keeps the last byte for the zero; with the
        // bare size a full-length id would lose its last character.
        PutText(block, FDEP::kCorrelationOffset, FDEP::kPackageIdSize + 1, packageId);
        std::memset(block + FDEP::kPackageIdOffset, 0, FDEP::kPackageIdSize);
        request->remaining = m_fetchCount;
        request->sendTime = TickCount();
        // Queued only after a successful send, so a failed one leaves nothing to wait for. The
        // list belongs to the entry, so any connector of the same bank type can collect the
        // answer.
        info->pending.push_back(request);
        reply = "深证通--Mr2Send正常，请求包PkgID：" + packageId;
        return 0;
    } catch (const std::exception& e) {
        reply = std::string("深证通--发送异常：") + e.what();
        Text(errBuf, errLen, reply);
        return 1;
    }
}

// One pass over the bank type's pending requests, taking at most one answer for each; callers
// repeat it until all have come. Answers are keyed by correlation id and answer number, and a
// request that times out is only logged, with no entry in answers.
void CFDepConnect::GetDataFromBank(AnswerMap& answers, char* errBuf, int errLen) {
    const QVProperty thread = ThreadContextMap::ParametersOrEmpty();
    // Read from the thread's context, so a connector that never ran SetParam can collect too,
    // provided another one keeps the entry alive.
    m_bankType = thread.Get("BNKTYP");
    m_sourceApp = thread.Get("SAPPID");
    m_fetchCount = FDEP::FetchCount(thread);

    std::lock_guard<std::recursive_mutex> lock(FdepLock());
    if (!Loaded(errBuf, errLen)) return;
    const std::shared_ptr<Info> info = FindEntry(m_bankType);
    if (!info) {
        Text(errBuf, errLen, NoHandleText());
        WriteLog(kGetDataLog + NoHandleText());
        return;
    }
    // Applies to each request in turn, under the lock: five pending requests with WAITIM 2 can
    // take about ten seconds.
    const int waitMs = SecondsToMillis(thread.Get("WAITIM"));
    const std::uint32_t outMs = static_cast<std::uint32_t>(SecondsToMillis(thread.Get("OUTTIM")));
    const RouterHandle& router = *info->router;
    for (auto it = info->pending.begin(); it != info->pending.end();) {
        CustomSTU& request = **it;
        char* buffer = nullptr;
        int length = 0;
        if (router.router->receive1(router.handle, &buffer, &length, request.block, waitMs) != 0) {
            // Unsigned: a wrap of the tick counter does no harm.
            if (static_cast<std::uint32_t>(TickCount() - request.sendTime) > outMs) {
                WriteLog(kGetDataLog + std::string("响应报文获取超时") + IdentitySuffix(request.block));
                it = info->pending.erase(it);
            } else {
                ++it;
            }
            continue;
        }
        --request.remaining;
        // Numbers count up from 1: with FETCNT 3, remaining falls to 2, 1, 0 and gives 1, 2, 3.
        // With FETCNT 0 it falls to -1, -2 and gives 1, 2. The thread's FETCNT must equal the one
        // used at Send for this to hold.
        const int number = request.remaining != 0 ? m_fetchCount - request.remaining : m_fetchCount;
        const std::pair<std::string, int> key(CorrelationId(request.block), number);
        if (length >= kLargeAnswer) {
            const std::string text = "响应报文过大，超过10MB" + IdentitySuffix(request.block) + " 的第" +
                                     std::to_string(number) + "个应答包";
            WriteLog(kGetDataLog + text);
            // The notice takes the answer's place under its key, so an oversize answer still
            // counts and the caller sees that it came.
            answers[key] = text;
        } else if (buffer && length > 0) {
            // Copied up to the first zero byte, and never past length, since the buffer need not
            // end in a zero.
            answers[key] = std::string(buffer, strnlen(buffer, static_cast<std::size_t>(length)));
        } else {
            answers[key] = std::string();
        }
        // The buffer belongs to the library and goes back through its own function, after the text
        // has been copied.
        if (buffer) router.router->freeBuf(buffer);
        if (request.remaining != 0) {
            // Cleared for the next answer as Send does for the first; the correlation id stays,
            // since it ties all answers to the request.
            std::memset(request.block + FDEP::kPackageIdOffset, 0, FDEP::kPackageIdSize);
            ++it;
        } else {
            it = info->pending.erase(it);
        }
    }
}

// True when link and peer both answer within the probe time. A good result is kept in the state
// file and returned later without asking the router again.
bool CFDepConnect::HasConnection(char* errBuf, int errLen) {
    std::shared_ptr<RouterHandle> held;
    {
        std::lock_guard<std::recursive_mutex> lock(FdepLock());
        if (!Loaded(errBuf, errLen)) return false;
        const std::shared_ptr<Info> info = FindEntry(m_bankType);
        if (!info) {
            Text(errBuf, errLen, NoHandleText());
            return false;
        }
        held = info->router;  // the probe keeps the handle open
    }
    // The handle closes under the lock, as every other close does.
    struct Let {
        // A reference, so the destructor empties the local held itself; let is declared after held
        // and is destroyed first, on every return path.
        std::shared_ptr<RouterHandle>& held;
        ~Let() {
            std::lock_guard<std::recursive_mutex> lock(FdepLock());
            held.reset();
        }
    } let{held};

    const std::string key = m_bankType + ":" + m_sourceApp + ":" + m_destUser;
    QVIni state;
    std::string text;
    if (QVCrypt::ReadProtectedFile(StateFilePath(), text)) state.Parse(text);
    // Only a stored "true" ends the check here; "false" or a missing key leads to a new probe.
    if (state.GetValue("szcomm", key) == "true") return true;

    WriteLog(std::string(kProbeLog) + "开始探测通讯状态");
    platform::Clock& clock = platform::Clock::Default();
    const std::int64_t start = clock.NowMillis();
    int link = 0;
    int peer = 0;
    // The time is tested before each attempt, so with quick calls and one-second pauses about ten
    // are made; one begun just before the limit still runs to its end.
    for (int attempt = 1; clock.NowMillis() - start < kProbeMillis; ++attempt) {
        link = held->router->isLinkOk(held->handle);
        int status = 0;
        peer = held->router->peerUserStat(held->handle, m_destUser.c_str(), &status);
        // Both return codes must be good in the same attempt; the status value filled in by the
        // peer call is not looked at.
        if (link == 1 && peer == 0) {
            WriteState(state, key, "true");
            WriteLog(std::string(kProbeLog) + "通讯状态正常");
            return true;
        }
        WriteLog(std::string(kProbeLog) + "第" + std::to_string(attempt) + "次探测失败");
        clock.SleepMillis(kProbePauseMillis);
    }
    WriteState(state, key, "false");
    // The codes reported are those of the last attempt.
    Text(errBuf, errLen,
         "深证通，通讯异常。Mr2IsLinkOK()返回码：" + std::to_string(link) + "，Mr2GetPeerUserStat()返回码：" +
             std::to_string(peer));
    return false;
}
