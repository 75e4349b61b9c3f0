// The parsers of the URL-password, signing-server, ncsign, ZZR and SMB adapters; the first
// byte picks one, the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "banks/http/CPdsBank.h"
#include "banks/http/CSmbBank.h"
#include "banks/http/CZzrBank.h"
#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/NcSignExchange.h"
#include "banks/http/common/UrlPasswordFamily.h"
#include "foundation/QVProperty.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"

namespace {

// The bytes are taken as unsigned so that those from 0x80 up pass; as negative signed values they
// would count as blanks.
bool HasBlankOrControl(const std::string& text) {
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return true;
    }
    return false;
}

// Up to count pieces of text split at NUL bytes; missing ones are empty.
std::vector<std::string> Pieces(const std::string& text, std::size_t count) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Stops one short of count, so the last piece keeps the rest with its NULs: "a\0b\0c\0d" with
    // count 3 gives "a", "b" and "c\0d".
    while (pieces.size() + 1 < count) {
        const std::size_t end = text.find('\0', start);
        if (end == std::string::npos) break;
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    pieces.push_back(start <= text.size() ? text.substr(start) : std::string());
    // Pads with empty strings, so callers may index up to count - 1 unchecked.
    pieces.resize(count);
    return pieces;
}

// Success must bring a signature that is not empty and has no space at either end; a refusal must
// leave an error text.
void NcSignAnswer(const std::string& input) {
    std::string signature;
    std::string error;
    if (ReadNcSignAnswer(input, signature, error)) {
        if (signature.empty() || signature.front() == ' ' || signature.back() == ' ') std::abort();
    } else if (error.empty()) {
        std::abort();
    }
}

void ZzrMember(const std::string& input) {
    const std::vector<std::string> p = Pieces(input, 3);
    std::string out;
    const bool found = Norvabank::ReplaceSignatureMember(p[0], p[1], p[2], out);
    // The result must agree with a plain search for the member in this exact spelling, without
    // blanks around the colon, even when the old signature is empty.
    if (found != (p[0].find("\"SIGNATUREDATA\":\"" + p[1] + "\"") != std::string::npos)) std::abort();
    if (found && out.find("\"SIGNATUREDATA\":\"" + p[2] + "\"") == std::string::npos) std::abort();
}

// Each name must stand in the input byte for byte between its tags, so a trimmed or unescaped name
// aborts; an empty list passes.
void Mailbox(const std::string& input) {
    for (const std::string& name : Norvabank::ScanMailbox(input)) {
        if (name.empty() || input.find("<fileName>" + name + "</fileName>") == std::string::npos) std::abort();
    }
}

void SignAnswers(const std::string& input) {
    for (const HttpSignVariant* variant : {&kQdbSign, &kQlbSign, &kXibSign}) {
        // Fresh for each variant, so a signature left by one cannot hide an empty one from the
        // next.
        std::string signature;
        if (ReadSignAnswer(*variant, input, signature) == SignAnswer::kSigned && signature.empty()) std::abort();
    }
}

// A second pass over a log copy must change nothing.
void ReceiptLog(const std::string& input) {
    const std::string copy = Norvabank::PdsReceiptLogCopy(input);
    if (Norvabank::PdsReceiptLogCopy(copy) != copy) std::abort();
}

// The URL of each shape over a message made of the input's values.
void Urls(const std::string& input) {
    // In order: business type, sign flag, URL parameter and password. The first three enter the
    // message unescaped, so they may carry tags of their own.
    const std::vector<std::string> p = Pieces(input, 4);
    const std::string message = "<R><KPXDATA><BUSETYPE>" + p[0] + "</BUSETYPE><SIGNFLAG>" + p[1] +
                                "</SIGNFLAG><URLPARAM>" + p[2] + "</URLPARAM></KPXDATA></R>";
    QVProperty params;
    params.Set("CMDSTR", "/c/");
    params.Set("LGNPWD", p[3]);
    const char* const shapes[] = {urlpassword::kDoUrl, "{type}?userPassword={pwd}&SIGDATA={value}",
                                  "?SIGDATA=1&userPassword={pwd}", "{type}.do?userPassword={pwd}&{query}"};
    for (const char* shape : shapes) {
        const bool query = std::string(shape).find("{query}") != std::string::npos;
        UrlPasswordVariant variant;
        variant.url = shape;
        if (query) variant.valueTag = "URLPARAM";
        variant.cut = UrlBodyCut::kKept;
        std::string url;
        try {
            url = httpframe::BuildPasswordUrl(variant, message, params);
        } catch (const TException&) {
            // Refusing the values is an accepted outcome; an exception of another type would end
            // the run.
            continue;
        }
        if (HasBlankOrControl(url)) std::abort();
        // Searching from the '?' skips a "userPassword=" that the type value put into the path.
        const std::size_t at = url.find("userPassword=", url.find('?'));
        if (at == std::string::npos) std::abort();
        const std::size_t end = url.find('&', at);
        // 13 is the length of "userPassword=". The value ends at the next '&', so a password "a&b"
        // left unescaped would be read as "a" and fail the comparison below.
        const std::string value = url.substr(at + 13, end == std::string::npos ? std::string::npos : end - at - 13);
        if (UrlDecode(value) != p[3]) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is nothing to choose by, and size - 1 would wrap.
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0: NcSignAnswer(input); break;
        case 1: ZzrMember(input); break;
        case 2: Mailbox(input); break;
        case 3: SignAnswers(input); break;
        case 4: ReceiptLog(input); break;
        default: Urls(input); break;
    }
    return 0;
}
