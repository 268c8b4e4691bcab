#include "decode.h"

#include <SDL_image.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

static void decodeInChild(const std::string &imagePath, int readEnd)
{
    close(readEnd);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    dup2(devNull, STDOUT_FILENO);
    // The default action of SIGALRM ends the child if it is still decoding a
    // second after the parent would have killed it.
    (void)signal(SIGALRM, SIG_DFL);
    alarm(decodeSeconds + 1);
    _exit(IMG_Load(imagePath.c_str()) ? 0 : 1);
}

TrialDecode startTrialDecode(const std::string &imagePath)
{
    TrialDecode trial;
    trial.started = std::chrono::steady_clock::now();
    int ends[2];
    if (pipe(ends) != 0)
        return trial;
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);

    // The launcher may have left SIGCHLD ignored; the kernel would then reap
    // the child itself and waitpid could not tell how it ended.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGCHLD, &standard, &trial.childAction);

    trial.child = fork();
    if (trial.child == 0)
        decodeInChild(imagePath, ends[0]);
    close(ends[1]);
    if (trial.child < 0) {
        close(ends[0]);
        sigaction(SIGCHLD, &trial.childAction, nullptr);
        return trial;
    }
    trial.ended = ends[0];
    return trial;
}

// Polls the pipe until the child has closed its end or the time is up; true when it has.
static bool waitForEnd(int ended, std::chrono::steady_clock::time_point until)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd wait = {ended, POLLIN, 0};
        const int ready = poll(&wait, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) {
            char byte = 0;
            if (read(ended, &byte, 1) <= 0)
                return true;
        } else if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

Trial finishTrialDecode(TrialDecode &trial)
{
    if (trial.child < 0)
        return Trial::decodes;
    const bool ended = waitForEnd(trial.ended, trial.started + std::chrono::seconds(decodeSeconds));
    close(trial.ended);
    trial.ended = -1;
    if (!ended)
        kill(trial.child, SIGKILL);
    int status = 0;
    pid_t reaped = -1;
    do
        reaped = waitpid(trial.child, &status, 0);
    while (reaped < 0 && errno == EINTR);
    sigaction(SIGCHLD, &trial.childAction, nullptr);
    const bool reapedChild = reaped == trial.child;
    trial.child = -1;
    if (!ended || (reapedChild && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM))
        return Trial::tooSlow;
    return reapedChild && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Trial::decodes
                                                                        : Trial::fails;
}
