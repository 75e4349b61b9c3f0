/*
 * Drives TQVCom against a sample shared library whose behaviour comes from a script file. A test
 * writes the script and has the library reload it, calls the client, then checks the answer or
 * exception text on one side and, through exported hooks, the arguments and document the library
 * received on the other. The library is loaded once and shared, so the fixture resets its state
 * before each test and afterwards checks that allocated and freed buffers balance. The HTTP and
 * HTTPS tests script a loopback server instead and let the library send real requests to it.
 */
#include "foundation/TQVCom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/QVIniPlus.h"
#include "foundation/QVProperty.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "peers/LoopbackHttpServer.h"
#include "peers/TestCertificates.h"
#include "platform/DynamicLibrary.h"
#include "support/ClosedPort.h"
#include "support/TestSupport.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using testsupport::BindHook;
using testsupport::HostLibraryPath;
using testsupport::OpenHostLibrary;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

const char kScriptVariable[] = "NORVABANK_SAMPLE_QVCOM_SCRIPT";
const char kCaVariable[] = "NORVABANK_CA_FILE";
const std::string kBindFailed = "BLCOM01 取QVCom.dll库函数地址失败！";
const std::string kMissingStatus = "报文缺少节[SYCOMRETZ]";
// A script line for the first status record. Success takes all seven zeros; a plain "0" counts as
// a failure, as the status cases show.
const std::string kOkStatus = "SYCOMRETZ.ERRCOD=0000000\n";
const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus>";

// The sample library stays loaded for the whole program: its state is reset per test.
platform::DynamicLibrary* SampleLibrary() {
    static std::unique_ptr<platform::DynamicLibrary> lib = OpenHostLibrary("QVCom.so");
    return lib.get();
}

// The pointers stay null until ResolveAll has run, which lets TearDown tell whether SetUp got that
// far.
struct SampleHooks {
    void (*counters)(int*, int*, int*) = nullptr;
    void (*reset)() = nullptr;
    int (*reload)() = nullptr;
    int (*calls)(int) = nullptr;
    int (*lastArgs)(int, char*, int) = nullptr;
    int (*lastDocument)(int, char*, int) = nullptr;

    void ResolveAll(const platform::DynamicLibrary& lib) {
        BindHook(lib, "sample_qvcom_counters", counters);
        BindHook(lib, "sample_qvcom_reset", reset);
        BindHook(lib, "sample_qvcom_reload", reload);
        BindHook(lib, "sample_qvcom_calls", calls);
        BindHook(lib, "sample_qvcom_last_args", lastArgs);
        BindHook(lib, "sample_qvcom_last_document", lastDocument);
    }
};

// allocated and freed alone could balance by accident, for instance with one buffer freed twice
// and another leaked, so wrong frees are counted separately.
struct Counters {
    int allocated = 0;
    int freed = 0;
    int invalidFrees = 0;
};

// Asks twice: a null buffer returns just the length, negative if the entry was not called, and the
// second call fills a buffer with one spare byte for the terminator. The string is built from the
// length, so a document such as "a\0b" keeps its three bytes.
std::string Read(int (*hook)(int, char*, int), int entry) {
    const int length = hook(entry, nullptr, 0);
    if (length < 0) return "(not called)";
    std::vector<char> buf(static_cast<std::size_t>(length) + 1);
    hook(entry, buf.data(), static_cast<int>(buf.size()));
    return std::string(buf.data(), static_cast<std::size_t>(length));
}

// The failure text of call, or "(no exception)".
std::string Failure(const std::function<void()>& call) {
    // Other exception types pass through and fail the test. The text for no exception is distinct
    // because an empty message is a legitimate failure text.
    try {
        call();
    } catch (const TException& e) {
        return e.GetMsg();
    }
    return "(no exception)";
}

// The values carry non-ASCII text and the characters <, & and ", so sending this request also
// exercises XML escaping.
QVIniPlus LoginRequest() {
    QVIniPlus request;
    request.SetValue("DCLGNPCKX", "BNKTYP", "ICB", 0);
    request.SetValue("DCLGNPCKX", "LGNNAM", "张三", 0);
    request.SetValue("DCLGNPCKX", "NOTE", "a<b&\"c\"", 0);
    return request;
}

const std::string kLoginRequestXml =
    std::string(kXmlHead) +
    "<Section SectionName=\"DCLGNPCKX\"><elXmlProperty><Attribute key=\"BNKTYP\" value=\"ICB\"/>"
    "<Attribute key=\"LGNNAM\" value=\"张三\"/><Attribute key=\"NOTE\" value=\"a&lt;b&amp;&quot;c&quot;\"/>"
    "</elXmlProperty></Section></elXmlIniPlus>";

class TQVComTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These must be fatal: the hooks and clients below use the library without checking it
        // again.
        ASSERT_NE(nullptr, SampleLibrary());
        ASSERT_NO_FATAL_FAILURE(m_hooks.ResolveAll(*SampleLibrary()));
        m_hooks.reset();
    }
    void TearDown() override {
        // Whatever a test did, every buffer the library handed out went back once.
        if (m_hooks.counters) {
            const Counters c = Count();
            EXPECT_EQ(c.allocated, c.freed);
            EXPECT_EQ(0, c.invalidFrees);
        }
        // Thread contexts are global state; a client left in one would carry over into the next
        // test.
        ThreadContextMap::Clear();
    }

    // The file must be written before reload, which makes the library read it. Each call replaces
    // the whole previous script, so a later half of a test starts with fresh answers.
    void Script(const std::string& text) {
        WriteFileBytes(m_scriptPath, text);
        m_hooks.reload();
    }
    Counters Count() const {
        Counters c;
        m_hooks.counters(&c.allocated, &c.freed, &c.invalidFrees);
        return c;
    }
    std::string LastArgs(int entry) const { return Read(m_hooks.lastArgs, entry); }
    std::string LastDocument(int entry) const { return Read(m_hooks.lastDocument, entry); }
    std::string TempFile(const std::string& name) const { return m_tmp.PathOf(name); }
    // Each call builds a new client on the same module handle, so tests share the library's state
    // but not a client.
    TQVCom Client() const { return TQVCom(SampleLibrary()->Handle(), "KPXClient"); }

    SampleHooks m_hooks;
    ScopedTempDir m_tmp{"tqvcom"};
    // Declaration order matters: the path needs the temporary directory, and the setting below
    // needs the path. Destruction runs the other way, so the variable is restored before the
    // directory goes.
    const std::string m_scriptPath = m_tmp.PathOf("script.txt");
    ScopedEnv m_scriptSetting{kScriptVariable, m_scriptPath.c_str()};
    // Unset by default, so a bundle configured in the shell cannot change what the HTTPS tests
    // accept.
    ScopedEnv m_caSetting{kCaVariable, nullptr};
};

// ---- construction, copies, ownership ----

TEST_F(TQVComTest, BindsEveryEntryPointButTen) {
    // The sample has no ordinal_10, so this also shows that ten is never looked up.
    TQVCom client = Client();
    EXPECT_EQ("KPXClient", client.AppName());
    EXPECT_EQ(0, m_hooks.calls(1));  // binding calls nothing
}

// One missing function is enough to refuse a module, and the message is the same as for a module
// with none of them or for a null handle.
TEST_F(TQVComTest, ModuleWithoutAnEntryPointIsRefused) {
    std::string error;
    auto missing = platform::DynamicLibrary::Open(HostLibraryPath("QVCom_missing.so"), &error);
    ASSERT_NE(nullptr, missing) << error;
    auto libc = platform::DynamicLibrary::Open("libc.so.6", &error);
    ASSERT_NE(nullptr, libc) << error;
    struct Case {
        const char* name;
        void* module;
    } const cases[] = {
        {"lacks ordinal 18", missing->Handle()},
        {"has none of them", libc->Handle()},
        {"no module at all", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kBindFailed, Failure([&] { TQVCom client(c.module, "app"); })) << c.name;
    }
}

TEST_F(TQVComTest, CopiesShareTheLibraryAndOutliveTheOriginal) {
    Script("[CODE1]\n" + kOkStatus + "CODE1Z.V=copy\n");
    auto original = std::make_unique<TQVCom>(SampleLibrary()->Handle(), "first");
    TQVCom copied(*original);
    auto other = std::make_unique<TQVCom>(SampleLibrary()->Handle(), "second");
    // Starting from another client makes the next line an assignment over existing state, not a
    // second copy construction.
    TQVCom assigned = *other;
    assigned = *original;
    original.reset();
    other.reset();
    EXPECT_EQ(0, m_hooks.calls(2));  // destruction leaves the library alone
    EXPECT_EQ("first", copied.AppName());
    EXPECT_EQ("first", assigned.AppName());
    // Both originals are gone by now, so this works only if the copies hold what they need
    // themselves. The single scripted answer repeats for the second client.
    EXPECT_EQ("copy", copied.CommString("CODE1", QVIniPlus(), 6).GetValue("CODE1Z", "V", 0));
    EXPECT_EQ("copy", assigned.CommString("CODE1", QVIniPlus(), 6).GetValue("CODE1Z", "V", 0));
}

