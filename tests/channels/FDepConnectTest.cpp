/*
 * Drives CFDepConnect against a fake router library and checks what reaches the router and what
 * comes back. The connector loads the library in Init, opens or borrows a handle in SetParam,
 * hands a request over in Send and collects answers in GetDataFromBank. FakeRouter opens the same
 * library, so it reads and steers the very state the connector's calls change. Bank type, waits
 * and time limit come from the calling thread's parameters, which is why tests set these before
 * the call they concern. The last tests run the same steps from several threads and count handles
 * opened and closed.
 */
#include "channels/CFDepConnect.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/LogWriter.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVIni.h"
#include "foundation/QVProperty.h"
#include "foundation/QVScClient.h"
#include "foundation/ThreadContext.h"
#include "support/CoreHost.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::WriteFileBytes;

// The connector is expected to find the router at plugin/mrapi.so below this folder, the same path
// FakeRouter opens.
const std::string kInstallDir = NORVABANK_TEST_INSTALL_DIR;
const std::string kVariantDir = NORVABANK_TEST_VARIANT_DIR;  // mrapi.so without Mr2MultiDestSend
const char kNotLoaded[] = "深证通--路由接口库mrapi.dll未加载";

// The fake router's test exports, from the very library the connector loads.
class FakeRouter {
public:
    // Never unloaded: the fake keeps its state in the library for the whole program.
    FakeRouter() : m_handle(dlopen((kInstallDir + "/plugin/mrapi.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
    // This drops only FakeRouter's own reference. The null check is needed because the fixture
    // builds its FakeRouter before SetUp can assert Ok().
    ~FakeRouter() {
        if (m_handle) dlclose(m_handle);
    }
    bool Ok() const { return m_handle != nullptr; }
    // The caller states the function type and nothing checks it against the export, so a changed
    // signature in the fake must be followed at each call here.
    template <typename Fn>
    Fn Get(const char* name) const {
        Fn fn = reinterpret_cast<Fn>(dlsym(m_handle, name));
        if (!fn) ADD_FAILURE() << "fake router lacks " << name;
        return fn;
    }
    void Reset() const { Get<void (*)()>("FakeMrReset")(); }
    int Int(const char* name) const { return Get<int (*)()>(name)(); }
    void Set(const char* name, int value) const { Get<void (*)(int)>(name)(value); }
    int Destroys(const char* appId) const { return Get<int (*)(const char*)>("FakeMrDestroys")(appId); }
    // The fake gets the buffer and its size. The result ends at the first zero byte, so this suits
    // text and not binary data.
    std::string Text(const char* name) const {
        char out[4096] = {};
        Get<void (*)(char*, int)>(name)(out, sizeof out);
        return out;
    }
    // Shows the property block of the latest send or receive only. A test must read it before the
    // next call of either kind replaces it.
    std::vector<unsigned char> LastBlock() const {
        std::vector<unsigned char> block(FDEP::kPropertySize);
        Get<void (*)(unsigned char*)>("FakeMrLastBlock")(block.data());
        return block;
    }
    // Passing the size separately keeps zero bytes inside data. Mode 0 is a plain answer; the
    // tests below use 1 for a null buffer and 2 for a negative length.
    void Queue(const std::string& correlation, const std::string& data, int mode = 0) const {
        Get<void (*)(const char*, const char*, int, int)>("FakeMrQueueAnswer")(
            correlation.c_str(), data.data(), static_cast<int>(data.size()), mode);
    }
    // No data is passed, only a length, so the large answers need no copy in the test.
    void QueueFilled(const std::string& correlation, int length) const {
        Get<void (*)(const char*, const char*, int, int)>("FakeMrQueueAnswer")(correlation.c_str(), nullptr, length, 0);
    }
    // Milliseconds of the last send wait first, of the last receive wait second.
    std::pair<int, int> Waits() const {
        int send = 0, receive = 0;
        Get<void (*)(int*, int*)>("FakeMrLastWaits")(&send, &receive);
        return {send, receive};
    }

private:
    void* m_handle;
};

// Reads a fixed-width field up to its first zero byte. strnlen stops at the width, so a field
// filled to its last byte does not run on into its neighbour.
std::string Field(const std::vector<unsigned char>& block, std::size_t offset, std::size_t width) {
    const char* start = reinterpret_cast<const char*>(block.data() + offset);
    return std::string(start, strnlen(start, width));
}

// The calling thread's Init parameters, as the host would have given them.
void SetThreadParams(const std::string& text) {
    // This replaces the thread's whole parameter set and merges nothing. A key left out is gone
    // afterwards, so a later call without WAITIM makes the send wait 0 ms.
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = QVProperty(text, ";");
}

// BNKTYP, WAITIM and OUTTIM are missing on purpose of the tests' setup: they are given through
// SetThreadParams instead.
const char kRequestParams[] = "SERVIP=127.0.0.1;SENDPT=9100;SAPPID=APP1;SUSRID=SUSR;DUSRID=DUSR;DAPPID=DAPP;"
                              "LGNPWD=router-secret;FETCNT=1";

class FDepTest : public coretest::CoreHostTest {
protected:
    // PropDir is the folder of Configs.ini, the protected file in which HasConnection keeps its
    // result.
    std::string ExtraConfig() const override {
        return "LocalFile.RootDir=" + kInstallDir + "\nLocalFile.PropDir=" + m_dir + "/\n";
    }
    // The base set-up comes first because ScHandle and the service library depend on it. The fake
    // is reset since its counters and switches outlive a single test.
    void SetUp() override {
        CoreHostTest::SetUp();
        ASSERT_TRUE(m_router.Ok());
        m_router.Reset();
        ASSERT_TRUE(QVScClient::CreateInstance(ScHandle()));
        QVCrypt::CreateInstance(QVScClient::GetModule("Application.QVCrypt"), "FdepTest");
        SetLogRootFolder(m_dir + "/logs/");
        SetThreadParams("BNKTYP=FDP;WAITIM=2;OUTTIM=3;SAPPID=APP1;FETCNT=1");
        // Tests compare open handles with this starting value instead of assuming zero.
        m_handlesBefore = m_router.Int("FakeMrLiveHandles");
    }
    // These two checks run after each test, so the thread tests need no overlap check of their
    // own.
    void TearDown() override {
        EXPECT_EQ(0, m_router.Int("FakeMrBadUses")) << "a closed handle was used";
        EXPECT_EQ(0, m_router.Int("FakeMrOverlaps")) << "router calls ran at the same time";
        CoreHostTest::TearDown();
    }

    // A connector loaded and set up with kRequestParams plus extra (later keys win).
    std::unique_ptr<CFDepConnect> Connector(const std::string& extra = "") {
        // EXPECT is used because gtest's ASSERT macros need a void function. The caller owns the
        // connector, and resetting it gives up its share of the table entry.
        auto c = std::make_unique<CFDepConnect>();
        EXPECT_TRUE(c->Init(0, m_err, sizeof m_err)) << m_err;
        EXPECT_TRUE(c->SetParam(Params(extra), m_err, sizeof m_err)) << m_err;
        return c;
    }
    static QVProperty Params(const std::string& extra) {
        QVProperty params(kRequestParams, ";");
        params.Merge(QVProperty(extra, ";"));
        return params;
    }
    // The request is stored first and sent by the second call. The result is 0 on success and 1 on
    // failure, and reply carries a text in both cases.
    int Send(CFDepConnect& c, const std::string& request, std::string& reply) {
        c.SetSendData(request);
        return c.Send(reply, m_err, sizeof m_err);
    }
    void SetRoot(const std::string& root) {
        using SetConfig = void (*)(const char*, const char*, int);
        // Changes the setting inside the running service library, so the next Init sees the new
        // root without a reload.
        reinterpret_cast<SetConfig>(Sc()->Symbol("sample_sc_set_config"))("LocalFile.RootDir", root.data(),
                                                                           static_cast<int>(root.size()));
    }
    // The marker text contains no key, so a state file that cannot be read fails the value checks
    // instead of passing as an empty one.
    std::string StateText() {
        std::string text;
        return QVCrypt::ReadProtectedFile(m_dir + "/Configs.ini", text) ? text : "(unreadable)";
    }

    FakeRouter m_router;
    ScopedEnv m_fileKey{"NORVABANK_SAMPLE_CRYPT_FILE_KEY", "fdep state secret"};
    int m_handlesBefore = 0;
    char m_err[512] = {};
};

TEST_F(FDepTest, LoadsTheRouterOnlyFromTheRootPluginFolder) {
    const struct {
        const char* what;
        std::string root;
        std::string error;
    } kCases[] = {
        {"relative root", "install", "加载mrapi.dll失败,原因:"},
        {"no router there", m_dir, "加载mrapi.dll失败,原因:"},
        {"an entry point missing", kVariantDir, "取mrapi.dll库函数地址失败"},
    };
    // A fresh connector per case keeps an earlier attempt from influencing the next. Only the
    // start of the message is compared, since a reason from the system may follow it.
    for (const auto& c : kCases) {
        SetRoot(c.root);
        CFDepConnect connector;
        EXPECT_FALSE(connector.Init(0, m_err, sizeof m_err)) << c.what;
        EXPECT_EQ(0u, std::string(m_err).find(c.error)) << c.what << ": " << m_err;
    }
    SetRoot(kInstallDir + "/");  // one separator is joined, whatever the folder ends with
    CFDepConnect connector;
    // Before a successful Init nothing calls into the router.
    std::string reply;
    FDEP::AnswerMap answers;
    EXPECT_FALSE(connector.SetParam(Params(""), m_err, sizeof m_err));
    EXPECT_STREQ(kNotLoaded, m_err);
    // Send puts the message into reply, while the other calls are checked through m_err.
    EXPECT_EQ(1, Send(connector, "x", reply));
    EXPECT_EQ(kNotLoaded, reply);
    EXPECT_FALSE(connector.HasConnection(m_err, sizeof m_err));
    EXPECT_STREQ(kNotLoaded, m_err);
    connector.GetDataFromBank(answers, m_err, sizeof m_err);
    EXPECT_STREQ(kNotLoaded, m_err);
    ASSERT_TRUE(connector.Init(0, m_err, sizeof m_err)) << m_err;
    // A second Init on a loaded connector succeeds again. The count below stays 0 because loading
    // the library opens no router handle; that is left to SetParam.
    EXPECT_TRUE(connector.Init(0, m_err, sizeof m_err));
    EXPECT_EQ(0, m_router.Int("FakeMrInitCalls"));
}

// An id of 31 bytes and its closing zero just fill the 32 bytes Field reads, so 31 passes and 32
// is refused.
TEST_F(FDepTest, OverlongAddressesAndIdsAreRefusedFirst) {
    const struct {
        std::string params;
        std::string error;
    } kCases[] = {
        {"SERVIP=" + std::string(16, '1'), "深证通--参数SERVIP长度超过15字节"},
        {"SUSRID=" + std::string(32, 'u'), "深证通--参数SUSRID长度超过31字节"},
        {"SAPPID=" + std::string(32, 'a'), "深证通--参数SAPPID长度超过31字节"},
        {"DUSRID=" + std::string(32, 'u'), "深证通--参数DUSRID长度超过31字节"},
        {"DAPPID=" + std::string(32, 'a'), "深证通--参数DAPPID长度超过31字节"},
    };
    // This connector is never initialised. Getting the length message and not kNotLoaded proves
    // that the lengths are checked before anything else.
    CFDepConnect notLoaded;
    for (const auto& c : kCases) {
        EXPECT_FALSE(notLoaded.SetParam(Params(c.params), m_err, sizeof m_err));
        EXPECT_EQ(c.error, m_err);
    }
    // Exactly at the limits: accepted and passed whole.
    auto c = Connector("SERVIP=" + std::string(15, '9') + ";SAPPID=" + std::string(31, 'a') + ";DUSRID=" +
                       std::string(31, 'd'));
    // The fake joins the arguments it was opened with, in the order app id, password, address and
    // port, followed by two more values.
    EXPECT_EQ(std::string(31, 'a') + "|router-secret|" + std::string(15, '9') + "|9100|1|null",
              m_router.Text("FakeMrLastInit"));
    std::string reply;
    ASSERT_EQ(0, Send(*c, "req", reply)) << m_err;
    EXPECT_EQ(std::string(31, 'd'), Field(m_router.LastBlock(), FDEP::kDestUserOffset, 32));
}

// Entries belong to the bank type of the thread, handles to address and app id. FDP and FDQ share
// the handle of APP1 and FDR opens one for APP2, which makes three entries but two opened handles.
TEST_F(FDepTest, HandlesAreSharedPerAddressAndAppIdAndClosedByTheLastEntry) {
    auto first = Connector();
    EXPECT_EQ("APP1|router-secret|127.0.0.1|9100|1|null", m_router.Text("FakeMrLastInit"));
    SetThreadParams("BNKTYP=FDQ");
    auto second = Connector();
    EXPECT_EQ(1, m_router.Int("FakeMrInitCalls")) << "same address and app id: the handle is lent";
    SetThreadParams("BNKTYP=FDR");
    auto other = Connector("SAPPID=APP2");
    EXPECT_EQ(2, m_router.Int("FakeMrInitCalls")) << "another app id opens its own";
    // An existing entry is never re-opened.
    EXPECT_TRUE(other->SetParam(Params("SAPPID=APP2;SERVIP=10.9.9.9"), m_err, sizeof m_err));
    EXPECT_EQ(2, m_router.Int("FakeMrInitCalls"));
    EXPECT_EQ(3u, CFDepConnect::TableSizeForTesting());

    first.reset();
    EXPECT_EQ(0, m_router.Destroys("APP1")) << "FDQ still carries the handle";
    second.reset();
    EXPECT_EQ(1, m_router.Destroys("APP1"));
    other.reset();
    EXPECT_EQ(1, m_router.Destroys("APP2"));
    EXPECT_EQ(m_handlesBefore, m_router.Int("FakeMrLiveHandles"));
    EXPECT_EQ(0u, CFDepConnect::TableSizeForTesting());

    // The table must be empty at this point: an existing entry would be accepted without calling
    // the router, and the failure would not show.
    m_router.Set("FakeMrSetInitFails", 1);
    CFDepConnect failing;
    ASSERT_TRUE(failing.Init(0, m_err, sizeof m_err));
    EXPECT_FALSE(failing.SetParam(Params(""), m_err, sizeof m_err));
    EXPECT_STREQ("source App ID: APP1 通讯异常", m_err);
}

TEST_F(FDepTest, SendHandsTheRequestOverAndQueuesItTurnedRound) {
    auto c = Connector("BIZTYP=7;FETCNT=2");
    std::string reply;
    ASSERT_EQ(0, Send(*c, "<req>证券</req>", reply)) << m_err;
    // The fake numbers its package ids by sends, starting at 1 after Reset. The answers are later
    // looked up under this id.
    EXPECT_EQ("深证通--Mr2Send正常，请求包PkgID：PKG1", reply);
    EXPECT_EQ("<req>证券</req>", m_router.Text("FakeMrLastData"));
    std::vector<unsigned char> block = m_router.LastBlock();
    EXPECT_EQ("SUSR", Field(block, FDEP::kSourceUserOffset, 32));
    EXPECT_EQ("APP1", Field(block, FDEP::kSourceAppOffset, 32));
    EXPECT_EQ("DUSR", Field(block, FDEP::kDestUserOffset, 32));
    EXPECT_EQ("DAPP", Field(block, FDEP::kDestAppOffset, 32));
    EXPECT_EQ(4, block[FDEP::kKindOffset]);
    EXPECT_EQ(7, block[FDEP::kBusinessTypeOffset]);
    // WAITIM=2 from SetUp is in seconds and reaches the router as 2 * 1000 = 2000 ms.
    EXPECT_EQ(2000, m_router.Waits().first);

    // The poll asks for the answer of PKG1 with the sides exchanged.
    FDEP::AnswerMap answers;
    c->GetDataFromBank(answers, m_err, sizeof m_err);
    block = m_router.LastBlock();
    EXPECT_EQ("DUSR", Field(block, FDEP::kSourceUserOffset, 32));
    EXPECT_EQ("DAPP", Field(block, FDEP::kSourceAppOffset, 32));
    EXPECT_EQ("SUSR", Field(block, FDEP::kDestUserOffset, 32));
    EXPECT_EQ("APP1", Field(block, FDEP::kDestAppOffset, 32));
    EXPECT_EQ("", Field(block, FDEP::kPackageIdOffset, 64));
    EXPECT_EQ("PKG1", Field(block, FDEP::kCorrelationOffset, 64));
    EXPECT_EQ(2000, m_router.Waits().second);

    SetThreadParams("BNKTYP=FDP;SAPPID=APP1;FETCNT=2");
    // The FDP entry already exists, yet this SetParam still counts for BIZTYP: the empty value is
    // sent as 14.
    auto plain = Connector("BIZTYP=");
    ASSERT_EQ(0, Send(*plain, "x", reply));
    EXPECT_EQ(14, m_router.LastBlock()[FDEP::kBusinessTypeOffset]);
    EXPECT_EQ(0, m_router.Waits().first) << "an empty WAITIM waits 0 ms";

    // A negative router result makes Send return 1, with the same text in reply and in the error
    // buffer.
    m_router.Set("FakeMrSetSendResult", -5);
    ASSERT_EQ(1, Send(*plain, "x", reply));
    EXPECT_EQ("深证通--Mr2Send异常，错误码：-5", reply);
    EXPECT_STREQ("深证通--Mr2Send异常，错误码：-5", m_err);
}

TEST_F(FDepTest, WaitsAreBoundedAndNeverNegative) {
    auto c = Connector();
    const struct {
        const char* waitim;
        int ms;
    } kCases[] = {{"", 0}, {"-3", 0}, {"abc", 0}, {"5", 5000}, {"99999999", INT_MAX / 1000 * 1000}};
    // Empty, negative and non-numeric values all give 0. The largest is held to whole seconds that
    // fit an int: 2147483647 / 1000 = 2147483, which is 2147483000 ms. One connector serves all
    // cases, as WAITIM is read anew on each send.
    for (const auto& w : kCases) {
        SetThreadParams(std::string("BNKTYP=FDP;WAITIM=") + w.waitim);
        std::string reply;
        ASSERT_EQ(0, Send(*c, "x", reply)) << m_err;
        EXPECT_EQ(w.ms, m_router.Waits().first) << w.waitim;
    }
}

TEST_F(FDepTest, SendWithoutAnEntryNamesTheBankType) {
    // Init without SetParam leaves the connector with no entry and no bank type of its own, hence
    // the blanks in the first message. GetDataFromBank takes both names from the thread, so its
    // message shows FDP and APP1.
    CFDepConnect c;
    ASSERT_TRUE(c.Init(0, m_err, sizeof m_err));
    std::string reply;
    EXPECT_EQ(1, Send(c, "x", reply));
    EXPECT_EQ("深证通--BNKTYP:,srcAppID:无对应句柄pHandle", reply);
    EXPECT_EQ(reply, m_err);
    EXPECT_FALSE(c.HasConnection(m_err, sizeof m_err));
    EXPECT_EQ(reply, m_err);
    FDEP::AnswerMap answers;
    c.GetDataFromBank(answers, m_err, sizeof m_err);
    EXPECT_STREQ("深证通--BNKTYP:FDP,srcAppID:APP1无对应句柄pHandle", m_err);
    EXPECT_TRUE(answers.empty());
}

// A poll makes one receive for the pending request and numbers what it gets from 1. With FETCNT=3
// the third answer removes the request, so further polls do not ask the router.
TEST_F(FDepTest, AnswersAreNumberedAndTheRequestLeavesWithItsLast) {
    SetThreadParams("BNKTYP=FDP;SAPPID=APP1;FETCNT=3");
    auto c = Connector("FETCNT=3");
    std::string reply;
    ASSERT_EQ(0, Send(*c, "x", reply));
    for (const char* a : {"one", "two", "three", "four"}) m_router.Queue("PKG1", a);
    // The length 8 counts the zero byte in the middle; without it the string would end after
    // "cut".
    m_router.Queue("PKG1", std::string("cut\0here", 8));
    FDEP::AnswerMap answers;
    c->GetDataFromBank(answers, m_err, sizeof m_err);
    EXPECT_EQ(1u, answers.size()) << "one receive per request and poll";
    EXPECT_EQ(1, m_router.Int("FakeMrReceives"));
    c->GetDataFromBank(answers, m_err, sizeof m_err);
    c->GetDataFromBank(answers, m_err, sizeof m_err);
    c->GetDataFromBank(answers, m_err, sizeof m_err);
    // The key pairs the package id with the running number of the answer.
    const FDEP::AnswerMap expected = {{{"PKG1", 1}, "one"}, {{"PKG1", 2}, "two"}, {{"PKG1", 3}, "three"}};
    EXPECT_EQ(expected, answers);
    const int receives = m_router.Int("FakeMrReceives");
    c->GetDataFromBank(answers, m_err, sizeof m_err);
    EXPECT_EQ(receives, m_router.Int("FakeMrReceives")) << "the fourth answer is not collected";
    EXPECT_EQ(3, m_router.Int("FakeMrFrees"));

    // Odd buffers still get their numbers, and each one handed out comes back.
    ASSERT_EQ(0, Send(*c, "y", reply));
    m_router.Queue("PKG2", std::string("cut\0here", 8));
    m_router.Queue("PKG2", "", 1);   // a null buffer
    m_router.Queue("PKG2", "x", 2);  // a negative length
    answers.clear();
    // Three answers are queued and the fourth poll must add nothing. Text ends at the zero byte,
    // so "cut" remains, while the null buffer and the negative length both become empty answers
    // that still use up a number.
    for (int i = 0; i < 4; ++i) c->GetDataFromBank(answers, m_err, sizeof m_err);
    const FDEP::AnswerMap numbered = {{{"PKG2", 1}, "cut"}, {{"PKG2", 2}, ""}, {{"PKG2", 3}, ""}};
    EXPECT_EQ(numbered, answers);
    // Three buffers from the first request plus two from this one. The null buffer is not counted,
    // as there was nothing to give back.
    EXPECT_EQ(5, m_router.Int("FakeMrFrees")) << "every buffer handed out comes back";

    // FETCNT empty or not positive numbers every answer and keeps the request pending.
    for (const char* count : {"0", "-1", ""}) {
        SCOPED_TRACE(count);
        SetThreadParams(std::string("BNKTYP=FDP;SAPPID=APP1;FETCNT=") + count);
        ASSERT_TRUE(c->SetParam(Params(std::string("FETCNT=") + count), m_err, sizeof m_err));
        ASSERT_EQ(0, Send(*c, "z", reply));
        // The id is derived from the number of sends, as each round sends once more: PKG3 for "0",
        // PKG4 for "-1" and PKG5 for the empty value.
        const std::string id = "PKG" + std::to_string(m_router.Int("FakeMrSends"));
        m_router.Queue(id, "first");
        m_router.Queue(id, "second");
        answers.clear();
        c->GetDataFromBank(answers, m_err, sizeof m_err);
        c->GetDataFromBank(answers, m_err, sizeof m_err);
        // Queued only after two polls, so it arrives just when the request is still pending.
        m_router.Queue(id, "third");
        c->GetDataFromBank(answers, m_err, sizeof m_err);
        const FDEP::AnswerMap all = {{{id, 1}, "first"}, {{id, 2}, "second"}, {{id, 3}, "third"}};
        EXPECT_EQ(all, answers);
    }
}

TEST_F(FDepTest, AnswersOfTenMegabytesAreReplaced) {
    auto c = Connector("FETCNT=2");
    SetThreadParams("BNKTYP=FDP;SAPPID=APP1;FETCNT=2");
    std::string reply;
    ASSERT_EQ(0, Send(*c, "x", reply));
    // The limit itself is already too large: 10485760 bytes are replaced by a message, 10485759
    // come through whole. The replaced answer still takes number 1.
    m_router.QueueFilled("PKG1", 10 * 1024 * 1024);
    m_router.QueueFilled("PKG1", 10 * 1024 * 1024 - 1);
    FDEP::AnswerMap answers;
    c->GetDataFromBank(answers, m_err, sizeof m_err);
    c->GetDataFromBank(answers, m_err, sizeof m_err);
    ASSERT_EQ(2u, answers.size());
    // The message names the sides as the poll uses them, exchanged against the request, so DUSR
    // appears as the source.
    EXPECT_EQ("响应报文过大，超过10MB。源用户标识：DUSR，源应用标识：DAPP，目标用户标识：SUSR，目标应用标识：APP1，"
              "请求包PkgID：PKG1 的第1个应答包",
              (answers[{"PKG1", 1}]));
    EXPECT_EQ(10u * 1024 * 1024 - 1, (answers[{"PKG1", 2}].size()));
    // The oversized buffer has to go back to the router as well.
    EXPECT_EQ(2, m_router.Int("FakeMrFrees"));
}

TEST_F(FDepTest, UnansweredRequestsTimeOutAfterOuttimAcrossATickWrap) {
    // Counted from zero, the request leaves at tick 4294966796 and 3000 ms later the counter shows
    // 2500. Only an unsigned 32-bit difference still yields 3000.
    m_clock.SleepMillis((1LL << 32) - 500);  // the 32-bit tick count wraps during the wait
    SetThreadParams("BNKTYP=FDP;SAPPID=APP1;FETCNT=1;OUTTIM=3");
    auto c = Connector();
    std::string reply;
    ASSERT_EQ(0, Send(*c, "x", reply));
    FDEP::AnswerMap answers;
    m_clock.SleepMillis(3000);  // exactly OUTTIM: not yet
    c->GetDataFromBank(answers, m_err, sizeof m_err);
    EXPECT_EQ(1, m_router.Int("FakeMrReceives"));
    // At 3001 ms the limit is passed. This poll still tries one receive, finds nothing and drops
    // the request, so the count rises to 2 and then stays there.
    m_clock.SleepMillis(1);
    c->GetDataFromBank(answers, m_err, sizeof m_err);
    EXPECT_EQ(2, m_router.Int("FakeMrReceives"));
    c->GetDataFromBank(answers, m_err, sizeof m_err);
    EXPECT_EQ(2, m_router.Int("FakeMrReceives")) << "the request was dropped";
    EXPECT_EQ(1u, LogsWith("响应报文获取超时。源用户标识：DUSR").size());
    for (const LogEntry& entry : Logs()) EXPECT_EQ(std::string::npos, entry.text.find("router-secret"));
}

TEST_F(FDepTest, ConnectionStateIsProbedUntilOneProbeSucceeds) {
    auto c = Connector();
    // The state is kept under bank type, source app id and destination user, joined by colons.
    const std::string key = "FDP:APP1:DUSR";
    // No state file: ten probes one second apart, then "false".
    m_router.Set("FakeMrSetLink", 0);
    EXPECT_FALSE(c->HasConnection(m_err, sizeof m_err));
    EXPECT_STREQ("深证通，通讯异常。Mr2IsLinkOK()返回码：0，Mr2GetPeerUserStat()返回码：0", m_err);
    EXPECT_EQ(10, m_router.Int("FakeMrProbes"));
    QVIni state;
    state.Parse(StateText());
    EXPECT_EQ("false", state.GetValue("szcomm", key));

    // The peer answers; the probe writes "true", keeping the other keys.
    ASSERT_TRUE(QVCrypt::WriteProtectedFile(m_dir + "/Configs.ini", "[szcomm]\r\nOTHER=1\r\n" + key + "=false\r\n"));
    m_router.Set("FakeMrSetLink", 1);
    // A working link is not enough: the peer state must be 0 too, so 3 leads to another ten failed
    // probes.
    m_router.Set("FakeMrSetPeer", 3);
    m_router.Set("FakeMrSetLink", 1);
    const int before = m_router.Int("FakeMrProbes");
    EXPECT_FALSE(c->HasConnection(m_err, sizeof m_err));
    EXPECT_STREQ("深证通，通讯异常。Mr2IsLinkOK()返回码：1，Mr2GetPeerUserStat()返回码：3", m_err);
    EXPECT_EQ(before + 10, m_router.Int("FakeMrProbes"));
    m_router.Set("FakeMrSetPeer", 0);
    EXPECT_TRUE(c->HasConnection(m_err, sizeof m_err)) << m_err;
    state.Parse(StateText());
    EXPECT_EQ("true", state.GetValue("szcomm", key));
    // Saving the result must rewrite the one key and keep its neighbours in the section.
    EXPECT_EQ("1", state.GetValue("szcomm", "OTHER"));
    // A stored "true" ends every later check without the router.
    m_router.Set("FakeMrSetLink", 0);
    const int probes = m_router.Int("FakeMrProbes");
    EXPECT_TRUE(c->HasConnection(m_err, sizeof m_err));
    EXPECT_EQ(probes, m_router.Int("FakeMrProbes"));

    // An unreadable file probes again.
    WriteFileBytes(m_dir + "/Configs.ini", "garbage");
    // The link is still off from above, so without a readable "true" the check runs all ten probes
    // and fails.
    EXPECT_FALSE(c->HasConnection(m_err, sizeof m_err));
    EXPECT_EQ(probes + 10, m_router.Int("FakeMrProbes"));
}

// ---- threads (also run under ThreadSanitizer)

class FDepThreadsTest : public FDepTest {};

TEST_F(FDepThreadsTest, TwoFirstSetParamsOfOneBankTypeLeaveOneEntry) {
    // Holding both threads inside the call makes the race happen on each run. Neither can see the
    // other's entry yet, so both open a handle and one of them is surplus.
    m_router.Set("FakeMrHoldInit", 2);  // both are inside Mr2Init at once
    std::unique_ptr<CFDepConnect> connectors[2];
    // Each thread writes only its own slot, and the slots are read after join, so they need no
    // lock.
    bool ok[2] = {false, false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            // Parameters are stored per thread, so each thread sets its own and removes them
            // before it ends.
            SetThreadParams("BNKTYP=FDP;SAPPID=APP1;FETCNT=1");
            connectors[i] = std::make_unique<CFDepConnect>();
            char err[256] = {};
            ok[i] = connectors[i]->Init(0, err, sizeof err) && connectors[i]->SetParam(Params(""), err, sizeof err);
            ThreadContextMap::Remove(CurrentThreadKey());
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(ok[0] && ok[1]);
    EXPECT_EQ(2, m_router.Int("FakeMrInitCalls"));
    EXPECT_EQ(1u, CFDepConnect::TableSizeForTesting());
    EXPECT_EQ(1, m_router.Destroys("APP1")) << "the surplus handle is closed";
    // One handle more than at the start: the one in the shared entry.
    EXPECT_EQ(m_handlesBefore + 1, m_router.Int("FakeMrLiveHandles"));
    // Both send through the one entry; it lives while either connector does.
    std::string reply;
    ASSERT_EQ(0, Send(*connectors[0], "a", reply));
    connectors[0].reset();
    ASSERT_EQ(0, Send(*connectors[1], "b", reply)) << m_err;
    connectors[1].reset();
    // One close for the surplus handle and one for the shared handle, which goes with the second
    // connector.
    EXPECT_EQ(2, m_router.Destroys("APP1"));
}

TEST_F(FDepThreadsTest, ConnectorDestroyedDuringAnotherProbeLeavesTheHandleOpenUntilItEnds) {
    SetThreadParams("BNKTYP=FDP2;SAPPID=APP9");
    auto owner = Connector("SAPPID=APP9");
    // A connector of the same bank type that did not set the entry up: its poll only takes
    // the bank type from the thread, so it holds no part of the entry.
    CFDepConnect prober;
    ASSERT_TRUE(prober.Init(0, m_err, sizeof m_err));
    FDEP::AnswerMap none;
    // The poll finds nothing to collect. It is called for its side effect of giving the prober the
    // bank type that HasConnection looks the entry up by.
    prober.GetDataFromBank(none, m_err, sizeof m_err);
    m_router.Set("FakeMrHoldProbe", 1);
    bool connected = true;
    std::thread probe([&] {
        SetThreadParams("BNKTYP=FDP2;SAPPID=APP9");
        char err[256] = {};
        connected = prober.HasConnection(err, sizeof err);
        ThreadContextMap::Remove(CurrentThreadKey());
    });
    // Waits until the probe is inside the router, so that the reset below really happens during
    // it.
    ASSERT_EQ(1, m_router.Int("FakeMrWaitProbeEntered"));
    owner.reset();  // the last entry holder goes while the probe runs
    EXPECT_EQ(0, m_router.Destroys("APP9")) << "the probe holds the handle";
    // The probe must be released before join, or the thread would never end.
    m_router.Set("FakeMrHoldProbe", 0);
    probe.join();
    EXPECT_TRUE(connected);
    EXPECT_EQ(1, m_router.Destroys("APP9")) << "closed once the probe let go";
    EXPECT_EQ(0u, CFDepConnect::TableSizeForTesting());
}

TEST_F(FDepThreadsTest, SendsAndPollsOfAllThreadsAreSerialised) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::atomic<int> sent{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Even and odd threads use different bank types but the same app id, so two entries
            // compete for one router handle.
            const std::string bank = i % 2 ? "FDA" : "FDB";
            SetThreadParams("BNKTYP=" + bank + ";SAPPID=APP1;FETCNT=1;OUTTIM=100");
            CFDepConnect c;
            char err[256] = {};
            if (c.Init(0, err, sizeof err) && c.SetParam(Params(""), err, sizeof err)) {
                for (int r = 0; r < kRounds; ++r) {
                    std::string reply;
                    c.SetSendData("req");
                    if (c.Send(reply, err, sizeof err) == 0) ++sent;
                    FDEP::AnswerMap answers;
                    // No answers are queued, so requests stay pending and later polls have
                    // receives to make while other threads send.
                    c.GetDataFromBank(answers, err, sizeof err);
                }
            }
            ThreadContextMap::Remove(CurrentThreadKey());
        });
    }
    for (std::thread& t : threads) t.join();
    // Four threads with 20 rounds each make 80 successful sends. A thread whose set-up failed
    // would show here as a missing 20.
    EXPECT_EQ(kThreads * kRounds, sent.load());
    // First set-ups may race into Mr2Init; every handle opened is closed exactly once.
    EXPECT_EQ(m_router.Int("FakeMrInitCalls"), m_router.Destroys("APP1"));
    EXPECT_EQ(m_handlesBefore, m_router.Int("FakeMrLiveHandles"));
    EXPECT_EQ(0u, CFDepConnect::TableSizeForTesting());
}

}  // namespace
