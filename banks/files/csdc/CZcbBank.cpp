/*
 * Appends uploaded records to one table and hands new records of another table to the host, group
 * by group. InitHeadInfo sets the names, the lengths and the starting read index once, and
 * AppendRecords, ReadBackByte and Poll rely on those fields. Poll reads from the index, builds the
 * answer through BuildNoticeAnswer and then moves the index in the process and in the state file.
 * The index is a byte position in the down table, so a fresh start is the header length, not zero.
 */
#include "banks/files/csdc/CZcbBank.h"

#include <mutex>
#include <vector>

#include "banks/common/FileExchange.h"
#include "channels/CCsdcConnect.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIni.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {

constexpr CsdcVariant kZcb = [] {
    CsdcVariant v;
    v.stateFile = "ZCBNInfo.ini";
    return v;
}();
constexpr std::size_t kGroupOffset = 15;

}  // namespace

std::string CsdcGroupAnswer(const std::string& data, bool last) {
    QVProperty record;
    // Base64 carries the raw record bytes as text. CZccBank builds its answers with this function
    // too.
    record.Set("FILCNT", Base64Encode(data));
    return fileexchange::BuildNoticeFileAnswer({record}, !last);
}

CZcbBank::CZcbBank(int connectType) : CsdcFamily(connectType, kZcb) {}

int CZcbBank::InitHeadInfo(char* errBuf, int errLen) {
    // The flag is set at the very end, so a set-up that fails part way runs again in full on the
    // next call.
    if (m_initialised) return 0;
    if (!GetConnect() || !GetConnect()->Init(0, errBuf, errLen)) return 1;
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    m_upFile = params.Get("FZJSXK");
    if (m_upFile.empty()) {
        WriteLog("[init]: 银行接口参数FZJSXK为空！");
        return 1;
    }
    m_downFile = params.Get("FZJXXK");
    if (m_downFile.empty()) {
        WriteLog("[init]: 银行接口参数FZJXXK为空！");
        return 1;
    }
    m_upFolder = params.Get("PZJSXK");
    // An empty folder is only logged, while an empty file name ends the set-up.
    if (m_upFolder.empty()) WriteLog("[init]: 银行接口参数PZJSXK为空！");
    m_downFolder = params.Get("PZJXXK");
    if (m_downFolder.empty()) WriteLog("[init]: 银行接口参数PZJXXK为空！");
    char err[512] = {};
    if (!Csdc().GetDbfHeaderLength(m_downFolder, m_downFile, &m_downHeaderLength, err, sizeof err)) {
        WriteLog("[init]: 下行库头长度获取失败！");
        return 1;
    }
    if (!Csdc().GetDbfRecordLength(m_downFolder, m_downFile, &m_downRecordLength, err, sizeof err)) {
        WriteLog("[init]: 下行库记录长度获取失败！");
        return 1;
    }
    if (!Csdc().GetDbfHeaderLength(m_upFolder, m_upFile, &m_upHeaderLength, err, sizeof err)) {
        WriteLog("[init]: 上行库头长度获取失败！");
        return 1;
    }
    if (!Csdc().GetDbfRecordLength(m_upFolder, m_upFile, &m_upRecordLength, err, sizeof err)) {
        WriteLog("[init]: 上行库记录长度获取失败！");
        return 1;
    }
    std::lock_guard<std::recursive_mutex> guard(fileexchange::PollLock(fileexchange::PlainBankType()));
    int index = 0;
    // An index the process already holds wins over the one in the state file.
    if (!ProcessIndex(&index)) {
        index = m_downHeaderLength;
        if (StateExists()) {
            QVIni state;
            if (!ReadState(state)) {
                WriteLog("[init]: 读取ZCBNInfo.ini文件失败！");
                return 1;
            }
            const QVString value = state.GetValue(BankType(), m_variant.indexKey);
            int size = 0;
            if (!Csdc().GetDbfFileSize(m_downFolder, m_downFile, &size, err, sizeof err)) {
                WriteLog("[init]: 获取下行库文件长度失败！");
                return 1;
            }
            // A stored index outside 0 to the file size is dropped in favour of the header length:
            // with 5000 stored and a table of 1346 bytes, reading starts again behind the header.
            if (!value.empty() && value.ToLong() <= size && value.ToLong() >= 0) index = value.ToInt();
        } else {
            QVIni state;
            state.SetValue(BankType(), m_variant.indexKey, std::to_string(index));
            if (!WriteState(state)) {
                WriteLog("[Init]: 保存ZCBNInfo.ini文件失败！");
                return 1;
            }
        }
        SetProcessIndex(index);
    }
    m_initialised = true;
    return 0;
}

