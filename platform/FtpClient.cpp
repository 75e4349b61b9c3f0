/*
 * Sends FTP work through one libcurl easy handle, which Handle owns together with the sources and
 * targets of the running transfer. The public calls set the options and Handle fields for one
 * operation and then go through Perform, which builds the URL, runs the transfer and turns the
 * outcome into true or into Fail. During the transfer libcurl calls OnReply, OnWrite and OnRead,
 * which leave in Handle what Perform needs to explain a failure. Connect has to come first,
 * because Perform refuses to run while the base URL is empty.
 */
#include "platform/FtpClient.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

constexpr int kDefaultBoundMs = 60000;
// An opening read takes no more than this before it closes the file again; a smaller file is
// read to its end, so the connection stays usable.
constexpr std::size_t kOpeningReadBytes = 64 * 1024;
// Read by the FtpSession constructor, so a new value reaches later sessions and leaves existing
// ones as they are. Atomic, since sessions may be built on several threads at once.
std::atomic<int> s_connectMs{kDefaultBoundMs};
std::atomic<int> s_idleMs{kDefaultBoundMs};

bool StartLibcurl() {
    static std::once_flag once;
    static CURLcode started = CURLE_FAILED_INIT;
    std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return started == CURLE_OK;
}

bool HasControl(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// The host as it may stand in a URL; empty when it is no host name or address.
std::string UrlHost(const std::string& host) {
    if (host.empty() || host.size() > 255) return "";
    // A colon can only belong to an IPv6 address here, and without brackets a URL would read its
    // last part as the port: "fe80::1" becomes "[fe80::1]".
    if (host.find(':') != std::string::npos) {
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return "";
        return "[" + host + "]";
    }
    for (unsigned char c : host) {
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return "";
    }
    return host;
}

// Each byte of the path pieces that is not unreserved as %XX; '/' separates pieces.
std::string EncodePath(const std::string& path) {
    // libcurl decodes the path before it sends it, so "%" has to be encoded too for the server to
    // get the original bytes: "a b%" becomes "a%20b%25".
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string Shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// libcurl's idle options take whole seconds, and zero would switch the low-speed check off.
// Rounding up keeps small values at work: 1 gives 1, 1500 gives (1500 + 999) / 1000 = 2, and 60000
// gives 60.
long Seconds(int millis) { return millis <= 0 ? 1 : (millis + 999) / 1000; }

}  // namespace

// libcurl keeps raw pointers to this object and to its error buffer, so it must stay at one
// address as long as easy exists.
struct FtpSession::Handle {
    CURL* easy = nullptr;
    std::string base;          // "ftp://host:port"
    std::string lastReply;     // the server's last reply line
    char error[CURL_ERROR_SIZE] = {};
    // Where a transfer's bytes go or come from.
    int writeFd = -1;
    std::string* writeText = nullptr;
    std::size_t writeTextLimit = 0;
    bool writeTextFull = false;
    int writeErrno = 0;
    int readFd = -1;
    const char* readData = nullptr;
    std::size_t readLeft = 0;
    int readErrno = 0;
    // An opening read: the bytes are dropped, and the transfer stops past kOpeningReadBytes.
    bool opening = false;
    std::size_t openingBytes = 0;
    bool openingStopped = false;

    ~Handle() {
        if (easy) curl_easy_cleanup(easy);
    }

    static size_t OnReply(char* data, size_t size, size_t count, void* user) {
        Handle* self = static_cast<Handle*>(user);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Server lines start with their code; libcurl also passes pseudo-headers of its own.
        if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]))) {
            self->lastReply = line;
        }
        return size * count;
    }

    // Hands each chunk to one of three targets, tried in order: the opening-read counter,
    // writeText, then writeFd. A return value below total makes libcurl stop with
    // CURLE_WRITE_ERROR, and the flag or errno stored beforehand tells Perform which target caused
    // it.
    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        Handle* self = static_cast<Handle*>(user);
        const size_t total = size * count;
        if (self->opening) {
            self->openingBytes += total;
            if (self->openingBytes <= kOpeningReadBytes) return total;
            self->openingStopped = true;
            return 0;
        }
        if (self->writeText) {
            // The text never grows past the limit, so the subtraction cannot wrap, where a sum
            // could for a very large limit. With a limit of 100 and 90 bytes held, 10 more fit,
            // while 11 are refused whole.
            if (total > self->writeTextLimit - self->writeText->size()) {
                self->writeTextFull = true;
                return 0;
            }
            self->writeText->append(data, total);
            return total;
        }
        size_t done = 0;
        while (done < total) {
            const ssize_t n = write(self->writeFd, data + done, total - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write of zero bytes sets no errno, so ENOSPC stands in to give Perform a
                // reason to report.
                self->writeErrno = n < 0 ? errno : ENOSPC;
                return 0;
            }
            done += static_cast<size_t>(n);
        }
        return total;
    }

    // Returns zero at the end of the data, which tells libcurl the upload is complete. Memory is
    // the source when readData is set, otherwise readFd.
    static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
        Handle* self = static_cast<Handle*>(user);
        const size_t room = size * count;
        if (self->readData) {
            const size_t n = room < self->readLeft ? room : self->readLeft;
            std::memcpy(buffer, self->readData, n);
            self->readData += n;
            self->readLeft -= n;
            return n;
        }
        for (;;) {
            const ssize_t n = read(self->readFd, buffer, room);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                self->readErrno = errno;
                return CURL_READFUNC_ABORT;
            }
            return static_cast<size_t>(n);
        }
    }
};

