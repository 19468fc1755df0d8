#include "platform/CupsPrinter.h"

#include <cups/cups.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/DeviceError.h"
#include "base/SharedLibrary.h"

namespace questioneer {

namespace {

// The functions of libcups the printer uses, from the library loaded with
// the first print request.
struct CupsLibrary {
    decltype(&::httpClose) httpClose = nullptr;
    decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
    decltype(&::cupsFreeDestInfo) cupsFreeDestInfo = nullptr;
    decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
    decltype(&::cupsLastError) cupsLastError = nullptr;
    decltype(&::httpError) httpError = nullptr;
    decltype(&::cupsSetPasswordCB2) cupsSetPasswordCB2 = nullptr;
    decltype(&::cupsSetServer) cupsSetServer = nullptr;
    decltype(&::httpConnect2) httpConnect2 = nullptr;
    decltype(&::cupsServer) cupsServer = nullptr;
    decltype(&::ippPort) ippPort = nullptr;
    decltype(&::cupsEncryption) cupsEncryption = nullptr;
    decltype(&::httpGetFd) httpGetFd = nullptr;
    decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
    decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
    decltype(&::cupsGetOption) cupsGetOption = nullptr;
    decltype(&::cupsCopyDestInfo) cupsCopyDestInfo = nullptr;
    decltype(&::cupsCreateDestJob) cupsCreateDestJob = nullptr;
    decltype(&::cupsStartDestDocument) cupsStartDestDocument = nullptr;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
    decltype(&::cupsFinishDestDocument) cupsFinishDestDocument = nullptr;
    decltype(&::cupsCancelDestJob) cupsCancelDestJob = nullptr;
    decltype(&::cupsGetJobs2) cupsGetJobs2 = nullptr;
    decltype(&::cupsFreeJobs) cupsFreeJobs = nullptr;
};

// Loaded once; a run without libcups installed finds the printer at fault.
const CupsLibrary& cups() {
    const CupsLibrary* library = bindLibrary(
        "libcups.so.2", Symbol{"httpClose", &CupsLibrary::httpClose},
        Symbol{"cupsFreeDests", &CupsLibrary::cupsFreeDests},
        Symbol{"cupsFreeDestInfo", &CupsLibrary::cupsFreeDestInfo},
        Symbol{"cupsLastErrorString", &CupsLibrary::cupsLastErrorString},
        Symbol{"cupsLastError", &CupsLibrary::cupsLastError},
        Symbol{"httpError", &CupsLibrary::httpError},
        Symbol{"cupsSetPasswordCB2", &CupsLibrary::cupsSetPasswordCB2},
        Symbol{"cupsSetServer", &CupsLibrary::cupsSetServer},
        Symbol{"httpConnect2", &CupsLibrary::httpConnect2},
        Symbol{"cupsServer", &CupsLibrary::cupsServer}, Symbol{"ippPort", &CupsLibrary::ippPort},
        Symbol{"cupsEncryption", &CupsLibrary::cupsEncryption},
        Symbol{"httpGetFd", &CupsLibrary::httpGetFd},
        Symbol{"httpSetTimeout", &CupsLibrary::httpSetTimeout},
        Symbol{"cupsGetNamedDest", &CupsLibrary::cupsGetNamedDest},
        Symbol{"cupsGetOption", &CupsLibrary::cupsGetOption},
        Symbol{"cupsCopyDestInfo", &CupsLibrary::cupsCopyDestInfo},
        Symbol{"cupsCreateDestJob", &CupsLibrary::cupsCreateDestJob},
        Symbol{"cupsStartDestDocument", &CupsLibrary::cupsStartDestDocument},
        Symbol{"cupsWriteRequestData", &CupsLibrary::cupsWriteRequestData},
        Symbol{"cupsFinishDestDocument", &CupsLibrary::cupsFinishDestDocument},
        Symbol{"cupsCancelDestJob", &CupsLibrary::cupsCancelDestJob},
        Symbol{"cupsGetJobs2", &CupsLibrary::cupsGetJobs2},
        Symbol{"cupsFreeJobs", &CupsLibrary::cupsFreeJobs});
    if (library == nullptr) fail(ErrorKind::DeviceFault, "LPT1: no print service (libcups.so.2)");
    return *library;
}

struct DestFree {
    void operator()(cups_dest_t* dest) const { cups().cupsFreeDests(1, dest); }
};
struct DestInfoFree {
    void operator()(cups_dinfo_t* info) const { cups().cupsFreeDestInfo(info); }
};
using Dest = std::unique_ptr<cups_dest_t, DestFree>;
using DestInfo = std::unique_ptr<cups_dinfo_t, DestInfoFree>;

// A wait that runs out gives up instead of waiting again.
int giveUp(http_t*, void*) {
    return 0;
}

// A server that wants a password gets none: libcups would otherwise ask for
// it on the terminal, in the middle of the screen. The request then fails
// as refused.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

// The server as the user names it: HOST:PORT, or the path of its socket.
std::string serverName() {
    std::string name = cups().cupsServer();
    if (!name.starts_with('/')) name += ":" + std::to_string(cups().ippPort());
    return name;
}

[[noreturn]] void failNotAnswering() {
    fail(ErrorKind::DeviceTimeout, "LPT1: print server not answering at " + serverName());
}

// The destination libcups picks when none is named, as far as the
// environment names it ("lp" in PRINTER means no choice, as for lp(1)).
std::string namedInEnvironment() {
    const char* lpdest = std::getenv("LPDEST");
    if (lpdest && *lpdest) return lpdest;
    const char* printer = std::getenv("PRINTER");
    if (printer && *printer && std::string_view(printer) != "lp") return printer;
    return "";
}

// One attempt at the print server: a connection of our own and one
// deadline for all its requests, after which they give up rather than
// wait again. (What the user waits is bounded by withinDeadline below;
// this ends the attempt's own thread soon after.)
class Attempt {
public:
    // On `server` ("HOST:PORT" or a socket path), or on the one CUPS names now.
    explicit Attempt(int timeoutMs, const std::string& server = "")
        : deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
        // Per thread in libcups: set on the thread that prints.
        cups().cupsSetPasswordCB2(noPassword, nullptr);
        // Read CUPS_SERVER (and client.conf) again: the server may have been
        // named since the last request.
        cups().cupsSetServer(server.empty() ? nullptr : server.c_str());
        http_ = cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC,
                                    cups().cupsEncryption(), 1, timeoutMs, nullptr);
        // A failed connection can come back as an object without a socket.
        if (http_ && cups().httpGetFd(http_) < 0) {
            cups().httpClose(http_);
            http_ = nullptr;
        }
        if (!http_) failNotAnswering();
    }
    ~Attempt() { cups().httpClose(http_); }
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    // The connection, for one more request within the time left.
    http_t* http() {
        const auto left =
            std::chrono::duration<double>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) failNotAnswering();
        // libcups takes a timeout below a millisecond for none, and waits a
        // minute instead.
        cups().httpSetTimeout(http_, std::max(left.count(), 0.01), giveUp, nullptr);
        return http_;
    }

    bool answered() const { return cups().httpError(http_) == 0; }

    // The failure of the last request: one that got no answer is a
    // timeout; one the server answered with a refusal is a fault of `what`,
    // with the server's reason.
    DeviceError failure(const std::string& what) const {
        const ipp_status_t status = cups().cupsLastError();
        if (!answered() || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
            status == IPP_STATUS_ERROR_INTERNAL) {
            return {ErrorKind::DeviceTimeout,
                    "LPT1: print server not answering at " + serverName()};
        }
        const char* message = cups().cupsLastErrorString();
        std::string place = "LPT1: " + what;
        if (message && *message) place += std::string(" (") + message + ")";
        return {ErrorKind::DeviceFault, place};
    }
    [[noreturn]] void failRequest(const std::string& what) const { throw failure(what); }

    // The destination named, or the default one, with its current state
    // among its options.
    Dest destination(const std::string& name) {
        cups_dest_t* dest =
            cups().cupsGetNamedDest(http(), name.empty() ? nullptr : name.c_str(), nullptr);
        if (dest) return Dest(dest);
        if (!answered()) failNotAnswering();
        const std::string wanted = name.empty() ? namedInEnvironment() : name;
        if (wanted.empty()) failRequest("no default destination");
        if (cups().cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
            fail(ErrorKind::DeviceFault, "LPT1: no destination named " + wanted);
        }
        failRequest(wanted);
    }

    DestInfo info(cups_dest_t* dest) {
        DestInfo info(cups().cupsCopyDestInfo(http(), dest));
        if (!info) failRequest(dest->name);
        return info;
    }

    // A new job on the destination, or the server's refusal.
    int createJob(cups_dest_t* dest, cups_dinfo_t* info) {
        int jobId = 0;
        if (cups().cupsCreateDestJob(http(), dest, info, &jobId, "QUESTIONEER", 0, nullptr) >
                IPP_STATUS_OK_CONFLICTING ||
            jobId == 0) {
            failRequest(dest->name);
        }
        return jobId;
    }

    // The one document of the job; false when it was not taken.
    bool sendDocument(cups_dest_t* dest, cups_dinfo_t* info, int jobId, std::string_view bytes) {
        if (cups().cupsStartDestDocument(http(), dest, info, jobId, "QUESTIONEER", CUPS_FORMAT_TEXT,
                                         0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
            return false;
        }
        const bool written =
            cups().cupsWriteRequestData(http(), bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE;
        // A server that stalls part-way can still leave a success status
        // behind: the connection's own error tells.
        const bool finished =
            cups().cupsFinishDestDocument(http(), dest, info) <= IPP_STATUS_OK_CONFLICTING;
        return written && finished && answered();
    }

    void cancelJob(cups_dest_t* dest, int jobId) { cups().cupsCancelDestJob(http(), dest, jobId); }

    // Whether the job still waits for its document. The server drops a job
    // that waited too long (aborted, "it has no files"), and then still
    // answers a document sent to it with success, and prints nothing.
    bool jobWaiting(cups_dest_t* dest, int jobId) {
        cups_job_t* jobs = nullptr;
        const int count = cups().cupsGetJobs2(http(), &jobs, dest->name, 1, CUPS_WHICHJOBS_ACTIVE);
        bool waiting = false;
        for (int i = 0; i < count; ++i) {
            waiting = waiting || (jobs[i].id == jobId && jobs[i].state <= IPP_JSTATE_HELD);
        }
        cups().cupsFreeJobs(count, jobs);
        if (count < 0 && !answered()) failNotAnswering();
        return waiting;
    }

private:
    std::chrono::steady_clock::time_point deadline_;
    http_t* http_ = nullptr;
};

bool hasReasonStarting(std::string_view reasons, std::string_view prefix) {
    std::size_t start = 0;
    while (start <= reasons.size()) {
        std::size_t end = reasons.find(',', start);
        if (end == std::string_view::npos) end = reasons.size();
        if (reasons.substr(start, end - start).starts_with(prefix)) return true;
        start = end + 1;
    }
    return false;
}

std::string option(const cups_dest_t* dest, const char* name) {
    const char* value = cups().cupsGetOption(name, dest->num_options, dest->options);
    return value ? value : "";
}

// The run of one attempt, on a thread of its own: libcups may wait longer
// than its timeouts say (a request that timed out is followed by others on
// a connection of its own, with a wait of a minute), so the printer waits
// for the attempt until the deadline and no longer. An attempt still waiting
// then is left to end by itself; it is told so, and starts nothing more
// (it never sends a printout whose failure was already reported).
template <typename Result>
Result withinDeadline(int timeoutMs, const std::string& server,
                      std::function<Result(const std::atomic<bool>& abandoned)> work) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr failure;
        std::atomic<bool> abandoned{false};
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)] {
        std::optional<Result> result;
        std::exception_ptr failure;
        try {
            result = work(shared->abandoned);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
        shared->failure = failure;
        shared->done = true;
        shared->finished.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    if (!shared->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return shared->done; })) {
        shared->abandoned = true;
        fail(ErrorKind::DeviceTimeout, "LPT1: print server not answering at " + server);
    }
    if (shared->failure) std::rethrow_exception(shared->failure);
    return std::move(*shared->result);
}

