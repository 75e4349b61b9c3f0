#pragma once
// What the bank-step targets share: one row per adapter of the factory's bank-code table (a new
// adapter is a new row, and a target refuses to start while the factory has a row it lacks), a
// scratch folder every path of the run points into, the sample host service library and back
// end loaded as a host would, a fake clock so no pause waits, a scripted connector that plays the
// bank, and the peer that reaches an adapter's protected steps.
#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "channels/CBaseConnect.h"
#include "core/CBaseBank.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/QVProperty.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/ThreadContext.h"
#include "library/BankCodeTable.h"
#include "library/BankFactory.h"
#include "platform/Clock.h"
#include "tests/support/ClosedPort.h"

// Reaches an adapter's protected steps, as the core tests do.
class CBaseBankTestPeer {
public:
    static bool Reply(CBaseBank& bank, const std::string& trsCode, const std::string& answer, char** out,
                      char* errBuf, int errLen) {
        bank.m_trsCode = trsCode;
        return bank.PostRequestRevDataHandle(answer, out, errBuf, errLen);
    }
    static void ReplyError(CBaseBank& bank, char** out, char* errBuf, int errLen) {
        bank.PostRequestRevDataError(out, errBuf, errLen);
    }
    static bool PrepareSend(CBaseBank& bank, std::string& message, char* errBuf, int errLen) {
        return bank.PreRequestSendDataHandle(message, errBuf, errLen);
    }
    static QVProperty Parms(CBaseBank& bank) { return bank.PreRequestParmHandle(); }
    static void SetTrsCode(CBaseBank& bank, const std::string& code) { bank.m_trsCode = code; }
};

namespace bankstep {

inline void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "bank-step target: %s\n", what);
    std::abort();
}

struct Row {
    const char* code;
    const char* version;
    const char* more;  // further init items, "K=V ;K=V"
};

// Every row of the bank-code table, in its order, then the factory's fall-backs for a code
// without a row (TRC): the configurable adapter, the YZB form and the plain base adapter.
inline const Row kRows[] = {
    {"BOC", "A", ""}, {"STD", "N", ""}, {"CCB", "N", ""}, {"CCB", "A", ""}, {"CCB", "U", ""}, {"CCB", "B", ""},
    {"CCB", "T", ""}, {"CIB", "N", ""}, {"ABC", "U", ""}, {"ABC", "N", ""}, {"ABC", "A", ""}, {"BCM", "N", ""},
    {"HXB", "N", ""}, {"CEB", "N", ""}, {"SDB", "N", ""}, {"PDB", "N", ""}, {"CMC", "N", ""}, {"GDB", "N", ""},
    {"GDB", "A", ""}, {"PSB", "N", ""}, {"ICB", "N", ""}, {"ICB", "A", ""}, {"ICB", "U", ""}, {"BBJ", "N", ""},
    {"TLB", "N", ""}, {"CUP", "N", ""}, {"CQB", "N", ""}, {"BSH", "N", ""}, {"NJB", "U", ""}, {"HZB", "N", ""},
    {"CDB", "N", ""}, {"ALP", "N", ""}, {"HSB", "A", ""}, {"ARC", "N", ""}, {"XMB", "N", ""}, {"BJS", "A", ""},
    {"BJS", "U", ""}, {"TJB", "N", ""}, {"YZB", "N", ""}, {"HAS", "N", ""}, {"HFB", "A", ""}, {"FHB", "N", ""},
    {"NBB", "A", ""}, {"SDN", "A", ""}, {"BSB", "N", ""}, {"HSC", "A", ""}, {"SRB", "N", ""}, {"UFJ", "N", ""},
    {"CMC", "A", ""}, {"ECD", "N", ""}, {"ZZR", "N", ""}, {"QDB", "N", ""}, {"ZZB", "N", ""}, {"JYR", "N", ""},
    {"CZB", "A", ""}, {"MZH", "N", ""}, {"CCB", "C", ""}, {"SCB", "A", ""}, {"HBC", "N", ""}, {"LSC", "N", ""},
    {"JNB", "N", ""}, {"QHB", "N", ""}, {"DBS", "N", ""}, {"DBS", "U", ""}, {"JXB", "A", ""}, {"SMB", "N", ""},
    {"LZC", "N", ""}, {"LZC", "A", ""}, {"CDR", "N", ""}, {"BEA", "A", ""}, {"DLB", "A", ""}, {"ZJN", "A", ""},
    {"LZB", "A", ""}, {"SDA", "N", ""}, {"CIT", "N", ""}, {"QLB", "A", ""}, {"JHB", "N", ""}, {"ZJR", "N", ""},
    {"FJN", "N", ""}, {"JSR", "N", ""}, {"HBR", "N", ""}, {"BNP", "N", ""}, {"JSB", "A", ""}, {"ALP", "U", ""},
    {"WXP", "A", ""}, {"ZCC", "N", ""}, {"ZCB", "N", ""}, {"ZCS", "N", ""}, {"XIB", "A", ""}, {"CRC", "N", ""},
    {"GXN", "A", ""}, {"CZC", "A", ""}, {"GDR", "N", ""}, {"SZR", "N", ""}, {"XWB", "N", ""}, {"BHB", "A", ""},
    {"SXN", "A", ""}, {"TLC", "A", ""}, {"GZB", "A", ""}, {"HSC", "U", ""}, {"CGX", "N", ""}, {"HBB", "A", ""},
    {"CRB", "N", ""}, {"PDS", "N", ""}, {"LSB", "N", ""}, {"BCD", "U", ""}, {"WSB", "N", ""}, {"UOB", "N", ""},
    {"JPM", "N", ""}, {"SJB", "A", ""}, {"PSB", "A", ""}, {"ZGC", "N", ""}, {"WZB", "A", ""}, {"BSR", "A", ""},
    {"XMB", "A", ""}, {"ANB", "N", ""}, {"GWB", "N", ""}, {"CZB", "U", ""}, {"HAN", "N", ""}, {"SCB", "B", ""},
    {"BKC", "N", ""}, {"GRB", "A", ""}, {"POC", "N", ""}, {"NBC", "N", ""}, {"DGB", "A", ""}, {"BBG", "U", ""},
    {"MYB", "N", ""}, {"SDR", "A", ""}, {"HRB", "A", ""},
    {"TRC", "N", "CFGBNK=true"}, {"TRC", "N", "BYZBNK=true"}, {"TRC", "N", ""},
};
inline constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];

