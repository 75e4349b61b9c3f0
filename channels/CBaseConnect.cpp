#include "channels/CBaseConnect.h"

#include <atomic>

#include "channels/CCallMQConnect.h"
#include "channels/CCallNVCPConnect.h"
#include "channels/CCsdcConnect.h"
#include "channels/CFDepConnect.h"
#include "channels/CHttpConnect.h"
#include "channels/CHttpConnectEx.h"
#include "channels/CHttpConnectExHead.h"
#include "channels/CSftpConnect.h"
#include "channels/CSftpNonBlockConnect.h"
#include "channels/CSocketConnect.h"
#include "channels/CTransFileConnect.h"

namespace {

std::atomic<ConnectorFactoryForTesting> s_testingFactory{nullptr};

}  // namespace

void SetConnectorFactoryForTesting(ConnectorFactoryForTesting factory) { s_testingFactory.store(factory); }

std::unique_ptr<CBaseConnect> CreateConnector(int connectType) {
    if (ConnectorFactoryForTesting factory = s_testingFactory.load()) {
        if (CBaseConnect* connect = factory(connectType)) return std::unique_ptr<CBaseConnect>(connect);
    }
    switch (connectType) {
        case 2: return std::make_unique<CSocketConnect>();
        case 3: return std::make_unique<CCallNVCPConnect>();
        case 4: return std::make_unique<CHttpConnectEx>();
        case 5: return std::make_unique<CSftpConnect>();
        case 6: return std::make_unique<CCallMQConnect>();
        case 7: return std::make_unique<CFDepConnect>();
        case 8: return std::make_unique<Norvabank::CTransFileConnect>();
        case 9: return std::make_unique<CSftpNonBlockConnect>();
        case 10: return std::make_unique<Norvabank::CCsdcConnect>();
        case 11: return std::make_unique<CHttpConnectExHead>();
        default: return std::make_unique<CHttpConnect>();
    }
}
