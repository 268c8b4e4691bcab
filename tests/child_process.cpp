#include "child_process.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

Child startChild(const std::string &program, const std::vector<std::string> &argv,
                 const std::string &dir, const std::vector<std::string> &set,
                 const std::vector<std::string> &unset)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const std::string &name : unset)
            keep = keep && entry.rfind(name + "=", 0) != 0;
        for (const std::string &assignment : set)
            keep = keep && entry.rfind(assignment.substr(0, assignment.find('=') + 1), 0) != 0;
        if (keep)
            env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    Child child;
    child.started = Clock::now();
    child.pid = fork();
    if (child.pid == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execve(program.c_str(), args.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return child;
}

bool stillRunning(Child &child)
{
    if (!child.ended && waitpid(child.pid, &child.status, WNOHANG) == child.pid)
        child.ended = true;
    return !child.ended;
}

Outcome finishChild(Child &child, std::chrono::seconds deadline)
{
    Outcome outcome;
    const Clock::time_point until = Clock::now() + deadline;
    std::string *sinks[] = {&outcome.out, &outcome.err};
    pollfd fds[] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int open = 2;
    while (open > 0 && Clock::now() < until) {
        if (poll(fds, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd &fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    while (stillRunning(child) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    outcome.seconds = std::chrono::duration<double>(Clock::now() - child.started).count();
    if (!child.ended) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        child.ended = true;
        return outcome;
    }
    outcome.finished = true;
    if (WIFEXITED(child.status))
        outcome.exitStatus = WEXITSTATUS(child.status);
    if (WIFSIGNALED(child.status))
        outcome.signal = WTERMSIG(child.status);
    return outcome;
}

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const Clock::time_point until = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool waitUntilSleeping(pid_t pid, std::chrono::milliseconds timeout)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    return waitFor(
        [&] {
            std::ifstream in(path);
            long number = -1;
            if (!(in >> number))
                return false;
#ifdef SYS_nanosleep
            if (number == SYS_nanosleep)
                return true;
#endif
            return number == SYS_clock_nanosleep;
        },
        timeout);
}
