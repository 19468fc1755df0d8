#pragma once

// A private print server for tests: cupsd with its own configuration, port,
// spool and logs in a temporary directory, and raw queues on a capture
// backend that appends each job to a file and can report out of paper.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/TempDir.h"

namespace questioneer::host {

// Calls `done` every 20 ms until it is true or the limit has passed.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// A TCP port on the loopback that nothing listens on at the moment.
int freePort();

class PrivateCupsd {
public:
    PrivateCupsd();
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // Empty when the server is up; otherwise why it is not (a test skips).
    // start() again after stop() brings the same server back, its queues
    // and their jobs with it. The server ends when the thread that started
    // it does (so a test that dies leaves none running): start it on the
    // test's own thread.
    std::string start();
    void stop();
    // Lines added to the server's configuration, before start().
    void configure(std::string lines) { extraConfiguration_ = std::move(lines); }
    // The server stops answering (SIGSTOP), and answers again (SIGCONT).
    void freeze();
    void thaw();

    // "localhost:PORT", for CUPS_SERVER.
    std::string server() const;
    int port() const { return port_; }
    // The file that receives the jobs of queue `name`.
    std::filesystem::path capture(const std::string& name) const;
    const std::filesystem::path& root() const { return dir_.path(); }

    // A raw queue on the capture backend, enabled and accepting.
    bool addQueue(const std::string& name);
    bool makeDefault(const std::string& name);
    // One of cupsenable, cupsdisable, cupsaccept, cupsreject on the queue.
    bool tool(const std::string& program, const std::string& queue);
    // lpadmin on this server with these arguments (e.g. -p Q -u deny:USER).
    bool lpadmin(const std::vector<std::string>& args);
    // The file printed on the queue with lp(1).
    bool lp(const std::string& queue, const std::filesystem::path& file);
    // The jobs of the queue, done or not.
    int jobs(const std::string& queue) const;
    // Those not done yet (pending, held or printing).
    int pendingJobs(const std::string& queue) const;
    // The queue's next job leaves it out of paper (a job is sent for it).
    bool runOutOfPaper(const std::string& name);
    // Waits for `bytes` bytes in the capture file of the queue, and reads it.
    std::string captured(const std::string& queue, std::size_t bytes) const;

private:
    bool exited();

    int countJobs(const std::string& queue, bool all) const;

    fakes::TempDir dir_;
    std::string extraConfiguration_;
    int port_;
    int pid_ = -1;
};

// A door in front of a print server, on a port of its own: it passes each
// connection on to the server or, shut, takes it and hangs up at once, as a
// server that has just gone away does, or holds it without a word, as a
// server that has frozen does. The program under test connects afresh for
// every attempt, so a test can let exactly its first attempts through.
class ServerGate {
public:
    explicit ServerGate(int serverPort);
    ~ServerGate();
    ServerGate(const ServerGate&) = delete;
    ServerGate& operator=(const ServerGate&) = delete;

    // "localhost:PORT" of the gate, for CUPS_SERVER; empty if it could not
    // listen.
    std::string server() const;
    // The next `count` connections pass, later ones are turned away (or
    // held, never answered); a negative count lets every one pass.
    void pass(int count, bool holdTheRest = false) {
        hold_ = holdTheRest;
        passLeft_ = count;
    }
    int connections() const { return connections_; }

private:
    void acceptLoop();

    int serverPort_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<int> passLeft_{-1};
    std::atomic<bool> hold_{false};
    std::vector<int> held_;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::thread> shuttles_;
    std::thread acceptor_;
};

// Sets environment variables for the life of the object, and puts the
// former values back.
class Environment {
public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment();
    void set(const char* name, const std::string& value);
    void unset(const char* name);

private:
    void remember(const char* name);
    std::map<std::string, std::optional<std::string>> former_;
};

}  // namespace questioneer::host
