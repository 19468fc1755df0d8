#include "platform/CupsPrinter.h"

#include <cups/cups.h>

#include <memory>
#include <string>
#include <utility>

#include "base/DeviceError.h"

namespace questioneer {

namespace {

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct DestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct DestInfoFree {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Dest = std::unique_ptr<cups_dest_t, DestFree>;
using DestInfo = std::unique_ptr<cups_dinfo_t, DestInfoFree>;

// A wait that runs out gives up instead of waiting again.
int giveUp(http_t*, void*) {
    return 0;
}

std::string placeOf(const std::string& what) {
    const char* message = cupsLastErrorString();
    std::string place = "LPT1: " + what;
    if (message && *message) place += std::string(" (") + message + ")";
    return place;
}

// A request that got no answer is a timeout; one the server answered with a
// refusal is a fault.
[[noreturn]] void failRequest(http_t* http, const std::string& what) {
    const ipp_status_t status = cupsLastError();
    const bool unanswered = httpError(http) != 0 ||
                            status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
                            status == IPP_STATUS_ERROR_INTERNAL;
    fail(unanswered ? ErrorKind::DeviceTimeout : ErrorKind::DeviceFault, placeOf(what));
}

// A server that wants a password gets none: libcups would otherwise ask for
// it on the terminal, in the middle of the screen. The request then fails
// as refused.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

Http connect(int timeoutMs) {
    // Per thread in libcups: set on the thread that prints.
    cupsSetPasswordCB2(noPassword, nullptr);
    // Read CUPS_SERVER (and client.conf) again: the server may have been
    // named since the last request.
    cupsSetServer(nullptr);
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                timeoutMs, nullptr);
    // A failed connection can come back as an object without a socket.
    if (http && httpGetFd(http) < 0) {
        httpClose(http);
        http = nullptr;
    }
    if (!http) {
        fail(ErrorKind::DeviceTimeout,
             std::string("LPT1: no answer from the print server ") + cupsServer());
    }
    httpSetTimeout(http, timeoutMs / 1000.0, giveUp, nullptr);
    return Http(http);
}

// The default destination, with its current state among its options.
Dest defaultDestination(http_t* http) {
    cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr);
    if (!dest) failRequest(http, "no default printer");
    return Dest(dest);
}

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
    const char* value = cupsGetOption(name, dest->num_options, dest->options);
    return value ? value : "";
}

}  // namespace

void CupsPrinter::checkReady() {
    Http http = connect(timeoutMs_);
    Dest dest = defaultDestination(http.get());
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
}

void CupsPrinter::finish() {
    const std::string job = std::exchange(job_, {});
    if (job.empty()) return;
    Http http = connect(timeoutMs_);
    Dest dest = defaultDestination(http.get());
    const std::string name = dest->name;
    DestInfo info(cupsCopyDestInfo(http.get(), dest.get()));
    if (!info) failRequest(http.get(), name);

    int jobId = 0;
    if (cupsCreateDestJob(http.get(), dest.get(), info.get(), &jobId, "QUESTIONEER", 0, nullptr) >
        IPP_STATUS_OK_CONFLICTING) {
        failRequest(http.get(), name);
    }
    if (cupsStartDestDocument(http.get(), dest.get(), info.get(), jobId, "QUESTIONEER",
                              CUPS_FORMAT_TEXT, 0, nullptr, 1) != HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(http.get(), job.data(), job.size()) != HTTP_STATUS_CONTINUE) {
        cupsFinishDestDocument(http.get(), dest.get(), info.get());
        failRequest(http.get(), name);
    }
    // A server that stalls part-way can still leave a success status behind:
    // the connection's own error tells.
    if (cupsFinishDestDocument(http.get(), dest.get(), info.get()) > IPP_STATUS_OK_CONFLICTING ||
        httpError(http.get()) != 0) {
        failRequest(http.get(), name);
    }
}

}  // namespace questioneer
