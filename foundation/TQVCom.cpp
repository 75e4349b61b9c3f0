/*
 * Wraps the C entry points of a loaded module in methods that take and return C++ values and
 * report failure as TException. Construction looks the entry points up by number, and the methods
 * then call through the stored pointers without testing them. A message exchange turns the request
 * into XML, calls its entry point, copies and gives back the answer buffer, and only then looks at
 * the result flag and the status section. Methods that receive library buffers keep that order, so
 * a failed call leaks nothing.
 */
#include "foundation/TQVCom.h"

#include <cstring>

#include "foundation/IniXml.h"
#include "foundation/TException.h"
#include "platform/DynamicLibrary.h"

namespace {

// The entry points receive no size for these buffers, so the constants must not drop below the
// 256, 256 and 1024 bytes that the header's declarations promise the library.
constexpr std::size_t kErrorBufferSize = 256;
constexpr std::size_t kResultBufferSize = 256;
constexpr std::size_t kInfoBufferSize = 1024;

const char kBindFailed[] = "BLCOM01 取QVCom.dll库函数地址失败！";
const char kStatusSection[] = "SYCOMRETZ";
const char kMissingStatus[] = "报文缺少节[SYCOMRETZ]";
const char kStatusOk[] = "0000000";

// The cast accepts whatever address the number yields, so the compiler can't notice a number
// paired with the wrong function type. Check number and type against the header's declarations
// when changing a binding.
template <class Fn>
void Bind(void* module, int ordinal, Fn& fn) {
    fn = reinterpret_cast<Fn>(platform::ModuleSymbol(module, platform::OrdinalName(ordinal).c_str()));
    // Throwing here abandons the constructor, so no client with a null entry point can exist and
    // the methods need no checks of their own.
    if (!fn) throw TException(kBindFailed);
}

// A fixed buffer the library filled: its text up to the first NUL, never past its end.
std::string BufferText(const char* buffer, std::size_t size) { return std::string(buffer, strnlen(buffer, size)); }

// Counts bytes, so data with NULs inside keeps its full length where an entry point takes a length
// beside the pointer.
int ByteLength(const std::string& text) { return static_cast<int>(text.size()); }

// Starts zero-filled, so a library that reports failure without writing a text yields an empty
// message instead of stray stack bytes.
struct ErrorBuffer {
    char text[kErrorBufferSize] = {};
    std::string Text() const { return BufferText(text, sizeof text); }
};

}  // namespace

TQVCom::TQVCom(void* module, const std::string& appName) : m_appName(appName) {
    Bind(module, 1, m_initCom);
    Bind(module, 2, m_release);
    Bind(module, 4, m_free);
    Bind(module, 3, m_commString);
    Bind(module, 5, m_commLogin);
    Bind(module, 6, m_commCertLogin);
    Bind(module, 7, m_commLogoff);
    Bind(module, 12, m_downloadProp);
    Bind(module, 13, m_commCheckUser);
    Bind(module, 14, m_initThreadGlobalData);
    Bind(module, 9, m_uploadAttachFile);
    Bind(module, 8, m_downloadAttachFile);
    Bind(module, 15, m_requestExt);
    Bind(module, 11, m_getFile);
    Bind(module, 16, m_getComInfo);
    Bind(module, 17, m_testCom);
    Bind(module, 18, m_commCertLoginNew);
}

TQVCom::TQVCom(const TQVCom& other) = default;
TQVCom& TQVCom::operator=(const TQVCom& other) = default;
TQVCom::~TQVCom() = default;

