/*
 * Checks which concrete class CreateConnector returns for a connection number, using typeid on the
 * object behind the returned base pointer. Numbers outside the table, such as 0, 12 and -1, fall
 * back to CHttpConnect instead of failing. The other tests pin the inheritance between connectors,
 * the base class's do-nothing behaviour, and a test hook that is asked before the table. That hook
 * outlives a single CreateConnector call, so a test that sets it has to clear it again.
 */
#include "channels/CBaseConnect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "channels/CCallMQConnect.h"
#include "channels/CCallNVCPConnect.h"
#include "channels/CCsdcConnect.h"
#include "channels/CFDepConnect.h"
#include "channels/CHessianConnect.h"
#include "channels/CHttpConnect.h"
#include "channels/CHttpConnectEx.h"
#include "channels/CHttpConnectExHead.h"
#include "channels/CSftpConnect.h"
#include "channels/CSftpNonBlockConnect.h"
#include "channels/CSocketConnect.h"
#include "channels/CTransFileConnect.h"
#include "foundation/QVProperty.h"

namespace {

struct TypeCase {
    int connectType;
    // A reference suffices because type_info objects live until the program ends.
    const std::type_info& type;
    const char* name;  // as the failure text names it
};

TEST(PluginConnectorTableTest, PluginRouterAndFileTypesGiveTheirConnectors) {
    const TypeCase built[] = {
        {3, typeid(CCallNVCPConnect), "CCallNVCPConnect"},
        {8, typeid(Norvabank::CTransFileConnect), "CTransFileConnect"},
        {6, typeid(CCallMQConnect), "CCallMQConnect"},
        {7, typeid(CFDepConnect), "CFDepConnect"},
        {10, typeid(Norvabank::CCsdcConnect), "CCsdcConnect"},
    };
    for (const TypeCase& c : built) {
        std::unique_ptr<CBaseConnect> connect = CreateConnector(c.connectType);
        ASSERT_TRUE(connect);
        EXPECT_EQ(c.type, typeid(*connect)) << c.connectType;
    }
}

TEST(HttpConnectorTableTest, HttpTypesAndEveryUnlistedNumberGiveTheHttpConnectors) {
    const TypeCase http[] = {
        {1, typeid(CHttpConnect), "CHttpConnect"},          {4, typeid(CHttpConnectEx), "CHttpConnectEx"},
        {11, typeid(CHttpConnectExHead), "CHttpConnectExHead"}, {0, typeid(CHttpConnect), "CHttpConnect"},
        {12, typeid(CHttpConnect), "CHttpConnect"},         {-1, typeid(CHttpConnect), "CHttpConnect"},
    };
    for (const TypeCase& c : http) {
        std::unique_ptr<CBaseConnect> connect = CreateConnector(c.connectType);
        ASSERT_TRUE(connect);
        EXPECT_EQ(c.type, typeid(*connect)) << c.connectType;
    }
}

TEST(ConnectorTreeTest, WinHttpConnectorsDeriveFromTheHostHttpConnector) {
    CHttpConnectExHead head;
    EXPECT_NE(nullptr, dynamic_cast<CHttpConnectEx*>(&head));
    EXPECT_NE(nullptr, dynamic_cast<CHttpConnect*>(&head));
    CHessianConnect hessian;
    // The upcast to CBaseConnect makes this a run-time question about the real object; a null
    // result shows that CHessianConnect stands outside the CHttpConnect branch.
    EXPECT_EQ(nullptr, dynamic_cast<CHttpConnect*>(static_cast<CBaseConnect*>(&hessian)));
}

TEST(SftpConnectorTableTest, Types5And9GiveTheBlockingAndNonBlockingSftpConnectors) {
    // The temporary unique_ptr lives to the end of the full expression, so the object still exists
    // while typeid looks at it.
    EXPECT_EQ(typeid(CSftpConnect), typeid(*CreateConnector(5)));
    EXPECT_EQ(typeid(CSftpNonBlockConnect), typeid(*CreateConnector(9)));
}

TEST(BaseConnectTest, EveryOperationSucceedsWithoutEffect) {
    CBaseConnect connect;
    // Both buffers start with marker text, so a base method that wrote to either one would show up
    // below.
    std::string reply = "kept";
    char err[16] = "clean";
    EXPECT_EQ(0, connect.Send(reply, err, sizeof err));
    EXPECT_EQ("kept", reply);
    EXPECT_TRUE(connect.SetParam(QVProperty("SERVIP=1.2.3.4"), err, sizeof err));
    EXPECT_TRUE(connect.Init(0, err, sizeof err));
    EXPECT_TRUE(connect.HasConnection(err, sizeof err));
    connect.SetSendData("x");
    connect.Release();
    EXPECT_STREQ("clean", err);
}

// Returning null for numbers other than 3 lets the test see the fallback: type 2 must still come
// out as CSocketConnect.
CBaseConnect* BuildBase(int connectType) { return connectType == 3 ? new CBaseConnect : nullptr; }

TEST(ConnectorHookTest, TestFactoryWinsUnlessItReturnsNull) {
    SetConnectorFactoryForTesting(&BuildBase);
    EXPECT_EQ(typeid(CBaseConnect), typeid(*CreateConnector(3)));
    EXPECT_EQ(typeid(CSocketConnect), typeid(*CreateConnector(2)));
    // Clearing the hook brings type 3 back to its table entry and keeps later tests from getting
    // BuildBase's objects.
    SetConnectorFactoryForTesting(nullptr);
    EXPECT_EQ(typeid(CCallNVCPConnect), typeid(*CreateConnector(3)));
}

}  // namespace
