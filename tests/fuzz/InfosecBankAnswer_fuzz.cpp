// Answers read by the INFOSEC-signed banks, LZC's session answer and the receipt library's
// error record. The first byte picks the reader, the rest is the input; each reader states what
// must hold for any input.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "banks/http/CIcbBank.h"
#include "banks/http/CIcbaBank.h"
#include "banks/http/CLzcBank.h"
#include "banks/http/CPdbBank.h"
#include "banks/http/common/InfosecSignExchange.h"
#include "banks/http/common/WtpDownload.h"
#include "foundation/Base64.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"

namespace {

std::string Field(const std::string& text, const char* tag) {
    return Trim(GetStringBetween(text, std::string("<") + tag + ">", std::string("</") + tag + ">", false));
}

// The fields: a signature comes only with result "0", and it is a piece of the answer.
void InfosecFields(const std::string& answer) {
    const InfosecSettings settings;
    try {
        const std::string sign = ReadInfosecAnswer(answer, settings);
        if (Field(answer, "result") != "0") std::abort();
        if (!sign.empty() && answer.find(sign) == std::string::npos) std::abort();
    } catch (const TException&) {
        if (Field(answer, "result") == "0") std::abort();
    }
}

// PDB's rebuilt answer from the bank's packet and a front's answer, split at the first NUL.
void PdbVerification(const std::string& input) {
    const std::size_t cut = input.find('\0');
    const std::string answer = input.substr(0, cut);
    const std::string front = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    try {
        const std::string packet = CPdbBank::RebuildVerified(answer, front);
        if (packet.size() < 11 || packet.compare(packet.size() - 11, 11, "\r\n</packet>") != 0) std::abort();
    } catch (const TException& e) {
        if (e.GetMsg().rfind("数据解签名出错:", 0) != 0) std::abort();
    }
}

// ICB hands over the text after "reqData=" unless an error code is there; ICBA decodes it and
// never hands over nothing.
void ServletAnswers(const std::string& reply) {
    try {
        const std::string answer = CIcbBank::ParseAnswer(reply);
        if (reply.find("errorCode=") != std::string::npos) std::abort();
        if (reply.size() < answer.size() + 8) std::abort();
    } catch (const TException&) {
    }
    try {
        if (CIcbaBank::ParseAnswer(reply).empty()) std::abort();
    } catch (const TException&) {
    }
}

// A fixed enterprise key, made once.
const std::string& TestKeyBody() {
    static const std::string body = [] {
        EVP_PKEY* key = EVP_RSA_gen(1024);
        PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
        unsigned char* der = nullptr;
        const int length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
        std::string text = Base64Encode(std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)));
        OPENSSL_free(der);
        PKCS8_PRIV_KEY_INFO_free(info);
        EVP_PKEY_free(key);
        return text;
    }();
    return body;
}

// LZC's session answer into the business template: a filled template keeps its shape.
void LzcSession(const std::string& answer) {
    std::string filled;
    char err[256] = {0};
    const std::string templateText = "<req><KeyId></KeyId><Data>old</Data></req>";
    if (Norvabank::CLzcBank::FillTemplate(answer, TestKeyBody(), "明文", templateText, filled, err, sizeof err)) {
        if (filled.rfind("<req><KeyId>", 0) != 0 || filled.find("<Data>old</Data>") != std::string::npos) std::abort();
    } else if (err[0] == '\0') {
        std::abort();
    }
}

// The error record: its text never reads past the record.
void WtpRecord(const std::string& bytes) {
    WtpErrorRecord record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, bytes.data(), bytes.size() < sizeof record ? bytes.size() : sizeof record);
    const std::string text = WtpErrorText(record);
    if (text.size() > sizeof record.errstr + 64) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0: InfosecFields(input); break;
        case 1: PdbVerification(input); break;
        case 2: ServletAnswers(input); break;
        case 3: LzcSession(input); break;
        default: WtpRecord(input); break;
    }
    return 0;
}
