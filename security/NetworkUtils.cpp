/*
 * Network diagnostics for IPv4 on Linux: a TCP connect test, name resolution, an ICMP echo test,
 * an adapter listing and a gateway lookup. PingHost resolves its target through
 * ResolveHostAddresses, and the adapter listing and the gateway lookup both take their routes from
 * ReadGateways. Apart from TestTcpConnect, which writes into the caller's buffer, the public
 * functions throw internally and turn the exception into the error string before returning false.
 * Reports are appended to, so text gathered before a failure stays in them.
 */
#include "security/NetworkUtils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <sstream>

#include "foundation/ErrorText.h"
#include "foundation/TException.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "platform/SystemQueries.h"

namespace {

// A connect to a host that does not answer gives up after this, so a login check never
// hangs for minutes.
constexpr int kConnectTestTimeoutMillis = 21000;
// PingHost needs an answer to every one of these echoes; the first one missing ends the call with
// false.
constexpr int kEchoCount = 5;
constexpr int kEchoTimeoutMillis = 1000;
// With the 8-byte ICMP header each request is 72 bytes long.
constexpr std::size_t kEchoDataBytes = 64;

// "错误码:%d, %s", the form of the library's error texts.
std::string ErrorCodeText(int code) {
    // When the system has no message for the code, the text ends after the number, without the
    // comma.
    const std::string message = platform::SystemErrorMessage(code);
    return "错误码:" + std::to_string(code) + (message.empty() ? "" : ", " + message);
}

// Expects addr in network byte order, as inet_ntop does. INET_ADDRSTRLEN has room for the longest
// dotted form and its terminator.
std::string Dotted(in_addr addr) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

// getaddrinfo has its own error codes, and errno is meaningful only for EAI_SYSTEM. Call this
// straight after the failure, before another call can change errno.
std::string ResolveReason(int rc) { return rc == EAI_SYSTEM ? ErrorCodeText(errno) : std::string(gai_strerror(rc)); }

// A file that is absent or unreadable gives an empty string, which the callers treat as "not
// known".
std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The Internet checksum: 16-bit big-endian words are added, carries are folded back into the low
// half, and the result is inverted. A sum of 0x10001 folds to 0x0002 and gives 0xFFFD. The value
// is in host order, so the caller applies htons before storing it.
std::uint16_t Checksum(const unsigned char* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (length % 2) sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Maps the ARPHRD number that the kernel shows in sysfs. The -1 passed for an unreadable type ends
// in the default branch as "Unknown Type: -1".
std::string TypeText(int type) {
    switch (type) {
        case ARPHRD_ETHER: return "以太网适配器";
        case ARPHRD_LOOPBACK: return "LOOPBACK";
        case ARPHRD_PPP: return "PPP";
        case ARPHRD_SLIP: return "SLIP";
        case ARPHRD_FDDI: return "FDDI";
        case ARPHRD_IEEE802:
        case ARPHRD_IEEE802_TR: return "TOKENRING";
        case ARPHRD_VOID:
        case ARPHRD_NONE: return "OTHER";
        default: return "Unknown Type: " + std::to_string(type);
    }
}

struct Route { std::string interface; std::string gateway; std::string mask; };

// Gateways of /proc/net/route, in the table's order.
std::vector<Route> ReadGateways() {
    std::vector<Route> routes;
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
        // Routes to directly attached networks lack this flag and are left out; flags "0003" (up
        // and gateway) pass.
        if ((std::stoul(flags, nullptr, 16) & 0x2) == 0) continue;  // RTF_GATEWAY
        in_addr gw{}, mk{};
        // The kernel prints the raw 32-bit value in host order, so the parsed number goes into
        // s_addr without htonl. On a little-endian machine the mask "00FFFFFF" becomes
        // 255.255.255.0.
        gw.s_addr = static_cast<in_addr_t>(std::stoul(gateway, nullptr, 16));
        mk.s_addr = static_cast<in_addr_t>(std::stoul(mask, nullptr, 16));
        routes.push_back({name, Dotted(gw), Dotted(mk)});
    }
    return routes;
}

// Turns the sysfs form into upper case with dashes, so "00:1a:2b" becomes "00-1A-2B".
std::string HardwareAddress(const std::string& name) {
    std::string text = ReadFirstLine("/sys/class/net/" + name + "/address");
    for (char& c : text) {
        if (c == ':') c = '-';
        else if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

bool TestTcpConnect(const QVString& host, unsigned short port, char* errBuf, int errLen) {
    if (host.empty()) {
        return Fail(errBuf, errLen, "对方地址为空");
    }
    in_addr addr{};
    // The first character alone decides: a leading digit means a dotted address and is never
    // looked up as a name.
    if (host[0] >= '0' && host[0] <= '9') {
        if (!platform::ParseDottedIpv4(host, &addr)) {
            return Fail(errBuf, errLen, "IP错误:" + host);
        }
    } else {
        addrinfo hints{};
        // Restricting the lookup to AF_INET is what makes the sockaddr_in cast below valid.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
        if (rc != 0 || !result) {
            SetErrorText(errBuf, errLen, "解析域名错误,错误原因:" + ResolveReason(rc));
            if (result) freeaddrinfo(result);
            return false;
        }
        // Only the first result is tried, and it is copied out before the list that owns it is
        // freed.
        addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
        freeaddrinfo(result);
    }
    const std::string dotted = Dotted(addr);
    std::string error;
    bool created = false;
    // Called once the socket exists: a failure before it is the socket's own.
    auto noteCreated = [&created](int, std::string*) {
        created = true;
        return true;
    };
    platform::UniqueFd fd = platform::ConnectTcp(dotted, port, kConnectTestTimeoutMillis, noteCreated, &error);
    if (fd) return true;
    // The flag separates a local failure to create the socket from a failure to reach the peer;
    // only the latter names address and port.
    if (!created) {
        SetErrorText(errBuf, errLen, "创建网络环境错误,错误原因:" + error);
    } else {
        SetErrorText(errBuf, errLen, "对方地址：" + dotted + ":" + std::to_string(port) + "，错误原因:" + error);
    }
    return false;
}

// Appends to addresses without clearing it, so earlier entries stay in front. On success error is
// left untouched.
bool ResolveHostAddresses(const std::string& host, std::vector<std::string>& addresses, std::string& error) {
    try {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        // Without a socket type getaddrinfo would return each address once per type, and the list
        // would hold duplicates.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
        if (rc != 0) throw TException("getaddrinfo域名解析失败,原因:" + ResolveReason(rc));
        bool any = false;
        for (addrinfo* p = result; p; p = p->ai_next) {
            addresses.push_back(Dotted(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr));
            any = true;
        }
        freeaddrinfo(result);
        if (!any) throw TException("无结果");
        return true;
    } catch (const std::bad_alloc&) {
        error = "申请内存失败";
    } catch (...) {
        error = ThrownText();
    }
    return false;
}

// Sends the echoes one after another, each waiting for its own reply, and adds one report line per
// answer. The descriptor is declared outside the try block so that success and failure share the
// close at the end.
bool PingHost(const std::string& host, std::string& report, std::string& error) {
    // The close at the end looks at error to see whether a failure has been recorded, so old text
    // must be gone.
    error.clear();
    int fd = -1;
    bool raw = false;
    bool ok = false;
    try {
        // Linux lets ordinary users open ICMP datagram sockets if the ping_group_range setting
        // includes their group; the raw socket tried next needs the CAP_NET_RAW privilege. Which
        // one was opened matters later, since only a raw socket delivers the IP header.
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) {
            fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            raw = true;
        }
        if (fd < 0) throw TException("调用IcmpCreateFile失败,原因:" + ErrorCodeText(errno));
        int one = 1;
        // A datagram socket hides the IP header, so the TTL has to be requested as a control
        // message. If none arrives there, the report shows TTL 0.
        setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &one, sizeof one);

        std::vector<std::string> addresses;
        if (!ResolveHostAddresses(host, addresses, error)) throw TException(error);
        const std::string first = addresses.empty() ? host : addresses.front();
        in_addr target{};
        // The all-zero address and the broadcast address, which equals INADDR_NONE, are rejected
        // even though they parse.
        if (!platform::ParseDottedIpv4(first, &target) || target.s_addr == 0 || target.s_addr == INADDR_NONE) {
            throw TException("inet_addr转换地址失败,地址(" + first + ")无效");
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = target;

        unsigned char request[sizeof(icmphdr) + kEchoDataBytes] = {};
        std::memcpy(request + sizeof(icmphdr), "DataBuffer", 10);
        // Only the low 16 bits of the process id fit the field: 70000 becomes 4464.
        const std::uint16_t id = static_cast<std::uint16_t>(::getpid());
        for (int seq = 1; seq <= kEchoCount; ++seq) {
            icmphdr* echo = reinterpret_cast<icmphdr*>(request);
            echo->type = ICMP_ECHO;
            echo->code = 0;
            // The checksum covers its own field, so the value from the previous round must be
            // zeroed before the new one is computed.
            echo->checksum = 0;
            echo->un.echo.id = htons(id);
            echo->un.echo.sequence = htons(static_cast<std::uint16_t>(seq));
            echo->checksum = htons(Checksum(request, sizeof request));
            const std::int64_t sent = platform::Clock::Default().NowMillis();
            if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
                throw TException("IcmpSendEcho调用失败,原因:" + ErrorCodeText(errno));
            }
            bool answered = false;
            while (!answered) {
                // The remaining time is worked out again for every packet, so unrelated traffic
                // cannot prolong the wait: after 400 ms of skipped packets 600 ms are left.
                const std::int64_t left = kEchoTimeoutMillis - (platform::Clock::Default().NowMillis() - sent);
                std::string waitError;
                if (left <= 0 || platform::WaitReadable(fd, static_cast<int>(left), &waitError) <= 0) {
                    throw TException("IcmpSendEcho调用失败,原因:" + ErrorCodeText(ETIMEDOUT));
                }
                unsigned char reply[1024];
                char control[256];
                sockaddr_in from{};
                iovec iov{reply, sizeof reply};
                msghdr msg{};
                msg.msg_name = &from;
                msg.msg_namelen = sizeof from;
                msg.msg_iov = &iov;
                msg.msg_iovlen = 1;
                msg.msg_control = control;
                msg.msg_controllen = sizeof control;
                const ssize_t got = ::recvmsg(fd, &msg, 0);
                if (got < 0) throw TException("IcmpSendEcho调用失败,原因:" + ErrorCodeText(errno));
                std::size_t at = 0;
                long ttl = 0;
                if (raw) {
                    if (got < static_cast<ssize_t>(sizeof(ip))) continue;
                    const ip* header = reinterpret_cast<const ip*>(reply);
                    // ip_hl counts 32-bit words, so the usual 5 puts the ICMP header at byte 20.
                    at = static_cast<std::size_t>(header->ip_hl) * 4;
                    ttl = header->ip_ttl;
                }
                for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                        int value = 0;
                        // Control data need not be aligned for an int, hence the copy instead of a
                        // cast.
                        std::memcpy(&value, CMSG_DATA(c), sizeof value);
                        ttl = value;
                    }
                }
                // With a 20-byte IP header at least 28 bytes must have come in before the ICMP
                // fields can be read.
                if (static_cast<std::size_t>(got) < at + sizeof(icmphdr)) continue;
                const icmphdr* answer = reinterpret_cast<const icmphdr*>(reply + at);
                // A datagram socket gets its own replies only, with the id the system chose.
                if (answer->type != ICMP_ECHOREPLY || ntohs(answer->un.echo.sequence) != seq ||
                    (raw && ntohs(answer->un.echo.id) != id)) {
                    // A raw socket also receives other processes' replies and, when the target is
                    // this host, the request itself. Late replies to earlier sequence numbers are
                    // dropped here too.
                    continue;
                }
                const long rtt = static_cast<long>(platform::Clock::Default().NowMillis() - sent);
                char line[160];
                std::snprintf(line, sizeof line, "Received from %s, Status = %ld, RTT = %ld, TTL = %ld\r\n",
                              Dotted(from.sin_addr).c_str(), 0L, rtt, ttl);
                report += line;
                answered = true;
            }
        }
        ok = true;
    } catch (const std::bad_alloc&) {
        error = "申请内存失败";
    } catch (...) {
        error = ThrownText();
    }
    // A close failure is recorded only if no earlier error would be overwritten, and it does not
    // change the result: true can come with a non-empty error.
    if (fd >= 0 && ::close(fd) != 0 && error.empty()) {
        error = "IcmpCloseHandle关闭句柄失败,原因:" + ErrorCodeText(errno);
    }
    return ok;
}

