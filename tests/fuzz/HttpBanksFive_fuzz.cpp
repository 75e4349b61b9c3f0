// Bank answers, as arbitrary as a broken or hostile bank can make them, through the answer steps
// of the SOAP, JSON-call, detail-file, open-API and token adapters, the canonical form of an
// Envelope, and any JSON value through the compact writer.
// The first byte picks the step, the rest is the input; each step states what must hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <json/value.h>

#include "banks/http/CPocBank.h"
#include "banks/http/CSzrBank.h"
#include "banks/http/CZgcBank.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/TException.h"
#include "banks/http/CUfjBank.h"
#include "banks/http/CWxpBank.h"
#include "banks/http/CXwbBank.h"
#include "foundation/Base64.h"
#include "foundation/JsonWriter.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void Poc(const std::string& reply) {
    const std::string text = CPocBank::Unwrap(reply);
    Check(text.size() <= reply.size());
    // A message's own "]]>" survives the trip out and back.
    const std::string envelope = CPocBank::BuildEnvelope("urn:x", reply);
    const std::size_t start = envelope.find("<web:requestXML>");
    const std::size_t end = envelope.rfind("</web:requestXML>");
    Check(start != std::string::npos && end != std::string::npos);
    const std::string answer = "<ns:return>" + envelope.substr(start + 16, end - start - 16) + "</ns:return>";
    if (reply.find("<![CDATA[") == std::string::npos && reply.find("&") == std::string::npos &&
        reply.find("</ns:return>") == std::string::npos) {
        Check(CPocBank::Unwrap(answer) == reply);
    }
}

void Ufj(const std::string& reply) {
    std::string text;
    std::string failure;
    if (Norvabank::CUfjBank::Unwrap(reply, text, failure)) {
        Check(!text.empty() && failure.empty());
    } else {
        Check(!failure.empty());
    }
    text.clear();
    failure.clear();
    if (!reply.empty()) {
        Check(Norvabank::CUfjBank::Unwrap("<responseXML>" + Base64Encode(reply) + "</responseXML>", text, failure));
        Check(text == reply);
    }
}

// Head and body split at the first NUL.
void Wxp(const std::string& input) {
    const std::size_t cut = input.find('\0');
    const std::string head = cut == std::string::npos ? std::string() : input.substr(0, cut);
    const std::string body = cut == std::string::npos ? input : input.substr(cut + 1);
    const std::string answer = CWxpBank::BuildAnswer(404, "对端返回失败", head, body, false);
    Json::Value parsed;
    Check(JsonParse(answer, &parsed));
    Check(parsed["Result"]["RetCod"].asString() == "404");
    if (parsed.isMember("Body_String")) Check(Base64Decode(parsed["Body_String"].asString()) == body);
}

void Xwb(const std::string& reply) {
    const std::string out = Norvabank::CXwbBank::InsertMembers(reply, "QUJD", reply.substr(0, 8));
    if (reply.find('}') == std::string::npos) {
        Check(out == reply);
    } else {
        Check(out.size() > reply.size());
        Check(out.substr(out.rfind('}')) == reply.substr(reply.rfind('}')));
    }
}

// SZR's token lifetime: a number read is the digits after the blanks, never above 2^31 - 1.
void ExpiredIn(const std::string& text) {
    std::int64_t seconds = -1;
    if (!Norvabank::CSzrBank::ReadExpiredIn(text, seconds)) return;
    Check(seconds >= 0 && seconds <= 2147483647);
    const std::size_t start = text.find_first_not_of(' ');
    Check(start != std::string::npos && std::to_string(seconds).size() <= text.size() - start);
}

// The canonical form of any Envelope parses again and is its own canonical form; the digest
// is made exactly when that form exists and the text search finds the element.
void Canonical(const std::string& text) {
    std::string once;
    if (!QVXmlDocument::CanonicalElement(text, "Envelope", "id", "Envelope", once)) return;
    std::string twice;
    Check(QVXmlDocument::CanonicalElement(once, "Envelope", "id", "Envelope", twice));
    Check(once == twice);
    std::string digest;
    std::string reason;
    if (Norvabank::CSzrBank::EnvelopeDigest(text, digest, reason)) Check(digest.size() == 28);
}

// ZGC's answer members: a text, or an exception for what is none.
void ZgcAnswer(const std::string& text) {
    Json::Value value;
    if (!JsonParse(text, &value)) return;
    for (const char* name : {"biz_content", "error_code", "error_msg", "sign"}) {
        try {
            CZgcBank::MemberText(value, name);
        } catch (const TException&) {
            Check(value.isObject() && value.isMember(name));
        }
    }
    Check(CZgcBank::CompactWithoutBlanks(value).find_first_of(" \n") == std::string::npos);
}

// Equal, reals compared at the writer's 15 significant digits.
bool Same(const Json::Value& a, const Json::Value& b) {
    if (a.isDouble() || b.isDouble()) {
        if (!a.isNumeric() || !b.isNumeric()) return false;
        char x[64];
        char y[64];
        std::snprintf(x, sizeof x, "%.15g", a.asDouble());
        std::snprintf(y, sizeof y, "%.15g", b.asDouble());
        return std::string(x) == y;
    }
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.isArray()) {
        for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
            if (!Same(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.isObject()) {
        for (const std::string& name : a.getMemberNames()) {
            if (!b.isMember(name) || !Same(a[name], b[name])) return false;
        }
        return true;
    }
    return a == b;
}

// Any parsed value written compactly parses back to the same value.
void Compact(const std::string& text) {
    Json::Value value;
    if (!JsonParse(text, &value)) return;
    Json::Value again;
    Check(JsonParse(JsonWriteCompact(value), &again));
    Check(Same(value, again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
        case 0: Poc(input); break;
        case 1: Ufj(input); break;
        case 2: Wxp(input); break;
        case 3: Xwb(input); break;
        case 4: ExpiredIn(input); break;
        case 5: Canonical(input); break;
        case 6: ZgcAnswer(input); break;
        default: Compact(input); break;
    }
    return 0;
}
