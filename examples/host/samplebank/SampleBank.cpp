// A loopback sample bank for the sample host: a small HTTP server on 127.0.0.1 that answers
// every POST with a KPXDATA answer naming the transaction it received. It is a stand-in for a
// bank's front end, not part of the library.
//
//   samplebank <port file> [max requests]
// It listens on a port the system picks, writes that port into <port file>, serves until it
// has answered max requests (default: no limit) or gets SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

bool ReadRequest(int fd, std::string& body) {
    std::string data;
    char buf[8192];
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        data.append(buf, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos) {
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd == std::string::npos) {
                if (data.size() > 65536) return false;
                continue;
            }
            std::string lower = data.substr(0, headerEnd);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t at = lower.find("content-length:");
            if (at != std::string::npos) contentLength = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
            if (contentLength > (64u << 20)) return false;
        }
        if (data.size() >= headerEnd + 4 + contentLength) {
            body = data.substr(headerEnd + 4, contentLength);
            return true;
        }
    }
}

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    std::size_t a = text.find(open);
    if (a == std::string::npos) return "";
    a += open.size();
    std::size_t b = text.find(close, a);
    return b == std::string::npos ? "" : text.substr(a, b - a);
}

void SendAll(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: samplebank <port file> [max requests]\n");
        return 2;
    }
    const long maxRequests = argc > 2 ? std::strtol(argv[2], nullptr, 10) : -1;
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0) {
        std::perror("samplebank");
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    {
        std::ofstream portFile(std::string(argv[1]) + ".tmp");
        portFile << ntohs(addr.sin_port) << "\n";
    }
    std::rename((std::string(argv[1]) + ".tmp").c_str(), argv[1]);
    long served = 0;
    while (!g_stop && (maxRequests < 0 || served < maxRequests)) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string body;
        if (ReadRequest(fd, body)) {
            // The answer is in GBK, as the host expects (the sources compile their texts to GBK).
            const std::string account = Between(body, "<ACCNBR>", "</ACCNBR>");
            const std::string answer = "<KPXDATA><RETCOD>0</RETCOD><ERRMSG>交易成功</ERRMSG>"
                                       "<ACCNBR>" + account + "</ACCNBR><BALANCE>1024.00</BALANCE></KPXDATA>";
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=GBK\r\nContent-Length: " +
                            std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
            ++served;
        }
        close(fd);
    }
    close(listener);
    return 0;
}
