/*
 * Writes requests as a control record plus up to two data files, and delivers responses one
 * control record at a time together with the data files it names. InitHeadInfo must succeed first,
 * since it fills the folders, lengths and starting index that the other methods use. Poll reads
 * the record and its files, builds the answer, marks the record as processed, moves the index and
 * finally deletes the files. That order lets a poll that fails before the mark be repeated without
 * loss.
 */
#include "banks/files/csdc/CZcsBank.h"

#include <cctype>
#include <mutex>
#include <vector>

#include "banks/common/FileExchange.h"
#include "channels/CCsdcConnect.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/IniXml.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIni.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {

constexpr CsdcVariant kZcs = [] {
    CsdcVariant v;
    v.stateFile = "ZCSNInfo.ini";
    v.indexKey = "RSPCTLIndex";
    v.needsFileName = false;
    return v;
}();
// Position within a response record of the byte that Poll overwrites with "1" once the answer for
// the record is built.
constexpr int kMarkOffset = 94;

void End() { WriteLog("[GetNewNotice]: End."); }

// Digits must come in pairs since HexDecode makes one byte of two. Empty text passes, but
// AppendRecords skips an empty head earlier. The character is unsigned because isxdigit is
// undefined for negative values other than EOF.
bool IsHexText(const std::string& text) {
    if (text.size() % 2 != 0) return false;
    for (unsigned char c : text) {
        if (!std::isxdigit(c)) return false;
    }
    return true;
}

// One data file of a request: its name from REQ, its head (hexadecimal text) and body.
struct DataFile {
    // Offset from the start of REQ, so the name comes from the first record when REQ holds
    // several.
    std::size_t nameAt;
    const char* headTag;
    const char* bodyTag;
    const char* noName;
    const char* badHead;
};

// The two names are 24 bytes each and adjacent: bytes 46 to 69 and 70 to 93.
const DataFile kDataFiles[] = {
    {46, "REQDATAHEAD", "REQDATABODY", "主记录数据文件名为空！", "主记录数据文件头非法！"},
    {70, "EXREQDATAHEAD", "EXREQDATABODY", "从记录文件名为空！", "从记录头非法！"},
};

}  // namespace

CZcsBank::CZcsBank(int connectType) : CsdcFamily(connectType, kZcs) {}

int CZcsBank::InitHeadInfo(char* errBuf, int errLen) {
    if (m_initialised) return 0;
    if (!GetConnect() || !GetConnect()->Init(0, errBuf, errLen)) return 1;
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    m_requestFile = params.Get("REQCTL");
    if (m_requestFile.empty()) {
        WriteLog("[init]: 银行接口参数REQCTL为空！");
        return 1;
    }
    m_responseFile = params.Get("RSPCTL");
    if (m_responseFile.empty()) {
        WriteLog("[init]: 银行接口参数RSPCTL为空！");
        return 1;
    }
    m_requestFolder = params.Get("REQPTH");
    if (m_requestFolder.empty()) WriteLog("[init]: 参数REQPTH为空！");
    m_responseFolder = params.Get("RSPPTH");
    if (m_responseFolder.empty()) WriteLog("[init]: 参数RSPPTH为空！");
    char err[512] = {};
    if (!Csdc().GetDbfHeaderLength(m_responseFolder, m_responseFile, &m_responseHeaderLength, err, sizeof err)) {
        WriteLog("[init]: 应答控制文件头长度获取失败！");
        return 1;
    }
    if (!Csdc().GetDbfRecordLength(m_responseFolder, m_responseFile, &m_responseRecordLength, err, sizeof err)) {
        WriteLog("[init]: 应答控制文件记录长度获取失败！");
        return 1;
    }
    // The processed mark goes at byte 94: a shorter record could not carry it.
    if (m_responseRecordLength <= kMarkOffset) {
        WriteLog("[init]: 应答记录长度不满足要求！");
        return 1;
    }
    if (!Csdc().GetDbfRecordLength(m_requestFolder, m_requestFile, &m_requestRecordLength, err, sizeof err)) {
        WriteLog("[init]: 请求控制文件记录长度获取失败！");
        return 1;
    }
    // The second data file name ends at byte 93; 95 is the shortest record length accepted.
    if (m_requestRecordLength <= 94) {
        WriteLog("[init]: 请求记录长度不满足要求！");
        return 1;
    }
    m_requestDataFolder = params.Get("REQDAT");
    if (m_requestDataFolder.empty()) WriteLog("[init]: 参数REQDAT为空！");
    m_responseDataFolder = params.Get("RSPDAT");
    if (m_responseDataFolder.empty()) WriteLog("[init]: 参数RSPDAT为空！");
    // Held to the end of the set-up, so finding no index and storing one are a single step for
    // threads that use this lock.
    std::lock_guard<std::recursive_mutex> guard(fileexchange::PollLock(fileexchange::PlainBankType()));
    int index = 0;
    if (!ProcessIndex(&index)) {
        index = m_responseHeaderLength;
        if (StateExists()) {
            QVIni state;
            if (!ReadState(state)) {
                WriteLog("[init]: 读取ZCSNInfo.ini文件失败！");
                return 1;
            }
            const QVString value = state.GetValue(BankType(), m_variant.indexKey);
            int size = 0;
            if (!Csdc().GetDbfFileSize(m_responseFolder, m_responseFile, &size, err, sizeof err)) {
                WriteLog("[init]: 获取下行库文件长度失败！");
                return 1;
            }
            // The stored index must lie on a record boundary. With a header of 500 bytes and
            // records of 100, 700 is taken, but 750 is not and reading starts at 500. The
            // remainder cannot divide by zero, as the record length was found to be above 94.
            const long stored = value.ToLong();
            if (!value.empty() && stored <= size && stored >= m_responseHeaderLength &&
                (stored - m_responseHeaderLength) % m_responseRecordLength == 0) {
                index = static_cast<int>(stored);
            }
        } else {
            QVIni state;
            state.SetValue(BankType(), m_variant.indexKey, std::to_string(index));
            if (!WriteState(state)) {
                WriteLog("[Init]: 保存ZCSNInfo.ini文件失败！");
                return 1;
            }
        }
        SetProcessIndex(index);
    }
    m_initialised = true;
    return 0;
}

