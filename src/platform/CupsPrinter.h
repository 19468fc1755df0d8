#pragma once

#include <string>
#include <string_view>

#include "devices/LinePrinter.h"

namespace questioneer {

// "LPT1:" on the CUPS default destination (lpoptions, LPDEST, PRINTER and
// CUPS_SERVER as CUPS itself reads them, looked up afresh for every request).
// What a printing run sends is collected in memory and submitted as one job
// by finish(), because CUPS prints nothing of a document before it is
// complete. checkReady asks the destination's state on a connection of our
// own, so no request waits longer than the timeout:
// - no answer (no server, a server that does not reply): "Device timeout";
// - no such destination, stopped, paused or not accepting jobs: "Device fault";
// - a state reason beginning media-empty or media-needed: "Out of paper".
class CupsPrinter : public LinePrinter {
public:
    static constexpr int kDefaultTimeoutMs = 5000;

    explicit CupsPrinter(int timeoutMs = kDefaultTimeoutMs) : timeoutMs_(timeoutMs) {}
    CupsPrinter(const CupsPrinter&) = delete;
    CupsPrinter& operator=(const CupsPrinter&) = delete;

    void send(std::string_view bytes) override { job_ += bytes; }
    // Submits the job (nothing when nothing was sent). The bytes are dropped
    // whatever the outcome, so a refused job never leaks into the next run.
    void finish() override;
    void checkReady() override;

private:
    int timeoutMs_;
    std::string job_;
};

}  // namespace questioneer
