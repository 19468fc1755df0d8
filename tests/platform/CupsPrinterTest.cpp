// "LPT1:" on a real print server: a private cupsd of the test's own, with a
// capture backend that writes each job to a file and can report faults.
// Skipped when no cupsd can be started here.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "fakes/PrivateCupsd.h"
#include "fakes/TestSupport.h"
#include "harness/ScriptedRun.h"
#include "platform/CupsPrinter.h"
#include "screens/ScreenTest.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using fakes::Environment;
using fakes::PrivateCupsd;
using fakes::TempDir;
using fakes::waitFor;
using harness::onDataFileEntry;
using harness::ScriptedRun;

// A bank of two questions, and what a whole printing run of it sends.
const std::string kBank =
    "\"Y\"\r\n\"WHICH IS BLUE?\",\"GRASS\",\"SKY\",\"SNOW\",\"SOOT\",\"BLOOD\",\"B\"\r\n"
    "\"N\"\r\n\"WHAT IS TWO AND TWO?\",\"FOUR\"\r\n";

bool onFaultScreen(const ScriptedRun& run) {
    return !run.ended() && run.row(1).starts_with("THE PRINTER IS NOT ACCEPTING CHARACTERS");
}

class CupsPrinterTest : public ::testing::Test {
protected:
    PrivateCupsd cupsd;
    Environment env;
    TempDir work;

    void SetUp() override {
        const std::string why = cupsd.start();
        if (!why.empty()) GTEST_SKIP() << "no private print server: " << why;
        ASSERT_TRUE(cupsd.addQueue("capq"));
        ASSERT_TRUE(cupsd.addQueue("other"));
        ASSERT_TRUE(cupsd.makeDefault("capq"));
        // Only this server and no lpoptions or client.conf of the machine's.
        fs::create_directories(cupsd.root() / "home");
        fs::create_directories(cupsd.root() / "client");
        env.set("CUPS_SERVER", cupsd.server());
        env.set("HOME", (cupsd.root() / "home").string());
        env.set("CUPS_SERVERROOT", (cupsd.root() / "client").string());
        env.unset("LPDEST");
        env.unset("PRINTER");
        work.write("COLOR.DAT", "1,14\r\n");
        work.write("QUIZ.DAT", kBank);
    }

    // A run to the printer prompt of the bank, printing to `printer`.
    std::unique_ptr<ScriptedRun> toPrompt(LinePrinter* printer) {
        auto run = std::make_unique<ScriptedRun>(work, ScriptedRun::Options{}.printingTo(printer));
        run->press(keys::ch('X'));
        run->type("QUIZ");
        run->press(keys::enter());
        run->press(keys::ch('P'));
        EXPECT_TRUE(run->row(1).starts_with("PLEASE TURN ON THE PRINTER")) << run->dump();
        return run;
    }

    // What the recording printer gets from a whole run of the bank.
    std::string recorded() {
        auto run = toPrompt(nullptr);
        run->press(keys::ch('X'));
        return run->printer().jobs().empty() ? "" : run->printer().jobs().front();
    }
};

TEST_F(CupsPrinterTest, AWholeRunIsOneJobOfTheRecordedBytes) {
    const std::string expected = recorded();
    ASSERT_FALSE(expected.empty());
    CupsPrinter printer;
    auto run = toPrompt(&printer);
    run->press(keys::ch('X'));
    ASSERT_TRUE(onDataFileEntry(*run)) << run->dump();
    EXPECT_EQ(cupsd.captured("capq", expected.size()), expected);
    EXPECT_EQ(cupsd.jobs("capq"), 1);
}

