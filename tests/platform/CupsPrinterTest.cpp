// "LPT1:" on a real print server: a private cupsd of the test's own, with a
// capture backend that writes each job to a file and can report faults.
// Skipped when no cupsd can be started here.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fakes/TestSupport.h"
#include "harness/RunHelpers.h"
#include "harness/ScriptedRun.h"
#include "host/PrivateCupsd.h"
#include "platform/CupsPrinter.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using fakes::TempDir;
using harness::onDataFileEntry;
using harness::ScriptedRun;
using host::Environment;
using host::PrivateCupsd;
using host::waitFor;

// A bank of two questions, and what a whole printing run of it sends.
const std::string kBank =
    "\"Y\"\r\n\"WHICH IS BLUE?\",\"GRASS\",\"SKY\",\"SNOW\",\"SOOT\",\"BLOOD\",\"B\"\r\n"
    "\"N\"\r\n\"WHAT IS TWO AND TWO?\",\"FOUR\"\r\n";

bool onFaultScreen(const ScriptedRun& run) {
    return !run.ended() && run.row(1).starts_with("THE PRINTER IS NOT ACCEPTING CHARACTERS");
}

constexpr const char* kKept = "PRINT001.TXT";

std::string userName() {
    const passwd* user = getpwuid(geteuid());
    return user ? user->pw_name : "root";
}

// The text of the whole screen without its blanks, so that a report that
// wraps its rows reads as one text.
std::string screenWithoutBlanks(const ScriptedRun& run) {
    std::string text;
    for (int row = 1; row <= 25; ++row) {
        for (char c : run.row(row)) {
            if (c != ' ') text += c;
        }
    }
    return text;
}

// The real printer, with a moment of the test's own before a readiness check
// (given its number) or the hand-over, and a send that fails on cue as a
// printer failing past the question line does.
class Interposed : public LinePrinter {
public:
    explicit Interposed(LinePrinter& real) : real_(real) {}
    std::function<void(int)> beforeCheck;
    std::function<void()> beforeFinish;
    int failingSend = 0;

    void send(std::string_view bytes) override {
        if (++sends_ == failingSend) fail(ErrorKind::DeviceFault, "printer");
        real_.send(bytes);
    }
    void checkReady() override {
        if (beforeCheck) beforeCheck(++checks_);
        real_.checkReady();
    }
    void finish() override {
        if (beforeFinish) beforeFinish();
        real_.finish();
    }

private:
    LinePrinter& real_;
    int sends_ = 0;
    int checks_ = 0;
};

class CupsPrinterTest : public ::testing::Test {
protected:
    PrivateCupsd cupsd;
    Environment env;
    TempDir work;
    // A printout the printer keeps lands in the current directory.
    fakes::WorkingDirectory here{work.path()};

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

    // What it gets from a run whose second question meets the fault screen,
    // left with F9.
    std::string recordedUpToF9() {
        auto run = toPrompt(nullptr);
        run->printer().failCheck(2, ErrorKind::DeviceFault);
        run->press(keys::ch('X'));
        EXPECT_TRUE(onFaultScreen(*run)) << run->dump();
        run->press(keys::F(9));
        return run->printer().jobs().empty() ? "" : run->printer().jobs().front();
    }

