/*
 * Answers each request at once with a fixed success text and collects the bank's real answers in a
 * later poll. The poll takes a map of answers from the connector, keyed by package ID and answer
 * number, logs each of them, and turns the selected ones into Base64 records. Unpacking an answer
 * serves the log alone; the host gets the text as it was received.
 */
#include "banks/files/platform/CFdepBank.h"

#include <exception>
#include <vector>

#include "banks/common/BankSteps.h"
#include "banks/common/FileExchange.h"
#include "channels/CFDepConnect.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/Compression.h"

namespace Norvabank {

namespace {

// The router takes the request; what the bank answers comes later through GetNewNotice.
const char kAccepted[] =
    "<FEPPGK>\r\n"
    "<INFO>\r\n"
    "<RETCOD>0</RETCOD>\r\n"
    "<ERRMSG>SUCCESS</ERRMSG>\r\n"
    "</INFO>\r\n"
    "</FEPPGK>";

// Returns the text between the first <OUT> and the next </OUT>, or an empty string when either is
// missing. In "a<OUT>QUJD</OUT>" start is 1 and end is 10, so 10 - 1 - 5 = 4 characters are taken
// from position 6: "QUJD".
std::string OutElement(const std::string& text) {
    static const std::string kOpen = "<OUT>", kClose = "</OUT>";
    const std::size_t start = text.find(kOpen);
    if (start == std::string::npos) return std::string();
    const std::size_t end = text.find(kClose, start + kOpen.size());
    if (end == std::string::npos) return std::string();
    return text.substr(start + kOpen.size(), end - start - kOpen.size());
}

}  // namespace

CFdepBank::CFdepBank(int connectType) : CBaseBank(connectType) {}

int CFdepBank::Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
                    int errLen) {
    if (CBaseBank::Init(initText, hostServiceDll, hostValue1, hostValue2, errBuf, errLen) != 0) return 1;
    return banksteps::InitConnector(GetConnect(), "通讯对象为空", errBuf, errLen) ? 0 : 1;
}

void CFdepBank::CheckInitParam(const QVProperty& params) {
    if (params.empty()) throw TException("银行接口参数为空,请联系运维人员!");
    static const struct {
        const char* key;
        const char* text;
    } kRequired[] = {
        {"BNKTYP", "银行接口参数BNKTYP为空,请到交换中心增加!"},
        {"SERVIP", "银行接口参数SERVIP为空,请到交换中心增加!"},
        {"SENDPT", "银行接口参数SENDPT为空,请到交换中心增加!"},
        {"DUSRID", "参数DUSRID为空,请先配置参数"},
        {"DAPPID", "参数DAPPID为空,请先配置参数"},
        {"SUSRID", "参数SUSRID为空,请先配置参数"},
        {"SAPPID", "参数SAPPID为空,请先配置参数"},
    };
    // The first empty entry in table order decides the text, so with several settings missing the
    // user sees one message at a time. Values of blanks count as empty.
    for (const auto& item : kRequired) {
        if (params.Get(item.key).Trim().empty()) throw TException(item.text);
    }
}

// The router's reply is not looked at; the host always gets a fresh copy of kAccepted.
bool CFdepBank::PostRequestRevDataHandle(const std::string& /*reply*/, char** out, char* /*errBuf*/,
                                         int /*errLen*/) {
    *out = CopyToHostBuffer(kAccepted);
    return true;
}

// Returns the number of records handed over. Failures also give 0, so errBuf is what tells them
// from an empty poll.
int CFdepBank::GetNewNotice(const char* /*paramText*/, char** out, char* errBuf, int errLen) {
    if (!out) {
        SetErrorText(errBuf, errLen, "输出参数为空");
        return 0;
    }
    *out = nullptr;
    auto* connect = dynamic_cast<CFDepConnect*>(GetConnect());
    if (!connect) {
        SetErrorText(errBuf, errLen, "通讯对象为空");
        return 0;
    }
    try {
        FDEP::AnswerMap answers;
        connect->GetDataFromBank(answers, errBuf, errLen);
        if (answers.empty()) return 0;
        const QVProperty& params = ThreadContextMap::ParametersOrEmptyRef();
        const int last = FDEP::FetchCount(params);
        // FDFPST "true" hands over each answer; otherwise only those whose number equals last.
        // With last 3 and answers 1, 2 and 3 of a package, only the third becomes a record.
        const bool every = params.Get("FDFPST") == "true";
        std::vector<QVProperty> records;
        for (const auto& answer : answers) {
            // Comes before the filter, so answers that are not handed over still appear in the
            // log.
            DecodeBankPackage(answer.first.first, answer.first.second, answer.second);
            if (answer.first.second != last && !every) continue;
            QVProperty record;
            record.Set("FILCNT", Base64Encode(answer.second));
            records.push_back(record);
        }
        *out = CopyToHostBuffer(fileexchange::BuildNoticeFileAnswer(records, false));
        return static_cast<int>(records.size());
    } catch (const std::exception& e) {
        // Answers already taken from the router are lost with it: say so in the log too.
        WriteLog(std::string("[CFdepBank::GetNewNotice]: ") + e.what());
        SetErrorText(errBuf, errLen, std::string("取银行数据异常：") + e.what());
        return 0;
    }
}

void CFdepBank::DecodeBankPackage(const std::string& packageId, int number, const std::string& text) {
    try {
        const std::string head =
            "取银行数据：请求包(PkgID:" + packageId + ")的第" + std::to_string(number) + "个应答包内容";
        WriteLog(head + "原文为:\r\n" + text);
        // Empty both when the <OUT> element is missing and when its content does not decode, so
        // the reason logged below covers either case.
        const std::string packed = Base64Decode(OutElement(text));
        if (packed.empty()) {
            WriteLog(head + "解密失败。原因：base64 decode异常");
            return;
        }
        std::string plain;
        // The gzip bound keeps a bomb out of the log.
        if (GzipDecompress(packed, plain) != 0) {
            WriteLog(head + "解密失败。原因：gzip解压缩异常");
            return;
        }
        WriteLog(LogLine(head + "解密解压缩后内容为：\r\n", plain));
    } catch (const std::exception&) {
        // Only a log; the answer is handed over as it came.
    }
}

}  // namespace Norvabank