// The server named by the environment now, as the user names it.
std::string currentServer() {
    cups().cupsSetServer(nullptr);
    return serverName();
}

struct CreatedJob {
    int id = 0;
    std::string destination;
};

// The destination's state as a failure, if it cannot take a line now; a
// new job on it when `createJob`.
CreatedJob checkDestination(int timeoutMs, const std::string& destination, bool createJob,
                            const std::atomic<bool>& abandoned) {
    Attempt attempt(timeoutMs);
    // Once the run has its job, its questions go to the job's destination.
    Dest dest = attempt.destination(destination);
    const std::string name = dest->name;
    const std::string reasons = option(dest.get(), "printer-state-reasons");
    if (hasReasonStarting(reasons, "media-empty") || hasReasonStarting(reasons, "media-needed")) {
        fail(ErrorKind::OutOfPaper, "LPT1: " + name + " (" + reasons + ")");
    }
    const bool stopped = option(dest.get(), "printer-state") == std::to_string(IPP_PSTATE_STOPPED);
    const bool paused = hasReasonStarting(reasons, "paused");
    const bool accepting = option(dest.get(), "printer-is-accepting-jobs") != "false";
    if (stopped || paused || !accepting) {
        fail(ErrorKind::DeviceFault,
             "LPT1: " + name + " (" + (accepting ? reasons : "rejecting jobs") + ")");
    }
    if (!createJob || abandoned) return {};
    DestInfo info = attempt.info(dest.get());
    return {attempt.createJob(dest.get(), info.get()), name};
}

