#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "channels/CBaseConnect.h"
#include "channels/MrApi.h"

namespace FDEP {

struct Router;        // the loaded library and its entry points
struct RouterHandle;  // one Mr2Init handle, closed with Mr2Destroy when the last holder goes

// One sent request that waits for answers.
struct CustomSTU {
    std::uint32_t sendTime = 0;     // tick count (ms, 32 bits) when it was queued
    std::int32_t remaining = 0;     // answers still expected, from FETCNT
    unsigned char block[kPropertySize] = {};
};

// The router state of one bank type. It lives while a connector that set it up exists.
struct Info {
    std::list<std::shared_ptr<CustomSTU>> pending;  // in the order sent
    std::shared_ptr<RouterHandle> router;           // shared with every entry of the same address
    std::string appId;
    std::string server;
    int port = 0;
};

// (correlation package id, answer number) -> answer text.
using AnswerMap = std::map<std::pair<std::string, int>, std::string>;

// Answers a request expects: FETCNT as a number, 0 when empty. With 0 or less a request's
// answers are numbered 1, 2, 3, ... and it stays pending until OUTTIM passes without one.
int FetchCount(const QVProperty& params);

}  // namespace FDEP

// Connector of connection type 7: requests go through the FDEP router library, loaded from
// <LocalFile.RootDir>/plugin/mrapi.so. Send hands a request over and answers with its package
// id; answers are collected later by GetDataFromBank. Router handles are opened once per
// server address, port and source application id and shared by every thread and bank type;
// one process-wide lock serialises every send and every poll, router waits included.
class CFDepConnect : public CBaseConnect {
public:
    CFDepConnect();
    ~CFDepConnect() override;

    int Send(std::string& reply, char* errBuf, int errLen) override;
    bool SetParam(const QVProperty& params, char* errBuf, int errLen) override;
    void SetSendData(const std::string& request) override;
    bool Init(int reserved, char* errBuf, int errLen) override;
    void Release() override;
    bool HasConnection(char* errBuf, int errLen) override;

    // The answers that arrived for this bank type's pending requests.
    void GetDataFromBank(FDEP::AnswerMap& answers, char* errBuf, int errLen);

    // Tests only: entries in the handle table.
    static std::size_t TableSizeForTesting();

private:
    bool Loaded(char* errBuf, int errLen) const;
    std::string NoHandleText() const;
    void LeaveEntry();
    bool JoinOrLend(const std::string& server, int port);
    bool LoadRouter(char* errBuf, int errLen);
    bool TakeParams(const QVProperty& params, const std::string& server, char* errBuf, int errLen);
    bool OpenEntry(const std::shared_ptr<FDEP::Router>& router, const std::string& server, int port, char* errBuf,
                   int errLen);

    std::shared_ptr<FDEP::Router> m_router;
    std::string m_sourceUser;
    std::string m_sourceApp;
    int m_businessType = 14;
    std::string m_password;
    std::string m_destUser;
    std::string m_destApp;
    std::string m_request;
    int m_fetchCount = 0;
    std::string m_bankType;
    std::shared_ptr<FDEP::Info> m_info;  // the entry this connector set up or joined
};
