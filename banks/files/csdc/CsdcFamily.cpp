/*
 * Carries a host request or a poll through the steps the CSDC adapters share, leaving set-up,
 * appending, reading back and the poll itself to the derived class. A request runs Setup, has its
 * fields checked, goes to one of two overrides by BUSETYPE, and its result or failure travels back
 * as answer text. A poll runs under the bank type's lock and turns an exception into a failure
 * code. The read index lives both in a process-wide map and in a keyed state file, each behind its
 * own lock, so a derived class has to keep the two in step.
 */
#include "banks/files/csdc/CsdcFamily.h"

#include <climits>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "banks/common/FileContentMask.h"
#include "banks/common/FileExchange.h"
#include "channels/CCsdcConnect.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVIni.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/NamedMutex.h"

namespace Norvabank {

namespace {

constexpr long kDefaultLimit = 10485760;

// The elements of requests and answers that carry file contents: the log shows their size only.
const std::vector<std::string>& MaskedElements() {
    static const std::vector<std::string> names = {"FILECONT",      "REQ",          "REQDATAHEAD", "REQDATABODY",
                                                   "EXREQDATAHEAD", "EXREQDATABODY"};
    return names;
}

// This mutex and the map below are created on first use and never deleted, so a thread still
// running while static objects are destroyed at exit finds them usable.
std::mutex& IndexLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// State file and bank type -> read index.
std::map<std::string, int>& Indexes() {
    static auto* indexes = new std::map<std::string, int>;
    return *indexes;
}

// Recursive because SaveIndex holds the lock while ReadState and WriteState take it again for the
// same path; a plain mutex would deadlock there.
std::recursive_mutex& FileLock(const std::string& path) { return platform::NamedMutex("NorvabankCsdcState." + path); }

std::string LicenseKey() { return QVScClient::GetConfig("ExtInfo.licenseKey"); }

}  // namespace

namespace csdc {

std::string SuccessAnswer(const std::string& fields) { return BuildKpxAnswer("0", "", fields); }

std::string FailureAnswer(const std::string& errMsg) {
    return BuildKpxAnswer("1", fileexchange::EscapeText(errMsg));
}

std::string NameAt(const std::string& record, std::size_t from, std::size_t length) {
    // Without this test substr would throw for a record that ends before the field. A record
    // ending inside the field gives the part present: from 56 with length 24, a 60-byte record
    // yields its last 4 bytes.
    if (record.size() <= from) return std::string();
    return QVString(record.substr(from, length)).Trim();
}

void ResponseFileNames(const std::string& record, std::string* main, std::string* extension) {
    // The fields lie back to back, 32 to 55 and 56 to 79. Each is checked by itself, so a rejected
    // main name leaves the extension name standing.
    const std::pair<std::size_t, std::string*> fields[] = {{32, main}, {56, extension}};
    for (const auto& field : fields) {
        *field.second = NameAt(record, field.first, 24);
        std::string reason;
        if (!field.second->empty() && !IsPlainFileName(*field.second, &reason)) {
            WriteLog("[GetNewNotice]: 应答记录中的数据文件名[" + *field.second + "]不合法，不读取：" + reason);
            field.second->clear();
        }
    }
}

int OffsetOf(const std::string& bgninx, const std::string& inxnum) {
    // Added as long long so that two values near INT_MAX do not wrap before the range check. "100"
    // and "5" give 105, "-3" and "1" give -1, and a sum of 3000000000 gives INT_MAX.
    const long long sum =
        static_cast<long long>(QVString(bgninx).ToLong()) + static_cast<long long>(QVString(inxnum).ToLong());
    if (sum < 0) return -1;
    return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

}  // namespace csdc

CsdcFamily::CsdcFamily(int connectType, const CsdcVariant& variant) : CBaseBank(connectType), m_variant(variant) {}

void CsdcFamily::ForgetReadIndexesForTesting() {
    std::lock_guard<std::mutex> guard(IndexLock());
    Indexes().clear();
}

CCsdcConnect& CsdcFamily::Csdc() const {
    // The cast gives null both when there is no connector and when it is of another type, so
    // either case ends in the exception.
    auto* connect = dynamic_cast<CCsdcConnect*>(GetConnect());
    if (!connect) throw TException("CSDC连接器未创建");
    return *connect;
}

std::string CsdcFamily::BankType() const { return ThreadContextMap::ParametersOrEmpty().Get("BNKTYP"); }

std::string CsdcFamily::StatePath() const { return fileexchange::RootPath(m_variant.stateFile); }

bool CsdcFamily::StateExists() const { return PathExists(StatePath()); }

bool CsdcFamily::ReadState(QVIni& state) const {
    const std::string path = StatePath();
    std::lock_guard<std::recursive_mutex> guard(FileLock(path));
    std::string text;
    if (!QVCrypt::ReadProtectedFileWithKey(path, text, LicenseKey())) return false;
    state.Parse(text);
    // A text without any section did not decipher: it must not reset the index.
    return !state.GetSectionNames().empty();
}

bool CsdcFamily::WriteState(const QVIni& state) const {
    const std::string path = StatePath();
    std::lock_guard<std::recursive_mutex> guard(FileLock(path));
    return QVCrypt::WriteProtectedFileWithKey(path, state.ToString(), LicenseKey());
}

// The file is written whole, so it is read first to keep the other bank types' sections. The lock
// spans both steps; otherwise two savers could each start from the same text and one index would
// be lost. After a failed read nothing is written.
int CsdcFamily::SaveIndex(const std::string& value) const {
    std::lock_guard<std::recursive_mutex> guard(FileLock(StatePath()));
    QVIni state;
    if (!ReadState(state)) return 1;
    state.SetValue(BankType(), m_variant.indexKey, value);
    return WriteState(state) ? 0 : 2;
}

bool CsdcFamily::ProcessIndex(int* index) const {
    std::lock_guard<std::mutex> guard(IndexLock());
    // Adapters with different state files keep separate indexes even for the same bank type. When
    // no entry is found, *index is left as the caller set it.
    const auto found = Indexes().find(std::string(m_variant.stateFile) + "\n" + BankType());
    if (found == Indexes().end()) return false;
    *index = found->second;
    return true;
}

void CsdcFamily::SetProcessIndex(int index) const {
    std::lock_guard<std::mutex> guard(IndexLock());
    Indexes()[std::string(m_variant.stateFile) + "\n" + BankType()] = index;
}

long CsdcFamily::NoticeLimit() {
    const QVString text = ThreadContextMap::ParametersOrEmpty().Get("MAXFIL");
    return text.empty() ? kDefaultLimit : text.ToLong();
}

bool CsdcFamily::PassesLimit(std::size_t length, long limit) {
    // Compared as long double so that a negative limit is not converted to a huge unsigned number.
    // With the default limit 7864320 bytes come to exactly 10485760 and fit, while 7864321 come to
    // 10485761 and pass it.
    return static_cast<long double>(limit) < static_cast<long double>(static_cast<unsigned long long>(length) * 4 / 3);
}

bool CsdcFamily::ReadGroup(const std::string& folder, const std::string& name, int offset, int recordLength,
                           std::size_t groupOffset, bool tailFails, bool localOnly, long limit, Group* group,
                           char* errBuf, int errLen) {
    auto read = [&](std::string& out, long long at, int length) {
        return localOnly ? Csdc().ReadFileBlock(folder, name, out, static_cast<int>(at), length, &group->size, errBuf,
                                                errLen)
                         : Csdc().ReadDbfBlock(folder, name, out, static_cast<int>(at), length, &group->size, errBuf,
                                               errLen);
    };
    // A read of length 0 fetches no record; it is there to fill group->size, which the loop
    // condition depends on.
    std::string probe;
    if (!read(probe, 0, 0)) return false;
    // A record too short to reach the group field, or a negative offset, gives an empty group and
    // success, so callers must test group->data and not just the result.
    if (recordLength < static_cast<int>(groupOffset) + 1 || offset < 0) return true;
    std::string key;
    long long at = offset;
    // With 100-byte records, offset 200 and a file of 450 bytes, the records at 200 and 300 are
    // read and the 50 bytes at 400 are left alone.
    while (at + recordLength <= group->size) {
        std::string record;
        if (!read(record, at, recordLength)) return false;
        if (record.size() != static_cast<std::size_t>(recordLength)) break;
        const std::string field = record.substr(groupOffset, 8);
        if (group->data.empty()) {
            // The first record sets the key; data can be empty only before it, since recordLength
            // is at least 1 here.
            key = field;
        } else if (field != key) {
            group->more = true;
            break;
        }
        group->data += record;
        at += recordLength;
        // Tested after appending, so the record that crosses the limit is already part of
        // group->data.
        if (PassesLimit(group->data.size(), limit)) {
            group->tooLarge = true;
            break;
        }
    }
    if (group->data.empty() && tailFails && at < group->size) {
        // A record cut short where the group would start: the connector says so.
        std::string record;
        return read(record, at, recordLength);
    }
    return true;
}

int CsdcFamily::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    if (out) *out = nullptr;
    return Guarded(errBuf, errLen, ThrownTexts::Unprefixed(), 0,
                   [&]() -> int { return AnswerRequest(header, message, out, errBuf, errLen); });
}

int CsdcFamily::AnswerRequest(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    std::string answer;
    // Starts as failed, so that an exception from Setup also skips the business step below.
    int setup = 1;
    try {
        setup = Setup(errBuf, errLen);
        if (setup != 0) answer = csdc::FailureAnswer("InitHeadInfo fail！");
    } catch (const TException& e) {
        answer = csdc::FailureAnswer(e.GetMsg());  // no root folder, a bank type that is no name
    }
    if (setup == 0) {
        const std::string text = message ? message : "";
        WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n",
                         MaskElementContents(text, MaskedElements())));
        try {
            AnswerBusinessType(text, answer);
        } catch (...) {
            // The failure text replaces whatever answer held, and the function still returns 0:
            // the host learns of the failure from the answer, not from the code.
            answer = csdc::FailureAnswer(ThrownText());
        }
    }
    // Only the log line is masked; the host's buffer is filled from the unmasked answer.
    WriteLog("[Response]:\r\n" + MaskElementContents(answer, MaskedElements()));
    if (out) *out = CopyToHostBuffer(answer);
    return 0;
}

