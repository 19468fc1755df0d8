// A sanitizer report of the program under test fails the test that ran it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "pty/PtyTerminal.h"

namespace questioneer::e2e {
namespace {

void failTheTest(const std::string& report) {
    ADD_FAILURE() << "the program's sanitizer reported:\n" << report;
}

[[maybe_unused]] const bool installed = [] {
    reportSanitizerFinding = failTheTest;
    return true;
}();

#ifdef QUESTIONEER_SANITIZER_FAULT_PROBE
std::string caught;

TEST(SanitizerReports, AReportOfTheProgramReachesTheTest) {
    reportSanitizerFinding = [](const std::string& report) { caught += report; };
    {
        TempDir dir;
        RunOptions options = runIn(dir.path());
        options.program = QUESTIONEER_SANITIZER_FAULT_PROBE;
        PtyTerminal term(options);
        int status = 0;
        EXPECT_TRUE(term.waitExit(status, 10s));
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // Nothing of it on the screen, where it would garble what tests read.
        EXPECT_THAT(term.dump(), testing::Not(testing::HasSubstr("AddressSanitizer")));
    }
    reportSanitizerFinding = failTheTest;
    EXPECT_THAT(caught, testing::HasSubstr("heap-buffer-overflow"));
}
#endif

}  // namespace
}  // namespace questioneer::e2e