std::string CZcsBank::AppendRecords(const std::string& message) {
    const std::string records = Base64Decode(KpxField(message, "REQ"));
    if (records.empty()) throw TException("请求报文中REQ为空！");
    // Needs a completed set-up: m_requestRecordLength is 0 until then, and the remainder would
    // divide by zero.
    if (records.size() % static_cast<std::size_t>(m_requestRecordLength) != 0) {
        throw TException("请求报文中REQ长度非法！");
    }
    char err[512] = {};
    // A failed request leaves none of its data files behind.
    std::vector<std::string> created;
    auto removeCreated = [&] {
        for (const std::string& name : created) {
            // A separate buffer and no check of the result: a failed delete neither stops the
            // others nor replaces the error being reported.
            char ignored[256] = {};
            Csdc().DeleteDbfFile(m_requestDataFolder, name, ignored, sizeof ignored);
        }
    };
    try {
        // The data files come before the control record, so the record enters the control file
        // when the files it names exist.
        for (const DataFile& file : kDataFiles) {
            const std::string head = Base64Decode(KpxField(message, file.headTag));
            const std::string body = Base64Decode(KpxField(message, file.bodyTag));
            // A pair with either part empty counts as no file, and its name is not looked at.
            if (head.empty() || body.empty()) continue;
            const std::string name = csdc::NameAt(records, file.nameAt, 24);
            if (name.empty()) throw TException(file.noName);
            std::string reason;
            // The name comes out of the message and becomes a file in the data folder, so anything
            // but a plain name is refused.
            if (!IsPlainFileName(name, &reason)) throw TException(reason);
            if (!IsHexText(head)) throw TException(file.badHead);
            // The head is decoded twice and the body once: the head text 0304 becomes two bytes,
            // followed by the body as it is.
            const std::string content = HexDecode(head) + body;
            if (!Csdc().CreateDbfFile(m_requestDataFolder, name, content.data(), static_cast<int>(content.size()),
                                      err, sizeof err)) {
                throw TException(err);
            }
            // Noted after creation, so the clean-up leaves alone a file that this request failed
            // to create.
            created.push_back(name);
        }
        int size = 0;
        if (!Csdc().AppendDbfRecords(m_requestFolder, m_requestFile, records, &size, err, sizeof err,
                                     static_cast<int>(records.size() / static_cast<std::size_t>(m_requestRecordLength)))) {
            throw TException(err);
        }
        return "<BGNINX>" + std::to_string(size) + "</BGNINX>\r\n";
    } catch (...) {
        removeCreated();
        throw;
    }
}

std::string CZcsBank::ReadBackByte(const std::string& /*message*/, int offset) {
    char err[512] = {};
    std::string byte;
    if (!Csdc().ReadFileData(m_requestFolder, m_requestFile, byte, offset, 1, false, err, sizeof err)) {
        throw TException(err);
    }
    return byte;
}

int CZcsBank::BuildNoticeAnswer(const std::string& record, const std::string& mainData,
                                const std::string& extensionData, bool last, char** out, char* /*errBuf*/,
                                int /*errLen*/) {
    auto shown = [](const std::string& text) {
        return HiddenContentText(text.size());
    };
    WriteLog("[GetNewNotice]: FileContent:\r\n" + shown(record));
    QVIniPlus inner;
    QVPropertyVector items;
    const std::pair<const char*, const std::string*> parts[] = {
        {"REP", &record}, {"REPDATA", &mainData}, {"EXREPDATA", &extensionData}};
    for (const auto& part : parts) {
        if (part.second->empty()) continue;
        // The parts are told apart by address, so equal contents do not confuse them.
        if (part.second == &mainData) WriteLog("[GetNewNotice]: RecordData:\r\n" + shown(mainData));
        if (part.second == &extensionData) WriteLog("[GetNewNotice]: ExRecordData:\r\n" + shown(extensionData));
        QVProperty item;
        item.Set(part.first, *part.second);
        items.push_back(item);
    }
    inner.AddRecords("BNKFILDAT", items);
    QVProperty outer;
    // Two layers: the items become XML, which is Base64-encoded into FILCNT of the outer answer.
    outer.Set("FILCNT", Base64Encode(IniPlusToXml(inner)));
    *out = CopyToHostBuffer(fileexchange::BuildNoticeFileAnswer({outer}, !last));
    return 1;
}