TEST_F(CupsPrinterTest, TheDestinationIsChosenAsCupsChoosesIt) {
    struct Case {
        const char* what;
        std::function<void(Environment&, const PrivateCupsd&)> setUp;
        const char* queue;
    } cases[] = {
        {"the server's default", [](Environment&, const PrivateCupsd&) {}, "capq"},
        {"PRINTER", [](Environment& e, const PrivateCupsd&) { e.set("PRINTER", "other"); },
         "other"},
        {"LPDEST before PRINTER",
         [](Environment& e, const PrivateCupsd&) {
             e.set("PRINTER", "capq");
             e.set("LPDEST", "other");
         },
         "other"},
        {"lpoptions",
         [](Environment&, const PrivateCupsd& d) {
             fs::create_directories(d.root() / "home/.cups");
             std::ofstream(d.root() / "home/.cups/lpoptions") << "Default other\n";
         },
         "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Environment scoped;
        c.setUp(scoped, cupsd);
        const std::string job = std::string("JOB FOR ") + c.what + "\r\n";
        {
            CupsPrinter printer;
            printer.checkReady();
            printer.send(job);
            printer.finish();
        }
        EXPECT_EQ(cupsd.captured(c.queue, job.size()), job);
        fs::remove(cupsd.capture(c.queue));
        fs::remove(cupsd.root() / "home/.cups/lpoptions");
    }
}

TEST_F(CupsPrinterTest, PrinterStatesAsFailures) {
    struct Case {
        const char* what;
        std::function<bool(PrivateCupsd&, Environment&)> setUp;
        ErrorKind kind;
    } cases[] = {
        {"a stopped queue",
         [](PrivateCupsd& d, Environment&) { return d.tool("cupsdisable", "capq"); },
         ErrorKind::DeviceFault},
        {"a queue not accepting jobs",
         [](PrivateCupsd& d, Environment&) { return d.tool("cupsreject", "capq"); },
         ErrorKind::DeviceFault},
        {"no such printer",
         [](PrivateCupsd&, Environment& e) {
             e.set("PRINTER", "nosuchqueue");
             return true;
         },
         ErrorKind::DeviceFault},
        {"out of paper",
         [](PrivateCupsd& d, Environment&) {
             if (!d.runOutOfPaper("capq")) return false;
             return waitFor([] {
                 try {
                     CupsPrinter{}.checkReady();
                 } catch (const DeviceError& e) {
                     return e.kind == ErrorKind::OutOfPaper;
                 }
                 return false;
             });
         },
         ErrorKind::OutOfPaper},
        {"no server",
         [](PrivateCupsd& d, Environment&) {
             d.stop();
             return true;
         },
         ErrorKind::DeviceTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a server of its own.
        PrivateCupsd own;
        if (const std::string why = own.start(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(own.addQueue("capq"));
        ASSERT_TRUE(own.makeDefault("capq"));
        Environment scoped;
        scoped.set("CUPS_SERVER", own.server());
        ASSERT_TRUE(c.setUp(own, scoped));
        CupsPrinter printer;
        EXPECT_FAILS_WITH(c.kind, printer.checkReady());

        // The program shows the fault screen on the first question line.
        auto run = toPrompt(&printer);
        run->press(keys::ch('X'));
        EXPECT_TRUE(onFaultScreen(*run)) << run->dump();
    }
}

TEST_F(CupsPrinterTest, AServerThatDoesNotAnswerIsATimeout) {
    // Takes connections and never answers.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    env.set("CUPS_SERVER", "localhost:" + std::to_string(ntohs(address.sin_port)));
    CupsPrinter printer(500);
    EXPECT_FAILS_WITH(ErrorKind::DeviceTimeout, printer.checkReady());
    printer.send("LOST\r\n");
    EXPECT_FAILS_WITH(ErrorKind::DeviceTimeout, printer.finish());
    close(fd);
}

TEST_F(CupsPrinterTest, ARefusedJobIsAFaultAndIsNotSentAgain) {
    ASSERT_TRUE(cupsd.tool("cupsreject", "capq"));
    CupsPrinter printer;
    printer.send("REFUSED\r\n");
    EXPECT_FAILS_WITH(ErrorKind::DeviceFault, printer.finish());
    ASSERT_TRUE(cupsd.tool("cupsaccept", "capq"));
    printer.send("ACCEPTED\r\n");
    printer.finish();
    EXPECT_EQ(cupsd.captured("capq", 10), "ACCEPTED\r\n");
}

}  // namespace
}  // namespace questioneer