    // From a run whose printer fails on the send number `failingSend`,
    // ended by the report of that failure.
    std::string recordedUpToFailingSend(int failingSend) {
        auto run = toPrompt(nullptr);
        run->printer().failSend(failingSend, ErrorKind::DeviceFault);
        run->press(keys::ch('X'));
        run->press(keys::ch('X'));
        EXPECT_TRUE(run->ended());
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
    // A printout that was handed over is not kept.
    EXPECT_FALSE(work.exists(kKept));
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
    printer.send("KEPT\r\n");
    EXPECT_FAILS_WITH(ErrorKind::DeviceTimeout, printer.finish());
    EXPECT_EQ(work.read(kKept), "KEPT\r\n");
    close(fd);
}

TEST_F(CupsPrinterTest, ARefusedJobIsAFaultAndIsNotSentAgain) {
    ASSERT_TRUE(cupsd.tool("cupsreject", "capq"));
    CupsPrinter printer;
    printer.send("REFUSED\r\n");
    EXPECT_FAILS_WITH(ErrorKind::DeviceFault, printer.finish());
    EXPECT_EQ(work.read(kKept), "REFUSED\r\n");
    ASSERT_TRUE(cupsd.tool("cupsaccept", "capq"));
    printer.send("ACCEPTED\r\n");
    printer.finish();
    EXPECT_EQ(cupsd.captured("capq", 10), "ACCEPTED\r\n");
    // The second printout was handed over: only the first is kept.
    EXPECT_EQ(work.read(kKept), "REFUSED\r\n");
    EXPECT_FALSE(work.exists("PRINT002.TXT"));
}

// Whatever keeps the destination from taking a job from this user is met at
// the first question line: the fault screen, then, once put right, a key
// prints the whole run. The failure names the real cause.
TEST_F(CupsPrinterTest, ARefusalIsMetAtTheFirstQuestionAndCanBePutRight) {
    const std::string expected = recorded();
    struct Case {
        const char* what;
        std::function<bool(PrivateCupsd&, Environment&)> refuse;
        std::function<bool(PrivateCupsd&, Environment&)> putRight;
        ErrorKind kind;
        std::string place;  // what the failure's place holds
    } cases[] = {
        {"this user not allowed",
         [](PrivateCupsd& d, Environment&) {
             return d.lpadmin({"-p", "capq", "-u", "deny:" + userName()});
         },
         [](PrivateCupsd& d, Environment&) {
             return d.lpadmin({"-p", "capq", "-u", "allow:all"});
         },
         ErrorKind::DeviceFault, "LPT1: capq (Not allowed to print.)"},
        {"not accepting jobs",
         [](PrivateCupsd& d, Environment&) { return d.tool("cupsreject", "capq"); },
         [](PrivateCupsd& d, Environment&) { return d.tool("cupsaccept", "capq"); },
         ErrorKind::DeviceFault, "LPT1: capq (rejecting jobs)"},
        {"no such destination",
         [](PrivateCupsd&, Environment& e) {
             e.set("PRINTER", "nosuchqueue");
             return true;
         },
         [](PrivateCupsd&, Environment& e) {
             e.set("PRINTER", "capq");
             return true;
         },
         ErrorKind::DeviceFault, "LPT1: no destination named nosuchqueue"},
        {"no server",
         [](PrivateCupsd& d, Environment&) {
             d.stop();
             return true;
         },
         [](PrivateCupsd& d, Environment&) { return d.start().empty(); }, ErrorKind::DeviceTimeout,
         "LPT1: print server not answering at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateCupsd own;
        if (const std::string why = own.start(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(own.addQueue("capq"));
        ASSERT_TRUE(own.makeDefault("capq"));
        Environment scoped;
        scoped.set("CUPS_SERVER", own.server());
        ASSERT_TRUE(c.refuse(own, scoped));
        try {
            CupsPrinter{}.checkReady();
            ADD_FAILURE() << "the destination took the job";
        } catch (const DeviceError& e) {
            EXPECT_EQ(e.kind, c.kind);
            EXPECT_TRUE(e.place.starts_with(c.place)) << e.place;
            if (c.kind == ErrorKind::DeviceTimeout) {
                EXPECT_TRUE(e.place.ends_with(own.server())) << e.place;
            }
        }

        CupsPrinter printer;
        auto run = toPrompt(&printer);
        run->press(keys::ch('X'));
        ASSERT_TRUE(onFaultScreen(*run)) << run->dump();
        ASSERT_TRUE(c.putRight(own, scoped));
        run->press(keys::ch('X'));
        ASSERT_TRUE(onDataFileEntry(*run)) << run->dump();
        EXPECT_EQ(own.captured("capq", expected.size()), expected);
        EXPECT_FALSE(work.exists(kKept));
    }
}

// A printout the print server cannot take is kept, byte for byte what the
// recording printer gets from the same run, in PRINT001.TXT; lp(1) prints it
// later as the run would have.
TEST_F(CupsPrinterTest, APrintoutTheServerCannotTakeIsKeptAsAFile) {
    struct Case {
        const char* what;
        // The test's moment: before the hand-over (false) or before F9 on the
        // fault screen of the second question (true).
        bool atF9;
        int failingSend;
        bool freeze;
    } cases[] = {
        {"server stopped before F9", true, 0, false},
        {"server frozen before F9", true, 0, true},
        {"server stopped before the hand-over at the end", false, 0, false},
        {"server frozen before the hand-over at the end", false, 0, true},
        {"server stopped before the report of another failure", false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = c.atF9          ? recordedUpToF9()
                                     : c.failingSend ? recordedUpToFailingSend(c.failingSend)
                                                     : recorded();
        ASSERT_FALSE(expected.empty());
        PrivateCupsd own;
        if (const std::string why = own.start(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(own.addQueue("capq"));
        ASSERT_TRUE(own.addQueue("later"));
        ASSERT_TRUE(own.makeDefault("capq"));
        Environment scoped;
        scoped.set("CUPS_SERVER", own.server());
        const auto cut = [&] { c.freeze ? own.freeze() : own.stop(); };

        CupsPrinter cups(500);
        Interposed printer(cups);
        printer.failingSend = c.failingSend;
        if (c.atF9) {
            // A real fault at the second question: the queue is stopped.
            printer.beforeCheck = [&](int n) {
                if (n == 2) own.tool("cupsdisable", "capq");
            };
        } else {
            printer.beforeFinish = cut;
        }
        auto run = toPrompt(&printer);
        run->press(keys::ch('X'));
        if (c.atF9) {
            ASSERT_TRUE(onFaultScreen(*run)) << run->dump();
            cut();
            run->press(keys::F(9));
            EXPECT_TRUE(onDataFileEntry(*run)) << run->dump();
        } else {
            // The report of the unhandled failure names the real cause and
            // the file.
            EXPECT_NE(screenWithoutBlanks(*run).find("printservernotansweringat" + own.server() +
                                                     ";printoutkeptinPRINT001.TXT"),
                      std::string::npos)
                << run->dump();
            run->press(keys::ch('X'));
            EXPECT_TRUE(run->ended());
        }
        EXPECT_EQ(work.read(kKept), expected);

        c.freeze ? own.thaw() : (void)own.start();
        ASSERT_TRUE(own.lp("later", work.path() / kKept));
        EXPECT_EQ(own.captured("later", expected.size()), expected);
        fs::remove(work.path() / kKept);
    }
}

// A user who stays at the fault screen long enough finds the run's job
// dropped by the server (a job without its document is aborted after a
// while): the printout then goes as a job of its own.
TEST_F(CupsPrinterTest, APrintoutWhoseJobTheServerDroppedGoesAsANewJob) {
    const std::string expected = recordedUpToF9();
    PrivateCupsd own;
    own.configure("MultipleOperationTimeout 1\n");
    if (const std::string why = own.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(own.addQueue("capq"));
    ASSERT_TRUE(own.makeDefault("capq"));
    Environment scoped;
    scoped.set("CUPS_SERVER", own.server());
    CupsPrinter cups;
    Interposed printer(cups);
    printer.beforeCheck = [&](int n) {
        if (n == 2) own.tool("cupsreject", "capq");
    };
    auto run = toPrompt(&printer);
    run->press(keys::ch('X'));
    ASSERT_TRUE(onFaultScreen(*run)) << run->dump();
    ASSERT_TRUE(waitFor([&] { return own.pendingJobs("capq") == 0; }, std::chrono::seconds(60)))
        << "the server keeps the job";
    ASSERT_TRUE(own.tool("cupsaccept", "capq"));
    run->press(keys::F(9));
    ASSERT_TRUE(onDataFileEntry(*run)) << run->dump();
    EXPECT_EQ(own.captured("capq", expected.size()), expected);
    EXPECT_FALSE(work.exists(kKept));
}

// The run's job was created at its first question; the hand-over at the end
// then fails: the server stops answering (its connections held without a
// word), or has gone. The failure comes within the printer's timeout, the
// printout is kept, and the job, which would wait on the server for its
// document, is cancelled once the server answers again.
TEST_F(CupsPrinterTest, AFailedHandOverIsBoundedAndItsJobCancelledOnceTheServerAnswers) {
    struct Case {
        const char* what;
        bool hold;
    } cases[] = {
        {"server hung at the hand-over", true},
        {"server gone at the hand-over", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::ServerGate gate(cupsd.port());
        ASSERT_FALSE(gate.server().empty());
        Environment scoped;
        scoped.set("CUPS_SERVER", gate.server());
        gate.pass(-1);
        CupsPrinter printer(1000);
        printer.checkReady();
        ASSERT_EQ(cupsd.pendingJobs("capq"), 1);
        printer.send("NOT HANDED OVER\r\n");

        gate.pass(0, c.hold);
        std::atomic<bool> done{false};
        std::optional<DeviceError> failure;
        std::thread finishing([&] {
            try {
                printer.finish();
            } catch (const DeviceError& e) {
                failure = e;
            }
            done = true;
        });
        const bool bounded = waitFor([&] { return done.load(); }, std::chrono::seconds(10));
        EXPECT_TRUE(bounded) << "the hand-over waits for the server";
        finishing.join();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, ErrorKind::DeviceTimeout);
        EXPECT_TRUE(failure->place.ends_with("; printout kept in PRINT001.TXT")) << failure->place;
        EXPECT_EQ(work.read(kKept), "NOT HANDED OVER\r\n");
        EXPECT_EQ(cupsd.pendingJobs("capq"), 1);

        gate.pass(-1);
        EXPECT_TRUE(waitFor([&] { return cupsd.pendingJobs("capq") == 0; }))
            << "the job waits on the server";
        EXPECT_FALSE(fs::exists(cupsd.capture("capq")));
        fs::remove(work.path() / kKept);
    }
}

}  // namespace
}  // namespace questioneer