TEST_F(TQVComTest, ThreadContextDeletesItsClient) {
    // Counts its own destruction, which shows that deleting through the context's base-class
    // pointer reaches the derived destructor.
    struct CountingClient : TQVCom {
        CountingClient(void* module, int* deleted) : TQVCom(module, "app"), m_deleted(deleted) {}
        ~CountingClient() override { ++*m_deleted; }
        int* m_deleted;
    };
    int deleted = 0;
    CThreadContext* context = ThreadContextMap::FindOrCreate(CurrentThreadKey());
    EXPECT_EQ(nullptr, context->backEnd);
    context->backEnd.reset(new CountingClient(SampleLibrary()->Handle(), &deleted));
    EXPECT_TRUE(ThreadContextMap::Remove(CurrentThreadKey()));
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(0, m_hooks.calls(2));
}

// ---- message exchanges ----

TEST_F(TQVComTest, CommStringSendsTheDocumentAndReturnsTheWholeAnswer) {
    // A header names the transaction code; lines such as "DCLGNPCKZ.INSSEQ=42" fill record 0 and
    // "#1" addresses record 1. The doubled backslashes leave escapes in the script that the
    // library turns into CR LF.
    Script("[DCLGNPCK]\n" + kOkStatus +
           "SYCOMRETZ.ERRMSG=成功\n"
           "DCLGNPCKZ.MSGDAT=bWVzc2FnZQ==\n"
           "DCLGNPCKZ.INSSEQ=42\n"
           "DCLGNPCKZ#1.NOTE=a<b\\r\\nc\n");
    TQVCom client = Client();
    const QVIniPlus answer = client.CommString("DCLGNPCK", LoginRequest(), 6);
    EXPECT_EQ(kLoginRequestXml, LastDocument(3));
    // The hook joins the arguments with "|": here the code and the number passed as the last
    // parameter.
    EXPECT_EQ("DCLGNPCK|6", LastArgs(3));
    EXPECT_EQ("bWVzc2FnZQ==", answer.GetValue("DCLGNPCKZ", "MSGDAT", 0));
    EXPECT_EQ("42", answer.GetValue("DCLGNPCKZ", "INSSEQ", 0));
    EXPECT_EQ("a<b\r\nc", answer.GetValue("DCLGNPCKZ", "NOTE", 1));
    EXPECT_EQ("成功", answer.GetValue("SYCOMRETZ", "ERRMSG", 0));  // the status stays in the document
    const Counters c = Count();
    // One exchange costs one library buffer, which the client has already given back.
    EXPECT_EQ(1, c.allocated);
    EXPECT_EQ(1, c.freed);
}

TEST_F(TQVComTest, BankMessageAnswerComesInTheReturnInstructionSection) {
    Script("[DCBNKMSG]\n" + kOkStatus + "DCRTNINSZ.RTNMSG=收到\n");
    QVIniPlus request;
    request.SetValue("DCBNKMSGX", "BNKTYP", "ICB", 0);
    const QVIniPlus answer = Client().CommString("DCBNKMSG", request, 30);
    EXPECT_EQ("收到", answer.GetValue("DCRTNINSZ", "RTNMSG", 0));
    // The client does not insist on a section named after the code plus "Z"; it returns whatever
    // sections came.
    EXPECT_FALSE(answer.HasSection("DCBNKMSGZ"));
    EXPECT_EQ("DCBNKMSG|30", LastArgs(3));
}

struct StatusCase {
    const char* name;
    std::string block;  // script lines after the header
    bool fails;
    std::string failure;
};