// Aborts, naming it, on a code and version the factory serves that no row here has, or a row
// here the factory does not know (the fall-backs aside).
inline void CheckRowsAgainstFactory() {
    std::set<std::string> mine;
    for (const Row& row : kRows) {
        mine.insert(std::string(row.code) + "/" + row.version);
        if (std::strcmp(row.code, kBankTRC) == 0) continue;
        if (!FindBankCodeRow(row.code, row.version)) {
            std::fprintf(stderr, "bank-step target: row %s/%s is not in the bank-code table\n", row.code, row.version);
            std::abort();
        }
    }
    for (const char* code : kBankCodes) {
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            const std::string version(1, letter);
            if (!FindBankCodeRow(code, version)) continue;
            if (mine.count(std::string(code) + "/" + version) == 0) {
                std::fprintf(stderr, "bank-step target: the bank-code table serves %s/%s, which has no row here\n",
                             code, version.c_str());
                std::abort();
            }
        }
    }
}

// A clock that never waits: a pause moves the monotonic time on and returns.
class NoWaitClock : public platform::Clock {
public:
    std::int64_t NowMillis() override { return m_now; }
    std::int64_t UnixMillis() override { return 1797300000000LL + m_now; }  // 2026-12-15
    void SleepMillis(std::int64_t ms) override {
        if (ms > 0) m_now += ms;
    }

private:
    std::int64_t m_now = 1000000;
};

// The bank as a connector plays it: Send answers with the scripted reply, or fails with a text.
struct ConnectorScript {
    std::string reply;
    int result = 0;
};
inline ConnectorScript& Script() {
    static ConnectorScript* script = new ConnectorScript;
    return *script;
}

class ScriptedConnector : public CBaseConnect {
public:
    bool SetParam(const QVProperty&, char*, int) override { return true; }
    int Send(std::string& reply, char* errBuf, int errLen) override {
        reply = Script().reply;
        if (Script().result != 0) SetErrorText(errBuf, errLen, "对方银行拒绝连接");
        return Script().result;
    }
    bool HasConnection(char*, int) override { return true; }
};

// HTTP, socket, NVCP and MQ connectors are scripted; the file channels stay real and point at a
// closed loopback port and the scratch folder.
inline CBaseConnect* ScriptedFactory(int connectType) {
    switch (connectType) {
        case 1: case 2: case 3: case 4: case 6: case 11: return new ScriptedConnector;
        default: return nullptr;
    }
}

