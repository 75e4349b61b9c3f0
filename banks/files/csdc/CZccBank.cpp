/*
 * Appends uploaded records to a table and delivers new down records group by group, with names and
 * lengths taken from the thread's parameters on each call. Poll loads the read index from the
 * state file, reads one group from there, builds the answer and saves the advanced index, all
 * under one lock. As no copy of the index is kept in the object, the answer and the saved index
 * must succeed together.
 */
#include "banks/files/csdc/CZccBank.h"

#include <climits>
#include <mutex>

#include "banks/files/csdc/CZcbBank.h"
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
#include "platform/NamedMutex.h"

namespace Norvabank {

namespace {

constexpr CsdcVariant kZcc = [] {
    CsdcVariant v;
    v.stateFile = "ZCCNInfo.ini";
    return v;
}();
constexpr std::size_t kGroupOffset = 14;

// A parameter that is present but empty counts as missing and gets the fallback too.
std::string Parameter(const char* key, const char* fallback) {
    const std::string value = ThreadContextMap::ParametersOrEmpty().Get(key);
    return value.empty() ? fallback : value;
}

void End() { WriteLog("[GetNewNotice]: End."); }

}  // namespace

CZccBank::CZccBank(int connectType) : CsdcFamily(connectType, kZcc) {}

std::string CZccBank::AppendRecords(const std::string& message) {
    std::string records = Base64Decode(KpxField(message, "FILECONT"));
    if (records.empty()) throw TException("请求报文中FILECONT为空！");
    int emptyTable = QVString(Parameter("SXHLEN", "1249")).ToInt();
    int start = 0;
    char err[512] = {};
    // The append fills start, which goes back to the caller as BGNINX.
    if (!Csdc().AppendUpFileRecords(KpxField(message, "FILENAME"), records, &start, &emptyTable, err, sizeof err)) {
        throw TException(err);
    }
    return "<BGNINX>" + std::to_string(start) + "</BGNINX>\r\n";
}

std::string CZccBank::ReadBackByte(const std::string& message, int offset) {
    char err[512] = {};
    std::string byte;
    int size = 0;
    // The folder is looked up on every call because this class has no set-up and no field to keep
    // it in.
    if (!Csdc().ReadFileBlock(ThreadContextMap::ParametersOrEmpty().Get("PZJSXK"), KpxField(message, "FILENAME"),
                              byte, offset, 1, &size, err, sizeof err)) {
        throw TException(err);
    }
    return byte;
}

int CZccBank::BuildNoticeAnswer(const std::string& data, char** out, bool last, char* /*errBuf*/, int /*errLen*/) {
    if (PassesLimit(data.size(), NoticeLimit())) {
        WriteLog("[GetNewNotice]:数据内容过大！");
        return 0;
    }
    WriteLog("[GetNewNotice]: FileContent:\r\n" + HiddenContentText(data.size()));
    *out = CopyToHostBuffer(CsdcGroupAnswer(data, last));
    return 1;
}

void CZccBank::Poll(char** out) {
    WriteLog("[GetNewNotice]: Begin..");
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string downFile = params.Get("FZJXXK");
    if (downFile.empty()) {
        WriteLog("[GetNewNotice]:银行接口参数FZJXXK为空！");
        End();
        return;
    }
    const std::string header = Parameter("HEDLEN", "1346");
    const int recordLength = QVString(Parameter("CONLEN", "736")).ToInt();
    // The whole read-modify-write of the index under the file's lock as well.
    std::lock_guard<std::recursive_mutex> guard(platform::NamedMutex("NorvabankCsdcState." + StatePath()));
    // A new file is written first and then read back below, so both cases go on along one path.
    if (!StateExists()) {
        QVIni state;
        state.SetValue(BankType(), m_variant.indexKey, header);
        if (!WriteState(state)) {
            WriteLog("[GetNewNotice]:创建ZCCNInfo.ini文件失败！");
            End();
            return;
        }
    }
    QVIni state;
    if (!ReadState(state)) {
        WriteLog("[GetNewNotice]:读取ZCCNInfo.ini文件失败！");
        End();
        return;
    }
    QVString indexText = state.GetValue(BankType(), m_variant.indexKey);
    // The file exists but holds no index for this bank type, which then starts behind the header
    // as with a new file.
    if (indexText.empty()) {
        indexText = header;
        state.SetValue(BankType(), m_variant.indexKey, header);
        if (!WriteState(state)) {
            WriteLog("[GetNewNotice]:保存ZCCNInfo.ini文件失败！");
            End();
            return;
        }
    }
    const long index = indexText.ToLong();
    Group group;
    char err[512] = {};
    // The range is tested before the cast to int, so a stored -5 or a value above INT_MAX does not
    // reach ReadGroup; err is still empty then, which selects the fixed text below.
    if (index < 0 || index > INT_MAX ||
        !ReadGroup(params.Get("PZJXXK"), downFile, static_cast<int>(index), recordLength, kGroupOffset, false, true,
                   NoticeLimit(), &group, err, sizeof err)) {
        WriteLog(std::string("[GetNewNotice]:") + (err[0] ? err : "读取下行库失败！"));
        End();
        return;
    }
    std::string next;
    // With index 5000 and a table of 1346 bytes the header length is saved and this poll delivers
    // nothing; the next one reads from the start.
    if (static_cast<long long>(group.size) + 1 < index) {
        WriteLog("[GetNewNotice]:本次读取内容为空！");
        next = header;
    } else if (group.data.empty()) {
        WriteLog("[GetNewNotice]:本次读取内容为空！");
    } else if (group.tooLarge) {
        // The index stays before the group: nothing is lost while MAXFIL is too small.
        WriteLog("[GetNewNotice]:数据内容过大！");
    } else if (BuildNoticeAnswer(group.data, out, !group.more, err, sizeof err) == 1) {
        // From index 1346, two records of 736 bytes move it to 2818. Where next stays empty, the
        // index is not written.
        next = std::to_string(index + static_cast<long>(group.data.size()));
    }
    if (!next.empty()) {
        const int saved = SaveIndex(next);
        if (saved == 1) WriteLog("[GetNewNotice]:读取ZCCNInfo.ini失败！");
        if (saved == 2) WriteLog("[GetNewNotice]:保存ZCCNInfo.ini文件失败！");
        // The index lives only in the file: a group handed over without it would come again.
        if (saved != 0 && *out) {
            FreeBuffer(*out);
            *out = nullptr;
        }
    }
    End();
}

}  // namespace Norvabank