// Initialised at run time from the string constants above, so it must stay below them in this
// file. A failure reads "code message:detail", and missing parts stay empty: a first record with
// just ERRMSG=x gives " x:", even though a later record reports success.
const StatusCase kStatusCases[] = {
    {"OwnSectionMissingStillSucceeds", kOkStatus, false, ""},
    {"ErrcodeZeroIsAFailure", "SYCOMRETZ.ERRCOD=0\nSYCOMRETZ.ERRMSG=m\nSYCOMRETZ.ERRDTL=d\n", true, "0 m:d"},
    {"RefusalCarriesCodeMessageAndDetail",
     "SYCOMRETZ.ERRCOD=ZELQ888\nSYCOMRETZ.ERRMSG=余额不足\nSYCOMRETZ.ERRDTL=iClientId=0\n", true,
     "ZELQ888 余额不足:iClientId=0"},
    {"OnlyTheFirstStatusRecordCounts", "SYCOMRETZ.ERRMSG=x\nSYCOMRETZ#1.ERRCOD=0000000\n", true, " x:"},
    {"PlainErrorPage", "!answer=<html><body>502 Bad Gateway</body></html>\n", true, kMissingStatus},
    {"StatusSectionWithoutRecord", "!section=SYCOMRETZ\nCODE1Z.V=1\n", true, kMissingStatus},
    {"NoAnswerBuffer", "!noanswer\n", true, kMissingStatus},
    // The whole returned length counts, not the text up to a NUL byte.
    {"AnswerAfterANulByte",
     "!answer=\\0<Section SectionName=\"SYCOMRETZ\"><elXmlProperty><Attribute key=\"ERRCOD\" "
     "value=\"0000000\"/></elXmlProperty></Section>\n",
     false, ""},
    {"UnreadableSectionAfterTheStatus",
     "!answer=<Section SectionName=\"SYCOMRETZ\"><elXmlProperty><Attribute key=\"ERRCOD\" value=\"0000000\"/>"
     "</elXmlProperty></Section><Section SectionName=\"\"></Section>\n",
     false, ""},
    {"LibraryFailure", "!fail=BLCOM99 后台连接中断\n", true, "BLCOM99 后台连接中断"},
    {"LibraryFailureWithoutText", "!fail=\n", true, ""},
    // A buffer that comes with a failure goes back too (checked after every test).
    {"LibraryFailureWithABuffer", "!fail=busy\n!answer=<partial\n", true, "busy"},
};

// GoogleTest picks this up by overload and prints the name instead of the raw bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class TQVComStatusTest : public TQVComTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(TQVComStatusTest, ChecksTheStatusSection) {
    const StatusCase& c = GetParam();
    Script("[CODE1]\n" + c.block);
    TQVCom client = Client();
    // Kept apart from the text because a library failure without text throws with an empty
    // message, which the text alone could not tell from success.
    bool threw = false;
    std::string text;
    try {
        client.CommString("CODE1", QVIniPlus(), 6);
    } catch (const TException& e) {
        threw = true;
        text = e.GetMsg();
    }
    EXPECT_EQ(c.fails, threw);
    EXPECT_EQ(c.failure, text);
}

// The row names become test names, so they must be unique and contain just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(, TQVComStatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TQVComTest, AnswersOfOneCodeComeInTurnTheLastRepeating) {
    // Three blocks with the same header form a queue: the calls get the failure, 2, 3 and then 3
    // again.
    Script("[CODE1]\n!fail=ZELQ888 retry\n[CODE1]\n" + kOkStatus + "CODE1Z.N=2\n[CODE1]\n" + kOkStatus +
           "CODE1Z.N=3\n");
    TQVCom client = Client();
    EXPECT_EQ("ZELQ888 retry", Failure([&] { client.CommString("CODE1", QVIniPlus(), 6); }));
    EXPECT_EQ("2", client.CommString("CODE1", QVIniPlus(), 6).GetValue("CODE1Z", "N", 0));
    EXPECT_EQ("3", client.CommString("CODE1", QVIniPlus(), 6).GetValue("CODE1Z", "N", 0));
    EXPECT_EQ("3", client.CommString("CODE1", QVIniPlus(), 6).GetValue("CODE1Z", "N", 0));
    // The failed first call counts too.
    EXPECT_EQ(4, m_hooks.calls(3));
}

// entry is the ordinal of the library function that the call must reach; args is the text its hook
// reports afterwards.
struct ExchangeCase {
    const char* name;
    int entry;
    std::function<QVIniPlus(TQVCom&, const QVIniPlus&)> call;
    std::string args;
};

