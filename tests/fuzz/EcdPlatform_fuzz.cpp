// The draft adapter's reading of what the platform hands it: a notice from the queue through
// the plug-in's callback (OnMQMessage, MQNotice, HandleNotice, the journal of a notice that
// keeps failing), the signing service's answers (a loopback HTTP peer in this program answers
// with the fuzzed body) and the FEPECDPGK answer (BuildAnswer). The first byte chooses the
// notice type, the attempt and the send result; then come the service's answer and the notice.
// The clock is a fake one, so retries take no time.
// For any input: no crash, leak or hang; the callback's result is one of 0, 1, 4, 5 with an
// outcome code of 1, 2 or 3, and a failure has a text; only the final attempt journals, and it
// writes exactly the notice into FLPATH/<year>/<day>/ and nowhere else; the service's verdict
// is "1111" and nothing else; the FEPECDPGK answer is well-formed with the send result.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FuzzChecks.h"
#include "FuzzHost.h"
#include "banks/files/ecd/CEcdBank.h"
#include "core/KpxData.h"
#include "foundation/Encoding.h"
#include "foundation/FileUtils.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace {

using fuzzcheck::Check;

// Time moves only when someone sleeps.
class FakeClock : public platform::Clock {
public:
    std::int64_t NowMillis() override { return m_now.load(); }
    std::int64_t UnixMillis() override { return 1700000000000LL + m_now.load(); }
    void SleepMillis(std::int64_t ms) override {
        if (ms > 0) m_now += ms;
    }

private:
    std::atomic<std::int64_t> m_now{0};
};

// The signing service: every request, whatever it asks, gets the answer set last.
class SignService {
public:
    SignService() {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_socket, 16) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        m_port = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    int Port() const { return m_port; }
    void Answer(const std::string& body) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_body = body;
    }

private:
    void Serve() {
        for (;;) {
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0) continue;
            std::string request;
            char buffer[4096];
            std::size_t need = std::string::npos;
            while (need == std::string::npos || request.size() < need) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
                const std::size_t end = request.find("\r\n\r\n");
                if (need == std::string::npos && end != std::string::npos) {
                    std::size_t body = 0;
                    const std::size_t at = request.find("Content-Length:");
                    if (at != std::string::npos && at < end) body = std::strtoul(request.c_str() + at + 15, nullptr, 10);
                    need = end + 4 + body;
                }
            }
            std::string body;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                body = m_body;
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            for (std::size_t sent = 0; sent < reply.size();) {
                const ssize_t put = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) break;
                sent += static_cast<std::size_t>(put);
            }
            close(client);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::mutex m_lock;
    std::string m_body;
};

struct World {
    FakeClock clock;
    SignService service;
    std::string scratch;
    World() {
        scratch = fuzzcheck::ScratchFolder("ecdplatform-fuzz");
        platform::SetClockForTesting(&clock);
    }
};

World& TheWorld() {
    static World* world = new World;  // the service thread outlives every input
    return *world;
}

const char* const kTypes[] = {"ECDSMSG005", "ECDSMSG034", "ECDSMSG052", "ECDSMSG053", "ECDSMSG203",
                              "ECDSMSG044", "ECDSMSG999", "ECDS5",      "ECDSMSG023"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > 32768) return 0;
    World& world = TheWorld();
    fuzzhost::Start({{"LocalFile.RootDir", world.scratch}});
    const std::string journal = world.scratch + "/journal";
    const std::string type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const int attempt = 1 + (data[0] >> 4) % 3;
    const std::size_t split = std::min<std::size_t>(data[1], size - 2);
    const std::string answer(reinterpret_cast<const char*>(data) + 2, split);
    const std::string notice(reinterpret_cast<const char*>(data) + 2 + split, size - 2 - split);
    world.service.Answer(answer);
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters =
        QVProperty("BNKTYP=ECD ;FLPATH=" + journal + " ;MAXRSD=1 ;SIGSVR=127.0.0.1 ;SIGNPT=" +
                   std::to_string(world.service.Port()) + " ;TIMOUT=5000");

    CEcdBank bank(6);
    // The service's verdict, as the adapter reads it.
    std::string converted = answer;
    Utf8ToAnsi(converted);
    const bool done = converted.compare(0, 4, "1111") == 0;
    char err[256] = {};
    Check(bank.VerifyBySignService("data", "signature", err, sizeof err) == done, "a verdict other than 1111");
    if (!done) Check(err[0] != '\0', "a refused verification without a text");
    std::string signature = "unchanged";
    err[0] = '\0';
    if (bank.SignBySignService("data", signature, err, sizeof err)) {
        Check(done && signature == converted.substr(4), "a signature that is not the answer's rest");
    } else {
        Check(!done && err[0] != '\0' && signature == "unchanged", "a refused signing without a text");
    }

    int outCode = 0;
    char text[512] = {};
    const int result = CEcdBank::OnMQMessage(type.c_str(), notice.c_str(), &bank, attempt, &outCode, text, sizeof text);
    Check(result == 0 || result == 1 || result == 4 || result == 5, "a callback result out of range");
    Check(outCode >= 1 && outCode <= 3, "an outcome code out of range");
    if (result == 1) Check(text[0] != '\0', "a failed notice without a text");
    // The journal: only the final attempt, only the notice, only in FLPATH.
    std::vector<std::string> files;
    ListFiles(world.scratch, files, true);
    if (result == 1 && attempt == 3 && outCode == 1) {
        const std::string cut = notice.substr(0, notice.find('\0'));  // the callback gets a C string
        Check(files.size() == 1, "the final attempt journals one file");
        std::string stored;
        Check(ReadWholeFile(files[0], stored, "rb") && stored == cut, "the journal is not the notice");
        Check(files[0].compare(0, journal.size() + 1, journal + "/") == 0, "a journal outside FLPATH");
    } else {
        Check(files.empty(), "a journal before the final attempt");
    }
    DeleteDirectory(journal, true);

    int code = data[0] % 3;
    char* out = nullptr;
    Check(bank.BuildAnswer(&code, notice.substr(0, notice.find('\0')), &out, err, sizeof err), "no FEPECDPGK answer");
    Check(out != nullptr, "no FEPECDPGK answer");
    const std::string built = out;
    FreeHostBuffer(out);
    Check(fuzzcheck::WellFormedXml(built), "a FEPECDPGK answer that is not well-formed");
    Check(built.find("<RETCOD>" + std::to_string(code) + "</RETCOD>") != std::string::npos,
          "a FEPECDPGK answer with another result");
    return 0;
}
