// launcher/thumbs_command.cpp — making the thumbnails of folders, disk images and pictures
// on worker processes, with progress and a summary.
#include "launcher/thumbs_command.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "launcher/batch_answers.h"
#include "launcher/batch_session.h"
#include "launcher/view_command.h"
#include "pc/dos/dos.h"
#include "pc/dos/drive_mounts.h"
#include "pc/hardware/processors.h"

namespace kav::launcher {

namespace {

// Brings thumbnails up to date by splitting the work between a parent and forked workers. The
// parent walks the targets in a session of its own and sorts pictures into up to date, refused and
// jobs. The job list is complete before the fork, so a worker needs only an index into its
// inherited copy. Job numbers go down one pipe per worker and tab-separated results come back on
// another; a poll loop reads them and hands out the next picture. The signal handler only sets a
// flag for that loop. Closing a job pipe tells its worker to end, so it must precede the wait.
struct ThumbJob {
    size_t target = 0; // index into the targets
    std::string dosName;
    std::string name; // as messages name it
    bool onImage = false;
};

enum class Outcome : uint8_t { Made, UpToDate, Refused };

// Starts as refused, so an early return in makeThumbnail only has to fill in the message.
struct JobResult {
    Outcome outcome = Outcome::Refused;
    std::string message;
};

// Set in the signal handler and read by the parent's loop; volatile sig_atomic_t is the type a
// handler may write without tearing or the loop missing the change.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// The modification time of a DOS file: the host file's to the nanosecond, or the DOS date
// and time of a file in a disk image. False when it does not exist.
bool modificationTime(const std::string& dosName, int64_t& time) {
    std::string host;
    if (pc::dos::hostPath(dosName.c_str(), host)) {
        struct stat status {};
        if (stat(host.c_str(), &status) != 0)
            return false;
        // Host times count nanoseconds, while the disk image branch below yields packed DOS
        // values. The two scales must not be compared with each other; a picture and the thumbnail
        // beside it take the same branch.
        time = int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        return true;
    }
    // The DOS search puts its result in the current DTA, so that is pointed at a local record for
    // the call and put back before the error is looked at, leaving other users of the DTA
    // undisturbed on both paths.
    pc::dos::FindData found{};
    void* previous = pc::dos::getDta();
    pc::dos::setDta(&found);
    uint16_t error = pc::dos::findFirst(dosName.c_str(), pc::dos::ReadOnly | pc::dos::Hidden |
                                                             pc::dos::System | pc::dos::Archive);
    pc::dos::setDta(previous);
    if (error != pc::dos::Ok)
        return false;
    // The date sits above the 16 bits of the time, so a later day outweighs any time of day and
    // plain integer comparison orders the files by age.
    time = (int64_t(found.date) << 16) | found.time;
    return true;
}

// A thumbnail that starts with the thumb mark and is not older than its picture.
bool thumbnailUpToDate(const std::string& dosName) {
    std::string thumbnail = thumbnailNameFor(dosName);
    int64_t pictureTime = 0, thumbnailTime = 0;
    // Equal times count as up to date, which matters with the coarse DOS clock. A missing picture
    // or thumbnail, or a name without a thumbnail extension, makes the answer false.
    if (thumbnail.empty() || !modificationTime(thumbnail, thumbnailTime) ||
        !modificationTime(dosName, pictureTime) || thumbnailTime < pictureTime)
        return false;
    uint16_t handle = 0;
    if (pc::dos::open(thumbnail.c_str(), 0, handle) != pc::dos::Ok)
        return false;
    // The handle is closed before the result is judged, so a failed or short read does not leak
    // it. A file of fewer than five bytes fails the length test.
    char mark[5] = {};
    uint16_t done = 0;
    uint16_t error = pc::dos::read(handle, mark, sizeof mark, done);
    pc::dos::close(handle);
    return error == pc::dos::Ok && done == sizeof mark && std::memcmp(mark, "THUMB", 5) == 0;
}

// Makes one thumbnail in three steps: thumbcheck asks whether it may be written, runViewer draws
// it, and thumbdone follows if the check asked for it. The target is entered anew for every job,
// because consecutive jobs of a worker may belong to different targets.
JobResult makeThumbnail(const LauncherOptions& options, BatchSession& session, BatchTarget& target,
                        const ThumbJob& job) {
    JobResult result;
    std::string error;
    if (!enterBatchTarget(options, target, error)) {
        result.message = error;
        return result;
    }
    BatchReport check = runBatchProgram(
        session, std::string(" thumbcheck ") + (options.force ? "/force " : "") + job.dosName);
    // The second field of the result line is the verdict; a line without one means kavbatch gave
    // no usable answer, so the way its run ended becomes the message. The third and fourth fields,
    // used after the viewer, say whether an attribute has to be put back and which value thumbdone
    // gets.
    ReportLine answer = check.first("result");
    if (answer.size() < 2) {
        result.message = "kavbatch " + describeResult(check.run);
        return result;
    }
    if (answer[1] != "ready") {
        result.message = refusalMessage(check, "");
        return result;
    }
    ViewOptions view;
    view.thumb = true;
    ViewerOutcome viewer = runViewer(options, session.viewers, job.dosName, view, nullptr);
    // A read-only thumbnail is read-only again, whether or not the viewer replaced it.
    if (answer.size() >= 4 && answer[2] == "1")
        runBatchProgram(session, " thumbdone " + job.dosName + " " + answer[3]);
    if (viewer.exitCode == 0) {
        result.outcome = Outcome::Made;
        return result;
    }
    // The viewer's own words are preferred, then the launcher's reason, and the bare exit code is
    // the last resort, so a refusal is never without a message here.
    result.message = !viewer.viewerMessage.empty()     ? viewer.viewerMessage
                     : !viewer.launcherMessage.empty() ? viewer.launcherMessage
                                                       : "exit " + std::to_string(viewer.exitCode);
    return result;
}

// A pipe may accept only part of the text, so the rest is sent in further writes; a signal before
// any byte was written just repeats the call. False means the other end can no longer be relied on
// to get the whole line.
bool writeAll(int descriptor, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(descriptor, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += size_t(wrote);
    }
    return true;
}

// Reads whole lines from a descriptor; false at its end.
class LineReader {
  public:
    explicit LineReader(int descriptor) : descriptor_(descriptor) {}
    // Blocks until a whole line is there, which suits a worker with nothing else to do. The parent
    // calls fill once per poll report and then take until it fails, so that one slow worker cannot
    // hold up the others.
    bool next(std::string& line) {
        while (!take(line))
            if (!fill())
                return false;
        return true;
    }
    // One read's worth; false at the end.
    bool fill() {
        char chunk[4096];
        for (;;) {
            ssize_t got = read(descriptor_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            buffer_.append(chunk, size_t(got));
            return true;
        }
    }
    bool take(std::string& line) {
        // Text without its newline stays buffered until a later fill completes it; a last line cut
        // off by the end of input is not returned.
        size_t newline = buffer_.find('\n');
        if (newline == std::string::npos)
            return false;
        line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return true;
    }

  private:
    int descriptor_;
    std::string buffer_;
};

// A worker: a machine of its own, then job numbers in, results out, until its input ends.
[[noreturn]] void runWorker(const LauncherOptions& options, std::vector<BatchTarget> targets,
                            const std::vector<ThumbJob>& jobs, int in, int out, pid_t parent) {
    // A worker ends with kav, whatever ends it, even before the signal was asked for.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    // An interrupt from the terminal is the parent's to handle: the picture under way is
    // finished (its viewers inherit the ignored signal), then no other is started.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_IGN);
    BatchSession session;
    std::string error;
    // A failed start does not end the worker: it goes on to answer every job with the error, so
    // the parent gets a reason for each picture and its count of outstanding jobs still falls.
    bool ready = startBatchSession(options, session, error);
    LineReader reader(in);
    std::string line;
    while (reader.next(line)) {
        size_t index = std::strtoul(line.c_str(), nullptr, 10);
        if (index >= jobs.size())
            continue;
        JobResult result;
        if (ready)
            result = makeThumbnail(options, session, targets[jobs[index].target], jobs[index]);
        else
            result.message = error;
        // Tabs separate the fields and a newline ends the result, so neither may occur inside the
        // message. Job 7 refused with "no room" travels as 7, tab, refused, tab, no room, newline.
        std::string message = result.message;
        std::replace(message.begin(), message.end(), '\n', ' ');
        std::replace(message.begin(), message.end(), '\t', ' ');
        if (!writeAll(out, std::to_string(index) + "\t" +
                               (result.outcome == Outcome::Made ? "made" : "refused") + "\t" +
                               message + "\n"))
            break;
    }
    // Leaves without running exit handlers or static destructors, which belong to the parent's
    // copy of the process.
    _exit(0);
}

// The parent's record of one worker. While busy is set, exactly one job is with the worker and
// counted in outstanding; a descriptor of -1 has been closed and must not be used again.
struct Worker {
    pid_t pid = -1;
    int jobs = -1;    // the parent's end of the job pipe
    int results = -1; // the parent's end of the result pipe
    bool busy = false;
    bool takesImages = false;
    LineReader reader{-1};
};

// Rounds to whole seconds before splitting, so 59.6 becomes 1:00 and not 0:60; 3725 gives 1:02:05.
std::string clock(double seconds) {
    long whole = long(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

// Matches the extension without regard to case and keeps the rest of the name as given: "a.pcx"
// gives "a.PXT". The empty result also serves runThumbs as its test for something that is not a
// picture.
std::string thumbnailNameFor(const std::string& dosName) {
    static const struct {
        const char* picture;
        const char* thumbnail;
    } kNames[] = {{"JPG", "JGT"}, {"GIF", "GFT"}, {"JIF", "JFT"}, {"TIF", "TFT"},
                  {"PCX", "PXT"}, {"PCC", "PCT"}, {"EPS", "EST"}, {"SEC", "SET"}};
    size_t dot = dosName.rfind('.');
    if (dot == std::string::npos)
        return "";
    std::string extension = upper(dosName.substr(dot + 1));
    for (const auto& name : kNames)
        if (extension == name.picture)
            return dosName.substr(0, dot + 1) + name.thumbnail;
    return "";
}

// done must not exceed total, since the unsigned count of dots would wrap. With 90 of 200 and
// width 20, 90 * 20 / 200 gives 9 marks and 11 dots; an empty total shows a full bar. Rate and
// time left appear only once something is done, which also keeps the divisions off zero.
std::string progressLine(size_t done, size_t total, double seconds, size_t width) {
    size_t filled = total == 0 ? width : done * width / total;
    std::string line = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
    char counts[64];
    std::snprintf(counts, sizeof counts, " %zu/%zu", done, total);
    line += counts;
    if (done > 0 && seconds > 0) {
        double rate = double(done) / seconds;
        char text[64];
        std::snprintf(text, sizeof text, "  %.1f/s  %s left", rate,
                      clock(double(total - done) / rate).c_str());
        line += text;
    }
    return line;
}

// Returns 2 when the parent's session cannot start, 130 when pictures were left undone, 1 when
// something was refused and 0 otherwise. A target that cannot be entered is recorded as refused
// and the others go on.
int runThumbs(const LauncherOptions& options, std::vector<BatchTarget>& targets) {
    // The pictures and which of them need a thumbnail, on a machine of the parent's own.
    std::vector<ThumbJob> jobs;
    std::vector<std::string> upToDate;
    std::vector<std::pair<std::string, std::string>> refused; // name, message
    {
        // The enclosing block ends this session before any worker is forked.
        BatchSession session;
        std::string error;
        if (!startBatchSession(options, session, error)) {
            std::cerr << "kav: " << error << "\n";
            return 2;
        }
        for (size_t t = 0; t < targets.size(); ++t) {
            BatchTarget& target = targets[t];
            if (!enterBatchTarget(options, target, error)) {
                refused.push_back({target.argument, error});
                continue;
            }
            std::vector<std::string> names;
            if (target.dosName.empty()) {
                names = picturesInCurrentDirectory();
            } else if (thumbnailNameFor(target.dosName).empty()) {
                refused.push_back({target.argument, "not a picture"});
                continue;
            } else {
                names.push_back(target.dosName);
            }
            for (const std::string& dosName : names) {
                ThumbJob job{t, dosName, displayNameOf(target, dosName),
                             target.kind == TargetKind::DosPath};
                if (thumbnailUpToDate(dosName))
                    upToDate.push_back(job.name);
                else
                    jobs.push_back(job);
            }
        }
    }

    // A terminal gets one progress line redrawn in place; any other output gets one line per
    // picture, so that logs stay readable.
    const bool terminal = isatty(1);
    for (const std::string& name : upToDate)
        if (!terminal)
            std::cout << "up to date " << name << "\n";
    std::cout.flush();

    // Zero jobs in the options means one worker per usable processor. More workers than pictures
    // would be idle: 8 processors and 3 pictures give 3. The lower bound of 1 starts nothing by
    // itself, as an empty job list skips the fork below.
    size_t workerCount = options.jobs ? options.jobs : pc::processors::usable();
    workerCount = std::max<size_t>(1, std::min(workerCount, jobs.size()));
    std::vector<Worker> workers;
    size_t made = 0;
    struct sigaction action {};
    // No SA_RESTART is asked for, and the handlers are in place before the first fork. The old
    // ones are kept so that they can be restored once the workers are gone.
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{}, oldHup{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGHUP, &action, &oldHup);

    if (!jobs.empty()) {
        // Pending output is written before the fork, or each child would carry a copy of it in its
        // own buffer.
        std::cout.flush();
        for (size_t w = 0; w < workerCount; ++w) {
            int toWorker[2], fromWorker[2];
            // O_CLOEXEC keeps the pipe ends out of the programs a worker executes; one holding a
            // result pipe open would hide the worker's end from the parent. On failure the workers
            // already started carry on with the jobs.
            if (pipe2(toWorker, O_CLOEXEC) != 0 || pipe2(fromWorker, O_CLOEXEC) != 0) {
                std::cerr << "kav: cannot start the workers: " << std::strerror(errno) << "\n";
                break;
            }
            const pid_t parent = getpid();
            pid_t pid = fork();
            if (pid == 0) {
                close(toWorker[1]);
                close(fromWorker[0]);
                // A child inherits the parent's ends of the earlier workers' pipes. If it kept a
                // job pipe's write end, that worker would not see its input end, and the parent's
                // wait for it below would hang.
                for (const Worker& other : workers) {
                    close(other.jobs);
                    close(other.results);
                }
                runWorker(options, targets, jobs, toWorker[0], fromWorker[1], parent);
            }
            close(toWorker[0]);
            close(fromWorker[1]);
            if (pid < 0) {
                close(toWorker[1]);
                close(fromWorker[0]);
                std::cerr << "kav: cannot start the workers: " << std::strerror(errno) << "\n";
                break;
            }
            Worker worker;
            worker.pid = pid;
            worker.jobs = toWorker[1];
            worker.results = fromWorker[0];
            worker.takesImages = workers.empty();
            worker.reader = LineReader(worker.results);
            workers.push_back(worker);
        }
    }

    // next is the lowest job not yet handed out, but jobs behind it may be gone already. With jobs
    // 0 and 1 on an image and 2 on a host folder, the first worker takes 0 and the second takes 2
    // while next stays at 1; once 1 is taken, next moves straight to 3.
    std::vector<bool> handedOut(jobs.size(), false);
    size_t next = 0, done = 0, outstanding = 0;
    auto start = std::chrono::steady_clock::now();
    auto showProgress = [&] {
        if (!terminal)
            return;
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The carriage return goes back to the start of the line and the escape sequence erases
        // what a longer earlier line left behind.
        std::cout << "\r" << progressLine(done, jobs.size(), seconds, 30) << "\033[K" << std::flush;
    };
    // The next picture this worker may take: images only to the first worker.
    auto nextFor = [&](const Worker& worker) -> long {
        for (size_t i = next; i < jobs.size(); ++i)
            if (!handedOut[i] && (worker.takesImages || !jobs[i].onImage))
                return long(i);
        return -1;
    };
    auto handOut = [&](Worker& worker) {
        if (interrupted || worker.busy)
            return;
        long index = nextFor(worker);
        if (index < 0)
            return;
        handedOut[size_t(index)] = true;
        while (next < jobs.size() && handedOut[next])
            ++next;
        // The job counts as outstanding only once its number is fully written, because the loop
        // below runs until that count is zero and would otherwise wait for an answer to a job that
        // was not sent.
        if (writeAll(worker.jobs, std::to_string(index) + "\n")) {
            worker.busy = true;
            ++outstanding;
        }
    };
    if (!workers.empty())
        showProgress();
    for (Worker& worker : workers)
        handOut(worker);

    while (outstanding > 0) {
        // Built in the order of workers, so the same index serves both lists. An ended worker
        // stays in with descriptor -1, which poll ignores.
        std::vector<pollfd> waits;
        for (const Worker& worker : workers)
            waits.push_back({worker.results, POLLIN, 0});
        // The timeout bounds how long an interrupt goes unnoticed when its signal arrives just
        // before poll starts to wait.
        int ready = poll(waits.data(), waits.size(), 250);
        if (ready < 0 && errno != EINTR)
            break;
        if (interrupted) {
            // Idle workers can end at once, since nothing more will be handed out; a busy one
            // keeps its pipe until its result is in.
            for (Worker& worker : workers)
                if (!worker.busy && worker.jobs >= 0) {
                    close(worker.jobs);
                    worker.jobs = -1;
                }
        }
        if (ready <= 0)
            continue;
        for (size_t w = 0; w < workers.size(); ++w) {
            if (!(waits[w].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Worker& worker = workers[w];
            bool open = worker.reader.fill();
            std::string line;
            while (worker.reader.take(line)) {
                // The number conversion stops at the first tab, the status lies between the two
                // tabs and the rest is the message.
                size_t tab = line.find('\t');
                size_t index = std::strtoul(line.c_str(), nullptr, 10);
                size_t second = line.find('\t', tab + 1);
                std::string status = line.substr(tab + 1, second - tab - 1);
                std::string message = second == std::string::npos ? "" : line.substr(second + 1);
                if (index >= jobs.size())
                    continue;
                ++done;
                --outstanding;
                worker.busy = false;
                const std::string& name = jobs[index].name;
                if (status == "made") {
                    ++made;
                    if (!terminal)
                        std::cout << "made " << name << "\n";
                } else {
                    refused.push_back({name, message});
                    if (!terminal)
                        std::cout << "refused " << name << ": " << message << "\n";
                }
                showProgress();
                handOut(worker);
            }
            // Without this the loop would wait for a result that cannot come. The picture is not
            // added to done, so it ends up in the count of those not done.
            if (!open && worker.busy) {
                // The worker ended under a picture: nothing more comes from it.
                worker.busy = false;
                --outstanding;
            }
            if (!open) {
                close(worker.results);
                worker.results = -1;
            }
        }
        // Pictures that only a busy worker may take wait for it; every other worker that
        // is idle takes one.
        for (Worker& worker : workers)
            if (worker.results >= 0)
                handOut(worker);
        if (terminal)
            std::cout.flush();
    }
    for (Worker& worker : workers) {
        // Closing the job pipe ends the worker's read loop, so it has to happen before waitpid.
        // The wait is repeated when a signal breaks it off, so that no worker is left unreaped.
        if (worker.jobs >= 0)
            close(worker.jobs);
        if (worker.results >= 0)
            close(worker.results);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    if (terminal && !workers.empty())
        std::cout << "\n";

    // Covers jobs that were not handed out as well as those whose worker ended under them.
    // Pictures found up to date were never jobs and do not count here.
    size_t notDone = jobs.size() - done;
    std::cout << made << " made, " << upToDate.size() << " up to date, " << refused.size()
              << " refused";
    if (notDone > 0)
        std::cout << ", " << notDone << " not done (interrupted)";
    std::cout << "\n";
    for (const auto& [name, message] : refused)
        std::cout << "  refused " << name << ": " << message << "\n";
    std::cout.flush();
    // 130 is the shell convention for an end by SIGINT, 128 + 2; it takes precedence over the 1
    // for refusals.
    if (notDone > 0)
        return 130;
    return refused.empty() ? 0 : 1;
}

} // namespace kav::launcher