// Must run exactly once per buffer handed out, since it ends the buffer's life; callers keep only
// the returned copy. A null buffer gives an empty string without a call to m_free.
std::string TQVCom::TakeBuffer(char* buffer, int length) const {
    if (!buffer) return std::string();
    // The length rules, not a terminating NUL, so binary content survives. A zero or negative
    // length, say -1, gives an empty string, yet the buffer still goes back below.
    std::string bytes(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    m_free(buffer);
    return bytes;
}

// Shared path of the four exchanges whose entry points have the same signature; the callers differ
// only in the pointer they pass.
QVIniPlus TQVCom::Exchange(QVComExchange entry, const std::string& code, const QVIniPlus& request, int timeout) {
    const std::string xml = IniPlusToXml(request);
    ErrorBuffer err;
    char* answer = nullptr;
    int answerLen = 0;
    const bool ok = entry(code.c_str(), xml.c_str(), timeout, &answer, &answerLen, err.text);
    // A buffer handed out with a failure is the library's all the same.
    const std::string answerText = TakeBuffer(answer, answerLen);
    if (!ok) throw TException(err.Text());
    return ProcessResult(code, xml, answerText);
}

QVIniPlus TQVCom::CommString(const std::string& code, QVIniPlus request, int timeout) {
    return Exchange(m_commString, code, request, timeout);
}

QVIniPlus TQVCom::CommLogin(const std::string& code, QVIniPlus request, int timeout) {
    return Exchange(m_commLogin, code, request, timeout);
}

QVIniPlus TQVCom::CommCertLogin(const std::string& code, QVIniPlus request, int timeout) {
    return Exchange(m_commCertLogin, code, request, timeout);
}

QVIniPlus TQVCom::CommLogoff(const std::string& code, QVIniPlus request, int timeout) {
    return Exchange(m_commLogoff, code, request, timeout);
}

// Can't go through Exchange because its entry point takes more arguments and in another order:
// third stands where the message code goes, and second travels with its byte length.
QVIniPlus TQVCom::CommCertLoginNew(const std::string& first, const std::string& second, const std::string& third,
                                   QVIniPlus request, int timeout) {
    const std::string xml = IniPlusToXml(request);
    ErrorBuffer err;
    char* answer = nullptr;
    int answerLen = 0;
    const bool ok = m_commCertLoginNew(third.c_str(), xml.c_str(), timeout, first.c_str(), second.c_str(),
                                       ByteLength(second), &answer, &answerLen, err.text);
    const std::string answerText = TakeBuffer(answer, answerLen);
    if (!ok) throw TException(err.Text());
    return ProcessResult(third, xml, answerText);
}

QVIniPlus TQVCom::CommCheckUser(const std::string& first, const std::string& second, const std::string& third,
                                QVIniPlus request, int timeout) {
    const std::string xml = IniPlusToXml(request);
    ErrorBuffer err;
    char* answer = nullptr;
    int answerLen = 0;
    // Here the credentials-side arguments first and second come ahead of third and the XML, unlike
    // in CommCertLoginNew; as these are plain strings, a swapped pair would still compile.
    const bool ok = m_commCheckUser(first.c_str(), second.c_str(), ByteLength(second), third.c_str(), xml.c_str(),
                                    timeout, &answer, &answerLen, err.text);
    const std::string answerText = TakeBuffer(answer, answerLen);
    if (!ok) throw TException(err.Text());
    return ProcessResult(third, xml, answerText);
}

QVIniPlus TQVCom::ProcessResult(const std::string& /*code*/, const std::string& /*requestText*/,
                                const std::string& answerText) {
    QVIniPlus answer;
    // A partly unreadable answer still counts by the sections that could be read.
    XmlToIniPlus(answerText, answer);
    // A true result from the entry point isn't enough: an answer without this section counts as
    // failed. The test also guarantees that record 0 exists before it is read.
    if (answer.GetRecordCount(kStatusSection) <= 0) throw TException(kMissingStatus);
    const QVProperty status = answer.GetRecord(kStatusSection, 0);
    const std::string code = status.Get("ERRCOD");
    // Compared as text, so "0" or an empty code is a failure too. With ERRCOD "E12", ERRMSG
    // "refused" and ERRDTL "limit" the exception reads "E12 refused:limit".
    if (code != kStatusOk) {
        throw TException(code + " " + status.Get("ERRMSG") + ":" + status.Get("ERRDTL"));
    }
    return answer;
}

void TQVCom::InitCom(void* module, bool flag, const std::string& text) {
    ErrorBuffer err;
    if (!m_initCom(module, flag, text.c_str(), err.text)) throw TException(err.Text());
}

void TQVCom::Release() { m_release(); }

void TQVCom::InitThreadGlobalData(unsigned long threadId) {
    ErrorBuffer err;
    if (!m_initThreadGlobalData(threadId, err.text)) throw TException(err.Text());
}

void TQVCom::DownloadProp() {
    ErrorBuffer err;
    if (!m_downloadProp(err.text)) throw TException(err.Text());
}

void TQVCom::TestCom(const std::string& text) {
    ErrorBuffer err;
    if (!m_testCom(text.c_str(), ByteLength(text), err.text)) throw TException(err.Text());
}

void TQVCom::GetFile(const std::string& name, std::string& content) {
    ErrorBuffer err;
    char* answer = nullptr;
    int answerLen = 0;
    const bool ok = m_getFile(name.c_str(), &answer, &answerLen, 0, err.text);
    std::string bytes = TakeBuffer(answer, answerLen);
    if (!ok) throw TException(err.Text());
    // Assigned only after success, so a failed call leaves the caller's earlier content as it was.
    content = std::move(bytes);
}

// data goes out with its length and may be binary, while name is passed as a C string and ends at
// its first NUL.
std::string TQVCom::UploadAttachFile(const std::string& name, const std::string& data) {
    char result[kResultBufferSize] = {};
    ErrorBuffer err;
    if (!m_uploadAttachFile(name.c_str(), data.data(), ByteLength(data), result, err.text)) {
        throw TException(err.Text());
    }
    return BufferText(result, sizeof result);
}

void TQVCom::DownloadAttachFile(const std::string& name, std::string& first, std::string& second) {
    ErrorBuffer err;
    char* firstBuffer = nullptr;
    int firstLen = 0;
    char* secondBuffer = nullptr;
    int secondLen = 0;
    const bool ok = m_downloadAttachFile(name.c_str(), &firstBuffer, &firstLen, &secondBuffer, &secondLen, err.text);
    // Both buffers are taken back before the flag is tested; throwing in between would lose the
    // second one. The caller's strings change only when the whole call succeeded.
    std::string firstBytes = TakeBuffer(firstBuffer, firstLen);
    std::string secondBytes = TakeBuffer(secondBuffer, secondLen);
    if (!ok) throw TException(err.Text());
    first = std::move(firstBytes);
    second = std::move(secondBytes);
}

void TQVCom::GetComInfo(QVProperty& info) {
    char text[kInfoBufferSize] = {};
    // The result is ignored; if the library writes nothing, the zeroed buffer makes Parse see an
    // empty text.
    m_getComInfo(text);
    info.Parse(BufferText(text, sizeof text));
    info.TrimValues();
}

int TQVCom::RequestExt(bool https, int method, const std::string& proxy, const std::string& server,
                       const std::string& port, const std::string& path, const std::string& contentType,
                       const std::string& body, std::string& reply) {
    char* answer = nullptr;
    int answerLen = 0;
    const int result = m_requestExt(https, method, proxy.c_str(), server.c_str(), port.c_str(), path.c_str(),
                                    contentType.c_str(), body.c_str(), ByteLength(body), &answer, &answerLen);
    // Without a buffer the answer is empty; an earlier reply must not pass for this one.
    // Into reply's own memory: it is kept from one request to the next.
    if (answer) {
        reply.assign(answer, answerLen > 0 ? static_cast<std::size_t>(answerLen) : 0);
        m_free(answer);
    } else {
        reply.clear();
    }
    // reply is filled before this test because on failure it carries the error text. Unlike
    // GetFile, a failed request therefore overwrites the caller's string.
    if (result != 0) throw TException(reply);
    return 0;
}
