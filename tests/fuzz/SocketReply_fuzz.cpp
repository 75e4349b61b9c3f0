// The bank's answer, as arbitrary as a broken or hostile bank can make it, through the reply
// step of each socket adapter, and the host's message through the control-block cut. The first
// byte picks the adapter and, with its high bit, the request that changes its reply step (a
// special transaction code, a receipt, a draft); the rest is the answer. Transfers are local and point at an empty scratch folder. A step must end
// with true or false (or the TException the pipeline answers), and hand out a buffer only on true.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "banks/common/KpxDataCut.h"
#include "banks/socket/CAbcaBank.h"
#include "banks/socket/CAbcuBank.h"
#include "banks/socket/CBbgBank.h"
#include "banks/socket/CBcdBank.h"
#include "banks/socket/CBhbBank.h"
#include "banks/socket/CBjsBank.h"
#include "banks/socket/CBjsuBank.h"
#include "banks/socket/CBsrBank.h"
#include "banks/socket/CCcbnBank.h"
#include "banks/socket/CCzbBank.h"
#include "banks/socket/CDgbBank.h"
#include "banks/socket/CDlbBank.h"
#include "banks/socket/CGdbBank.h"
#include "banks/socket/CGrbaBank.h"
#include "banks/socket/CHanBank.h"
#include "banks/socket/CHbrBank.h"
#include "banks/socket/CHsbBank.h"
#include "banks/socket/CHxbBank.h"
#include "banks/socket/CJhbBank.h"
#include "banks/socket/CJsbBank.h"
#include "banks/socket/CLzbBank.h"
#include "banks/socket/CMybBank.h"
#include "banks/socket/CMzhBank.h"
#include "banks/socket/CNjbBank.h"
#include "banks/socket/CPabBank.h"
#include "banks/socket/CSjbBank.h"
#include "banks/socket/CSxnBank.h"
#include "banks/socket/CXmbaBank.h"
#include "banks/socket/CZjrBank.h"
#include "foundation/FileUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Threads.h"

// Reaches the adapter's protected steps, as the core tests do.
class CBaseBankTestPeer {
public:
    static bool Reply(CBaseBank& bank, const std::string& trsCode, const std::string& answer, char** out, char* errBuf,
                      int errLen) {
        bank.m_trsCode = trsCode;
        return bank.PostRequestRevDataHandle(answer, out, errBuf, errLen);
    }
};

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

template <class Bank>
std::unique_ptr<CBaseBank> Make() {
    return std::make_unique<Bank>(2);
}

// One row per adapter; specialCode and specialMessage are the transaction code and request
// message that change its reply step.
struct ReplyRow {
    std::unique_ptr<CBaseBank> (*make)();
    const char* specialCode;
    const char* specialMessage;
};

const ReplyRow kRows[] = {
    {Make<Norvabank::CLzbBank>, "E1", ""},
    {Make<CBjsBank>, "Q01", ""},
    {Make<Norvabank::CXmbaBank>, "Q01", ""},
    {Make<Norvabank::CDlbBank>, "Q01", ""},
    {Make<Norvabank::CHanBank>, "Q01", ""},
    {Make<CHsbBank>, "Q01", ""},
    {Make<Norvabank::CJsbBank>, "Q01", ""},
    {Make<Norvabank::CSjbBank>, "Q01", ""},
    {Make<Norvabank::CBsrBank>, "DOWNLOADELEFILE", ""},
    {Make<CBbgBank>, "Q01", ""},
    {Make<CDgbBank>, "Q01", ""},
    {Make<CBjsuBank>, "Q01", ""},
    {Make<Norvabank::CBcdBank>, "Q01", ""},
    {Make<CMybBank>, "Q01", ""},
    {Make<CAbcaBank>, "Q01", ""},
    {Make<CAbcuBank>, "Q01", ""},
    {Make<Norvabank::CZjrBank>, "E1", ""},
    {Make<CGdbBank>, "E1", ""},
    {Make<Norvabank::CSxnBank>, "E1", ""},
    {Make<Norvabank::CHbrBank>, "E1", ""},
    {Make<Norvabank::CJhbBank>, "E1", ""},
    {Make<CHxbBank>, "E1", ""},
    {Make<Norvabank::CBhbBank>, "E1", "<KPXDATA><ELREFLAG>1</ELREFLAG><FILENAME>r.pdf</FILENAME></KPXDATA>"},
    {Make<Norvabank::CMzhBank>, "E1", ""},
    {Make<CPabBank>, "E1", ""},
    {Make<Norvabank::CCzbBank>, "E1", "<KPXDATA><DORVELTM>ECDS</DORVELTM></KPXDATA>"},
    {Make<CNjbBank>, "E1", ""},
    {Make<CGrbaBank>, "E1", ""},
    {Make<Norvabank::CCcbnBank>, "E1", "<TX><TX_CODE>E1</TX_CODE><SOURCE>s.txt</SOURCE></TX>"},
};

// A scratch folder with an empty download folder, for the whole run; the steps run with it as
// the working folder (relative folders land there), libFuzzer between them in its own.
std::string SetUpOnce() {
    static std::string root;
    if (!root.empty()) return root;
    char folder[] = "/tmp/socketreply-fuzz-XXXXXX";
    Check(::mkdtemp(folder) != nullptr);
    root = folder;
    std::atexit([] { DeleteDirectory(root, true); });
    CThreadContext* context = ThreadContextMap::FindOrCreate(static_cast<unsigned>(platform::CurrentThreadId()));
    context->parameters = QVProperty("BNKTYP=FUZ ;FLPATH=" + root + "/fl ;DLPATH=" + root +
                                     "/dl ;TRSTYP=3 ;ELECOD=E1 ;DWLCOD=E1" + " ;DOWPTH=" + root + "/dow ;NJPATH=" +
                                     root + "/nj");
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string root = SetUpOnce();
    if (size == 0) return 0;
    const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string block = KpxDataBlock(answer);
    const std::string cut = CutKpxDataBlock(answer);
    Check(cut.size() <= answer.size());
    // Whole copies go in one pass (joining what stood around a copy may form the block anew).
    Check(block.empty() ? cut == answer : cut.size() < answer.size() && (answer.size() - cut.size()) % block.size() == 0);

    static std::unique_ptr<CBaseBank> banks[sizeof kRows / sizeof kRows[0]];
    const std::size_t pick = data[0] % (sizeof kRows / sizeof kRows[0]);
    if (!banks[pick]) banks[pick] = kRows[pick].make();
    const bool special = (data[0] & 0x80) != 0;
    banks[pick]->SetRequestMessage(special ? kRows[pick].specialMessage : "");
    char* out = nullptr;
    char err[256] = {0};
    char home[4096];
    Check(::getcwd(home, sizeof home) != nullptr);
    Check(::chdir(root.c_str()) == 0);
    try {
        const bool ok = CBaseBankTestPeer::Reply(*banks[pick], special ? kRows[pick].specialCode : "Q01", answer,
                                                 &out, err, sizeof err);
        Check(ok == (out != nullptr));
    } catch (const TException&) {
        Check(out == nullptr);
    }
    Check(::chdir(home) == 0);
    delete[] out;
    return 0;
}