// Text an XML document can carry as it is: GBK without control characters but tab, CR and LF.
inline bool IsDocumentText(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return false;
            continue;
        }
        if (c == 0x80 || c == 0xFF || i + 1 == text.size()) return false;
        const unsigned char t = static_cast<unsigned char>(text[++i]);
        if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
    }
    return true;
}

// An answer the library builds as an XML document (its declaration, then one of its own roots)
// must parse whenever the bank's or the host's text in it is text a document can carry at all;
// where that text was a document itself, the document is theirs.
inline void CheckBuiltXml(const char* out, const std::string& outsideText) {
    if (!out || std::strncmp(out, "<?xml", 5) != 0 || outsideText.find("<?xml") != std::string::npos) return;
    if (!IsDocumentText(outsideText)) return;
    const std::string head(out, strnlen(out, 96));
    for (const char* root : {"<ROOT>", "<BNKFTPPGK>", "<FEPPGK>"}) {
        if (head.find(root) == std::string::npos) continue;
        QVXmlDocument doc;
        Check(doc.LoadXmlFile(out, nullptr, 0), "an answer the library built as XML is not well-formed");
        return;
    }
}

// A failure leaves a text in the caller's buffer.
inline void CheckFailureText(const char* errBuf) { Check(errBuf[0] != '\0', "a failure without a text in errBuf"); }

// Steps run inside the scratch folder, which goes at the end: a crash file is to stay where
// libFuzzer started, so without a prefix of the caller's the prefix is that folder.
inline void KeepArtifactsHome(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return;
    }
    char home[4096];
    Check(::getcwd(home, sizeof home) != nullptr, "no working folder");
    static std::vector<char*> args;
    static std::string prefix = std::string("-artifact_prefix=") + home + "/";
    args.assign(*argv, *argv + *argc);
    args.push_back(&prefix[0]);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

// The run's environment: made once, on the first input.
class StepHost {
public:
    static StepHost& Get() {
        static StepHost* host = new StepHost;
        return *host;
    }

    const std::string& Root() const { return m_root; }

    // The adapter of row i, built through the factory and Init-ed once with its sound init text.
    CBaseBank& Bank(std::size_t i) {
        Entry& entry = m_entries[i];
        if (!entry.bank) {
            const std::string init = InitText(kRows[i]);
            entry.owner = CreateBank(kRows[i].code, kRows[i].version, init.c_str());
            entry.bank = dynamic_cast<CBaseBank*>(entry.owner.get());
            Check(entry.bank != nullptr, "an adapter that is no CBaseBank");
            char err[1024] = {0};
            Enter();
            if (entry.bank->Init(init.c_str(), m_sc, 0, 0, err, sizeof err) != 0) CheckFailureText(err);
            Leave();
            entry.params = ThreadContextMap::ParametersOrEmpty();
        }
        // Init of another row changed the thread's parameters: this row's come back.
        ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = entry.params;
        return *entry.bank;
    }

    // Steps run with the scratch folder as the working folder; libFuzzer's own between them.
    // The log is written (its masking is a step too) and cleared now and then.
    void Enter() {
        Check(::chdir(m_root.c_str()) == 0, "cannot enter the scratch folder");
        if (++m_inputs % 2000 == 0) DeleteDirectory(m_root + "/logs", false);
    }
    // After each input: a path that climbed out of the scratch folder by up to three steps shows
    // as a new name in a folder above it, each of which holds the next alone. (libFuzzer's own
    // folder is shared with the targets running beside this one, so it is not looked at; the
    // steps run inside the scratch folder, where a relative path lands.)
    void Leave() {
        Check(::chdir(m_home.c_str()) == 0, "cannot leave the scratch folder");
        Check(Names(m_outer) == std::set<std::string>{".", "..", "a"} &&
                  Names(m_outer + "/a") == std::set<std::string>{".", "..", "b"} &&
                  Names(m_outer + "/a/b") == std::set<std::string>{".", "..", "run"},
              "a file was written outside the scratch folder");
    }

