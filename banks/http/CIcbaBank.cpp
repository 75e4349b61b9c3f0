#include "banks/http/CIcbaBank.h"

#include <exception>

#include "banks/http/CIcbBank.h"
#include "banks/http/common/HttpFrame.h"
#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/InfosecSignExchange.h"
#include "banks/http/common/QueryValue.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVDateTime.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

const char* const kSignedCodes[] = {"DCAGTINS", "PAY", "GROUPPAY", "AGENTPAY", "AGENTDEDUCT", "AGENTDEDUCTCORP"};
const char* const kNewVersionCodes[] = {"AGENTEXCHANGE", "GETAGENTEXCHANGERESULT", "FOREXREMIT",
                                        "EXFOREXREMIT",  "GETFOREXREMIT",          "GETEXFOREXREMIT"};

bool Listed(const std::string& code, const char* const* begin, const char* const* end) {
    for (const char* const* it = begin; it != end; ++it) {
        if (code == *it) return true;
    }
    return false;
}

std::string Field(const std::string& text, const char* tag) {
    return GetStringBetween(text, std::string("<") + tag + ">", std::string("</") + tag + ">", false);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

CIcbaBank::CIcbaBank(int connectType) : CBaseBank(connectType) {}

void CIcbaBank::StampSignTime(std::string& message) {
    const std::string element = GetStringBetween(message, "<SignTime>", "</SignTime>", true);
    if (element.empty()) return;
    message = ReplaceAll(message, element, "<SignTime>" + QVDateTime().ToString() + "000</SignTime>");
}

std::string CIcbaBank::BuildFormHead(const std::string& message, const std::string& trsCode) {
    const std::string given = GetKpxDataValue(message, "<REQHEAD>", "</REQHEAD>", false);
    if (!given.empty()) return XmlUnescape(given);
    const bool newVersion = Listed(trsCode, std::begin(kNewVersionCodes), std::end(kNewVersionCodes));
    return std::string(newVersion ? "Version=0.0.1.0" : "Version=0.0.0.1") + "&TransCode=" + Field(message, "TransCode") +
           "&BankCode=" + Field(message, "BankCode") + "&GroupCIS=" + Field(message, "CIS") + "&ID=" +
           Field(message, "ID") + "&PackageID=" + Field(message, "fSeqno") + "&Cert=" + "&reqData=";
}

std::string CIcbaBank::ParseAnswer(const std::string& reply) {
    // The error codes and the missing reqData read as ICB's.
    const std::string encoded = CIcbBank::ParseAnswer(reply);
    const std::string answer = Base64DecodeLenient(encoded);
    if (answer.empty()) throw TException("数据无效(reqData无法解码)");
    return answer;
}

bool CIcbaBank::InfosecSign(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    try {
        const QVProperty params = httpframe::ThreadParameters();
        WriteLog("发送签名服务...");
        InfosecSettings settings;
        settings.host = params.Get("SERVIP");
        settings.port = params.Get("SIGNPT");
        settings.receiveTimeoutMs = InfosecTimeoutMillis(params.Get("TIMOUT"));
        if (params.Get("BNEWCN") == "true") {
            settings.transport = InfosecTransport::kHostConnector;
            settings.connectorParams = params;
            settings.connectText.clear();
            settings.sendText.clear();
        }
        const std::string answer = InfosecExchange(data, settings);
        if (Trim(GetStringBetween(answer, "<result>", "</result>", false)) != "0") {
            const std::string text = "签名结果错误：" + Trim(GetStringBetween(answer, "<TITLE>", "</TITLE>", false));
            WriteLog(text);
            SetErrorText(errBuf, errLen, text);
            return false;
        }
        WriteLog("签名正常");
        const std::string found = Trim(GetStringBetween(answer, "<sign>", "</sign>", false));
        if (found.empty()) {
            SetErrorText(errBuf, errLen, kEmptySignatureText);
            return false;
        }
        signature = found;
        return true;
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, "签名失败：", e.GetMsg().c_str());
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, "签名失败：", e.what());
    }
    return false;
}

QVProperty CIcbaBank::PreRequestParmHandle() {
    QVProperty record = httpframe::ThreadParameters();
    const std::string message = GetRequestMessage();
    std::string path = "servlet/ICBTGCMPAPIReqServlet?userID=" + httpframe::EncodeQueryValue(Field(message, "ID")) +
                       "&PackageID=" + httpframe::EncodeQueryValue(Field(message, "fSeqno")) +
                       "&SendTime=" + QVDateTime().ToString();
    if (GetKpxDataValue(message, "<ZIPFLG>", "</ZIPFLG>", false) == "1") path += "&zipFlag=1";
    record.Set("CMDSTR", path);
    return record;
}

bool CIcbaBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    std::string body;
    try {
        std::string text = message;
        StampSignTime(text);
        if (StartsWith(text, "KpxControl=1")) {
            body = text.substr(13);  // a lone prefix is out of range
        } else {
            bool sign = false;
            if (StartsWith(text, "needsign=1")) {
                sign = true;
                text.erase(0, 10);
            }
            const std::string head = BuildFormHead(text, GetTrsCode());
            sign = sign || GetKpxDataValue(text, "<SINGFLAG>", "</SINGFLAG>", false) == "1" ||
                   Listed(GetTrsCode(), std::begin(kSignedCodes), std::end(kSignedCodes));
            const std::string block = GetStringBetween(text, "<KPXDATA>", "</KPXDATA>", true);
            const std::string data = block.empty() ? text : ReplaceAll(text, block, "");
            std::string reqData = data;
            if (sign) {
                char reason[512] = {};
                if (!InfosecSign(data, reqData, reason, sizeof reason)) throw TException(reason);
            }
            body = head + reqData;
        }
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, "报文预处理失败：", e.GetMsg().c_str());
        return false;
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, "报文预处理失败：", e.what());
        return false;
    }
    WriteLog("[PreRequestSendDataHandle]: \r\n" + ReplaceAll(body, "><", ">\r\n<"));
    return CBaseBank::PreRequestSendDataHandle(body, errBuf, errLen);
}

bool CIcbaBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    try {
        const std::string answer = ParseAnswer(reply);
        WriteLog("[PostRev Response]: \r\n" + ReplaceAll(answer, "><", ">\r\n<"));
        *out = CopyToHostBuffer(answer);
        return true;
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, httpframe::kReplyCatch, e.GetMsg().c_str());
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, httpframe::kReplyCatch, e.what());
    }
    return false;
}
