// The bank's answer, as arbitrary as a broken or hostile bank can make it, through the reply
// step of the socket adapters with eight-digit, 30-byte, 222-byte and end-marker frames. The
// first byte picks the adapter and, with its high bit, the request that changes its reply step
// (a receipt, a draft or a receipt code); the rest is the answer. Transfers are local and point
// at an empty scratch folder. A step must end with true or false (or the TException the
// pipeline answers), and hand out a buffer only on true.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "banks/socket/CBhbBank.h"
#include "banks/socket/CCcbnBank.h"
#include "banks/socket/CCzbBank.h"
#include "banks/socket/CGdbBank.h"
#include "banks/socket/CGrbaBank.h"
#include "banks/socket/CHbrBank.h"
#include "banks/socket/CHxbBank.h"
#include "banks/socket/CJhbBank.h"
#include "banks/socket/CMzhBank.h"
#include "banks/socket/CNjbBank.h"
#include "banks/socket/CPabBank.h"
#include "banks/socket/CSxnBank.h"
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

// One row per adapter; special is the request message that changes its reply step.
struct ReplyRow {
    std::unique_ptr<CBaseBank> (*make)();
    const char* special;
};

const ReplyRow kRows[] = {
    {Make<Norvabank::CZjrBank>, ""},
    {Make<CGdbBank>, ""},
    {Make<Norvabank::CSxnBank>, ""},
    {Make<Norvabank::CHbrBank>, ""},
    {Make<Norvabank::CJhbBank>, ""},
    {Make<CHxbBank>, ""},
    {Make<Norvabank::CBhbBank>, "<KPXDATA><ELREFLAG>1</ELREFLAG><FILENAME>r.pdf</FILENAME></KPXDATA>"},
    {Make<Norvabank::CMzhBank>, ""},
    {Make<CPabBank>, ""},
    {Make<Norvabank::CCzbBank>, "<KPXDATA><DORVELTM>ECDS</DORVELTM></KPXDATA>"},
    {Make<CNjbBank>, ""},
    {Make<CGrbaBank>, ""},
    {Make<Norvabank::CCcbnBank>, "<TX><TX_CODE>E1</TX_CODE><SOURCE>s.txt</SOURCE></TX>"},
};

// A scratch folder with an empty download folder, for the whole run; the steps run with it as
// the working folder (relative folders land there), libFuzzer between them in its own.
std::string SetUpOnce() {
    static std::string root;
    if (!root.empty()) return root;
    char folder[] = "/tmp/socketreply2-fuzz-XXXXXX";
    Check(::mkdtemp(folder) != nullptr);
    root = folder;
    std::atexit([] { DeleteDirectory(root, true); });
    CThreadContext* context = ThreadContextMap::FindOrCreate(static_cast<unsigned>(platform::CurrentThreadId()));
    context->parameters = QVProperty("BNKTYP=FUZ ;FLPATH=" + root + "/fl ;DLPATH=" + root +
                                     "/dl ;TRSTYP=3 ;ELECOD=E1 ;DWLCOD=E1" +
                                     " ;DOWPTH=" + root + "/dow ;NJPATH=" + root + "/nj");
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string root = SetUpOnce();
    if (size == 0) return 0;
    const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    static std::unique_ptr<CBaseBank> banks[sizeof kRows / sizeof kRows[0]];
    const std::size_t pick = data[0] % (sizeof kRows / sizeof kRows[0]);
    if (!banks[pick]) banks[pick] = kRows[pick].make();
    const bool special = (data[0] & 0x80) != 0;
    banks[pick]->SetRequestMessage(special ? kRows[pick].special : "");
    char* out = nullptr;
    char err[256] = {0};
    char home[4096];
    Check(::getcwd(home, sizeof home) != nullptr);
    Check(::chdir(root.c_str()) == 0);
    try {
        const bool ok = CBaseBankTestPeer::Reply(*banks[pick], special ? "E1" : "Q01", answer, &out, err, sizeof err);
        Check(ok == (out != nullptr));
    } catch (const TException&) {
        Check(out == nullptr);
    }
    Check(::chdir(home) == 0);
    delete[] out;
    return 0;
}