FtpSession::FtpSession() : m_handle(std::make_unique<Handle>()) {
    if (!StartLibcurl()) return;
    m_handle->easy = curl_easy_init();
    CURL* easy = m_handle->easy;
    if (!easy) return;
    const long idle = Seconds(s_idleMs.load());
    // The first option that fails ends the chain, and the handle is then dropped, so a session
    // either has all these settings or is not Usable. FTP_SKIP_PASV_IP makes the data connection
    // go to the control connection's host rather than to the address in the passive reply.
    bool ok = curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp") == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_NOPROXY, "*") == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD)) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_FTPPORT, nullptr) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_FTP_SKIP_PASV_IP, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s_connectMs.load())) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, idle) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idle) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_handle->error) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Handle::OnReply) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_HEADERDATA, m_handle.get()) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Handle::OnWrite) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_WRITEDATA, m_handle.get()) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Handle::OnRead) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_READDATA, m_handle.get()) == CURLE_OK;
    if (!ok) {
        curl_easy_cleanup(easy);
        m_handle->easy = nullptr;
    }
}

FtpSession::~FtpSession() = default;

bool FtpSession::Usable() const { return m_handle->easy != nullptr; }

// Sets all three results together, so flags from an earlier failure cannot mix with the new text.
// A success leaves them untouched, so they mean something only after a call returned false.
bool FtpSession::Fail(const std::string& text, bool refused) {
    m_error = text;
    m_refused = refused;
    m_overBound = false;
    return false;
}

