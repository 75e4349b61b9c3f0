/*
 * Copies the host's log and version settings into a thread's context and hands them out from
 * there, or reads them afresh for a thread that has none loaded.
 */
#include "foundation/ThreadSettings.h"

#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"

namespace {

void ReadInto(ThreadHostSettings& settings) {
    settings.passwordLogXml = QVScClient::GetConfig("PasswordLogXml");
    settings.passwordLogStr = QVScClient::GetConfig("PasswordLogStr");
    settings.svrVer = QVScClient::GetConfig("LoginInfo.SvrVer");
    settings.logKey = GetLogLineKey();
}

}  // namespace

void LoadThreadHostSettings(CThreadContext& context) {
    ReadInto(context.hostSettings);
    context.hostSettings.loaded = true;
}

const ThreadHostSettings& CurrentThreadHostSettings() {
    const CThreadContext* context = ThreadContextMap::FindCurrent();
    if (context && context->hostSettings.loaded) return context->hostSettings;
    // Outlives the call, so the returned reference stays valid, but the thread's next live read
    // overwrites its values.
    thread_local ThreadHostSettings live;
    ReadInto(live);
    return live;
}