TEST_F(TQVComTest, EveryExchangeHandsItsArgumentsInTheLibrarysOrder) {
    // The last two calls differ from the client's parameter order. CommCertLoginNew("one",
    // "second", "three", r, 9) arrives as three|9|one|second|6, where 6 is the length of "second";
    // CommCheckUser inserts that same length but keeps the order.
    const ExchangeCase cases[] = {
        {"CommString", 3, [](TQVCom& c, const QVIniPlus& r) { return c.CommString("DCLGNPCK", r, 9); },
         "DCLGNPCK|9"},
        {"CommLogin", 5, [](TQVCom& c, const QVIniPlus& r) { return c.CommLogin("DCLGNPCK", r, 9); },
         "DCLGNPCK|9"},
        {"CommCertLogin", 6, [](TQVCom& c, const QVIniPlus& r) { return c.CommCertLogin("DCLGNPCK", r, 9); },
         "DCLGNPCK|9"},
        {"CommLogoff", 7, [](TQVCom& c, const QVIniPlus& r) { return c.CommLogoff("DCLGNPCK", r, 9); },
         "DCLGNPCK|9"},
        {"CommCertLoginNew", 18,
         [](TQVCom& c, const QVIniPlus& r) { return c.CommCertLoginNew("one", "second", "three", r, 9); },
         "three|9|one|second|6"},
        {"CommCheckUser", 13,
         [](TQVCom& c, const QVIniPlus& r) { return c.CommCheckUser("one", "second", "three", r, 9); },
         "one|second|6|three|9"},
    };
    // The first four operations are answered by transaction code, while 13 and 18 need blocks
    // named after their ordinal. The different V values show which block replied.
    Script("[DCLGNPCK]\n" + kOkStatus + "DCLGNPCKZ.V=code\n[ordinal_13]\n" + kOkStatus +
           "DCLGNPCKZ.V=13\n[ordinal_18]\n" + kOkStatus + "DCLGNPCKZ.V=18\n");
    TQVCom client = Client();
    for (const ExchangeCase& c : cases) {
        const QVIniPlus answer = c.call(client, LoginRequest());
        EXPECT_EQ(c.args, LastArgs(c.entry)) << c.name;
        EXPECT_EQ(kLoginRequestXml, LastDocument(c.entry)) << c.name;
        EXPECT_EQ(c.entry == 13 || c.entry == 18 ? std::to_string(c.entry) : "code",
                  answer.GetValue("DCLGNPCKZ", "V", 0))
            << c.name;
    }
    Script("[DCLGNPCK]\n!fail=refused\n[ordinal_13]\n!fail=refused\n[ordinal_18]\n!fail=refused\n");
    // One failure block serves all four operations that use the code, because the last answer
    // repeats.
    for (const ExchangeCase& c : cases) {
        EXPECT_EQ("refused", Failure([&] { c.call(client, LoginRequest()); })) << c.name;
    }
}

// ---- the other operations ----

struct PlainCase {
    const char* name;
    int entry;
    std::function<void(TQVCom&)> call;
    std::string args;
};

TEST_F(TQVComTest, PlainOperationsPassTheirArgumentsAndThrowTheLibrarysText) {
    void* module = SampleLibrary()->Handle();
    char handle[32];
    // The handle is printed with %p to match the hook's text for InitCom, where true appears as 1.
    std::snprintf(handle, sizeof handle, "%p", module);
    const PlainCase cases[] = {
        {"InitCom", 1, [module](TQVCom& c) { c.InitCom(module, true, "KPX"); }, std::string(handle) + "|1|KPX"},
        {"InitThreadGlobalData", 14, [](TQVCom& c) { c.InitThreadGlobalData(4242); }, "4242"},
        {"DownloadProp", 12, [](TQVCom& c) { c.DownloadProp(); }, ""},
        {"TestCom", 17, [](TQVCom& c) { c.TestCom("TEST"); }, "TEST|4"},
    };
    TQVCom client = Client();
    // No script has been written yet in this test, and without one these operations succeed.
    for (const PlainCase& c : cases) {
        EXPECT_EQ("(no exception)", Failure([&] { c.call(client); })) << c.name;
        EXPECT_EQ(c.args, LastArgs(c.entry)) << c.name;
    }
    std::string script;
    // Each failure text ends in the case name, so an error delivered by the wrong entry would not
    // match.
    for (const PlainCase& c : cases) script += "[ordinal_" + std::to_string(c.entry) + "]\n!fail=失败" + c.name + "\n";
    Script(script);
    for (const PlainCase& c : cases) {
        EXPECT_EQ(std::string("失败") + c.name, Failure([&] { c.call(client); })) << c.name;
    }
}

TEST_F(TQVComTest, ReleaseIgnoresTheLibrarysResult) {
    TQVCom client = Client();
    client.Release();
    // An explicit Release reaches entry 2; destroying a client does not, as the ownership tests
    // check.
    EXPECT_EQ(1, m_hooks.calls(2));
}

