#include "platform/CupsPrinter.h"

#include <cups/cups.h>

#include <memory>
#include <string>
#include <utility>

#include "base/DeviceError.h"
#include "platform/SharedLibrary.h"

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
};

// Loaded once; a run without libcups installed finds the printer at fault.
const CupsLibrary& cups() {
    static const CupsLibrary* const library = []() -> const CupsLibrary* {
        static const SharedLibrary so("libcups.so.2");
        static CupsLibrary c;
        const bool bound =
            so.bind("httpClose", c.httpClose) && so.bind("cupsFreeDests", c.cupsFreeDests) &&
            so.bind("cupsFreeDestInfo", c.cupsFreeDestInfo) &&
            so.bind("cupsLastErrorString", c.cupsLastErrorString) &&
            so.bind("cupsLastError", c.cupsLastError) && so.bind("httpError", c.httpError) &&
            so.bind("cupsSetPasswordCB2", c.cupsSetPasswordCB2) &&
            so.bind("cupsSetServer", c.cupsSetServer) && so.bind("httpConnect2", c.httpConnect2) &&
            so.bind("cupsServer", c.cupsServer) && so.bind("ippPort", c.ippPort) &&
            so.bind("cupsEncryption", c.cupsEncryption) && so.bind("httpGetFd", c.httpGetFd) &&
            so.bind("httpSetTimeout", c.httpSetTimeout) &&
            so.bind("cupsGetNamedDest", c.cupsGetNamedDest) &&
            so.bind("cupsGetOption", c.cupsGetOption) &&
            so.bind("cupsCopyDestInfo", c.cupsCopyDestInfo) &&
            so.bind("cupsCreateDestJob", c.cupsCreateDestJob) &&
            so.bind("cupsStartDestDocument", c.cupsStartDestDocument) &&
            so.bind("cupsWriteRequestData", c.cupsWriteRequestData) &&
            so.bind("cupsFinishDestDocument", c.cupsFinishDestDocument);
        return bound ? &c : nullptr;
    }();
    if (library == nullptr) fail(ErrorKind::DeviceFault, "LPT1: no print service (libcups.so.2)");
    return *library;
}

struct HttpClose {
    void operator()(http_t* http) const { cups().httpClose(http); }
};
struct DestFree {
    void operator()(cups_dest_t* dest) const { cups().cupsFreeDests(1, dest); }
};
struct DestInfoFree {
    void operator()(cups_dinfo_t* info) const { cups().cupsFreeDestInfo(info); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Dest = std::unique_ptr<cups_dest_t, DestFree>;
using DestInfo = std::unique_ptr<cups_dinfo_t, DestInfoFree>;

// A wait that runs out gives up instead of waiting again.
int giveUp(http_t*, void*) {
    return 0;
}

std::string placeOf(const std::string& what) {
    const char* message = cups().cupsLastErrorString();
    std::string place = "LPT1: " + what;
    if (message && *message) place += std::string(" (") + message + ")";
    return place;
}

// A request that got no answer is a timeout; one the server answered with a
// refusal is a fault.
[[noreturn]] void failRequest(http_t* http, const std::string& what) {
    const ipp_status_t status = cups().cupsLastError();
    const bool unanswered = cups().httpError(http) != 0 ||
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
    cups().cupsSetPasswordCB2(noPassword, nullptr);
    // Read CUPS_SERVER (and client.conf) again: the server may have been
    // named since the last request.
    cups().cupsSetServer(nullptr);
    http_t* http = cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC,
                                       cups().cupsEncryption(), 1, timeoutMs, nullptr);
    // A failed connection can come back as an object without a socket.
    if (http && cups().httpGetFd(http) < 0) {
        cups().httpClose(http);
        http = nullptr;
    }
    if (!http) {
        fail(ErrorKind::DeviceTimeout,
             std::string("LPT1: no answer from the print server ") + cups().cupsServer());
    }
    cups().httpSetTimeout(http, timeoutMs / 1000.0, giveUp, nullptr);
    return Http(http);
}

// The default destination, with its current state among its options.
Dest defaultDestination(http_t* http) {
    cups_dest_t* dest = cups().cupsGetNamedDest(http, nullptr, nullptr);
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
    const char* value = cups().cupsGetOption(name, dest->num_options, dest->options);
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
    DestInfo info(cups().cupsCopyDestInfo(http.get(), dest.get()));
    if (!info) failRequest(http.get(), name);

    int jobId = 0;
    if (cups().cupsCreateDestJob(http.get(), dest.get(), info.get(), &jobId, "QUESTIONEER", 0,
                                 nullptr) > IPP_STATUS_OK_CONFLICTING) {
        failRequest(http.get(), name);
    }
    if (cups().cupsStartDestDocument(http.get(), dest.get(), info.get(), jobId, "QUESTIONEER",
                                     CUPS_FORMAT_TEXT, 0, nullptr, 1) != HTTP_STATUS_CONTINUE ||
        cups().cupsWriteRequestData(http.get(), job.data(), job.size()) != HTTP_STATUS_CONTINUE) {
        cups().cupsFinishDestDocument(http.get(), dest.get(), info.get());
        failRequest(http.get(), name);
    }
    // A server that stalls part-way can still leave a success status behind:
    // the connection's own error tells.
    if (cups().cupsFinishDestDocument(http.get(), dest.get(), info.get()) >
            IPP_STATUS_OK_CONFLICTING ||
        cups().httpError(http.get()) != 0) {
        failRequest(http.get(), name);
    }
}

}  // namespace questioneer