void CsdcFamily::AnswerBusinessType(const std::string& text, std::string& answer) {
    const std::string busetype = KpxField(text, "BUSETYPE");
    if (busetype.empty()) throw TException("请求报文中BUSETYPE为空！");
    if (m_variant.needsFileName) {
        const std::string name = KpxField(text, "FILENAME");
        if (name.empty()) throw TException("请求报文中FILENAME为空！");
        std::string reason;
        if (!IsPlainFileName(name, &reason)) throw TException(reason);
    }
    if (busetype == "ZJSXK") {
        answer = csdc::SuccessAnswer(AppendRecords(text));
    } else if (busetype == "SXCLBZ") {
        const std::string begin = KpxField(text, "BGNINX");
        if (begin.empty()) throw TException("请求报文中BGNINX为空！");
        const std::string count = KpxField(text, "INXNUM");
        if (count.empty()) throw TException("请求报文中INXNUM为空！");
        // The position is BGNINX plus INXNUM, so 500 and 100 read at 600. The byte goes out in
        // Base64 because it may be any value, including ones that would break the answer's markup.
        const std::string byte = ReadBackByte(text, csdc::OffsetOf(begin, count));
        answer = csdc::SuccessAnswer("<FILECONT>" + Base64Encode(byte) + "</FILECONT>\r\n");
    }
}

int CsdcFamily::PollFailed(const std::string& text, char** out, char* errBuf, int errLen) {
    WriteLog("[GetNewNotice]:" + text);
    // A poll may throw after it has filled *out; freeing and clearing the buffer keeps a
    // half-finished notice from reaching the host along with the failure code.
    if (*out) {
        FreeBuffer(*out);
        *out = nullptr;
    }
    return FailCode(errBuf, errLen, text);
}

int CsdcFamily::GetNewNotice(const char* /*paramText*/, char** out, char* errBuf, int errLen) {
    // Without a place for the answer no poll is started, so no records are taken that could not be
    // handed over.
    if (!out) return 0;
    *out = nullptr;
    try {
        // Inside the try, so a bank type that is refused also ends as a failed poll. It comes
        // before the lock because the lock is chosen by it.
        const std::string bankType = fileexchange::PlainBankType();
        // Two threads of one bank type never hand over the same records.
        std::lock_guard<std::recursive_mutex> guard(fileexchange::PollLock(bankType));
        Poll(out);
    } catch (...) {
        return PollFailed(ThrownText(), out, errBuf, errLen);
    }
    return 0;
}

}  // namespace Norvabank
