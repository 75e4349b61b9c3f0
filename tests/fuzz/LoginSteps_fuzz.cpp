// The bank's and the back end's login answers, as arbitrary as a broken or hostile peer can
// make them, through the Login (and Logout) of every adapter of the bank-code table
// (BankStepRows.h) and through the shared login steps: the login record's exchanges with the
// back end, the back-end login of the base adapter, the login check of every variant, the key
// download and the back end's reconnection. The bank is the scripted connector; the back end is
// the sample host back end, whose answer script is the fuzzed text (its "!delay" lines dropped:
// no answer waits).
// The first byte picks the row or shared step; the second the login text's switches and the
// variant; the rest is the bank's answer and the back end's script, split at the first NUL.
// What must hold for any answers: no crash, leak or hang; a failed login leaves a text in errBuf;
// every buffer the back end handed out goes back to it, once; key files land in the scratch
// folder only; nothing is written outside it.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "BankStepRows.h"
#include "banks/common/BackEndLogin.h"
#include "banks/common/LoginCheck.h"
#include "core/CLoginInfo.h"
#include "foundation/QVIniPlus.h"
#include "foundation/TException.h"

namespace {

using bankstep::Check;
using bankstep::CheckFailureText;

const char* const kLoginTexts[] = {
    "LGNNAM=operator ;LGNPWD=secret-pw ;ICCPWD=card-pw ;CROPID=C001 ;TIMOUT=1",
    "LGNNAM=operator ;LGNPWD=secret-pw ;ICCPWD=card-pw ;CROPID=C001 ;TIMOUT=1 ;LGNCHK=false",
    "LGNNAM=operator ;LGNPWD=secret-pw ;NEWPWD=new-pw ;TRSCOD=CHANGEPWD ;CROPID=C001",
    "LGNNAM= ;LGNPWD= ;CROPID=",
};

struct BackEnd {
    void (*reset)() = nullptr;
    void (*counters)(int*, int*, int*) = nullptr;
};

BackEnd& SampleBackEnd() {
    static BackEnd backEnd = [] {
        BackEnd found;
        void* module = ::dlopen(STEP_HOST_LIB_DIR "/QVCom.so", RTLD_NOW | RTLD_NOLOAD);
        Check(module != nullptr, "the sample back end was not loaded by the host service library");
        found.reset = reinterpret_cast<void (*)()>(::dlsym(module, "sample_qvcom_reset"));
        found.counters = reinterpret_cast<void (*)(int*, int*, int*)>(::dlsym(module, "sample_qvcom_counters"));
        Check(found.reset && found.counters, "the sample back end lacks its hooks");
        return found;
    }();
    return backEnd;
}

std::string WithoutDelays(const std::string& script) {
    std::string kept;
    std::size_t begin = 0;
    while (begin < script.size()) {
        std::size_t end = script.find('\n', begin);
        if (end == std::string::npos) end = script.size();
        const std::string line = script.substr(begin, end - begin);
        if (line.find("!delay") == std::string::npos) kept += line + "\n";
        begin = end + 1;
    }
    return kept;
}

void AdapterLogin(CBaseBank& bank, const bankstep::Row& row, const std::string& switches) {
    const std::string text = "BNKTYP=" + std::string(row.code) + " ;BNKVER=" + row.version + " ;" + switches;
    char err[512] = {0};
    if (bank.Login(text.c_str(), err, sizeof err) != 0) CheckFailureText(err);
    char logoutErr[512] = {0};
    if (bank.Logout(logoutErr, sizeof logoutErr) != 0) CheckFailureText(logoutErr);
}

void LoginRecord(CBaseBank& bank, unsigned variant) {
    CLoginInfo& info = *bank.GetLoginInfo();
    info.SetTransCode((variant & 1) ? "LOGOUT" : "LOGIN");
    info.SetLoginName("operator");
    info.SetLoginPassword("secret-pw");
    QVIniPlus answer;
    char err[512] = {0};
    if (!info.AssembleLoginMessage(answer, err, sizeof err)) CheckFailureText(err);
    QVIniPlus parsed;
    char parseErr[512] = {0};
    if (!info.ParseLoginMessage(parsed, parseErr, sizeof parseErr)) CheckFailureText(parseErr);
}

void ViaHost(CBaseBank& bank, const std::string& switches, unsigned variant) {
    int kind = (variant & 1) ? 2 : 1;
    const std::string text = "BNKTYP=TRC ;BNKVER=N ;" + switches;
    char err[512] = {0};
    if (bank.LoginViaHost(text.c_str(), &kind, err, sizeof err) != 0) CheckFailureText(err);
}

void LoginCheck(CBaseBank& bank, const std::string& switches, unsigned variant) {
    logincheck::Variant v;
    v.bankType = static_cast<logincheck::BankTypeFrom>(variant % 3);
    v.catchesEveryStep = (variant & 4) == 0;
    v.logsExchangeFailure = (variant & 8) != 0;
    v.refusalLogsErrBuf = (variant & 16) != 0;
    v.key = static_cast<logincheck::KeyHandling>((variant >> 5) % 3);
    const std::string text = "BNKTYP=TRC ;BNKVER=N ;" + switches;
    char err[512] = {0};
    const int result = logincheck::Run(bank, v, text.c_str(), err, sizeof err,
                                       (variant & 2) ? logincheck::AfterPass() :
                                       [](const char*, char*, int) { return 0; });
    if (result != 0) CheckFailureText(err);
}

void BackEndCheck(unsigned variant) {
    char err[512] = {0};
    try {
        if (!BackEndLoginCheck("TRC", err, sizeof err)) CheckFailureText(err);
    } catch (const TException& e) {
        Check(!e.GetMsg().empty(), "a back-end failure without a text");
    }
    if (variant & 1) {
        std::string message;
        if (!ReconnectBackEnd(2, 1, message)) Check(!message.empty(), "a failed reconnection without a text");
    }
}

void KeyFiles(const std::string& root, unsigned variant) {
    const std::string folder = root + "/keys";
    DeleteDirectory(folder, true);  // skipped when both files exist: each input downloads afresh
    char err[512] = {0};
    try {
        bool ok = false;
        if (variant & 1) {
            KeyDownloadOptions options;
            options.fields = {{"CRTPWD", "pw"}};
            options.writeFailureThrows = (variant & 2) != 0;
            ok = DownloadKeyFiles("SM2", "TRC", folder, "pub.key", "pri.key", options, err, sizeof err);
        } else {
            ok = DownloadKeyFiles("RSA", "TRC", folder, "pub.key", "pri.key", err, sizeof err);
        }
        if (!ok) CheckFailureText(err);
    } catch (const TException& e) {
        Check(!e.GetMsg().empty(), "a key download failure without a text");
    }
}

enum SharedStep { kLoginRecord, kViaHost, kLoginCheck, kBackEndCheck, kKeyFiles, kSharedSteps };

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    bankstep::KeepArtifactsHome(argc, argv);
    bankstep::StepHost& host = bankstep::StepHost::Get();
    host.Bank(bankstep::kRowCount - 1);  // the Init that loads the sample back end
    SampleBackEnd();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    bankstep::StepHost& host = bankstep::StepHost::Get();
    const std::size_t pick = data[0] % (bankstep::kRowCount + kSharedSteps);
    const unsigned variant = data[1];
    const std::string switches = kLoginTexts[variant & 3];
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t cut = input.find('\0');
    bankstep::Script().reply = input.substr(0, cut);
    bankstep::Script().result = 0;
    WriteBinaryFile(host.Root() + "/qvcom.script", cut == std::string::npos ? "" : WithoutDelays(input.substr(cut + 1)));
    SampleBackEnd().reset();

    const bool shared = pick >= bankstep::kRowCount;
    // The shared steps run on the plain base adapter.
    CBaseBank& bank = host.Bank(shared ? bankstep::kRowCount - 1 : pick);
    host.Enter();
    if (!shared) {
        AdapterLogin(bank, bankstep::kRows[pick], switches);
    } else {
        switch (pick - bankstep::kRowCount) {
            case kLoginRecord: LoginRecord(bank, variant >> 2); break;
            case kViaHost: ViaHost(bank, switches, variant >> 2); break;
            case kLoginCheck: LoginCheck(bank, switches, variant >> 2); break;
            case kBackEndCheck: BackEndCheck(variant >> 2); break;
            default: KeyFiles(host.Root(), variant >> 2); break;
        }
    }
    host.Leave();
    int allocated = 0;
    int freed = 0;
    int invalid = 0;
    SampleBackEnd().counters(&allocated, &freed, &invalid);
    Check(invalid == 0, "a back-end buffer freed twice or never handed out");
    Check(allocated == freed, "a back-end buffer not handed back");
    return 0;
}
