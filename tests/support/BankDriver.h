#pragma once
// Drives one adapter through the exported functions as a host does, for the bank tests: it
// writes the service library's configuration (LoginInfo.CorpID, LocalFile.RootDir,
// PasswordLogXml and any further entries), the sample back end's answer script and an init
// text from a row, runs Init, Login, Request, GetNewNotice, FreeBuffer and Release on the calling thread,
// returns result, answer and error text, reads the run's log and lists the back-end exchanges.
// The fake clock (2026-12-21 10:00 local time) is in force for the driver's life, so pauses
// and resends return at once and add up in Slept().
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/LibraryLifecycle.h"
#include "norvabank.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"
#include "tools/LogReader.h"

namespace testsupport {

struct BankRun {
    int result = -1;
    std::string answer;  // "(null)" when no buffer came back
    std::string error;
};

struct BackEndExchange {
    std::string code;      // "LGNCHECK", "DCLGNPCK", ...
    std::string document;  // the request document as the back end got it
};

class BankDriver {
public:
    static constexpr const char* kLogKey = "20261221";

    BankDriver() : m_clock(LocalUnixMillis(2026, 12, 21, 10)), m_useClock(m_clock) {
        m_config["BaseInfo.AppName"] = "BankDriver";
        m_config["ExtInfo.logPath"] = m_dir + "/logs/";
        m_config["LoginInfo.CorpID"] = "P0001";
        m_config["LocalFile.RootDir"] = m_dir + "/root/";
        m_config["PasswordLogXml"] = "LGNPWD|EYTPWD|ICCPWD|PRIKEY";
        m_config["Module.Application.QVCrypt"] = HostLibraryPath("QVCrypt.so");
        m_config["Module.Application.QVCom"] = HostLibraryPath("QVCom.so");
        if (!Sc()) Sc() = OpenHostLibrary("sc.so");
        if (!QvCom()) QvCom() = OpenHostLibrary("QVCom.so");
        if (Sc()) Hook<void (*)()>(*Sc(), "sample_sc_reset")();
        ScriptBackEnd("");
        LibraryStart();
    }
    ~BankDriver() {
        if (m_initialised) ::Release();
        LibraryTeardown();
        if (QvCom()) Hook<void (*)()>(*QvCom(), "sample_qvcom_reset")();
    }
    BankDriver(const BankDriver&) = delete;
    BankDriver& operator=(const BankDriver&) = delete;

    // A service-library configuration entry for the next Init ("Section.Key").
    void SetConfig(const std::string& key, const std::string& value) { m_config[key] = value; }
    // The sample back end's answer script (see examples/host/qvcom); starts its answers afresh.
    void ScriptBackEnd(const std::string& script) {
        const std::string path = m_dir + "/qvcom.script";
        WriteFileBytes(path, script);
        m_backEndScript.Set(path.c_str());
        if (QvCom()) Hook<void (*)()>(*QvCom(), "sample_qvcom_reset")();
    }

    // "BNKTYP=.. ;BNKVER=.. ;SERVIP=127.0.0.1 ;SENDPT=port" and the further items, "K=V ;K=V".
    static std::string InitText(const std::string& bankType, const std::string& version, int port,
                                const std::string& more = std::string()) {
        std::string text = "BNKTYP=" + bankType + " ;BNKVER=" + version + " ;SERVIP=127.0.0.1 ;SENDPT=" +
                           std::to_string(port);
        if (!more.empty()) text += " ;" + more;
        return text;
    }

