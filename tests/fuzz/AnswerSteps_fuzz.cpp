// The bank's answer, as arbitrary as a broken or hostile bank can make it, through the answer
// step of every adapter of the bank-code table (BankStepRows.h), each built by the factory and
// Init-ed with a sound init text. The first byte picks the row; the second the transaction code,
// the request message and whether the answer goes to the answer step alone or comes back from
// the scripted bank, accepted or refused, through the whole Request (where an adapter reads its
// answer in a request sequence of its own); the rest is the answer, or the request message and
// the answer split at the first NUL.
// What must hold for any answer: no crash, leak or hang; a step ends with true and a buffer, or
// false (or an exception, which the pipeline answers) and no buffer; a failed Request leaves a
// text in errBuf (a step may leave its reason to the pipeline); an answer the library builds as
// an XML document is well-formed wherever the bank's text in it is text a document can carry;
// nothing is written outside the scratch folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "BankStepRows.h"

namespace {

using bankstep::Check;
using bankstep::CheckBuiltXml;

const char* const kCodes[] = {"Q01", "E1", "DOWNLOADELEFILE", "DOWNLOADDTL", "PAY", "GETSIGN", "AGENTFILE", "LOGIN"};

const char* const kMessages[] = {
    "",
    "<KPXDATA><ACTNBR>6222000011112222</ACTNBR><BEGDAT>20261201</BEGDAT><ENDDAT>20261215</ENDDAT>"
    "<ELREFLAG>1</ELREFLAG><FILENAME>r.pdf</FILENAME><DORVELTM>ECDS</DORVELTM><BUZDAT>20261215</BUZDAT>"
    "<ISTNBR>I0001</ISTNBR><PRJCOD>P1</PRJCOD><TRSAMT>12.50</TRSAMT></KPXDATA>",
};

void AnswerStep(CBaseBank& bank, const std::string& code, const std::string& answer) {
    char* out = nullptr;
    char err[512] = {0};
    bool ok = false;
    try {
        ok = CBaseBankTestPeer::Reply(bank, code, answer, &out, err, sizeof err);
    } catch (...) {
        Check(out == nullptr, "a buffer handed out by a step that threw");
        return;
    }
    Check(ok == (out != nullptr), "a buffer without success, or success without a buffer");
    CheckBuiltXml(out, answer);
    bank.FreeBuffer(out);
}

// refused: the bank's text still comes back, and the error step runs in place of the answer step.
void WholeRequest(CBaseBank& bank, const std::string& code, const std::string& message, const std::string& answer,
                  bool refused) {
    bankstep::Script().reply = answer;
    bankstep::Script().result = refused ? 1 : 0;
    bankstep::RequestAndCheck(bank, "TRSCOD=" + code, message, answer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    bankstep::KeepArtifactsHome(argc, argv);
    bankstep::StepHost::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    bankstep::StepHost& host = bankstep::StepHost::Get();
    const std::size_t row = data[0] % bankstep::kRowCount;
    const std::string code = kCodes[data[1] & 7];
    std::string message = kMessages[(data[1] >> 3) & 1];
    std::string answer(reinterpret_cast<const char*>(data) + 2, size - 2);
    // The request the answer belongs to, when the input names one before a NUL.
    const std::size_t cut = answer.find('\0');
    if ((data[1] & 0x20) && cut != std::string::npos) {
        message = answer.substr(0, cut);
        answer.erase(0, cut + 1);
    }
    CBaseBank& bank = host.Bank(row);
    host.Enter();
    if (data[1] & 0x10) {
        WholeRequest(bank, code, message, answer, (data[1] & 0x40) != 0);
    } else {
        bank.SetRequestMessage(message);
        AnswerStep(bank, code, answer);
    }
    host.Leave();
    return 0;
}