TEST_F(TQVComTest, GetFileCopiesEveryReturnedByte) {
    Script("[ordinal_11]\n!answer=PK\\0\\x01\\xff\n[ordinal_11]\n!fail=没有文件\n!answer=junk\n");
    TQVCom client = Client();
    std::string content = "old";
    client.GetFile("receipt.zip", content);
    // The length is given explicitly because the literal contains a zero byte; without it the
    // string would stop at "PK".
    EXPECT_EQ(std::string("PK\0\x01\xff", 5), content);
    EXPECT_EQ("receipt.zip|0", LastArgs(11));
    content = "kept";
    EXPECT_EQ("没有文件", Failure([&] { client.GetFile("x", content); }));
    // A failure leaves the caller's string alone, although the library returned a buffer with it.
    EXPECT_EQ("kept", content);
    const Counters c = Count();
    // Both calls allocated, including the failed one; TearDown then checks that both buffers were
    // freed.
    EXPECT_EQ(2, c.allocated);
}

TEST_F(TQVComTest, UploadAttachFileSendsTheDataAndReturnsTheResultText) {
    Script("[ordinal_9]\n!answer=ATT-0001\n[ordinal_9]\n!fail=too big\n");
    TQVCom client = Client();
    // Five bytes with a zero and two non-ASCII ones: the data must travel by length and without
    // conversion.
    const std::string data("a\0b\xb0\xa1", 5);
    EXPECT_EQ("ATT-0001", client.UploadAttachFile("f.bin", data));
    EXPECT_EQ("f.bin|5", LastArgs(9));
    EXPECT_EQ(data, LastDocument(9));
    EXPECT_EQ("too big", Failure([&] { client.UploadAttachFile("f.bin", data); }));
}

TEST_F(TQVComTest, DownloadAttachFileFillsBothOutputsAndFreesBothBuffers) {
    // "!answer" supplies the first output and "!second" the other. The failing block has both too,
    // so the error path also has two buffers to free.
    Script("[ordinal_8]\n!answer=name.txt\n!second=body\\0end\n[ordinal_8]\n!fail=gone\n!answer=a\n!second=b\n");
    TQVCom client = Client();
    std::string first;
    std::string second;
    client.DownloadAttachFile("ATT-0001", first, second);
    EXPECT_EQ("name.txt", first);
    EXPECT_EQ(std::string("body\0end", 8), second);
    EXPECT_EQ("ATT-0001", LastArgs(8));
    EXPECT_EQ("gone", Failure([&] { client.DownloadAttachFile("ATT-0001", first, second); }));
    // The failed download keeps the results of the earlier one.
    EXPECT_EQ("name.txt", first);
    // Two buffers for each of the two calls.
    EXPECT_EQ(4, Count().allocated);
}

TEST_F(TQVComTest, GetComInfoReplacesTheRecordWithTrimmedValues) {
    TQVCom client = Client();
    QVProperty info("OLD=1");
    client.GetComInfo(info);
    // These values are the sample's built-in answer, since no script has been loaded yet.
    EXPECT_EQ("1.0", info.Get("COMVER"));
    EXPECT_EQ("sample back end", info.Get("SERVER"));
    EXPECT_FALSE(info.Has("OLD"));
    // A failing library result is ignored.
    Script("[ordinal_16]\n!fail=x\n!answer=VER=  2 \n");
    client.GetComInfo(info);
    EXPECT_EQ("2", info.Get("VER"));
    // A size of one shows that the earlier COMVER and SERVER entries went as well.
    EXPECT_EQ(1u, info.size());
}

// ---- HTTP through the library ----

TEST_F(TQVComTest, RequestExtReportsTheLibrarysResult) {
    struct Case {
        const char* name;
        std::string block;
        // On a nonzero result the reply text doubles as the exception text, so a failure without
        // an answer throws an empty message.
        std::string failure;  // "(no exception)" when it succeeds
        std::string reply;
    } const cases[] = {
        {"Success", "!result=0\n!answer=<ok/>\n", "(no exception)", "<ok/>"},
        {"FailureCarriesTheAnswer", "!result=7\n!answer=连接超时\\r\\n重试\n", "连接超时\r\n重试", "连接超时\r\n重试"},
        {"FailureWithoutAnswer", "!result=-1\n!noanswer\n", "", ""},
        {"SuccessWithoutAnswer", "!result=0\n!noanswer\n", "(no exception)", ""},
        {"InjectedFailure", "!fail=proxy refused\n", "proxy refused", "proxy refused"},
    };
    TQVCom client = Client();
    for (const Case& c : cases) {
        Script("[ordinal_15]\n" + c.block);
        // The old text must go in each case: reply is assigned before the exception is thrown and
        // becomes empty when no answer came.
        std::string reply = "stale";
        EXPECT_EQ(c.failure, Failure([&] {
                      EXPECT_EQ(0, client.RequestExt(true, 0, "PROXYAUTO", "bank.example", "443", "/api",
                                                     "application/xml", std::string("a\0b", 3), reply));
                  }))
            << c.name;
        EXPECT_EQ(c.reply, reply) << c.name;
        // The final 3 is the body length, zero byte included, and the leading 1 is the secure
        // flag.
        EXPECT_EQ("1|0|PROXYAUTO|bank.example|443|/api|application/xml|3", LastArgs(15)) << c.name;
        EXPECT_EQ(std::string("a\0b", 3), LastDocument(15)) << c.name;
    }
}

