/*
 * Sends host requests to the bank behind a type code and takes the bank's code off the answer, or
 * serves receipts from files under FLPATH. Request first clears expired files, then branches:
 * DownloadReceipt for receipts, the family's own Request for the rest. There
 * PreRequestSendDataHandle stores a file the request brings, cuts the control block and frames
 * what is left, while HostAnswer and AnswerLogText strip the answer. ReadReceipt looks in FLPATH
 * before it fetches an archive, so one fetch can also serve later requests.
 */
#include "banks/socket/CBjsuBank.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/socket/common/ReceiptAnswer.h"
#include "banks/socket/common/ReceiptRequest.h"
#include "banks/socket/common/SocketSetup.h"
#include "banks/socket/common/TypeCodeHead.h"
#include "channels/CSocketHeadLengthRev.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {
using NameCheck = ApReplyVariant::NameCheck;
constexpr ApReplyVariant kVariant = [] {
    ApReplyVariant v;
    v.keepHead = false;
    v.nameCheck = NameCheck::kNameThenFolder;
    v.logPrefix = "[PostRev Response]: \r\n";
    return v;
}();

// The bank's type code in front of the answer.
std::string WithoutTypeCode(const std::string& text) { return text.size() < 2 ? std::string() : text.substr(2); }
}  // namespace

CBjsuBank::CBjsuBank(int connectType) : ApReplyFamily(connectType, kVariant) {
    // This bank needs more patience with empty reads than the rest of the family.
    SetSocketContext(*this, [] {
        HeadLengthRevParam param;
        param.headLength = 10;
        param.lengthWidth = 10;
        param.maxEmptyReads = 50;
        return std::make_unique<CSocketHeadLengthRev>(param);
    });
}

int CBjsuBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    ClearExpiredFiles(ThreadContextMap::ParametersOrEmpty().Get("FLPATH"), nullptr, 0);
    // A null message becomes an empty string here, since a std::string must not be built from a
    // null pointer.
    if (IsReceiptRequest(message)) return DownloadReceipt(message ? message : "", out, errBuf, errLen);
    return ApReplyFamily::Request(header, message, out, errBuf, errLen);
}

int CBjsuBank::DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    const std::string zipName = KpxField(message, "ZIPNAM");
    const std::string fileName = KpxField(message, "FILNAM");
    std::string reason;
    try {
        // Success copies errBuf into ERRMSG and failure uses it as the reason, so text left from
        // an earlier step must go first.
        SetErrorText(errBuf, errLen, "");
        CTransFile trans;
        if (trans.InitConnectInfo(errBuf, errLen)) {
            // ReadReceipt names the unpack folder after the part before the first dot, so ZIPNAM
            // needs one. This exit goes through FailCode at once and builds no answer in *out.
            if (zipName.find('.') == std::string::npos) {
                return FailCode(errBuf, errLen, "请求报文中<FIPATH>的值，不符合要求:" + fileName);
            }
            std::string bytes;
            if (ReadReceipt(zipName, fileName, bytes, errBuf, errLen)) {
                *out = CopyToHostBuffer(BuildRootKpxAnswer({{"RETCOD", "0"},
                                                           {"ERRMSG", errBuf ? errBuf : ""},
                                                           {"FILNAM", LastPathComponent(fileName)},
                                                           {"FILCOT", Base64Encode(bytes)}}));
                return 0;
            }
        }
        // Failed steps meet here with their text in errBuf, thrown ones in the catch below; both
        // end in the same RETCOD 1 answer.
        reason = errBuf ? errBuf : "";
    } catch (...) {
        reason = ThrownText();
    }
    const std::string text = "下载回单失败，错误原因：" + reason;
    SetErrorText(errBuf, errLen, text);
    *out = CopyToHostBuffer(BuildRootKpxAnswer(
        {{"RETCOD", "1"}, {"ERRMSG", text}, {"FILNAM", LastPathComponent(fileName)}, {"FILCOT", ""}}));
    return 1;
}

bool CBjsuBank::ReadReceipt(const std::string& zipName, const std::string& fileName, std::string& bytes,
                            char* errBuf, int errLen) {
    // Both names come from the request and become parts of paths, so they are checked before the
    // first path is built.
    if (!CheckPlainFileName(zipName, errBuf, errLen) || !CheckPlainFileName(fileName, errBuf, errLen)) return false;
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    const std::string receipt = JoinLocalPath(folder, fileName);
    if (!FileExists(receipt)) {
        // Cuts at the first dot: R1.tar.zip gives the stem R1 and the folder R1 under FLPATH. A
        // name that starts with a dot gives an empty stem, which is left to IsPlainStem.
        const std::string stem = zipName.substr(0, zipName.find('.'));
        std::string refusal;
        if (!IsPlainStem(zipName, stem, &refusal)) {
            return Fail(errBuf, errLen, refusal);
        }
        const std::string unpacked = JoinLocalPath(folder, stem);
        if (!FetchReceiptArchive(zipName, folder, unpacked, errBuf, errLen)) return false;
        std::vector<std::string> files;
        ListRegularFiles(unpacked, files, true);
        // Moves the unpacked files up into FLPATH, where the lookup above finds them next time.
        // The old copy is removed first, so of two entries with the same name the one listed last
        // stays. Only the target name is converted; the source path must keep the spelling the
        // listing gave.
        for (const std::string& path : files) {
            std::string name = LastPathComponent(path);
            Utf8ToAnsi(name);
            if (!IsPlainFileName(name)) continue;  // an entry that is no plain name stays where it is
            const std::string target = JoinLocalPath(folder, name);
            std::remove(target.c_str());
            RenameFile(path, target);
        }
    }
    // Decides for both routes: a receipt that the archive lacks, or that could not be moved, shows
    // up here as a failed read.
    if (!ReadRegularFile(receipt, bytes)) {
        return Fail(errBuf, errLen, "读取文件[" + receipt + "]失败，【" + zipName + "】中无该回单文件");
    }
    return true;
}

void CBjsuBank::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"file_content"});
}

bool CBjsuBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    const bool built = banksteps::GuardedHook(
        errBuf, errLen, "处理发送报文错误 ",
        [&]() -> bool {
            // Both fields are read before the cut below takes the control block away. If either is
            // empty, no file is written and the request still goes out.
            const std::string name = KpxField(message, "file_name");
            const std::string content = KpxField(message, "file_content");
            if (!name.empty() && !content.empty() && !WriteHostFile(name, content, errBuf, errLen)) return false;
            const std::string body = CutKpxDataBlock(message);
            // The flag is looked up in the cut body, so the code describes what the bank receives
            // and not the control block.
            message = TypeCodeFrame(body, HasFileFlag(body) ? "10" : "00");
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", message));
            return true;
        });
    return built && CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}

// Strips the same two characters as HostAnswer, so the log shows the text the host gets: 00
// followed by ABC becomes ABC, and a single character becomes empty.
std::string CBjsuBank::AnswerLogText(const std::string& result) {
    return WithoutTypeCode(ApReplyFamily::AnswerLogText(result));
}

std::string CBjsuBank::HostAnswer(const std::string& result) { return WithoutTypeCode(result); }
