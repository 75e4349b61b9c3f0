#pragma once
#include <string>
#include <vector>

#include "channels/CBaseConnect.h"
#include "platform/HttpClient.h"

class QVProperty;

// Connector of connection type 1: one HTTP or HTTPS request carried out by the host's back-end
// library through the calling thread's back-end client. It also holds every HTTP setting of
// its descendants over our own HTTP layer (CHttpConnectEx, CHttpConnectExHead), and offers
// the download of a whole URL. Used by one thread at a time.
class CHttpConnect : public CBaseConnect {
public:
    CHttpConnect();
    ~CHttpConnect() override;

    // 0 with the library's answer in reply; 1 with "发送业务到对方银行失败：..." in errBuf.
    int Send(std::string& reply, char* errBuf, int errLen) override;
    // Reads BHTTPS, METHOD, PROXIP, SERVIP (required), SENDPT, CMDSTR (always), CTNTYP, USRAGT,
    // HTTPOT, ACCEPT, BALIVE, HEADER and CLCERT in this order; a missing key leaves its field
    // as it was, a key given empty puts it back to the constructor's default (the path: empty),
    // and the two switches are only ever switched on, by "true". SERVIP empty or missing fails;
    // keys read before a failure stay applied.
    bool SetParam(const QVProperty& params, char* errBuf, int errLen) override;
    void SetSendData(const std::string& request) override;
    // Whether a TCP connection to the server and port opens (the port text read as a number,
    // taken as 16 bits).
    bool HasConnection(char* errBuf, int errLen) override;

    // Header lines sent after the connector's own, each ended by CR LF or not; empty lines are
    // dropped. A line named like one the connector writes (Content-Type, Connection, Accept;
    // letter case ignored) is sent in that line's place instead, so each name goes out once.
    void SetHeader(const std::string& header);
    // Header lines of the adapter's own, one "Name: value" each, that go with every request of
    // this connector until set again, whatever HEADER holds: type 1 hands them to the host
    // library after the content type, each after a CR LF; the connectors over our own HTTP
    // layer send them right after the Content-Type line. Each is checked as one line before
    // anything is sent.
    void SetFixedHeaderLines(const std::vector<std::string>& lines) { m_fixedLines = lines; }
    const std::vector<std::string>& GetFixedHeaderLines() const { return m_fixedLines; }

    // GET of an absolute http or https URL (the scheme in any letter case) with this
    // connector's header block. True with the body in content and, when localFile is not
    // empty, in that file; false with "HTTP下载文件失败：..." in errBuf (also logged) when a
    // step fails, the status is not 2xx, or the file cannot be written.
    bool DownLoadFile(const std::string& url, const std::string& localFile, std::string& content, char* errBuf,
                      int errLen);

    // The request-header block, appended: "Content-Type: " + content type when there is one,
    // the fixed header lines, "Connection: Keep-Alive" or "Connection: close", "Accept: " +
    // accept when there is one, then the extra header; every line ended by CR LF (see
    // SetHeader for a line of the same name).
    void BuildRequestHeaders(std::u16string& headers) const;
    void GetHeaderText(std::string& text) const;

    void SetHttps(bool https) { m_https = https; }
    bool GetHttps() const { return m_https; }
    void SetKeepAlive(bool keepAlive) { m_keepAlive = keepAlive; }
    bool GetKeepAlive() const { return m_keepAlive; }
    // 0 POST, any other value GET.
    void SetMethod(int method) { m_method = method; }
    int GetMethod() const { return m_method; }
    // Seconds to wait for answer bytes.
    void SetTimeout(int seconds) { m_timeout = seconds; }
    int GetTimeout() const { return m_timeout; }
    void SetProxy(const std::string& proxy) { m_proxy = proxy; }
    const std::string& GetProxy() const { return m_proxy; }
    void SetServer(const std::string& server) { m_server = server; }
    const std::string& GetServer() const { return m_server; }
    // Decimal text; empty for the scheme's port.
    void SetPort(const std::string& port) { m_port = port; }
    const std::string& GetPort() const { return m_port; }
    void SetPath(const std::string& path) { m_path = path; }
    const std::string& GetPath() const { return m_path; }
    void SetContentType(const std::string& contentType) { m_contentType = contentType; }
    const std::string& GetContentType() const { return m_contentType; }
    const std::string& GetSendData() const { return m_body; }
    void SetUserAgent(const std::string& userAgent) { m_userAgent = userAgent; }
    const std::string& GetUserAgent() const { return m_userAgent; }
    void SetAccept(const std::string& accept) { m_accept = accept; }
    const std::string& GetAccept() const { return m_accept; }
    const std::string& GetHeader() const { return m_header; }
    // Stored only: no exchange presents a client certificate.
    void SetClientCert(const std::string& clientCert) { m_clientCert = clientCert; }
    const std::string& GetClientCert() const { return m_clientCert; }

protected:
    // The port text as the platform takes it: its number cut to 16 bits; 0 (the scheme's
    // port) when it is empty or no number.
    unsigned short PortNumber() const;
    // Empty, or why a one-line header field (content type, accept) cannot be sent: a CR, LF
    // or other control character would start a header line of its own; or why a fixed header
    // line is none.
    std::string CheckHeaderFields() const;
    // The reason of a failed HTTP step as it follows the step's name: "错误码:%d, %s" with the
    // transfer's code and text, or the text alone for a refusal of our own (code 0).
    static std::string ReasonText(const platform::HttpError& error);

private:
    static constexpr int kDefaultMethod = 0;
    static constexpr int kDefaultTimeout = 180;
    static constexpr const char* kDefaultProxy = "PROXYAUTO";
    static constexpr const char* kDefaultContentType = "application/xml";
    static constexpr const char* kDefaultUserAgent = "QLN KPX/1.0";

    bool m_https = false;
    bool m_keepAlive = false;
    int m_method = kDefaultMethod;
    int m_timeout = kDefaultTimeout;
    std::string m_proxy = kDefaultProxy;
    std::string m_server;
    std::string m_port;
    std::string m_path;
    std::string m_contentType = kDefaultContentType;
    std::string m_body;
    std::string m_userAgent = kDefaultUserAgent;
    std::string m_accept;
    std::string m_header;
    std::vector<std::string> m_fixedLines;
    std::string m_clientCert;
};