bool FtpSession::Connect(const std::string& host, unsigned short port, const std::string& user,
                         const std::string& password) {
    if (!Usable()) return Fail("libcurl cannot be set up", false);
    const std::string urlHost = UrlHost(host);
    if (urlHost.empty()) return Fail("服务器地址(" + Shown(host) + ")无效", false);
    if (HasControl(user) || HasControl(password)) return Fail("用户名或密码含有控制字符", false);
    m_handle->base = "ftp://" + urlHost + ":" + std::to_string(port == 0 ? 21 : port);
    curl_easy_setopt(m_handle->easy, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(m_handle->easy, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(m_handle->easy, CURLOPT_NOBODY, 1L);
    if (!Perform("", false)) return false;
    char* path = nullptr;
    if (curl_easy_getinfo(m_handle->easy, CURLINFO_FTP_ENTRY_PATH, &path) == CURLE_OK && path) m_entryPath = path;
    return true;
}

std::string FtpSession::EntryPath() const { return m_entryPath; }

// One transfer on the session's connection: path "" is the login folder (nothing but what the
// options ask for), a path starting with "/" is sent from the root.
bool FtpSession::Perform(const std::string& path, bool list) {
    Handle& h = *m_handle;
    if (!h.easy || h.base.empty()) return Fail("未连接服务器", false);
    if (HasControl(path)) return Fail("路径(" + Shown(path) + ")含有控制字符", false);
    std::string url = h.base + "/";
    if (!path.empty()) url += path[0] == '/' ? "%2F" + EncodePath(path.substr(1)) : EncodePath(path);
    curl_easy_setopt(h.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.easy, CURLOPT_DIRLISTONLY, 0L);
    (void)list;
    // Leftovers would mislead the checks below: an old "550" reply would turn a later network
    // failure into a refusal.
    h.lastReply.clear();
    h.error[0] = '\0';
    h.writeErrno = h.readErrno = 0;
    h.writeTextFull = false;
    const CURLcode rc = curl_easy_perform(h.easy);
    // Whatever this call set for one transfer goes, so the next call starts plain.
    curl_easy_setopt(h.easy, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(h.easy, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h.easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h.easy, CURLOPT_IGNORE_CONTENT_LENGTH, 0L);
    // Taken before the fields are cleared, because the result check needs it: the stop made by
    // OnWrite itself counts as success.
    const bool openingStopped = h.opening && h.openingStopped;
    h.opening = h.openingStopped = false;
    h.openingBytes = 0;
    h.writeFd = h.readFd = -1;
    h.writeText = nullptr;
    h.readData = nullptr;
    h.readLeft = 0;
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && openingStopped)) return true;
    if (rc == CURLE_WRITE_ERROR && h.writeTextFull) {
        Fail("列表超过" + std::to_string(h.writeTextLimit) + "字节", false);
        // Comes after Fail, which clears this flag.
        m_overBound = true;
        return false;
    }
    // Local causes are tested before the server's reply, since a server may answer an aborted
    // transfer with an error code that would hide a full disk.
    if (rc == CURLE_WRITE_ERROR && h.writeErrno) return Fail(std::strerror(h.writeErrno), false);
    if (rc == CURLE_ABORTED_BY_CALLBACK && h.readErrno) return Fail(std::strerror(h.readErrno), false);
    // FTP replies starting with 4 or 5 are negative, as "550" is. If the connection breaks after
    // "150", the reply is not negative and libcurl's own text is used instead.
    const bool refused = !h.lastReply.empty() && (h.lastReply[0] == '4' || h.lastReply[0] == '5');
    if (refused) return Fail(h.lastReply, true);
    return Fail(h.error[0] ? std::string(h.error) : std::string(curl_easy_strerror(rc)), false);
}

bool FtpSession::Download(const std::string& path, int fd) {
    m_handle->writeFd = fd;
    return Perform(path, false);
}

bool FtpSession::OpenForReading(const std::string& path) {
    // Such a URL would list a folder.
    if (path.empty() || path.back() == '/') return Fail("路径(" + Shown(path) + ")不是文件", true);
    m_handle->opening = true;
    // RETR alone: no SIZE first, which a server need not know.
    curl_easy_setopt(m_handle->easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    const bool ok = Perform(path, false);
    // Also when nothing was sent, the next transfer keeps its bytes.
    m_handle->opening = false;
    curl_easy_setopt(m_handle->easy, CURLOPT_IGNORE_CONTENT_LENGTH, 0L);
    return ok;
}

bool FtpSession::UploadFd(int fd, const std::string& path) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return Fail(std::strerror(errno), false);
    m_handle->readFd = fd;
    curl_easy_setopt(m_handle->easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_handle->easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    return Perform(path, false);
}

bool FtpSession::UploadData(const char* data, std::size_t size, const std::string& path) {
    // OnRead chooses memory by a non-null readData, so null data becomes an empty string with
    // length zero and stores an empty file instead of reading readFd.
    m_handle->readData = data ? data : "";
    m_handle->readLeft = data ? size : 0;
    curl_easy_setopt(m_handle->easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_handle->easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m_handle->readLeft));
    return Perform(path, false);
}

bool FtpSession::List(const std::string& folder, std::string* listing, std::size_t maxBytes) {
    // Checked here because the folder travels in the CWD command, while Perform gets an empty path
    // and would not see it.
    if (HasControl(folder)) return Fail("路径(" + Shown(folder) + ")含有控制字符", false);
    curl_slist* quote = folder.empty() ? nullptr : curl_slist_append(nullptr, ("CWD " + folder).c_str());
    if (!folder.empty() && !quote) return Fail("out of memory", false);
    curl_easy_setopt(m_handle->easy, CURLOPT_QUOTE, quote);
    std::string text;
    m_handle->writeText = &text;
    m_handle->writeTextLimit = maxBytes;
    const bool ok = Perform("", true);
    // libcurl holds the list by pointer, so it is freed only after Perform returns.
    curl_slist_free_all(quote);
    if (ok) *listing = text;
    return ok;
}

bool FtpSession::Commands(const std::vector<std::string>& commands) {
    curl_slist* quote = nullptr;
    for (const std::string& command : commands) {
        // All commands are checked and queued before Perform runs, so a bad third command keeps
        // the first two from being sent as well.
        if (HasControl(command)) {
            curl_slist_free_all(quote);
            return Fail("命令(" + Shown(command) + ")含有控制字符", false);
        }
        curl_slist* next = curl_slist_append(quote, command.c_str());
        if (!next) {
            curl_slist_free_all(quote);
            return Fail("out of memory", false);
        }
        quote = next;
    }
    curl_easy_setopt(m_handle->easy, CURLOPT_QUOTE, quote);
    curl_easy_setopt(m_handle->easy, CURLOPT_NOBODY, 1L);
    const bool ok = Perform("", false);
    curl_slist_free_all(quote);
    return ok;
}

void SetFtpTimeoutsForTesting(int connectMs, int idleMs) {
    s_connectMs.store(connectMs > 0 ? connectMs : kDefaultBoundMs);
    s_idleMs.store(idleMs > 0 ? idleMs : kDefaultBoundMs);
}

}  // namespace platform
