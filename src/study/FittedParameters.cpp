/*
 * Keeps fitted model parameters as small text files and picks the set a scheduler runs with.
 * parametersText and parseParameters are the two directions of one format, so a change to one
 * needs the other changed too. Loading tries the bank's own file, then the learner's, and takes
 * the first that reads and parses. A file that can't be used becomes a problem text for the
 * caller, not an exception.
 */
#include "study/FittedParameters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "devices/DurableWrite.h"
#include "study/FsrsFit.h"
#include "study/History.h"

namespace questioneer {

namespace {

constexpr std::string_view kFirstLine = "QUESTIONEER FSRS-6 PARAMETERS";
constexpr std::string_view kHistoryEnding = ".history";
// A kept file is a few hundred bytes; anything much longer is not one.
constexpr std::size_t kMaxFile = 4096;

// The bytes of a small regular file; nothing when it is missing. A FIFO or
// a device in its place is never waited on.
std::optional<std::string> smallFile(const std::string& path, std::string& problem) {
    // O_NONBLOCK lets the open of a FIFO with no writer return at once, and O_NOFOLLOW makes a
    // symbolic link at the path fail, which is reported as a problem.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file is an ordinary case and leaves problem empty.
        if (errno != ENOENT) problem = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    std::string bytes;
    // The check is made on the open descriptor, so it describes the same file that is read below.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxFile)) {
        problem = path + " is not a file of kept parameters";
    } else {
        char chunk[kMaxFile];
        for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                problem = path + ": " + std::strerror(errno);
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    // After a read error the bytes gathered so far are discarded, not parsed as a shorter file.
    if (!problem.empty()) return std::nullopt;
    return bytes;
}

}  // namespace

std::string bankParametersPath(const std::string& directory, std::string_view bankPath) {
    std::string name = History::fileNameFor(bankPath);
    // A name such as "x.history" becomes "x.params"; one without that ending just gets ".params"
    // added.
    if (name.ends_with(kHistoryEnding)) name.resize(name.size() - kHistoryEnding.size());
    return directory + "/" + name + ".params";
}

std::string learnerParametersPath(const std::string& directory) {
    return directory + "/learner.params";
}

std::string parametersText(const FittedParameters& fitted) {
    std::string text(kFirstLine);
    text += "\nw";
    // The shortest text that reads back as the same number.
    for (const double w : fitted.w) {
        // The shortest round-trip form of a double takes at most 24 characters, so to_chars has
        // room.
        char number[32];
        const auto end = std::to_chars(number, number + sizeof number, w).ptr;
        text += ' ';
        text.append(number, end);
    }
    text += "\nscored " + std::to_string(fitted.scored) + "\nday " + dayText(fitted.day) + "\n";
    return text;
}

std::optional<FittedParameters> parseParameters(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine) return std::nullopt;
    FittedParameters fitted;
    std::string word;
    if (!(in >> word) || word != "w") return std::nullopt;
    for (std::size_t i = 0; i < fsrs::kParameterCount; ++i) {
        double w = 0;
        // A single value that is not finite or lies outside its bounds rejects the whole file;
        // bounds are inclusive.
        if (!(in >> w) || !std::isfinite(w) || w < fsrs::kLowerBounds[i] ||
            w > fsrs::kUpperBounds[i]) {
            return std::nullopt;
        }
        fitted.w[i] = w;
    }
    std::string day;
    if (!(in >> word) || word != "scored" || !(in >> fitted.scored)) return std::nullopt;
    if (!(in >> word) || word != "day" || !(in >> day)) return std::nullopt;
    const auto parsed = parseDay(day);
    // Any further word after the day also rejects the file.
    if (!parsed || (in >> word)) return std::nullopt;
    fitted.day = *parsed;
    return fitted;
}

void keepParameters(const std::string& path, const FittedParameters& fitted) {
    durable::Replacement file(path, 0644);
    file.write(parametersText(fitted));
    file.commit();
}

ParametersInUse parametersFor(const std::string& directory, std::string_view bankPath) {
    ParametersInUse use;
    if (directory.empty()) return use;
    // The order is the preference: the bank's own fit comes before the learner's.
    const struct {
        std::string path;
        const char* whose;
    } kept[] = {{bankParametersPath(directory, bankPath), "this bank's"},
                {learnerParametersPath(directory), "all your banks'"}};
    for (const auto& k : kept) {
        std::string problem;
        const auto bytes = smallFile(k.path, problem);
        if (!bytes) {
            // The first problem is kept even when the second file then supplies the parameters, so
            // a result can carry both.
            if (use.problem.empty()) use.problem = problem;
            continue;
        }
        const auto fitted = parseParameters(*bytes);
        if (!fitted) {
            if (use.problem.empty()) use.problem = k.path + " is not a file of kept parameters";
            continue;
        }
        use.w = fitted->w;
        use.source = std::string("fitted to ") + k.whose + " " + std::to_string(fitted->scored) +
                     " scored reviews on " + dayText(fitted->day);
        return use;
    }
    return use;
}

std::string chooseParameters(SchedulerSettings& settings, bool fitted, const std::string& directory,
                             std::string_view bankPath) {
    // The kept files are not read at all here, so no problem can be returned.
    if (!fitted) {
        settings.parameters = fsrs::kDefaultParameters;
        settings.parametersSource = "the defaults, as --params default asks";
        return {};
    }
    ParametersInUse use = parametersFor(directory, bankPath);
    settings.parameters = use.w;
    settings.parametersSource = std::move(use.source);
    return use.problem;
}

}  // namespace questioneer