// The printout as the document of the run's job, or of a job of its own
// when the run has none (or the server no longer has it).
bool handOver(int timeoutMs, const std::string& job, int jobId, const std::string& destination,
              const std::atomic<bool>& abandoned) {
    Attempt attempt(timeoutMs);
    Dest dest = attempt.destination(destination);
    DestInfo info = attempt.info(dest.get());
    if (abandoned) return false;
    if (jobId != 0) {
        if (attempt.jobWaiting(dest.get(), jobId)) {
            if (attempt.sendDocument(dest.get(), info.get(), jobId, job)) return true;
            if (!attempt.answered()) attempt.failRequest(dest->name);
        }
        // The job is no longer there to take it (the server dropped it while
        // the run waited at a fault): the printout goes as a job of its own.
        attempt.cancelJob(dest.get(), jobId);
    }
    const int newJob = attempt.createJob(dest.get(), info.get());
    if (abandoned || !attempt.sendDocument(dest.get(), info.get(), newJob, job)) {
        const DeviceError refused = attempt.failure(dest->name);
        // Not a job without its document left on the server.
        if (attempt.answered()) attempt.cancelJob(dest.get(), newJob);
        throw refused;
    }
    return true;
}

// How often a job left on a server that stopped answering is tried again,
// and for how long: the server itself aborts a job that waited that long
// for its document.
constexpr auto kCancelRetry = std::chrono::seconds(1);
constexpr auto kCancelFor = std::chrono::minutes(15);

