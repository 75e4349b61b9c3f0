#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channels/CBaseConnect.h"
#include "core/CLoginInfo.h"
#include "core/IBank.h"
#include "foundation/QVProperty.h"

// The connector a receipt download runs over for a TRSTYP: "1" and "2" the transfer file, "4"
// SFTP; 0 for any other (nothing to fetch).
int DownloadConnectorOf(const std::string& trsType);

// The base of every adapter. Request is a template method: the order of its steps lives here
// once and an adapter changes a step by overriding its slot. An adapter serves one host thread;
// the thread's parameters are found through ThreadContextMap, never passed in.
class CBaseBank : public IBank {
public:
    // Builds the connector of connectType (see CreateConnector) and an empty login record.
    explicit CBaseBank(int connectType);
    // For adapters that choose their connector themselves: no connector, no login record;
    // the derived constructor sets both.
    CBaseBank();
    CBaseBank(const CBaseBank&) = delete;
    CBaseBank& operator=(const CBaseBank&) = delete;

    void FreeBuffer(void* buffer) override;
    int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) override;
    int Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
             int errLen) override;
    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Logout(char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    int BeContinue(const char* paramText, const char* scriptKey, const char* fileKey, const char* header,
                   const char* requestText, const char* responseText, char** out, int queryCount, char* errBuf,
                   int errLen) override;
    void Release() override;
    ~CBaseBank() override;

    int GetConnectType() const { return m_connectType; }
    // Null for an adapter built without one.
    CBaseConnect* GetConnect() const { return m_pConnect.get(); }
    CLoginInfo* GetLoginInfo() const { return m_pLoginInfo.get(); }
    // BNKTYP of the last Init.
    const std::string& GetBankType() const { return m_bankType; }
    // TRSCOD of the request in progress.
    const std::string& GetTrsCode() const { return m_trsCode; }
    // For adapters that run their own request sequence in place of Request's.
    void SetTrsCode(const std::string& code) { m_trsCode = code; }

    void SetRequestMessage(const std::string& message);
    std::string GetRequestMessage() const;
    // Turn a log text from UTF-8 into the system code page when LOGCOD (else REQCOD or RESCOD)
    // of the thread's parameters is exactly "UTF8". Only the log text changes.
    void ConvertRequestLogText(std::string& text) const;
    void ConvertResponseLogText(std::string& text) const;

    // Deletes files in dir older than the thread's CLRDAY days, at most once per local day;
    // errBuf may be null. Never fails.
    bool ClearExpiredFiles(const std::string& dir, char* errBuf, int errLen);
    // The local day of a folder's last clean-up; zero until then.
    struct CalendarDate {
        int year = 0;
        int month = 0;
        int day = 0;
    };
    // ClearExpiredFiles with a day of its own, for a second folder an adapter cleans.
    bool ClearExpiredFiles(const std::string& dir, CalendarDate& lastCleaning, char* errBuf, int errLen);

    // Unload: the next Init binds the host service library again.
    static void ForgetHostServiceBinding();

    // Back-end login. FillLoginInfo sets the login record from the login text (TRSCOD "LOGIN"
    // when *loginKind is 1, else "LOGOUT") and merges the text into the thread's parameters.
    // LoginViaHost runs the whole transaction: the back end builds the login message, Request
    // carries it to the bank (its log lines show only sizes), the back end reads the answer;
    // 0 logged in, 1 with the reason in errBuf.
    void FillLoginInfo(const char* loginText, int* loginKind);
    int LoginViaHost(const char* loginText, int* loginKind, char* errBuf, int errLen);

    // Signs the part of message that SIGNOD names (with its tags when LABNOD is "true") through
    // Sign and puts the signature into the RESNOD element. False with the reason in errBuf for
    // a bad parameter, a failed or empty signature, or a message without the RESNOD element;
    // message is then unchanged.
    bool SignMessageNode(std::string& message, char* errBuf, int errLen);

    // GET of an http or https URL (TLS verified, up to 5 redirects within http and https, status
    // 200, gzip and deflate undone, at most 256 MiB), into *data (new[], *length bytes; the
    // caller delete[]s it) and, when savePath is not empty, that file. False with
    // "HTTP下载文件失败：..." in errBuf (also logged), *data and *length unset.
    bool HttpDownload(const std::string& url, const std::string& savePath, char** data, int* length, char* errBuf,
                      int errLen);
    // The same with shorter time-outs and no Accept headers, into content.
    bool HttpDownloadText(const std::string& url, const std::string& savePath, std::string& content, char* errBuf,
                          int errLen);
    // Each line of headerText that cuts into exactly two pieces at runs of ":" and blank sets
    // headers[first] = second; other lines are ignored.
    static void ParseHttpHeader(const std::string& headerText, std::map<std::string, std::string>& headers);

    // Files receiptFile with its JSON summary under ExtInfo.elePath + "/Ele/" + BUZDAT + "/" +
    // BNKTYP_BNKVER + "/" + ACTNBR and computes its id (SHA-256 of PRJCOD, ACTNBR, BNKTYP and
    // ISTNBR of requestMessage). False with "上送文件到回单中心失败：..." in errBuf and an empty id.
    bool ArchiveReceipt(const std::string& requestMessage, const std::string& receiptFile, std::string& receiptId,
                        char* errBuf, int errLen);
    // The answer fragment: RETCOD 0 with RCPTID, or RETCOD 1 with errorText ("&", "<" and ">" as
    // entities, quotes as they are) when the id is empty.
    static void BuildReceiptAnswer(std::string& out, const std::string& receiptId, const std::string& errorText);

protected:
    // Pauses before a business request when the server asks for it; must not send or log.
    virtual void NeedSleep(const std::string& message, char* errBuf, int errLen);
    // The text logged for the request; an override masks secrets and file contents.
    virtual void FormatRequestLog(std::string& logText, const std::string& message);
    // The "[Request]" entry as the pipeline writes it: hidden (login traffic) shows the message
    // only by its size; otherwise FormatRequestLog, then the log's code-page rule.
    void WriteRequestLog(const std::string& header, const std::string& message, bool hidden);
    // The text logged for the bank's answer.
    virtual void FormatResponseLog(std::string& logText, const std::string& reply);
    // Throws TException naming the first required parameter that is missing.
    virtual void CheckInitParam(const QVProperty& params);
    // The parameters of this request; never changes the thread's own parameters.
    virtual QVProperty PreRequestParmHandle();
    // Builds the bank's wire text and hands it to the connector; false with errBuf on failure.
    virtual bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen);
    // Turns the bank's answer into the host's answer in *out (a buffer FreeBuffer takes back).
    virtual bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen);
    // After a failed send: may put an error answer into *out.
    virtual void PostRequestRevDataError(char** out, char* errBuf, int errLen);
    // Signs data for banks that want signed messages; the base leaves signature as it is.
    virtual bool Sign(const std::string& data, std::string& signature, char* errBuf, int errLen);
    // Downloads remoteDir into localDir over the file channel connectType
    // (connecttype::kTransferFile or kBlockingSftp); 0 success, 1 failure.
    virtual int DownloadFromBank(const std::string& localDir, const std::string& remoteDir, int connectType,
                                 char* errBuf, int errLen);
    // Appends the names in dir that match the wildcard pattern.
    virtual void FindFiles(const std::string& dir, std::vector<std::string>* names, const std::string& pattern);
    // Hands the parameters to the connector.
    virtual bool SetConnectParam(const QVProperty& params, char* errBuf, int errLen);

    // What runs between the parameters and the send in SendWithParams, and the texts that stand
    // in errBuf in place of a failing step's own reason (null keeps the reason).
    struct SendSteps {
        std::function<bool(char* errBuf, int errLen)> prepare;  // puts the wire text in place
        const char* paramsFailed = nullptr;
        const char* prepareFailed = nullptr;
        // Sees the answer once the connector has sent, whatever its result (it logs it and may
        // change it); not called when the parameters or the wire text were refused.
        std::function<void(std::string& reply)> onAnswer = nullptr;
    };
    // Hands params to the connector, runs steps.prepare when there is one and has the connector
    // send: its result with the answer in reply, or 1 with the reason in errBuf.
    int SendWithParams(const QVProperty& params, std::string& reply, char* errBuf, int errLen,
                       const SendSteps& steps);
    int SendWithParams(const QVProperty& params, std::string& reply, char* errBuf, int errLen);
    // Request's exchange once params are known: PreRequestSendDataHandle makes message the wire
    // text, SetConnectParam hands params to the connector (refused: 1 with its text, and nothing
    // more happens), the connector sends, onAnswer sees the answer whatever the send gave (it logs it
    // and may change it), then PostRequestRevDataHandle hands a good one to *out or, after a
    // failed send, PostRequestRevDataError may put an answer there. 0, the connector's result,
    // or 1 with the pipeline's texts in errBuf; exceptions reach the caller.
    int ExchangeWithBank(const QVProperty& params, std::string& message, char** out, char* errBuf, int errLen,
                         const std::function<void(std::string& reply)>& onAnswer);

    // Finds the script of the bank, version, scriptKey and trsCode, puts the request, answer, query
    // number and path into it and runs it with the continuation file as its only file. False, with
    // the reason in errBuf, only when there is no script or the run could not be made; a script
    // that fails leaves no file behind.
    bool RunContinueScript(const char* paramText, const char* scriptKey, const char* responseText,
                           const char* requestText, const std::string& queryNumber, const std::string& path,
                           const std::string& trsCode, char* errBuf, int errLen);

    // What the base Login runs: true when the front end answers, or LGNCHK says not to check.
    bool CheckFrontConnection(const char* loginText, char* errBuf, int errLen);

    // For adapters that build their connector or login record themselves.
    void SetConnect(std::unique_ptr<CBaseConnect> connect);
    void SetLoginInfo(std::unique_ptr<CLoginInfo> loginInfo);

private:
    friend class CBaseBankTestPeer;  // tests install a scripted connector and call the slots

    // BeContinue's steps: the continuation file's path (its folder made when missing), and the
    // next query, run through the script and read from that file (1), none (-1) or too many (2).
    std::string ContinueFilePath(const std::string& fileKey, const std::string& queryNumber);
    int ContinueAnswer(const char* paramText, const char* scriptKey, const char* requestText,
                       const char* responseText, int queryCount, const std::string& queryNumber,
                       const std::string& path, const std::string& trsCode, std::string& answer, char* errBuf,
                       int errLen);
    // LoginViaHost's bank leg: the back end's login message through Request, its answer into info.
    int CarryLoginMessage(CLoginInfo& info, const QVIniPlus& answer, char* errBuf, int errLen);

    std::unique_ptr<CBaseConnect> m_pConnect;
    std::unique_ptr<CLoginInfo> m_pLoginInfo;
    int m_connectType = 0;
    std::string m_trsCode;
    std::string m_requestMessage;
    std::string m_bankType;
    CalendarDate m_lastCleaning;  // zero until the first clean-up
    bool m_hideLoginLog = false;  // Request logs sizes only: the bank leg of LoginViaHost runs
};
