#pragma once
// The child processes a bench starts and ends (servers, recorders, clients, the load beside
// them), and the clock it times them by. Shared by the sound benches.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kestrovan::bench {

// The monotonic clock, in seconds.
inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// A child process with its own environment additions; output goes to a log file.
inline pid_t Start(const std::vector<std::string>& command,
                   const std::vector<std::string>& environment, const std::string& log,
                   const std::string& folder = "", int outputFd = -1) {
    std::vector<std::string> variables = environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        const bool overridden =
            std::any_of(environment.begin(), environment.end(),
                        [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
        if (!overridden) {
            variables.push_back(entry);
        }
    }
    std::vector<char*> argv;
    for (const std::string& part : command) {
        argv.push_back(const_cast<char*>(part.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : variables) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(outputFd >= 0 ? outputFd : logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

inline int Run(const std::vector<std::string>& command, const std::vector<std::string>& environment,
               const std::string& log) {
    const pid_t child = Start(command, environment, log);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The standard output of a command.
inline std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, got);
    }
    pclose(pipe);
    return text;
}

inline void Stop(pid_t& child) {
    if (child > 0) {
        kill(-child, SIGTERM);
        kill(child, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i) {
            Sleep(0.02);
        }
        if (waitpid(child, &status, WNOHANG) == 0) {
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        child = 0;
    }
}

inline bool WaitFor(double seconds, const std::function<bool()>& ready) {
    for (const double end = Now() + seconds; Now() < end; Sleep(0.05)) {
        if (ready()) {
            return true;
        }
    }
    return ready();
}

}  // namespace kestrovan::bench