    std::string InitText(const Row& row) const {
        const std::string& r = m_root;
        std::string text = "BNKTYP=" + std::string(row.code) + " ;BNKVER=" + row.version +
                           " ;SERVIP=127.0.0.1 ;SENDPT=" + m_port + " ;SIGNIP=127.0.0.1 ;SIGNPT=" + m_port +
                           " ;FLPATH=" + r + "/fl ;DLPATH=" + r + "/dl ;DOWPTH=" + r + "/dow ;NJPATH=" + r +
                           "/nj ;UPPATH=" + r + "/up ;BAKPTH=" + r + "/bak ;LOCPTH=" + r + "/loc ;RCVPTH=" + r +
                           "/rcv ;SNDPTH=" + r + "/snd ;ELEPTH=" + r + "/ele ;TMPPTH=" + r +
                           "/tmp ;REMOTE=/remote ;USRNAM=user ;USRPWD=pw ;CROPID=C001 ;CORPID=C001 ;TRSTYP=3 "
                           ";ELECOD=E1 ;DWLCOD=E1 ;TIMOUT=1 ;CONTIM=1 ;RESEND=false ;CMDSTR=/gateway ;URLSTR=http://127.0.0.1:" +
                           m_port + "/x";
        if (row.more[0] != '\0') text += " ;" + std::string(row.more);
        return text;
    }

    static std::set<std::string> Names(const std::string& folder) {
        std::set<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* entry = ::readdir(dir)) names.insert(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }

private:
    struct Entry {
        std::unique_ptr<IBank> owner;
        CBaseBank* bank = nullptr;
        QVProperty params;
    };

    StepHost() : m_entries(kRowCount) {
        CheckRowsAgainstFactory();
        char folder[] = "/tmp/bankstep-fuzz-XXXXXX";
        Check(::mkdtemp(folder) != nullptr, "cannot make the scratch folder");
        m_outer = folder;
        m_root = m_outer + "/a/b/run";
        Check(CreateDirectories(m_root.c_str()), "cannot make the scratch folder");
        char home[4096];
        Check(::getcwd(home, sizeof home) != nullptr, "no working folder");
        m_home = home;
        const unsigned short port = testsupport::ClosedPort();
        Check(port != 0, "no loopback port");
        m_port = std::to_string(port);
        platform::SetClockForTesting(&m_clock);
        SetConnectorFactoryForTesting(ScriptedFactory);

        const std::string libs = STEP_HOST_LIB_DIR;
        WriteBinaryFile(m_root + "/sc.conf",
                       "BaseInfo.AppName=BankSteps\nLoginInfo.CorpID=P0001\nExtInfo.logPath=" + m_root +
                           "/logs/\nLocalFile.RootDir=" + m_root +
                           "/root/\nExtInfo.elePath=" + m_root + "/elepath\nPasswordLogXml=LGNPWD|EYTPWD|ICCPWD|PRIKEY\n"
                           "ExtInfo.reSendTimes=0\nModule.Application.QVCom=" + libs + "/QVCom.so\n");
        ::setenv("NORVABANK_LOG_KEY", "20261215", 1);
        ::setenv("NORVABANK_SAMPLE_SC_CONFIG", (m_root + "/sc.conf").c_str(), 1);
        ::setenv("NORVABANK_SAMPLE_QVCOM_SCRIPT", (m_root + "/qvcom.script").c_str(), 1);
        WriteBinaryFile(m_root + "/qvcom.script", "");
        m_sc = ::dlopen((libs + "/sc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        Check(m_sc != nullptr, "cannot open the sample host service library");
        static StepHost* self = this;
        std::atexit([] { DeleteDirectory(self->m_outer, true); });
    }

    std::string m_outer;  // holds the scratch folder alone, three folders down
    std::string m_root;
    std::string m_home;
    std::string m_port;
    NoWaitClock m_clock;
    void* m_sc = nullptr;
    long m_inputs = 0;
    std::vector<Entry> m_entries;
};

// The whole Request: a failure leaves its text, a success hands out an answer, and an answer
// built as XML is well-formed wherever outsideText, the bank's or host's text in it, allows.
inline void RequestAndCheck(CBaseBank& bank, const std::string& header, const std::string& message,
                            const std::string& outsideText) {
    char* out = nullptr;
    char err[512] = {0};
    const int result = bank.Request(header.c_str(), message.c_str(), &out, err, sizeof err);
    if (result != 0) CheckFailureText(err);
    if (result == 0) Check(out != nullptr, "a successful Request without an answer");
    CheckBuiltXml(out, outsideText);
    bank.FreeBuffer(out);
}

}  // namespace bankstep
