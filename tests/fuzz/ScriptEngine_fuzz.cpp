// Scripts are the host's data: any text must parse or stop with a line and a reason, within
// small bounds, and a script without grants reaches no file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ScriptEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::ScriptLimits limits;
    limits.maxSteps = 5000;
    limits.maxMillis = 1000;
    limits.maxStringBytes = 4096;
    limits.maxFileBytes = 4096;
    const platform::ScriptOutcome outcome = platform::RunScript(text, {}, limits);
    if (outcome.completed != (outcome.line == 0)) std::abort();
    if (!outcome.completed && (outcome.reason.empty() || outcome.line < 1)) std::abort();
    // A text that does not parse never runs.
    if (outcome.completed && !platform::CheckScriptSyntax(text).completed) std::abort();
    return 0;
}
