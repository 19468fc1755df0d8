/*
 * Turns the command line into an action with its options, and a bank name into an absolute path.
 * Arguments are taken from left to right, and the first one refused ends the reading with a
 * message. Conflicts between options are judged after the loop, so their order does not matter.
 * The bank stays as typed until checkBankPath looks at the file system.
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

// from_chars takes no sign or leading blank and reports overflow. The end must also be reached:
// "12x" stores 12 but returns false, so `seed` counts only on true.
bool parseSeed(std::string_view text, std::uint64_t& seed) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Given a null buffer, realpath allocates the result, which must be freed here. An empty string
// means failure.
std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

}  // namespace

Arguments parseArguments(int argc, const char* const* argv) {
    Arguments a;
    // Returns a copy of `a`, so a refusal also carries the options read before it.
    auto refuse = [&a](std::string message) {
        a.action = Arguments::Action::Refuse;
        a.message = std::move(message);
        return a;
    };
    bool stats = false;
    bool options = true;
    bool noHistory = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            // Returns at once: later arguments are not looked at, though an earlier bad one has
            // already been refused.
            a.action = Arguments::Action::Help;
            return a;
        } else if (options && arg == "--version") {
            a.action = Arguments::Action::Version;
            return a;
        } else if (options && arg == "--shuffle") {
            a.options.shuffle = true;
        } else if (options && arg == "--review") {
            a.options.review = true;
        } else if (options && arg == "--stats") {
            stats = true;
        } else if (options && arg == "--no-history") {
            noHistory = true;
        } else if (options && (arg == "--seed" || arg.starts_with("--seed="))) {
            std::string_view value;
            if (arg == "--seed") {
                if (i + 1 >= argc) return refuse("--seed needs a number");
                // The next argument is the value whatever it looks like: "--seed --review" is
                // refused as a bad number, not read as two options.
                value = argv[++i];
            } else {
                value = arg.substr(7);
            }
            std::uint64_t seed = 0;
            if (!parseSeed(value, seed)) {
                return refuse(
                    "the seed must be a whole number from 0 to 18446744073709551615, not \"" +
                    printableName(value) + "\"");
            }
            a.options.seed = seed;
            a.options.shuffle = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to be an option and becomes the bank name, as does "-x"
            // after "--".
            return refuse("unknown option \"" + printableName(arg) + "\"");
        } else if (a.bank.empty() && !arg.empty()) {
            a.bank = arg;
        } else {
            return refuse(arg.empty() ? "an empty bank name" : "one bank at a time");
        }
    }
    if (stats) {
        if (a.bank.empty()) return refuse("--stats needs a bank");
        if (a.options.ordered())
            return refuse("--stats plays nothing: it takes no --shuffle, --seed or --review");
        a.action = Arguments::Action::Stats;
    }
    // With no argument at all the program keeps nothing, as it always did.
    a.options.keepHistory = !noHistory && (a.options.ordered() || !a.bank.empty());
    return a;
}

BankPath checkBankPath(const std::string& given) {
    struct stat st {};
    if (stat(given.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {{}, printableName(given) + " is a directory"};
        // Opened just to learn whether it can be read. O_NONBLOCK keeps a named pipe with no
        // writer from hanging the open before the file type is checked.
        const int fd = ::open(given.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return {{}, printableName(given) + ": " + std::strerror(errno)};
        ::close(fd);
        if (!S_ISREG(st.st_mode)) return {{}, printableName(given) + " is not a file"};
        return {realPath(given), {}};
    }
    if (errno != ENOENT) return {{}, printableName(given) + ": " + std::strerror(errno)};
    // Missing: it may be created, where its directory is.
    const std::size_t slash = given.find_last_of('/');
    // "new" gives ".", "/new" gives "/" and "quiz/new" gives "quiz". Only this directory is
    // resolved, since realpath fails on a missing file.
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : given.substr(0, slash);
    const std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    const std::string resolved = realPath(directory);
    // A name ending in a slash leaves `name` empty and is refused like a missing directory.
    if (resolved.empty() || name.empty() || name == "." || name == "..") {
        return {{}, printableName(given) + ": " + std::strerror(ENOENT)};
    }
    // A root directory is dropped before joining, so "/new" does not become "//new".
    return {(resolved == "/" ? "" : resolved) + "/" + name, {}};
}

}  // namespace questioneer