// Joins several sources by interface name: IPv4 addresses from getifaddrs, gateways from the route
// table, and type, alias and hardware address from sysfs. The list of names comes from
// if_nameindex, so an interface without an IPv4 address is still reported, with that field empty.
bool ListNetworkAdapters(std::string& report, std::string& error) {
    try {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            throw TException("GetAdaptersInfo调用失败,返回码:" + std::to_string(errno) + ",原因:" + ErrorCodeText(errno));
        }
        std::map<std::string, std::string> addresses;  // interface -> "address/mask, ..."
        for (ifaddrs* p = list; p; p = p->ifa_next) {
            // ifa_addr may be null for an interface without an address, so it is tested before the
            // family is read.
            if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
            std::string entry = Dotted(reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr) + "/" +
                                (p->ifa_netmask ? Dotted(reinterpret_cast<sockaddr_in*>(p->ifa_netmask)->sin_addr) : "");
            // getifaddrs gives one entry per address, so several addresses of an interface are
            // joined with ", ".
            std::string& text = addresses[p->ifa_name];
            text += (text.empty() ? "" : ", ") + entry;
        }
        freeifaddrs(list);
        const std::vector<Route> routes = ReadGateways();
        struct if_nameindex* names = if_nameindex();
        if (!names) {
            throw TException("GetAdaptersInfo调用失败,返回码:" + std::to_string(errno) + ",原因:" + ErrorCodeText(errno));
        }
        // The array ends with an entry whose index is 0.
        for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
            const std::string name = n->if_name;
            std::string gateways;
            for (const Route& r : routes) {
                if (r.interface == name) gateways += (gateways.empty() ? "" : ", ") + r.gateway + "/" + r.mask;
            }
            const std::string typeText = ReadFirstLine("/sys/class/net/" + name + "/type");
            const std::string alias = ReadFirstLine("/sys/class/net/" + name + "/ifalias");
            report += "名称:" + name + "\r\n";
            report += "类型:" + TypeText(typeText.empty() ? -1 : std::atoi(typeText.c_str())) + "\r\n";
            // Most interfaces need no alias; the name then stands in as the description.
            report += "描述:" + (alias.empty() ? name : alias) + "\r\n";
            report += "物理地址:" + HardwareAddress(name) + "\r\n";
            report += "网关:" + gateways + "\r\n";
            report += "IPV4地址:" + addresses[name] + "\r\n";
            // Linux keeps no DHCP or WINS state per interface that could be read here.
            report += "DHCP已启用:否\r\n";
            report += "WINS已启用:否\r\n";
            report += "\r\n";
        }
        if_freenameindex(names);
        return true;
    } catch (const std::bad_alloc&) {
        error = "申请内存失败";
    } catch (...) {
        error = ThrownText();
    }
    return false;
}

// Returns the gateway of the first route that ReadGateways kept, in the kernel's table order. On
// failure gateway keeps its old value.
bool GetDefaultGateway(std::string& gateway, std::string& error) {
    try {
        const std::vector<Route> routes = ReadGateways();
        if (routes.empty()) throw TException("GetAdaptersInfo调用失败,返回码:0,原因:无网关");
        gateway = routes.front().gateway;
        return true;
    } catch (const std::bad_alloc&) {
        error = "申请内存失败";
    } catch (...) {
        error = ThrownText();
    }
    return false;
}