// These tests write no script for the library, so its HTTP entry really connects to the loopback
// server, which records what arrived.
class TQVComHttpTest : public TQVComTest {
protected:
    std::string Port(const LoopbackHttpServer& server) const { return std::to_string(server.Port()); }
};

TEST_F(TQVComHttpTest, PostSendsExactlyTheRequestItNeeds) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(200, "<rsp>好</rsp>", "application/xml")});
    TQVCom client = Client();
    std::string reply;
    // The string holds the 12 bytes requested here, and Content-Length must say 12; measuring up
    // to the zero byte would give 5.
    const std::string body("<req>\0x</req>", 12);
    EXPECT_EQ(0, client.RequestExt(false, 0, "PROXYAUTO", "127.0.0.1", Port(server), "/a/../gw?x=1&y=%20",
                                   "text/xml; charset=GBK", body, reply));
    EXPECT_EQ("<rsp>好</rsp>", reply);
    // Comparing the whole request also rules out additional headers. The path goes out as given,
    // with "/../" not resolved and "%20" not encoded again.
    EXPECT_EQ("POST /a/../gw?x=1&y=%20 HTTP/1.1\r\nHost: 127.0.0.1:" + Port(server) +
                  "\r\nContent-Type: text/xml; charset=GBK\r\nContent-Length: 12\r\n\r\n" + body,
              server.LastRequest());
}

TEST_F(TQVComHttpTest, AnyOtherMethodIsAGetWithoutBody) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(200, "list")});
    TQVCom client = Client();
    std::string reply;
    // Method 1 gives a GET: the content type and body are dropped, and the empty path becomes "/".
    EXPECT_EQ(0, client.RequestExt(false, 1, "", "127.0.0.1", Port(server), "", "application/xml", "ignored", reply));
    EXPECT_EQ("list", reply);
    EXPECT_EQ("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + Port(server) + "\r\n\r\n", server.LastRequest());
}

TEST_F(TQVComHttpTest, StatusCodeIsNotExamined) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(500, "<fault/>")});
    std::string reply;
    // A 500 answer still returns 0 with its body as the reply, so a caller has to recognise a
    // fault from the content.
    EXPECT_EQ(0, Client().RequestExt(false, 0, "", "127.0.0.1", Port(server), "/", "application/xml", "x", reply));
    EXPECT_EQ("<fault/>", reply);
}

TEST_F(TQVComHttpTest, TransportFailuresThrowTheReason) {
    const int closedPort = testsupport::ClosedPort();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    LoopbackHttpServer::Answer hangUp;
    // The server accepts the request and closes the connection without replying, unlike the closed
    // port, where no connection is made.
    hangUp.closeWithoutAnswer = true;
    server.Script({hangUp});
    struct Case {
        const char* name;
        std::string server;
        std::string port;
        std::string path;
        std::string contentType;
        std::string failure;
    } const cases[] = {
        {"NobodyListens", "127.0.0.1", std::to_string(closedPort), "/", "application/xml", "HTTP request failed"},
        {"PeerHangsUp", "127.0.0.1", Port(server), "/", "application/xml", "HTTP request failed"},
        {"LineBreakInPath", "127.0.0.1", Port(server), "/a\r\nX-Injected: 1", "application/xml", "invalid path"},
        // Lines after a CR LF are header lines of the content type's own; anything else is refused.
        {"LoneLineFeedInContentType", "127.0.0.1", Port(server), "/", "text/xml\nX-Injected: 1",
         "invalid header text"},
        {"NoHeaderLineAfterContentType", "127.0.0.1", Port(server), "/", "text/xml\r\nX-Injected",
         "invalid header text"},
        {"UrlInServer", "127.0.0.1/evil?", Port(server), "/", "application/xml", "invalid server name"},
        {"PortNotANumber", "127.0.0.1", "80x", "/", "application/xml", "invalid port"},
    };
    TQVCom client = Client();
    for (const Case& c : cases) {
        std::string reply;
        // A substring is enough, because the text may carry further detail about the failure.
        EXPECT_THAT(Failure([&] {
                        client.RequestExt(false, 0, "", c.server, c.port, c.path, c.contentType, "x", reply);
                    }),
                    HasSubstr(c.failure))
            << c.name;
    }
    // The malformed values are rejected before anything is sent, and the closed-port case goes to
    // a different port.
    EXPECT_EQ(1u, server.Requests().size());  // only the hang-up case reached the server
}

