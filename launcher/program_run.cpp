// launcher/program_run.cpp — running a program of the chain as a child process that maps
// the launcher's machine.
#include "launcher/program_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "pc/dos/dos.h"
#include "pc/dos/process.h"

// Runs one host program as a DOS process: runProgram checks the file, builds the process image in
// the machine, starts the child, waits for it and releases the image. The child gets no arguments
// beyond its own path and inherits the launcher's environment. Failures before the start become
// DOS error codes; afterwards the wait status becomes an exit code or a signal, which
// describeResult puts into words.
extern char** environ;

namespace kav::launcher {

namespace {

// Errors not listed here, such as EACCES or ENOEXEC, count as access denied.
uint16_t dosErrorOf(int error) {
    if (error == ENOENT || error == ENOTDIR)
        return pc::dos::FileNotFound;
    if (error == ENOMEM || error == E2BIG)
        return pc::dos::NotEnoughMemory;
    return pc::dos::AccessDenied;
}

// Starts the child; exec failures come back through a close-on-exec pipe.
pid_t startChild(const std::string& executable, int input, int output, int& execError) {
    execError = 0;
    int report[2];
    // A successful exec closes the write end, so the parent reads end of file; a failed one sends
    // its errno as a whole int.
    if (pipe2(report, O_CLOEXEC) != 0) {
        execError = errno;
        return -1;
    }
    char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
    const pid_t launcher = getpid();
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        // A program of the chain ends with the launcher, whatever ends the launcher; one
        // that ended before the signal was asked for has ended already.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != launcher)
            _exit(127);
        // A negative descriptor leaves the child the launcher's own stream.
        if ((input >= 0 && dup2(input, 0) < 0) || (output >= 0 && dup2(output, 1) < 0)) {
            int error = errno;
            ssize_t written = write(report[1], &error, sizeof error);
            (void)written;
            // _exit skips the exit handlers and stdio buffers copied from the launcher, which
            // would otherwise run or be flushed twice.
            _exit(127);
        }
        execve(executable.c_str(), argv, environ);
        int error = errno;
        ssize_t written = write(report[1], &error, sizeof error);
        (void)written;
        _exit(127);
    }
    // The parent's copy must go before the read below, or end of file would never come.
    close(report[1]);
    if (child < 0) {
        execError = errno;
        close(report[0]);
        return -1;
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == sizeof error) {
        execError = error;
        // Reaps the child that failed to exec, so that no zombie stays.
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

int waitForChild(pid_t child, const std::atomic<bool>* stop, bool& stopped) {
    int status = 0;
    // Without a stop flag nothing can interrupt the wait, so it simply blocks.
    if (!stop) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
    auto stopSeen = std::chrono::steady_clock::time_point();
    bool killed = false;
    // The child's end wakes the wait at once through its process descriptor; without one
    // the wait looks every 2 ms. Either way it looks at `stop` at least every 50 ms.
    const int ending = int(syscall(SYS_pidfd_open, child, 0));
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            if (ending >= 0)
                close(ending);
            return status;
        }
        if (stop->load()) {
            auto now = std::chrono::steady_clock::now();
            // The first sight of the flag only notes the time, giving the child a second to end by
            // itself. With looks 50 ms apart, SIGKILL goes out roughly 1 to 1.05 s later, once;
            // the loop then runs on until waitpid reaps the child.
            if (!stopped) {
                stopped = true;
                stopSeen = now;
            } else if (!killed && now - stopSeen > std::chrono::seconds(1)) {
                kill(child, SIGKILL);
                killed = true;
            }
        }
        if (ending >= 0) {
            pollfd end = {ending, POLLIN, 0};
            // The result is not needed, because waitpid at the top of the loop decides whether the
            // child has ended.
            poll(&end, 1, 50);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

} // namespace

ProgramResult runProgram(const std::string& executable, const std::string& environment,
                         const std::string& commandTail, const std::atomic<bool>* stop,
                         int standardInput, int standardOutput) {
    ProgramResult result;
    if (access(executable.c_str(), X_OK) != 0) {
        result.dosError = dosErrorOf(errno);
        return result;
    }
    pc::ProcessImage image;
    uint16_t error =
        pc::createProcess(environment.data(), uint16_t(environment.size()), commandTail, image);
    if (error != 0) {
        result.dosError = error;
        return result;
    }
    int execError = 0;
    pid_t child = startChild(executable, standardInput, standardOutput, execError);
    if (child < 0) {
        // From createProcess on, each way out must release the image, this one included.
        pc::releaseProcess(image);
        result.dosError = dosErrorOf(execError);
        return result;
    }
    result.started = true;
    int status = waitForChild(child, stop, result.stopped);
    // Released only once the wait is over, as the child works in the same machine.
    pc::releaseProcess(image);
    if (WIFSIGNALED(status)) {
        // A signal after a stop request is not counted as a crash, though its number is still
        // kept.
        result.crashed = !result.stopped;
        result.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

std::string describeResult(const ProgramResult& result) {
    if (!result.started)
        return "not started (DOS error " + std::to_string(result.dosError) + ")";
    // WEXITSTATUS gives 0 to 255, so a negative code means no normal exit was recorded. A child
    // that heeds the stop and exits with 3 is reported as "exit 3".
    if (result.stopped && result.exitCode < 0)
        return "ended by the launcher";
    if (result.crashed || result.signal != 0)
        return "crashed (signal " + std::to_string(result.signal) + ", " +
               strsignal(result.signal) + ")";
    return "exit " + std::to_string(result.exitCode);
}

} // namespace kav::launcher
