/*
 * Turns the command line into an Arguments value and checks the path of a bank named there. The
 * reader takes the words from left to right, filling in the options and a few flags of its own,
 * and settles what depends on several words only after the last one, so their order does not
 * matter there. A refusal is recorded in the result with its message and stops the reading; no
 * exception is used for it. checkBankPath() stands apart and is the only part that touches the
 * file system, through realPath() and calls of its own.
 */
#include "study/StudyArguments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/PrintableName.h"

namespace questioneer {

namespace {

// The whole text must be the number: "12x", " 12", "+12" and a value too large for the type all
// fail. After a false return `number` may still have been changed, as "12x" leaves 12 in it.
template <class Number>
bool parseWhole(std::string_view text, Number& number) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool parseRetention(std::string_view text, double& retention) {
    // strtod needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old value would look like a
    // failure.
    errno = 0;
    retention = std::strtod(copy.c_str(), &end);
    // The small margin lets a limit itself pass despite rounding. "nan" is read as a number but
    // fails both comparisons.
    return !copy.empty() && errno == 0 && end == copy.c_str() + copy.size() &&
           retention >= kMinRetention - 1e-9 && retention <= kMaxRetention + 1e-9;
}

// Gives an empty string when the path cannot be resolved. realpath allocates the buffer when given
// a null pointer, and it has to be released with free.
std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// The command line read word by word.
class ArgumentReader {
public:
    ArgumentReader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    Arguments read() {
        // The index is a member because valued() moves it on when it takes the next word as a
        // value.
        for (i_ = 1; i_ < argc_ && a_.action != Arguments::Action::Refuse; ++i_) {
            const std::string_view arg = argv_[i_];
            if (options_ && arg == "--") {
                options_ = false;
            } else if (options_ && arg.size() > 1 && arg[0] == '-') {
                if (!option(arg)) return a_;
            } else if (a_.bank.empty() && !arg.empty()) {
                a_.bank = arg;
            } else {
                refuse(arg.empty() ? "an empty bank name" : "one bank at a time");
            }
        }
        // Help and version have returned by now, and a refusal must keep its message, so only a
        // plain reading is completed.
        if (a_.action == Arguments::Action::Play) finish();
        return a_;
    }

private:
    void refuse(std::string message) {
        a_.action = Arguments::Action::Refuse;
        a_.message = std::move(message);
    }

    // false: the reading ends here (help, version or a refusal).
    bool option(std::string_view arg) {
        StudyOptions& o = a_.options;
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            a_.action = arg == "--version" ? Arguments::Action::Version : Arguments::Action::Help;
            return false;
        }
        if (arg == "--shuffle") {
            o.shuffle = true;
        } else if (arg == "--review") {
            o.review = true;
        } else if (arg == "--stats") {
            stats_ = true;
        } else if (arg == "--no-history") {
            noHistory_ = true;
        } else if (!valued(arg)) {
            refuse("unknown option \"" + printableName(arg) + "\"");
        }
        return a_.action != Arguments::Action::Refuse;
    }

