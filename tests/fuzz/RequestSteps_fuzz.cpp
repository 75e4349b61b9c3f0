// The host's header and message, as arbitrary as a broken host can make them, through the
// request side of every adapter of the bank-code table (BankStepRows.h): the parameter step,
// the wire-text step and the whole Request of the base pipeline or the adapter's own. Nothing
// leaves the process: HTTP, socket, NVCP and MQ connectors are scripted (the bank echoes what it
// got, or refuses), the file channels point at a closed loopback port, and no pause waits.
// The first byte picks the row; the second the transaction code, the bank's behaviour and
// whether the steps run one by one or through Request; the rest is the header and the message,
// split at the first NUL (without one, all of it is the message).
// What must hold for any input: no crash, leak or hang; a failed Request leaves a text in errBuf
// and a successful one a buffer; the steps end with true or false, or an exception the pipeline
// answers; an answer the library builds as an XML document is well-formed wherever the host's
// text in it is text a document can carry; nothing is written outside the scratch folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "BankStepRows.h"

namespace {


const char* const kCodes[] = {"Q01", "E1", "DOWNLOADELEFILE", "DOWNLOADDTL", "PAY", "GETSIGN", "AGENTFILE", "LOGIN"};

void Steps(CBaseBank& bank, const std::string& header, const std::string& message) {
    bank.SetRequestMessage(message);
    CBaseBankTestPeer::SetTrsCode(bank, QVProperty(header).Get("TRSCOD"));
    try {
        CBaseBankTestPeer::Parms(bank);
    } catch (...) {
        return;  // the pipeline answers it
    }
    std::string wire = message;
    char err[512] = {0};
    try {
        CBaseBankTestPeer::PrepareSend(bank, wire, err, sizeof err);
    } catch (...) {
    }
}

void WholeRequest(CBaseBank& bank, const std::string& header, const std::string& message) {
    bankstep::RequestAndCheck(bank, header, message, bankstep::Script().reply);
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
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t cut = input.find('\0');
    const std::string header =
        cut == std::string::npos ? "TRSCOD=" + std::string(kCodes[data[1] & 7]) : input.substr(0, cut);
    const std::string message = cut == std::string::npos ? input : input.substr(cut + 1);
    // The bank answers with the host's own message (the answer step then meets host-made
    // text), or refuses.
    bankstep::Script().reply = message;
    bankstep::Script().result = (data[1] & 0x08) ? 1 : 0;
    CBaseBank& bank = host.Bank(row);
    host.Enter();
    if (data[1] & 0x10) {
        Steps(bank, header, message);
    } else {
        WholeRequest(bank, header, message);
    }
    host.Leave();
    return 0;
}
