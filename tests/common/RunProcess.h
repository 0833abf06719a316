// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a program as a whole process for tests of command-line tools: its standard input given,
// its standard output and error gathered, its exit status returned. A process that outlives its
// time is killed, so that a hang fails the test instead of stopping the run.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct ProcessResult
{
    int status = -1; // the exit status; 128 + the signal for a process ended by one
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct ProcessOptions
{
    std::string input;                      // written to standard input, then closed
    std::map<std::string, std::string> env; // set (or, with an empty value, unset)
    std::string workingDir;                 // "" for the test's own
    std::chrono::milliseconds timeout{60'000};
};

// The environment in which the tools write their own texts in English, whatever the locale of
// the run: for a test that compares them.
inline std::map<std::string, std::string> EnglishTexts()
{
    return {{"LANG", "C.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", ""}};
}

// Starts argv[0] with argv and the test's environment, env's names set (or, with an empty
// value, unset), its standard input, output and error the descriptors given, in workingDir when
// one is given: 0 and the process's id in pid, or the error number of posix_spawn.
inline int SpawnProcess(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env, int in, int out, int err,
                        const std::string& workingDir, pid_t& pid)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        vars[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        if (value.empty()) {
            vars.erase(name);
        } else {
            vars[name] = value;
        }
    }
    std::vector<std::string> envText;
    envText.reserve(vars.size());
    for (const auto& [name, value] : vars) {
        envText.push_back(name);
        envText.back() += "=";
        envText.back() += value;
    }
    std::vector<char*> envp;
    envp.reserve(envText.size() + 1);
    for (std::string& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    argp.reserve(args.size() + 1);
    for (std::string& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    if (!workingDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    }
    const int spawned = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const ProcessOptions& options = {})
{
    ProcessResult result;
    int in[2];
    int out[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        result.err = "pipe: " + std::generic_category().message(errno);
        return result;
    }
    pid_t pid = -1;
    const int spawned =
        SpawnProcess(argv, options.env, in[0], out[1], err[1], options.workingDir, pid);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        result.err = argv[0] + ": cannot start: " + std::generic_category().message(spawned);
        return result;
    }

    // Input, output and error move together, so that neither side waits on a full pipe.
    std::size_t written = 0;
    int inFd = in[1];
    if (options.input.empty()) {
        ::close(inFd);
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int open = 2;
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    while (open > 0 || inFd >= 0) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[65536];
                const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (k == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    ::close(k == 0 ? out[0] : err[0]);
                    (k == 0 ? out[0] : err[0]) = -1;
                    --open;
                }
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n =
                ::write(inFd, options.input.data() + written, options.input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    std::signal(SIGPIPE, oldPipe);
    for (int fd : {inFd, out[0], err[0]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
