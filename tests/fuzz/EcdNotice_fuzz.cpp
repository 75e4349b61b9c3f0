// The draft adapter's reading of an incoming notice: the signed parts and signatures its type
// asks for (the verifier stubbed, recording what it is given) and the journal's file name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "banks/files/ecd/CEcdBank.h"
#include "foundation/FileUtils.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

const char* const kTypes[] = {"ECDSMSG005", "ECDSMSG034", "ECDSMSG044", "ECDSMSG203", "ECDSMSG023",
                              "ECDSMSG052", "ECDSMSG053", "ECDSMSG999", "ECDSMSG5"};

struct Seen {
    const std::string* notice;
    int calls = 0;
    bool accept = true;
};

bool Verify(void* context, const std::string& data, const std::string& signature, char* errBuf, int errLen) {
    Seen& seen = *static_cast<Seen*>(context);
    ++seen.calls;
    // Both come out of the notice and are never empty when handed on.
    Check(!data.empty() && !signature.empty());
    Check(seen.notice->find(signature) != std::string::npos);
    Check(errLen == 200);
    if (!seen.accept) errBuf[0] = '\0';
    return seen.accept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const std::string notice(reinterpret_cast<const char*>(data) + 1, size - 1);

    for (bool accept : {true, false}) {
        Seen seen{&notice, 0, accept};
        char err[256] = {0};
        const bool ok = CEcdBank::CheckNoticeSignatures(notice, type, Verify, &seen, err, sizeof err);
        Check(seen.calls <= 2);
        Check(std::string(err).size() <= 198);
        if (!ok) Check(err[0] != '\0');
    }

    const std::string name = CEcdBank::JournalName(notice);
    // One plain name, whatever the notice holds.
    Check(IsPlainFileName(name));
    Check(CEcdBank::JournalName(notice) == name);
    return 0;
}
