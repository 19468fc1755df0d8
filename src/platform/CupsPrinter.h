#pragma once

#include <string>
#include <string_view>

#include "devices/LinePrinter.h"
#include "platform/KeptPrintout.h"

namespace questioneer {

// "LPT1:" on the CUPS default destination (lpoptions, LPDEST, PRINTER and
// CUPS_SERVER as CUPS itself reads them). A printing run is one job: its
// first question line creates the job, so that a destination that will not
// take a job from this user (not allowed, not accepting, missing) fails
// there, and the bytes are collected and handed over as its document by
// finish(), because CUPS prints nothing of a document before it is
// complete. checkReady asks the destination's state on a connection of our
// own, so that no attempt waits longer than the timeout, once:
// - no answer (no server, a server that does not reply): "Device timeout";
// - no such destination, stopped, paused, not accepting jobs, or a job
//   refused: "Device fault";
// - a state reason beginning media-empty or media-needed: "Out of paper".
// What is sent is also written to a KeptPrintout, which stays when the
// hand-over fails (and names itself in the failure) and goes when it works.
// A job left on a server that stopped answering during the hand-over is
// cancelled in the background once it answers again.
class CupsPrinter : public LinePrinter {
public:
    static constexpr int kDefaultTimeoutMs = 5000;
    // What a request may take once the program is ending by a signal.
    static constexpr int kEndingTimeoutMs = 1000;

    explicit CupsPrinter(int timeoutMs = kDefaultTimeoutMs) : timeoutMs_(timeoutMs) {}
    ~CupsPrinter() override;
    CupsPrinter(const CupsPrinter&) = delete;
    CupsPrinter& operator=(const CupsPrinter&) = delete;

    void send(std::string_view bytes) override;
    // Hands the run's bytes over (nothing when nothing was sent) and starts
    // afresh whatever the outcome, so a refused printout never leaks into
    // the next run. When the hand-over fails, the failure's place ends with
    // "; printout kept in PRINT001.TXT" (or why it could not be kept).
    void finish() override;
    void checkReady() override;
    // The program is ending by a signal, and the printout is secured in its
    // file before any hand-over: the server gets kEndingTimeoutMs at most
    // from now on, enough for one that answers, and the program does not
    // linger for one that does not.
    void hurry();

private:
    void cancelQuietly(int jobId, const std::string& destination) noexcept;

    int timeoutMs_;
    std::string job_;
    int jobId_ = 0;  // the run's job, once its first question line created it
    std::string jobDestination_;
    KeptPrintout kept_;
};

}  // namespace questioneer
