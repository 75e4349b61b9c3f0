#pragma once
#include <string>
#include <vector>

namespace platform {

// Starts program directly (no shell reads anything) with args as its arguments after its own
// name and workDir as its working folder, and waits for it. True when it ran and exited with
// status 0; otherwise false with what happened in *failure ("启动失败(errno)", "退出码N",
// "信号N").
bool RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                std::string* failure);

}  // namespace platform