// Adds two certificate authorities: one issues the server certificates, the other signs none of
// them and serves as a bundle that does not match.
class TQVComHttpsTest : public TQVComHttpTest {
protected:
    void SetUp() override {
        TQVComHttpTest::SetUp();
        ASSERT_TRUE(m_ca.Ok()) << m_ca.Error();
        ASSERT_TRUE(m_otherCa.Ok()) << m_otherCa.Error();
        m_caFile = TempFile("ca.pem");
        ASSERT_TRUE(m_ca.WriteCaFile(m_caFile));
        m_otherCaFile = TempFile("other-ca.pem");
        ASSERT_TRUE(m_otherCa.WriteCaFile(m_otherCaFile));
    }
    // An HTTPS server whose certificate this test's authority issued for names.
    std::unique_ptr<LoopbackHttpServer> ServerFor(const std::vector<std::string>& names) {
        // The counter gives each server its own files, server1.pem and server1.key, then server2,
        // so two servers in one test do not overwrite each other's certificate.
        const std::string name = "server" + std::to_string(++m_servers);
        const std::string cert = TempFile(name + ".pem");
        const std::string key = TempFile(name + ".key");
        std::string error;
        // A fatal assertion cannot be used in a function that returns a value, so failures here
        // are recorded and the function goes on.
        EXPECT_TRUE(m_ca.IssueServerCertificate(names, cert, key, &error)) << error;
        auto server = std::make_unique<LoopbackHttpServer>(cert, key);
        EXPECT_TRUE(server->Started()) << server->StartError();
        server->Script({LoopbackHttpServer::Reply(200, "secure")});
        return server;
    }
    // Returns the failure text and fills reply, so a caller can check both from a single request.
    std::string Send(const LoopbackHttpServer& server, const std::string& host, std::string* reply) {
        return Failure([&] {
            Client().RequestExt(true, 0, "PROXYAUTO", host, Port(server), "/pay", "application/xml", "<x/>", *reply);
        });
    }

    TestCertificateAuthority m_ca{"Norvabank Test CA"};
    TestCertificateAuthority m_otherCa{"Unknown CA"};
    std::string m_caFile;
    std::string m_otherCaFile;
    int m_servers = 0;
};

TEST_F(TQVComHttpsTest, PeerSignedByTheExtraBundleIsAccepted) {
    auto server = ServerFor({"localhost", "127.0.0.1"});
    // Set long after the library was loaded, so it must be read when a request is made, not at
    // load time.
    m_caSetting.Set(m_caFile.c_str());
    // The certificate lists both names, so connecting by address and by host name must each pass
    // the name check.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        std::string reply;
        EXPECT_EQ("(no exception)", Send(*server, host, &reply)) << host;
        EXPECT_EQ("secure", reply) << host;
    }
    EXPECT_EQ(2u, server->Requests().size());
    EXPECT_THAT(server->LastRequest(), HasSubstr("POST /pay HTTP/1.1\r\n"));
}

TEST_F(TQVComHttpsTest, UnknownOrMisnamedPeersAreRefused) {
    auto rightName = ServerFor({"127.0.0.1"});
    // Issued by the same authority as rightName, so with the matching bundle the name is the one
    // thing left to fail.
    auto wrongName = ServerFor({"bank.example", "10.9.8.7"});
    struct Case {
        const char* name;
        const char* caFile;  // null: no extra bundle
        LoopbackHttpServer* server;
    } const cases[] = {
        {"NoExtraBundle", nullptr, rightName.get()},
        {"OtherAuthority", m_otherCaFile.c_str(), rightName.get()},
        {"NameNotInTheCertificate", m_caFile.c_str(), wrongName.get()},
    };
    for (const Case& c : cases) {
        m_caSetting.Set(c.caFile);
        std::string reply;
        // Requiring "certificate" as well separates a refused peer from an ordinary connection
        // failure.
        EXPECT_THAT(Send(*c.server, "127.0.0.1", &reply),
                    AllOf(HasSubstr("HTTP request failed"), HasSubstr("certificate")))
            << c.name;
    }
    // Verification fails during the handshake, before any request is sent, so neither server has
    // seen the payment document.
    EXPECT_TRUE(rightName->Requests().empty());
    EXPECT_TRUE(wrongName->Requests().empty());
}

}  // namespace
