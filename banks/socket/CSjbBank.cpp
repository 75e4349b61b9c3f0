/*
 * Frames requests through ApReplyFamily but handles replies itself, in place of the family's
 * conversion. A reply that announces a file goes to FetchReplyFile, which looks in the local
 * folder first, downloads only when the file is not there, and passes it to InsertReplyFile; other
 * replies are copied to the host unchanged. The reply is worked on by text search alone, without
 * parsing it as XML.
 */
#include "banks/socket/CSjbBank.h"

#include <cstdio>
#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {
namespace {
using Send = ApReplyVariant::Send;
constexpr ApReplyVariant kVariant = [] {
    ApReplyVariant v;
    v.send = Send::kHead;
    // Digits first, then blanks: a text of 123 bytes gets "123" and seven blanks.
    v.fill = HeadFill::kBlankRight;
    v.keepHead = false;
    v.flagByText = true;
    v.deleteAfterRead = true;
    return v;
}();
const std::string kFieldEnd = "</field_num>";
const std::string kBodyEnd = "</body>";
}  // namespace

CSjbBank::CSjbBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

bool CSjbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("处理返回报文错误 "), false, [&]() -> bool {
        // The flag is matched as exact text, so a blank or line break inside the element makes
        // this an ordinary reply.
        if (reply.find("<file_flag>1</file_flag>") != std::string::npos) {
            return FetchReplyFile(reply, out, errBuf, errLen) == 0;
        }
        *out = CopyToHostBuffer(reply);
        return true;
    });
}

int CSjbBank::FetchReplyFile(const std::string& answer, char** out, char* errBuf, int errLen) {
    if (answer.find("<file_name>") == std::string::npos || answer.find("</file_name>") == std::string::npos) {
        return FailCode(errBuf, errLen, "对方行返回file_flag为1却没有file_name节点");
    }
    // The name comes out of the reply and becomes part of a local path: folder parts are dropped,
    // and the rest is checked together with the bank type before a folder is created.
    std::string name = LastPathComponent(GetStringBetween(answer, "<file_name>", "</file_name>", false));
    if (!CheckPlainFileName(name, errBuf, errLen) || !CheckPlainPathValue("BNKTYP", GetBankType(), errBuf, errLen)) {
        return 1;
    }
    const std::string folder =
        JoinLocalPath(JoinLocalPath(QVScClient::GetConfig("LocalFile.RootDir"), "Data"), GetBankType());
    if (!CreateDirectories(folder.c_str())) {
        return FailCode(errBuf, errLen, "无法建立文件目录，请查看文件目录配置的驱动器是否存在");
    }
    if (FindNameIgnoringCase(folder, name)) return InsertReplyFile(answer, folder, name, out, errBuf, errLen);

    const std::string transType = ThreadContextMap::ParametersOrEmpty().Get("TRSTYP").Trim();
    if (transType.empty()) {
        return FailCode(errBuf, errLen, "未设置文件传输方式");
    }
    const int kind = DownloadConnectorOf(transType);
    DownloadFromBank(folder, std::string(), kind, errBuf, errLen);  // the file's presence decides
    if (FindNameIgnoringCase(folder, name)) return InsertReplyFile(answer, folder, name, out, errBuf, errLen);
    // A text left by the download tells more about the cause, so the general one is set only when
    // there is none.
    if (!errBuf || errBuf[0] == '\0') SetErrorText(errBuf, errLen, "文件[" + name + "]下载后仍不存在");
    return 1;
}

int CSjbBank::InsertReplyFile(const std::string& answer, const std::string& folder, const std::string& name,
                              char** out, char* errBuf, int errLen) {
    const std::string path = JoinLocalPath(folder, name);
    std::string content;
    if (!ReadRegularFile(path, content)) {
        return FailCode(errBuf, errLen, "读取文件失败");
    }
    std::string result = answer;
    // The search for the body's end starts at the first field_num end tag. Whatever stands between
    // the two is replaced along with them, so an older serial_record there does not remain.
    const std::size_t field = result.find(kFieldEnd);
    const std::size_t body = field == std::string::npos ? std::string::npos : result.find(kBodyEnd, field);
    if (body != std::string::npos) {
        result.replace(field, body + kBodyEnd.size() - field,
                       kFieldEnd + "<serial_record>" + XmlEscapeText(content) + "</serial_record>" + kBodyEnd);
    }
    *out = CopyToHostBuffer(result);
    // FetchReplyFile looks on disk before it downloads, so a copy left here would be served again
    // for a later answer with the same name.
    std::remove(path.c_str());
    return 0;
}

}  // namespace Norvabank
