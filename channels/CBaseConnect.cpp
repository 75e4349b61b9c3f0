/*
 * Turns a connector type number into a new connector that the caller owns. A factory set for tests
 * is asked first, and a null answer from it falls through to the built-in table. That factory
 * pointer is the one piece of state here, and it is shared by all threads.
 */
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
    // Loaded once, so the pointer tested is the pointer called even when another thread resets it
    // in between.
    if (ConnectorFactoryForTesting factory = s_testingFactory.load()) {
        // The unique_ptr will delete the object, so the factory must return one made with new and
        // keep no ownership.
        if (CBaseConnect* connect = factory(connectType)) return std::unique_ptr<CBaseConnect>(connect);
    }
    switch (connectType) {
        case connecttype::kSocket: return std::make_unique<CSocketConnect>();
        case connecttype::kNvcp: return std::make_unique<CCallNVCPConnect>();
        case connecttype::kDirectHttp: return std::make_unique<CHttpConnectEx>();
        case connecttype::kBlockingSftp: return std::make_unique<CSftpConnect>();
        case connecttype::kMessageQueue: return std::make_unique<CCallMQConnect>();
        case connecttype::kFdepRouter: return std::make_unique<CFDepConnect>();
        case connecttype::kTransferFile: return std::make_unique<Norvabank::CTransFileConnect>();
        case connecttype::kNonBlockingSftp: return std::make_unique<CSftpNonBlockConnect>();
        case connecttype::kCsdc: return std::make_unique<Norvabank::CCsdcConnect>();
        case connecttype::kDirectHttpWithHead: return std::make_unique<CHttpConnectExHead>();
        // kHostHttp (1) has no case of its own and arrives here together with unknown numbers such
        // as 0 or 12.
        default: return std::make_unique<CHttpConnect>();
    }
}
