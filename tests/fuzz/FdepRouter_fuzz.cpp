// The FDEP adapter over any answers of the router library (the tests' stand-in, loaded from
// <LocalFile.RootDir>/plugin/ as the product loads the real one): one request is sent, the
// fuzzed answers are queued for it or for other packages, null or with a false length, and
// the adapter's polls collect them (CFDepConnect::GetDataFromBank, CFdepBank::GetNewNotice,
// DecodeBankPackage). The first byte chooses FETCNT, FDFPST and the router's send result.
// For any input: no crash or leak (a buffer the router hands out and the adapter keeps would
// be one); no handle is used after it was destroyed and none stays open once the adapter is gone; a
// refused send has a text; a poll hands over nothing or a well-formed notice answer whose
// records are answers the router gave, cut at their first NUL, as many as it says.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "FuzzChecks.h"
#include "FuzzHost.h"
#include "banks/files/platform/CFdepBank.h"
#include "channels/CFDepConnect.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/IniXml.h"
#include "foundation/QVIniPlus.h"
#include "foundation/ThreadContext.h"

namespace {

using fuzzcheck::Check;

struct Fake {
    void (*reset)();
    void (*queue)(const char*, const char*, int, int);
    void (*sendResult)(int);
    int (*sends)();
    int (*badUses)();
    int (*liveHandles)();
};

template <class Fn>
Fn Symbol(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (!symbol) std::abort();
    return reinterpret_cast<Fn>(symbol);
}

const Fake& Router() {
    static const Fake fake = [] {
        // The same file the connector opens, so the same library and state.
        void* library = dlopen(FUZZ_HOST_DIR "/plugin/mrapi.so", RTLD_NOW);
        if (!library) std::abort();
        Fake f;
        f.reset = Symbol<void (*)()>(library, "FakeMrReset");
        f.queue = Symbol<void (*)(const char*, const char*, int, int)>(library, "FakeMrQueueAnswer");
        f.sendResult = Symbol<void (*)(int)>(library, "FakeMrSetSendResult");
        f.sends = Symbol<int (*)()>(library, "FakeMrSends");
        f.badUses = Symbol<int (*)()>(library, "FakeMrBadUses");
        f.liveHandles = Symbol<int (*)()>(library, "FakeMrLiveHandles");
        return f;
    }();
    return fake;
}

using Input = fuzzcheck::ByteInput;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    fuzzhost::Start({{"LocalFile.RootDir", FUZZ_HOST_DIR}});
    const Fake& router = Router();
    router.reset();
    Input in{data, size};
    const std::uint8_t flags = in.Byte();
    const int fetchCount = flags % 4;
    std::string params = "BNKTYP=CCB ;BNKVER=C ;SERVIP=127.0.0.1 ;SENDPT=9000 ;DUSRID=DUSR ;DAPPID=DAPP ;SUSRID=SUSR "
                         ";SAPPID=SAPP ;OUTTIM=0 ;WAITIM=0 ;FETCNT=" +
                         std::to_string(fetchCount);
    if (flags & 4) params += " ;FDFPST=true";
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = QVProperty(params);
    router.sendResult((flags & 8) ? 3 : 0);

    std::set<std::string> given;  // what the router hands out, as the adapter keeps it
    {
        Norvabank::CFdepBank bank(7);
        CBaseConnect* connect = bank.GetConnect();
        char err[256] = {};
        Check(connect && connect->Init(0, err, sizeof err), "the router stand-in does not load");
        Check(connect->SetParam(ThreadContextMap::ParametersOrEmpty(), err, sizeof err), "the parameters are refused");
        connect->SetSendData("<request/>");
        std::string reply;
        err[0] = '\0';
        const int sent = connect->Send(reply, err, sizeof err);
        if (sent != 0) Check(err[0] != '\0' && !reply.empty(), "a refused send without a text");
        const std::string package = "PKG" + std::to_string(router.sends());

        // Answers: which package, the mode (0 data, 1 null buffer, 2 negative length), the
        // length the router claims, the data.
        int queued = 0;
        while (in.at < in.size && queued < 8) {
            const std::uint8_t kind = in.Byte();
            const int mode = kind % 3;
            const std::string correlation = (kind & 4) ? in.Bytes(in.Byte() % 24) : package;
            int claimed = static_cast<int>(in.Byte()) << 8 | in.Byte();
            const std::string text = in.Bytes(in.Byte() << 4 | (in.Byte() & 15));
            // The router's buffer holds what it says, or more (the stand-in copies that much).
            if ((kind & 8) || claimed > static_cast<int>(text.size())) claimed = static_cast<int>(text.size());
            router.queue(correlation.c_str(), text.c_str(), claimed, mode);
            if (correlation == package && sent == 0) {
                // The router's buffer ends in a NUL after the data; the adapter reads up to the
                // first NUL within the length it is told.
                std::string kept;
                if (mode == 0 && claimed > 0) kept = text.substr(0, text.find('\0')).substr(0, claimed);
                given.insert(kept);
            }
            ++queued;
        }

        for (int round = 0; round < 2; ++round) {
            char* out = nullptr;
            char text[256] = {};
            const int handed = bank.GetNewNotice("", &out, text, sizeof text);
            Check(handed >= 0, "a negative count");
            if (!out) continue;
            const std::string answer = out;
            FreeHostBuffer(out);
            Check(fuzzcheck::WellFormedXml(answer), "a notice answer that is not well-formed");
            QVIniPlus document;
            Check(XmlToIniPlus(answer, document), "a notice answer that does not read back");
            const QVPropertyVector records = document.GetSectionRecords("BNKFILDAT");
            Check(static_cast<int>(records.size()) == handed, "records and count differ");
            for (const QVProperty& record : records) {
                const std::string content = Base64Decode(record.Get("FILCNT"));
                Check(given.count(content) != 0, "a record the router never gave");
            }
        }
        Check(router.badUses() == 0, "a router handle used after it was destroyed");
    }
    Check(router.liveHandles() == 0, "a router handle still open without its adapter");
    router.reset();
    return 0;
}