// The run's job, whose hand-over failed without an answer, cancelled once
// the server answers again, on a thread that nobody waits for. Each try is
// bounded as every request is, so that one stuck on the old connection does
// not delay the next.
void cancelOnceAnswering(int timeoutMs, const std::string& server, const std::string& destination,
                         int jobId) {
    std::thread([=] {
        const auto until = std::chrono::steady_clock::now() + kCancelFor;
        while (std::chrono::steady_clock::now() < until) {
            try {
                const bool cancelled = withinDeadline<bool>(
                    timeoutMs, server, [=](const std::atomic<bool>& abandoned) {
                        Attempt attempt(timeoutMs, server);
                        Dest dest = attempt.destination(destination);
                        if (abandoned) return false;
                        attempt.cancelJob(dest.get(), jobId);
                        return attempt.answered();
                    });
                if (cancelled) return;
            } catch (...) {
            }
            std::this_thread::sleep_for(kCancelRetry);
        }
    }).detach();
}

}  // namespace

CupsPrinter::~CupsPrinter() {
    // A job left without its document would wait on the server for nothing.
    cancelQuietly(std::exchange(jobId_, 0), jobDestination_);
}

void CupsPrinter::send(std::string_view bytes) {
    job_ += bytes;
    kept_.append(bytes);
}

void CupsPrinter::checkReady() {
    const bool createJob = jobId_ == 0;
    const int timeoutMs = timeoutMs_;
    const std::string destination = jobDestination_;
    const CreatedJob created = withinDeadline<CreatedJob>(
        timeoutMs, currentServer(), [=](const std::atomic<bool>& abandoned) {
            return checkDestination(timeoutMs, destination, createJob, abandoned);
        });
    // The first question line of a run creates the run's job, so that a
    // destination that will not take a job from this user says so while
    // the user can still put it right and go on.
    if (createJob) {
        jobId_ = created.id;
        jobDestination_ = created.destination;
    }
}

void CupsPrinter::finish() {
    const std::string job = std::exchange(job_, {});
    const int jobId = std::exchange(jobId_, 0);
    const std::string destination = std::exchange(jobDestination_, {});
    if (job.empty()) {
        cancelQuietly(jobId, destination);
        kept_.discard();
        return;
    }
    // On the disk before the hand-over starts: whatever cuts it short, a
    // signal included, the printout is left in the file.
    const bool secured = kept_.secure(job);
    const int timeoutMs = timeoutMs_;
    const std::string server = currentServer();
    try {
        withinDeadline<bool>(timeoutMs, server, [=](const std::atomic<bool>& abandoned) {
            return handOver(timeoutMs, job, jobId, destination, abandoned);
        });
    } catch (const DeviceError& e) {
        // A server that answered was told to cancel what it will not print;
        // one that did not still holds the run's job, waiting for a document.
        if (e.kind == ErrorKind::DeviceTimeout && jobId != 0) {
            cancelOnceAnswering(timeoutMs, server, destination, jobId);
        }
        std::string place = e.place;
        if (secured) {
            place += "; printout kept in " + kept_.keep();
        } else {
            place += "; printout lost: " + kept_.why();
            kept_.discard();
        }
        fail(e.kind, place);
    }
    kept_.discard();
}

void CupsPrinter::hurry() {
    timeoutMs_ = std::min(timeoutMs_, kEndingTimeoutMs);
}

void CupsPrinter::cancelQuietly(int jobId, const std::string& destination) noexcept {
    if (jobId == 0) return;
    try {
        const int timeoutMs = timeoutMs_;
        withinDeadline<bool>(timeoutMs, currentServer(), [=](const std::atomic<bool>&) {
            Attempt attempt(timeoutMs);
            Dest dest = attempt.destination(destination);
            attempt.cancelJob(dest.get(), jobId);
            return true;
        });
    } catch (...) {
    }
}

}  // namespace questioneer
