// Bank and signer answers handed to the answer steps of the HTTP adapters. The first byte
// picks the step from the table, the rest is the answer; each step states what must hold for
// any answer. A new step is a new row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "banks/http/CCdrBank.h"
#include "banks/http/CCzcBank.h"
#include "banks/http/CFhbBank.h"
#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/InfosecSignExchange.h"
#include "foundation/Base64.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

// CFhbBank's answer step: any bytes reach the host exactly as they came, empty ones too.
class FhbProbe : public CFhbBank {
public:
    FhbProbe() : CFhbBank(4) {}
    using CFhbBank::PostRequestRevDataHandle;
};

void FhbReply(const std::string& answer) {
    static FhbProbe* probe = new FhbProbe;
    char* out = nullptr;
    char err[256] = {0};
    if (!probe->PostRequestRevDataHandle(answer, &out, err, sizeof err) || !out) std::abort();
    if (std::memcmp(out, answer.data(), answer.size()) != 0 || out[answer.size()] != '\0') std::abort();
    probe->FreeBuffer(out);
}

// The HTTP signing server's answer in every variant: a signature is never empty, and an inner
// one stood between the first sign tags of an answer whose result was exactly "0".
void HttpSignReply(const std::string& answer) {
    for (const HttpSignVariant* variant : {&kHbcSign, &kGwbSign, &kBsbSign, &kHrbSign, &kCdrSign, &kCdbnSign}) {
        std::string signature = "unchanged";
        const SignAnswer read = ReadSignAnswer(*variant, answer, signature);
        if (read != SignAnswer::kSigned) continue;
        if (signature.empty()) std::abort();
        if (variant->form == SignatureForm::kWholeBody) {
            if (signature != answer) std::abort();
            continue;
        }
        if (GetStringBetween(answer, "<result>", "</result>", false) != "0") std::abort();
        const std::string inner = GetStringBetween(answer, "<sign>", "</sign>", false);
        if (signature != (variant->form == SignatureForm::kWithTags ? "<sign>" + inner + "</sign>" : inner)) {
            std::abort();
        }
    }
}

// The INFOSEC front's answer: a signature only for a trimmed result of "0", else the result text.
void InfosecReply(const std::string& answer) {
    const InfosecSettings settings;
    try {
        const std::string signature = ReadInfosecAnswer(answer, settings);
        if (Trim(GetStringBetween(answer, "<result>", "</result>", false)) != "0") std::abort();
        if (signature != Trim(signature)) std::abort();
    } catch (const TException& e) {
        if (e.GetMsg().compare(0, settings.resultText.size(), settings.resultText) != 0) std::abort();
    }
}

// CCzcBank's answer check: without a signing server it never passes, and it fails with one of
// its texts (the server is unreachable by design: no port).
class CzcProbe : public Norvabank::CCzcBank {
public:
    CzcProbe() : CCzcBank(4) {}
    using CCzcBank::PostRequestRevDataHandle;
};

void CzcReply(const std::string& answer) {
    static CzcProbe* probe = [] {
        ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters =
            QVProperty("SIGNIP=127.0.0.1 ;SIGNPT= ;SIGNOD=<body>|</body> ;RESNOD=<signData>|</signData>");
        return new CzcProbe;
    }();
    char* out = nullptr;
    char err[256] = {0};
    if (probe->PostRequestRevDataHandle(answer, &out, err, sizeof err) || out) std::abort();
    const std::string text = err;
    if (text != "签名失败！原因：计算SHA1值错误！" && text != "银行返回报文签名内容为空！" &&
        text.compare(0, std::strlen("与签名服务器建立连接失败(connect)"), "与签名服务器建立连接失败(connect)") != 0) {
        std::abort();
    }
}

// CCdrBank's file test and file answer: the file comes back whole in Base64.
void CdrReply(const std::string& answer) {
    const bool file = Norvabank::IsCdrFileAnswer(answer);
    for (const char* marker : {"00000000", "BCDL", "EBLN", "N10", "SUCCESS"}) {
        if (answer.compare(0, std::strlen(marker), marker) == 0 && file) std::abort();
    }
    const std::string host = Norvabank::CdrFileAnswer(answer);
    if (Base64Decode(GetStringBetween(host, "<FILECONT>", "</FILECONT>", false)) != answer) std::abort();
    if (host.compare(0, 18, "00000000|<KPXDATA>") != 0) std::abort();
}

struct AnswerStep {
    const char* name;
    void (*run)(const std::string& answer);
};

const AnswerStep kSteps[] = {
    {"CFhbBank reply", FhbReply},
    {"HTTP signing answer", HttpSignReply},
    {"INFOSEC answer", InfosecReply},
    {"CCzcBank reply", CzcReply},
    {"CCdrBank file test", CdrReply},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const AnswerStep& step = kSteps[data[0] % (sizeof kSteps / sizeof kSteps[0])];
    step.run(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}
