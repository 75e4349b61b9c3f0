/*
 * Checks the settings, copies the request's transaction code into the parameters and spaces logins
 * for a bank reached through a connector. Init runs the base class first and then prepares the
 * connector. Login keeps the time of its last success under a lock and sleeps when the next call
 * comes too early.
 */
#include "banks/files/platform/CCcbuBank.h"

#include "banks/common/BankSteps.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace {

// Seconds, used when LGNSLP is empty.
constexpr int kDefaultLoginSpacing = 5;

}  // namespace

CCcbuBank::CCcbuBank(int connectType) : CBaseBank(connectType) {}

int CCcbuBank::Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
                    int errLen) {
    // A failing base class ends Init before the connector is touched.
    if (CBaseBank::Init(initText, hostServiceDll, hostValue1, hostValue2, errBuf, errLen) != 0) return 1;
    return banksteps::InitConnector(GetConnect(), "通讯对象为空", errBuf, errLen) ? 0 : 1;
}

// Reports by throwing TException. BNKTYP is trimmed first, so a value of blanks counts as empty.
void CCcbuBank::CheckInitParam(const QVProperty& params) {
    if (params.empty()) throw TException("银行接口参数为空,请联系运维人员!");
    if (params.Get("BNKTYP").Trim().empty()) throw TException("银行接口参数BNKTYP为空,请到交换中心增加!");
}

QVProperty CCcbuBank::PreRequestParmHandle() {
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    QVXmlDocument doc;
    char err[256] = {0};
    // A request that does not load is no error here: err is local and its text is dropped.
    if (doc.LoadXmlFile(GetRequestMessage(), err, sizeof err)) {
        params.Set("TXCODE", doc.GetElementText(err, "Request/Head/BkTxCode", sizeof err));
    }
    return params;
}

int CCcbuBank::Login(const char* loginText, char* errBuf, int errLen) {
    const QVString spacing = ThreadContextMap::ParametersOrEmptyRef().Get("LGNSLP");
    const int limit = spacing.empty() ? kDefaultLoginSpacing : spacing.ToInt();
    const int now = GetCurrentSeconds();
    {
        // The lock is held through the sleep, so other logins on this object queue behind it. With
        // a limit of 5 and a last login at 100, a call at 103 sleeps 5000 ms (3 < 5), while one at
        // 105 goes straight on.
        std::lock_guard<std::recursive_mutex> lock(m_loginLock);
        // The whole spacing, not what is left of it: the platform counts from the last call.
        if (m_lastLoginTime != -1 && now - m_lastLoginTime < limit) {
            platform::Clock::Default().SleepMillis(static_cast<std::int64_t>(limit) * 1000);
        }
    }
    int kind = 1;
    const int result = LoginViaHost(loginText, &kind, errBuf, errLen);
    // A failed login leaves the old time, so it does not delay the next attempt.
    if (result == 0) {
        std::lock_guard<std::recursive_mutex> lock(m_loginLock);
        m_lastLoginTime = GetCurrentSeconds();
    }
    return result;
}

void CCcbuBank::Release() {
    if (CBaseConnect* connect = GetConnect()) connect->Release();
}
