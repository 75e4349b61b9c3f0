#include "banks/http/CDbsuBank.h"

#include <cstdint>

#include "core/KpxData.h"
#include "foundation/LogWriter.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace {
// The logged body is turned from UTF-8 by LOGCOD or REQCOD.
constexpr HttpFrameFamily::FrameTexts kDbsuTexts = [] {
    HttpFrameFamily::FrameTexts v;
    v.convertLog = true;
    return v;
}();
// A day; a larger LIMTIM is a typing error, not a pause anybody waits out.
constexpr double kMaxPauseMs = 86400000.0;
}  // namespace

CDbsuBank::CDbsuBank(int connectType) : HttpFrameFamily(connectType, kDbsuTexts) {}

void CDbsuBank::NeedSleep(const std::string& message, char* /*errBuf*/, int /*errLen*/) {
    const std::string limit = KpxField(message, "limit");
    WriteLog("[NeedSleep]: <limit>" + limit + "</limit>");
    if (limit != "Y") return;
    const double ms = ThreadContextMap::ParametersOrEmpty().Get("LIMTIM").ToDouble();
    if (!(ms > 0)) {
        WriteLog("[NeedSleep]: 个性化参数【LIMTIM】不正确！");
        return;
    }
    platform::Clock::Default().SleepMillis(static_cast<std::int64_t>(ms < kMaxPauseMs ? ms : kMaxPauseMs));
}

QVProperty CDbsuBank::PreRequestParmHandle() {
    ThreadContextMap::RequiredParameters();  // refuses a thread without Init
    QVProperty params = CBaseBank::PreRequestParmHandle();
    const std::string message = GetRequestMessage();
    const std::string type = KpxField(message, "Content-Type");
    // Given every time, so a type one message named does not stay for the next.
    params.Set("CTNTYP", type.empty() ? std::string(params.Get("CTNTYP")) : type);
    params.Set("HEADER", XmlUnescape(KpxField(message, "HEADER")));
    return params;
}

bool CDbsuBank::BuildWireText(const std::string& message, std::string& wire, char* /*errBuf*/, int /*errLen*/) {
    wire = KpxField(message, "body");
    return true;
}