void CZcsBank::Poll(char** out) {
    char err[512] = {};
    if (InitHeadInfo(err, sizeof err) != 0) {
        WriteLog("InitHeadInfo fail！");
        return;
    }
    WriteLog("[GetNewNotice]: Begin..");
    int size = 0;
    if (!Csdc().GetDbfFileSize(m_responseFolder, m_responseFile, &size, err, sizeof err)) {
        WriteLog(std::string("[GetNewNotice]:") + err);
        End();
        return;
    }
    int index = m_responseHeaderLength;
    ProcessIndex(&index);
    // Either nothing follows the index, or just the closing byte of a DBF table.
    if (index == size || index == size - 1) {
        WriteLog("[GetNewNotice]: 本次读取内容为空！");
        End();
        return;
    }
    // The table has shrunk, so reading restarts at its first record; the process index follows
    // once that record is marked.
    if (index > size) index = m_responseHeaderLength;
    // The record is not complete yet and waits for a later poll: index 700 plus 100 bytes passes a
    // size of 760. The sum is taken as long long so that it cannot overflow int.
    if (static_cast<long long>(index) + m_responseRecordLength > size) {
        WriteLog("[GetNewNotice]: 本次读取长度小于每条记录长度");
        End();
        return;
    }
    std::string bytes;
    if (!Csdc().ReadDbfBlock(m_responseFolder, m_responseFile, bytes, index, m_responseRecordLength, &size, err,
                             sizeof err)) {
        WriteLog(std::string("[GetNewNotice]:") + err);
        End();
        return;
    }
    // The record as text, up to a zero byte.
    const std::string record = bytes.substr(0, bytes.find('\0'));
    // The data files are read (and the answer built) before the record is marked: a failed
    // read leaves the record to be taken again.
    struct Named {
        const char* noHeader;
        std::string name;
        std::string data;
    } files[] = {{"[GetNewNotice]: 获取主记录头长度失败！", "", ""}, {"[GetNewNotice]: 获取从记录头长度失败！", "", ""}};
    // Takes bytes rather than record, since a zero byte cuts record short and could hide the name
    // fields.
    csdc::ResponseFileNames(bytes, &files[0].name, &files[1].name);
    for (Named& file : files) {
        if (file.name.empty()) continue;
        int headerLength = 0;
        if (!Csdc().GetDbfHeaderLength(m_responseDataFolder, file.name, &headerLength, err, sizeof err)) {
            WriteLog(file.noHeader);
            End();
            return;
        }
        if (!Csdc().ReadFileData(m_responseDataFolder, file.name, file.data, headerLength, -1, false, err,
                                 sizeof err)) {
            WriteLog(std::string("[GetNewNotice]:") + err);
            End();
            return;
        }
    }
    const int next = index + m_responseRecordLength;
    BuildNoticeAnswer(record, files[0].data, files[1].data, next >= size, out, err, sizeof err);
    // For a record at index 700 this is byte 794. If the mark fails, the answer is withdrawn and
    // the index stays, so the same record comes up again.
    if (!Csdc().WriteFileData(m_responseFolder, m_responseFile, index + kMarkOffset, "1", 1, err, sizeof err)) {
        WriteLog(std::string("[GetNewNotice]:") + err);
        FreeBuffer(*out);
        *out = nullptr;
        End();
        return;
    }
    SetProcessIndex(next);
    QVIni state;
    // The file is rewritten when its index differs from next. A failure is logged and does not
    // withdraw the answer, for the record is marked and the process index has moved.
    if (!ReadState(state)) {
        WriteLog("[GetNewNotice]:读取ZCSNInfo.ini失败！");
    } else if (state.GetValue(BankType(), m_variant.indexKey) != std::to_string(next)) {
        if (SaveIndex(std::to_string(next)) != 0) WriteLog("[GetNewNotice]:保存ZCSNInfo.ini文件失败！");
    }
    // Deleted last, when the contents are in the answer and the mark is set; if they went earlier,
    // a repeated poll would find them gone. A failed delete is just logged.
    for (const Named& file : files) {
        if (file.name.empty()) continue;
        if (!Csdc().DeleteDbfFile(m_responseDataFolder, file.name, err, sizeof err)) {
            WriteLog(std::string("[GetNewNotice]:") + err);
        }
    }
    End();
}

}  // namespace Norvabank
