// The test connector library: NORVABANK_TEST_CONNECTOR names it, and every adapter that the
// library builds gets a ScriptedConnector from here. The test host scripts it through the
// functions below, on the same module.
#include <cstring>
#include <string>

#include "ScriptedConnector.h"

#define TEST_CONNECTOR_EXPORT extern "C" __attribute__((visibility("default")))

using testpeer::ConnectorRule;
using testpeer::ConnectorScript;

namespace {

std::string Text(const char* text) { return text ? text : ""; }

int CopyOut(const std::string& text, char* buf, int len) {
    if (!buf || len <= 0) return static_cast<int>(text.size());
    const std::size_t n = text.size() < static_cast<std::size_t>(len - 1) ? text.size() : len - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return static_cast<int>(text.size());
}

}  // namespace

TEST_CONNECTOR_EXPORT CBaseConnect* NorvabankCreateTestConnector(int connectType) {
    return new testpeer::ScriptedConnector(connectType);
}

TEST_CONNECTOR_EXPORT void test_connector_reset() { ConnectorScript::Instance().Reset(); }

// throws: Send throws std::runtime_error(error) instead of answering.
TEST_CONNECTOR_EXPORT void test_connector_add_rule(const char* contains, int result, const char* reply,
                                                   const char* error, const char* setParamError, int throws) {
    ConnectorRule rule;
    rule.contains = Text(contains);
    rule.result = result;
    rule.reply = Text(reply);
    rule.error = Text(error);
    rule.setParamError = Text(setParamError);
    rule.throws = throws != 0;
    ConnectorScript::Instance().Add(rule);
}

TEST_CONNECTOR_EXPORT void test_connector_set_connection(int ok, const char* error) {
    ConnectorScript::Instance().SetConnection(ok != 0, Text(error));
}

// "created", "destroyed" or "sends" over all threads; -1 for another name.
TEST_CONNECTOR_EXPORT long test_connector_count(const char* which) {
    const std::string name = Text(which);
    if (name == "created") return ConnectorScript::Instance().created;
    if (name == "destroyed") return ConnectorScript::Instance().destroyed;
    if (name == "sends") return ConnectorScript::Instance().sends;
    return -1;
}

// What the calling thread's connectors saw last: "sent", "params" or "type". Returns the full
// length; buf gets as much as fits, NUL-terminated.
TEST_CONNECTOR_EXPORT int test_connector_last(const char* what, char* buf, int len) {
    const testpeer::ThreadRecord& record = ConnectorScript::ThisThread();
    const std::string name = Text(what);
    if (name == "sent") return CopyOut(record.sent, buf, len);
    if (name == "params") return CopyOut(record.params, buf, len);
    if (name == "type") return CopyOut(std::to_string(record.connectType), buf, len);
    return -1;
}