std::string CZcbBank::AppendRecords(const std::string& message) {
    const std::string name = KpxField(message, "FILENAME");
    const std::string records = Base64Decode(KpxField(message, "FILECONT"));
    if (records.empty()) throw TException("请求报文中FILECONT为空！");
    // A length of 0, as before the set-up, is refused first because the remainder would divide by
    // zero. With records of 200 bytes, 400 bytes pass as two records and 450 are refused.
    if (m_upRecordLength <= 0 || records.size() % static_cast<std::size_t>(m_upRecordLength) != 0) {
        throw TException("请求报文中FILECONT的长度非法！");
    }
    char err[512] = {};
    int size = 0;
    if (!Csdc().AppendDbfRecords(m_upFolder, name, records, &size, err, sizeof err,
                                 static_cast<int>(records.size() / static_cast<std::size_t>(m_upRecordLength)))) {
        throw TException(err);
    }
    return "<BGNINX>" + std::to_string(size) + "</BGNINX>\r\n";
}

std::string CZcbBank::ReadBackByte(const std::string& message, int offset) {
    char err[512] = {};
    std::string byte;
    if (!Csdc().ReadFileData(m_upFolder, KpxField(message, "FILENAME"), byte, offset, 1, false, err, sizeof err)) {
        throw TException(err);
    }
    return byte;
}

int CZcbBank::BuildNoticeAnswer(const std::string& data, char** out, bool last, char* /*errBuf*/, int /*errLen*/) {
    // On this path *out is left untouched.
    if (PassesLimit(data.size(), NoticeLimit())) {
        WriteLog("[GetNewNotice]:数据内容过大！");
        return 0;
    }
    // HiddenContentText receives just the size, so the records themselves stay out of the log.
    WriteLog("[GetNewNotice]: FileContent:\r\n" + HiddenContentText(data.size()));
    *out = CopyToHostBuffer(CsdcGroupAnswer(data, last));
    return 1;
}

void CZcbBank::Poll(char** out) {
    char err[512] = {};
    if (InitHeadInfo(err, sizeof err) != 0) {
        WriteLog("InitHeadInfo fail！");
        return;
    }
    WriteLog("[GetNewNotice]: Begin..");
    int index = m_downHeaderLength;
    ProcessIndex(&index);
    int size = 0;
    if (!Csdc().GetDbfFileSize(m_downFolder, m_downFile, &size, err, sizeof err)) {
        WriteLog(std::string("[GetNewNotice]:") + err);
        WriteLog("[GetNewNotice]: End.");
        return;
    }
    // With index 5000 and size 1346 the table has shrunk, so the poll rewinds and reads on at
    // once. In the other branch the index is one byte short of the size: what remains is the
    // end-of-file byte that closes a DBF table, not a record.
    if (static_cast<long long>(size) + 1 < index) {
        index = m_downHeaderLength;
        SetProcessIndex(index);
        WriteLog("[GetNewNotice]: 下行库被清理过，从头开始读取！");
    } else if (static_cast<long long>(index) + 1 == size) {
        WriteLog("[GetNewNotice]: 本次读取内容为空！");
        WriteLog("[GetNewNotice]: End.");
        return;
    }
    Group group;
    const long limit = NoticeLimit();
    if (!ReadGroup(m_downFolder, m_downFile, index, m_downRecordLength, kGroupOffset, true, false, limit, &group, err,
                   sizeof err)) {
        WriteLog(std::string("[GetNewNotice]:") + err);
        WriteLog("[GetNewNotice]: End.");
        return;
    }
    if (group.data.empty()) {
        WriteLog("[GetNewNotice]: 本次读取内容为空！");
        WriteLog("[GetNewNotice]: End.");
        return;
    }
    if (group.tooLarge) {
        // The index stays before the group: nothing is lost while MAXFIL is too small.
        WriteLog("[GetNewNotice]:数据内容过大！");
        WriteLog("[GetNewNotice]: End.");
        return;
    }
    const long long next = static_cast<long long>(index) + static_cast<long long>(group.data.size());
    // With index 1346 and 300 bytes read, next is 1646; a size of 1647 leaves just the closing
    // byte, so this group is the last.
    const bool last = next >= group.size || next + 1 == group.size;
    BuildNoticeAnswer(group.data, out, last, err, sizeof err);
    // Moved after the answer is built. If the file cannot be saved, the answer stays and this
    // process still goes on from next, while the file keeps its older index.
    SetProcessIndex(static_cast<int>(next));
    const int saved = SaveIndex(std::to_string(next));
    if (saved == 1) WriteLog("[GetNewNotice]:读取ZCBNInfo.ini失败！");
    if (saved == 2) WriteLog("[GetNewNotice]:保存ZCBNInfo.ini文件失败！");
    WriteLog("[GetNewNotice]: End.");
}

}  // namespace Norvabank
