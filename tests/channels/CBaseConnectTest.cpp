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
    const std::type_info& type;
    const char* name;  // as the failure text names it
};

const TypeCase kTypes[] = {
    {3, typeid(CCallNVCPConnect), "CCallNVCPConnect"},
    {6, typeid(CCallMQConnect), "CCallMQConnect"},
    {7, typeid(CFDepConnect), "CFDepConnect"},
    {10, typeid(Norvabank::CCsdcConnect), "CCsdcConnect"},
};

class ConnectorTableTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ConnectorTableTest, BuildsTheConnectorOfTheTypeAndItNeverAnswersSuccess) {
    const TypeCase& c = GetParam();
    std::unique_ptr<CBaseConnect> connect = CreateConnector(c.connectType);
    ASSERT_TRUE(connect);
    EXPECT_EQ(c.type, typeid(*connect));

    const std::string expected = std::string("通讯方式") + c.name + "尚未提供";
    std::string reply = "untouched";
    char err[128] = {0};
    EXPECT_NE(0, connect->Send(reply, err, sizeof err));
    EXPECT_EQ(expected, err);
    EXPECT_EQ("untouched", reply);

    std::memset(err, 0, sizeof err);
    EXPECT_FALSE(connect->HasConnection(err, sizeof err));
    EXPECT_EQ(expected, err);
    std::memset(err, 0, sizeof err);
    EXPECT_FALSE(connect->Init(0, err, sizeof err));
    EXPECT_EQ(expected, err);
}

INSTANTIATE_TEST_SUITE_P(, ConnectorTableTest, ::testing::ValuesIn(kTypes), [](const auto& info) {
    return "Type" + std::to_string(info.index) + "_" + info.param.name;
});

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
    EXPECT_EQ(nullptr, dynamic_cast<CHttpConnect*>(static_cast<CBaseConnect*>(&hessian)));
}

TEST(SftpConnectorTableTest, Types5And9GiveTheBlockingAndNonBlockingSftpConnectors) {
    EXPECT_EQ(typeid(CSftpConnect), typeid(*CreateConnector(5)));
    EXPECT_EQ(typeid(CSftpNonBlockConnect), typeid(*CreateConnector(9)));
}

TEST(ConnectorTreeTest, PlaceholderTextIsCutToTheCallersBuffer) {
    CFDepConnect connect;
    std::string reply;
    char err[8];
    std::memset(err, 'x', sizeof err);
    EXPECT_EQ(1, connect.Send(reply, err, sizeof err));
    // Four GBK characters fit in seven bytes at most as three whole ones.
    EXPECT_EQ(std::string("通讯方"), err);
}

TEST(BaseConnectTest, EveryOperationSucceedsWithoutEffect) {
    CBaseConnect connect;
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

CBaseConnect* BuildBase(int connectType) { return connectType == 3 ? new CBaseConnect : nullptr; }

TEST(ConnectorHookTest, TestFactoryWinsUnlessItReturnsNull) {
    SetConnectorFactoryForTesting(&BuildBase);
    EXPECT_EQ(typeid(CBaseConnect), typeid(*CreateConnector(3)));
    EXPECT_EQ(typeid(CSocketConnect), typeid(*CreateConnector(2)));
    SetConnectorFactoryForTesting(nullptr);
    EXPECT_EQ(typeid(CCallNVCPConnect), typeid(*CreateConnector(3)));
}

}  // namespace
