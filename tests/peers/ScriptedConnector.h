#pragma once
// A connector that stands in for a bank: what it answers is scripted by rules, and what it was
// given is recorded per calling thread. In-process tests install it through
// SetConnectorFactoryForTesting.
//
// A rule applies when its text occurs in the data to send (an empty text matches anything);
// the first rule that applies wins. Without a rule the connector echoes what it was given.
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/CBaseConnect.h"
#include "foundation/ErrorText.h"
#include "foundation/QVProperty.h"

namespace testpeer {

struct ConnectorRule {
    std::string contains;       // applies when this occurs in the data to send
    int result = 0;             // Send's result
    std::string reply;          // what Send leaves in the reply
    std::string error;          // Send's failure text (result != 0), or the exception's text
    std::string setParamError;  // non-empty: SetParam fails with it
    bool throws = false;        // Send throws std::runtime_error(error)
};

// What one thread's connector saw last.
struct ThreadRecord {
    std::string sent;
    std::string params;  // the record text form of the last SetParam
    int connectType = -1;
    long sends = 0;
};

class ConnectorScript {
public:
    static ConnectorScript& Instance() {
        static ConnectorScript* script = new ConnectorScript;
        return *script;
    }

    // Forgets the rules, the counters and the calling thread's record.
    void Reset() {
        ThisThread() = ThreadRecord();
        std::lock_guard<std::mutex> lock(m_lock);
        m_rules.clear();
        m_connectionOk = true;
        m_connectionError.clear();
        created = 0;
        destroyed = 0;
        sends = 0;
    }
    void Add(const ConnectorRule& rule) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_rules.push_back(rule);
    }
    bool Find(const std::string& sent, ConnectorRule& out) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const ConnectorRule& rule : m_rules) {
            if (sent.find(rule.contains) != std::string::npos) {
                out = rule;
                return true;
            }
        }
        return false;
    }
    void SetConnection(bool ok, const std::string& error) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_connectionOk = ok;
        m_connectionError = error;
    }
    bool Connection(std::string& error) {
        std::lock_guard<std::mutex> lock(m_lock);
        error = m_connectionError;
        return m_connectionOk;
    }

    static ThreadRecord& ThisThread() {
        static thread_local ThreadRecord record;
        return record;
    }

    std::atomic<long> created{0};
    std::atomic<long> destroyed{0};
    std::atomic<long> sends{0};

private:
    std::mutex m_lock;
    std::vector<ConnectorRule> m_rules;
    bool m_connectionOk = true;
    std::string m_connectionError;
};

class ScriptedConnector : public CBaseConnect {
public:
    explicit ScriptedConnector(int connectType) {
        ConnectorScript::Instance().created++;
        ConnectorScript::ThisThread().connectType = connectType;
    }
    ~ScriptedConnector() override { ConnectorScript::Instance().destroyed++; }

    void SetSendData(const std::string& request) override {
        m_sent = request;
        ConnectorScript::ThisThread().sent = request;
    }
    bool SetParam(const QVProperty& params, char* errBuf, int errLen) override {
        ConnectorScript::ThisThread().params = params.ToString(QVItemSeparator, false, true);
        ConnectorRule rule;
        if (ConnectorScript::Instance().Find(m_sent, rule) && !rule.setParamError.empty()) {
            SetErrorText(errBuf, errLen, rule.setParamError);
            return false;
        }
        return true;
    }
    int Send(std::string& reply, char* errBuf, int errLen) override {
        ConnectorScript::Instance().sends++;
        ConnectorScript::ThisThread().sends++;
        ConnectorRule rule;
        if (!ConnectorScript::Instance().Find(m_sent, rule)) {
            reply = m_sent;
            return 0;
        }
        if (rule.throws) throw std::runtime_error(rule.error);
        reply = rule.reply;
        if (rule.result != 0) SetErrorText(errBuf, errLen, rule.error);
        return rule.result;
    }
    bool HasConnection(char* errBuf, int errLen) override {
        std::string error;
        if (ConnectorScript::Instance().Connection(error)) return true;
        SetErrorText(errBuf, errLen, error);
        return false;
    }

private:
    std::string m_sent;
};

}  // namespace testpeer