    // An option with a value, "--name VALUE" or "--name=VALUE"; false when
    // `arg` is none of them.
    bool valued(std::string_view arg) {
        static constexpr std::string_view kNames[] = {"--seed", "--scheduler", "--retention",
                                                      "--new", "--params"};
        for (std::string_view name : kNames) {
            // The size is checked before the character after the name is read. "--new=5" matches,
            // while "--newest" does not and ends as an unknown option.
            if (arg != name &&
                !(arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')) {
                continue;
            }
            std::string_view value;
            if (arg == name) {
                if (i_ + 1 >= argc_) {
                    refuse(std::string(name) + " needs a value");
                    // True although it failed: false would make option() replace this message with
                    // the one for an unknown option.
                    return true;
                }
                // Takes the next word whatever it looks like, so "--seed --shuffle" is refused for
                // its value. Moving the index keeps read() from seeing that word again.
                value = argv_[++i_];
            } else {
                value = arg.substr(name.size() + 1);
            }
            setValue(name, value);
            return true;
        }
        return false;
    }

    void setValue(std::string_view name, std::string_view value) {
        StudyOptions& o = a_.options;
        const std::string shown = "\"" + printableName(value) + "\"";
        if (name == "--seed") {
            std::uint64_t seed = 0;
            if (!parseWhole(value, seed)) {
                return refuse(
                    "the seed must be a whole number from 0 to 18446744073709551615, not " + shown);
            }
            o.seed = seed;
            // A seed asks for a shuffle by itself.
            o.shuffle = true;
        } else if (name == "--scheduler") {
            if (value != "fsrs" && value != "leitner") {
                return refuse("the scheduler is fsrs or leitner, not " + shown);
            }
            o.scheduler.kind = value == "fsrs" ? SchedulerKind::fsrs : SchedulerKind::leitner;
        } else if (name == "--retention") {
            if (!parseRetention(value, o.scheduler.retention)) {
                return refuse("the retention is a number from 0.70 to 0.99, not " + shown);
            }
        } else if (name == "--params") {
            if (value != "default" && value != "fitted") {
                return refuse("the parameters are default or fitted, not " + shown);
            }
            o.fittedParameters = value == "fitted";
        } else if (!parseWhole(value, o.newPerDay)) {
            return refuse("--new takes a whole number of questions, not " + shown);
        }
        // The refusals above return before this, so it marks only an accepted value.
        studyOption_ = true;
    }

    void finish() {
        StudyOptions& o = a_.options;
        if (stats_) {
            if (a_.bank.empty()) return refuse("--stats needs a bank");
            // Options such as --scheduler or --no-history are accepted beside --stats; only those
            // that set an order of play are refused.
            if (o.ordered()) {
                return refuse("--stats plays nothing: it takes no --shuffle, --seed or --review");
            }
            a_.action = Arguments::Action::Stats;
        }
        // "--new 5" with no bank sets studying but keeps no history; "--shuffle" alone does both.
        o.studying = o.ordered() || !a_.bank.empty() || noHistory_ || studyOption_;
        // With no argument at all the program keeps nothing, as it always did.
        o.keepHistory = !noHistory_ && (o.ordered() || !a_.bank.empty());
    }

    int argc_;
    const char* const* argv_;
    int i_ = 1;
    Arguments a_;
    bool options_ = true;
    bool stats_ = false;
    bool noHistory_ = false;
    bool studyOption_ = false;
};

}  // namespace

Arguments parseArguments(int argc, const char* const* argv) {
    return ArgumentReader(argc, argv).read();
}

BankPath checkBankPath(const std::string& given) {
    struct stat st {};
    // stat follows symbolic links, so the checks apply to the file a link leads to.
    if (stat(given.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {{}, printableName(given) + " is a directory"};
        // Opened only to learn whether it can be read. O_NONBLOCK keeps a named pipe without a
        // writer from blocking here; the pipe is then refused below as not a file.
        const int fd = ::open(given.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return {{}, printableName(given) + ": " + std::strerror(errno)};
        ::close(fd);
        if (!S_ISREG(st.st_mode)) return {{}, printableName(given) + " is not a file"};
        return {realPath(given), {}};
    }
    // Still the errno of stat. Anything but a missing name, such as a directory that may not be
    // searched, is an error at once.
    if (errno != ENOENT) return {{}, printableName(given) + ": " + std::strerror(errno)};
    // Missing: it may be created, where its directory is.
    const std::size_t slash = given.find_last_of('/');
    // Only the directory is resolved, since realpath fails on a missing file. "BANK.DAT" gives
    // ".", "/BANK.DAT" gives "/" and "new/BANK.DAT" gives "new".
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : given.substr(0, slash);
    const std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    const std::string resolved = realPath(directory);
    // An empty name comes from a path ending in "/" or from an empty path; neither names a file
    // that could be created.
    if (resolved.empty() || name.empty() || name == "." || name == "..") {
        return {{}, printableName(given) + ": " + std::strerror(ENOENT)};
    }
    // The root is dropped before the slash is added, to give "/BANK.DAT" and not "//BANK.DAT".
    return {(resolved == "/" ? "" : resolved) + "/" + name, {}};
}

}  // namespace questioneer
