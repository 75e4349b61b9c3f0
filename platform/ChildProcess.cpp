/*
 * Runs one external program to its end: it builds the argument array, spawns the child, waits for
 * it and reduces the outcome to a bool and a short text.
 */
#include "platform/ChildProcess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace platform {

bool RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                std::string* failure) {
    // The array borrows the characters of program and args, so both must stay unchanged until
    // posix_spawn returns; the closing null marks its end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = 0;
    // posix_spawn returns the error number itself, and it does not search PATH for program.
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        if (failure) *failure = "启动失败(" + std::to_string(started) + ")";
        return false;
    }
    int status = 0;
    // A signal handler can interrupt the wait; giving up on EINTR would leave the child unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            if (failure) *failure = "等待失败(" + std::to_string(errno) + ")";
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (failure) {
        *failure = WIFSIGNALED(status) ? "信号" + std::to_string(WTERMSIG(status))
                                       : "退出码" + std::to_string(WEXITSTATUS(status));
    }
    return false;
}

}  // namespace platform
