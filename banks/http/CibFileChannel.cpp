/*
 * Builds, measures and moves length-prefixed frames over one TCP connection. A caller connects,
 * sends a frame made by LongFrame or ShortFrame, and passes the matching fill function to Receive,
 * which gathers bytes until that function reports a whole frame. A failed Send or Receive does not
 * close the socket; that is left to the caller.
 */
#include "banks/http/CibFileChannel.h"

#include <cerrno>

#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/SystemInfo.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"
#include "security/CMd5.h"

namespace Norvabank {

namespace cibfile {

std::string UpperMd5(const std::string& data) {
    CMd5 md5(data);
    return ToUpper(md5.ToString());
}

// The head adds up to kLongHead: 3 type bytes, 2 zeros, 32 hex digits of MD5, 16 blanks and 2
// length bytes make 55. A body of 300 bytes is announced as 1 and 44, since 1 * 256 + 44 = 300.
std::string LongFrame(unsigned char type, unsigned char subType, const std::string& body) {
    std::string frame;
    frame += static_cast<char>(type);
    frame += static_cast<char>(1);
    frame += static_cast<char>(subType);
    frame += std::string(2, '\0');
    frame += UpperMd5(body);
    frame += std::string(16, ' ');
    frame += static_cast<char>((body.size() >> 8) & 0xFF);
    frame += static_cast<char>(body.size() & 0xFF);
    return frame + body;
}

std::string ShortFrame(unsigned char type, const std::string& data) {
    std::string frame;
    frame += static_cast<char>(type);
    frame += static_cast<char>((data.size() >> 8) & 0xFF);
    frame += static_cast<char>(data.size() & 0xFF);
    return frame + data;
}

namespace {
FrameFill Fill(const std::string& collected, std::size_t head, std::size_t lengthAt) {
    if (collected.size() < head) return FrameFill::kPartial;
    // The casts keep bytes of 0x80 and above from turning negative where char is signed. In a long
    // frame, 1 and 44 announce 300 bytes, so 355 collected bytes are whole, 354 partial and 356 an
    // overrun.
    const std::size_t announced =
        (static_cast<unsigned char>(collected[lengthAt]) << 8) | static_cast<unsigned char>(collected[lengthAt + 1]);
    if (collected.size() > head + announced) return FrameFill::kOverrun;
    // A frame without a body is never whole.
    if (collected.size() == head + announced && announced > 0) return FrameFill::kWhole;
    return FrameFill::kPartial;
}
}  // namespace

// The length sits in the last two bytes of the head, so it starts at 55 - 2 = 53, and at 3 - 2 = 1
// in a short frame.
FrameFill LongFrameFill(const std::string& collected) { return Fill(collected, kLongHead, 53); }

FrameFill ShortFrameFill(const std::string& collected) { return Fill(collected, kShortHead, 1); }

}  // namespace cibfile

namespace {

constexpr std::size_t kReceivePiece = 10240;

int TimeoutMillis() {
    const QVString text = ThreadContextMap::ParametersOrEmpty().Get("TIMOUT");
    const long ms = text.empty() ? 0 : text.ToLong();
    return ms > 0 && ms <= 24L * 3600 * 1000 ? static_cast<int>(ms) : 120000;
}

}  // namespace

bool CibFileChannel::Connect(const std::string& host, const std::string& port, std::string* error) {
    // Closes first, so a refused address also leaves no old connection behind.
    Close();
    in_addr address{};
    const long portNumber = StrToLong(port);
    if (!platform::ParseDottedIpv4(host, &address) || !IsDigits(port) || portNumber <= 0 || portNumber > 65535) {
        *error = "地址" + host + ":" + port + "无效";
        return false;
    }
    int code = 0;
    m_socket = platform::ConnectTcp(host, static_cast<unsigned short>(portNumber), TimeoutMillis(), nullptr, &code);
    if (!m_socket) *error = GetErrorText(code);
    return static_cast<bool>(m_socket);
}

void CibFileChannel::Close() { m_socket.Reset(); }

bool CibFileChannel::Send(const std::string& frame, std::string* error) {
    if (!m_socket) return false;
    int code = 0;
    if (platform::SendAll(m_socket.Get(), frame.data(), frame.size(), TimeoutMillis(), nullptr, &code)) return true;
    *error = GetErrorText(code);
    return false;
}

bool CibFileChannel::Receive(cibfile::FrameFill (*fill)(const std::string&), int emptyLimit, const ReceiveLog& log,
                             std::string& collected) {
    collected.clear();
    const int timeout = TimeoutMillis();
    char buffer[kReceivePiece];
    int empty = 0;
    while (empty < emptyLimit) {
        std::string error;
        const int ready = !m_socket ? -1 : platform::WaitReadable(m_socket.Get(), timeout, &error);
        // A timeout (ready 0) and a missing socket (-1) both become -1 here, so they end the loop
        // at once; emptyLimit counts just receives of zero bytes.
        const long got = ready > 0 ? platform::ReceiveSome(m_socket.Get(), buffer, sizeof buffer, &error) : -1;
        if (got < 0) {
            WriteLog(std::string(log.error) + std::to_string(ready == 0 ? ETIMEDOUT : errno));
            return false;
        }
        if (got == 0) {
            WriteLog(std::string(log.empty) + "0");
            // The count is not reset by later data, and each empty receive costs a second's pause:
            // with emptyLimit 3 the third one ends the loop after its pause.
            ++empty;
            platform::Clock::Default().SleepMillis(1000);
            continue;
        }
        if (log.bytes) WriteLog(std::string(log.bytes) + std::to_string(got));
        collected.append(buffer, static_cast<std::size_t>(got));
        const cibfile::FrameFill fullness = fill(collected);
        // Bytes beyond the announced length belong to no frame of this exchange.
        if (fullness == cibfile::FrameFill::kOverrun) return false;
        if (fullness == cibfile::FrameFill::kWhole) {
            WriteLog(log.complete);
            return true;
        }
    }
    return false;
}

}  // namespace Norvabank
