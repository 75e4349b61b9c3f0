#pragma once

#include <cstddef>
#include <string>

#include "platform/Socket.h"

namespace Norvabank {

// CIB's file channel frames: long frames (type, 1, sub-type, 0 0, upper-case MD5 of the body,
// 16 blanks, 2-byte length high first, body) and short frames (type, 2-byte length, data).
namespace cibfile {
constexpr std::size_t kLongHead = 55;
constexpr std::size_t kShortHead = 3;

enum class FrameFill { kPartial, kWhole, kOverrun };
std::string LongFrame(unsigned char type, unsigned char subType, const std::string& body);
std::string ShortFrame(unsigned char type, const std::string& data);
// Whether collected is a whole long (short) frame, still partial, or longer than it announces.
FrameFill LongFrameFill(const std::string& collected);
FrameFill ShortFrameFill(const std::string& collected);
std::string UpperMd5(const std::string& data);
}  // namespace cibfile

// One TCP connection at a time to CIB's file server; every wait is the thread's TIMOUT
// (milliseconds, else 120000). The socket closes on Close, on the next Connect and on destruction.
class CibFileChannel {
public:
    // What one receive loop writes to the log, per step.
    struct ReceiveLog {
        const char* error;
        const char* empty;
        const char* complete;
        const char* bytes;  // null: receives are not counted in the log
    };

    // host: a dotted IPv4 address, port: decimal. False with the reason in *error: the system's
    // error text with its code ("错误码:%d, %s"), or what is wrong with the address.
    bool Connect(const std::string& host, const std::string& port, std::string* error);
    void Close();
    // False with the system's error text with its code in *error (empty when no connection is
    // open).
    bool Send(const std::string& frame, std::string* error);
    // Collects one frame judged by fill: true when whole; false on a receive error, emptyLimit
    // empty receives or bytes beyond the announced length.
    bool Receive(cibfile::FrameFill (*fill)(const std::string&), int emptyLimit, const ReceiveLog& log,
                 std::string& collected);

private:
    platform::UniqueFd m_socket;
};

}  // namespace Norvabank