    BankRun Init(const std::string& initText) {
        WriteConfig();
        BankRun run;
        char err[1024] = {0};
        run.result = ::Init(initText.c_str(), Sc() ? Sc()->Handle() : nullptr, 0, 0, err, sizeof err);
        run.error = err;
        m_initialised = true;
        return run;
    }
    // Init on a further host thread with the configuration already written; that thread ends
    // its use with ::Release itself.
    BankRun InitThread(const std::string& initText) {
        BankRun run;
        char err[1024] = {0};
        run.result = ::Init(initText.c_str(), Sc() ? Sc()->Handle() : nullptr, 0, 0, err, sizeof err);
        run.error = err;
        return run;
    }
    // Changes a configuration value while the library runs, as the host does.
    void SetLiveConfig(const std::string& key, const std::string& value) {
        if (Sc()) {
            Hook<void (*)(const char*, const char*, int)>(*Sc(), "sample_sc_set_config")(
                key.c_str(), value.data(), static_cast<int>(value.size()));
        }
    }
    BankRun Logout() {
        BankRun run;
        char err[1024] = {0};
        run.result = ::Logout(err, sizeof err);
        run.error = err;
        return run;
    }
    BankRun Login(const std::string& loginText) {
        BankRun run;
        char err[1024] = {0};
        run.result = ::Login(loginText.c_str(), err, sizeof err);
        run.error = err;
        return run;
    }
    BankRun Request(const std::string& header, const std::string& message) {
        BankRun run;
        char err[1024] = {0};
        char* out = nullptr;
        run.result = ::Request(header.c_str(), message.c_str(), &out, err, sizeof err);
        run.answer = out ? std::string(out) : std::string("(null)");
        run.error = err;
        ::FreeBuffer(out);
        return run;
    }
    // One GetNewNotice poll; the answer is "(null)" when *out stayed null.
    BankRun GetNewNotice(const std::string& paramText = std::string()) {
        BankRun run;
        char err[1024] = {0};
        char* out = nullptr;
        run.result = ::GetNewNotice(paramText.c_str(), &out, err, sizeof err);
        run.answer = out ? std::string(out) : std::string("(null)");
        run.error = err;
        ::FreeBuffer(out);
        return run;
    }
    void Release() {
        if (m_initialised) ::Release();
        m_initialised = false;
    }
    // `threads` further host threads at once, each Init (without a service library), one
    // Request and Release; each thread's Request result, -1 where its Init failed.
    static std::vector<int> RequestOnThreads(int threads, const std::string& initText, const std::string& header,
                                             const std::string& message) {
        std::vector<int> results(static_cast<std::size_t>(threads), -1);
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&, i] {
                char err[512] = {};
                char* out = nullptr;
                if (::Init(initText.c_str(), nullptr, 0, 0, err, sizeof err) == 0) {
                    results[static_cast<std::size_t>(i)] = ::Request(header.c_str(), message.c_str(), &out, err,
                                                                     sizeof err);
                    ::FreeBuffer(out);
                }
                ::Release();
            });
        }
        for (std::thread& worker : workers) worker.join();
        return results;
    }

    // Every log entry of the run; only while the library's enciphering binding is bound.
    std::vector<LogEntry> Logs() const {
        std::vector<LogEntry> entries;
        std::string error;
        ReadLogFolder(m_dir + "/logs/2026/20261221/", kLogKey, entries, &error);
        return entries;
    }
    // The texts of the entries that contain part.
    std::vector<std::string> LogsWith(const std::string& part) const {
        std::vector<std::string> found;
        for (const LogEntry& entry : Logs()) {
            if (entry.text.find(part) != std::string::npos) found.push_back(entry.text);
        }
        return found;
    }

    // Calls of the sample back-end library's entry (15: its HTTP request) since it was last scripted.
    int BackEndCalls(int entry) const {
        return QvCom() ? Hook<int (*)(int)>(*QvCom(), "sample_qvcom_calls")(entry) : 0;
    }

    std::vector<BackEndExchange> BackEndExchanges() const {
        std::vector<BackEndExchange> out;
        if (!QvCom()) return out;
        const int count = Hook<int (*)()>(*QvCom(), "sample_qvcom_exchange_count")();
        auto read = Hook<int (*)(int, char*, int, char*, int)>(*QvCom(), "sample_qvcom_exchange");
        for (int i = 0; i < count; ++i) {
            const int length = read(i, nullptr, 0, nullptr, 0);
            std::vector<char> code(64), doc(static_cast<std::size_t>(length) + 1);
            read(i, code.data(), static_cast<int>(code.size()), doc.data(), static_cast<int>(doc.size()));
            out.push_back({code.data(), std::string(doc.data(), static_cast<std::size_t>(length))});
        }
        return out;
    }

    FakeClock& Clock() { return m_clock; }
    const std::string& Dir() const { return m_dir; }

private:
    template <class Fn>
    static Fn Hook(const platform::DynamicLibrary& library, const char* name) {
        Fn fn = reinterpret_cast<Fn>(library.Symbol(name));
        if (!fn) ADD_FAILURE() << name;
        return fn;
    }
    void WriteConfig() {
        std::string text;
        for (const auto& entry : m_config) text += entry.first + "=" + entry.second + "\n";
        WriteFileBytes(m_configPath, text);
        // Read now: the library binds the service library once and does not start it again.
        if (Sc()) Hook<int (*)()>(*Sc(), "sample_sc_reload")();
    }
    static std::unique_ptr<platform::DynamicLibrary>& Sc() {
        static std::unique_ptr<platform::DynamicLibrary> sc;
        return sc;
    }
    static std::unique_ptr<platform::DynamicLibrary>& QvCom() {
        static std::unique_ptr<platform::DynamicLibrary> qvcom;
        return qvcom;
    }

    ScopedTempDir m_tmp{"bankdriver"};
    const std::string m_dir = m_tmp.Path();
    const std::string m_configPath = m_dir + "/sc.conf";
    ScopedEnv m_configSetting{"NORVABANK_SAMPLE_SC_CONFIG", m_configPath.c_str()};
    ScopedEnv m_logKey{"NORVABANK_LOG_KEY", kLogKey};
    ScopedEnv m_backEndScript{"NORVABANK_SAMPLE_QVCOM_SCRIPT", nullptr};
    ScopedEnv m_httpProxy{"http_proxy", nullptr};
    ScopedEnv m_httpsProxy{"https_proxy", nullptr};
    ScopedEnv m_httpsProxyUpper{"HTTPS_PROXY", nullptr};
    ScopedEnv m_allProxy{"all_proxy", nullptr};
    ScopedEnv m_allProxyUpper{"ALL_PROXY", nullptr};
    std::map<std::string, std::string> m_config;
    FakeClock m_clock;
    ScopedClock m_useClock;
    bool m_initialised = false;
};

}  // namespace testsupport
