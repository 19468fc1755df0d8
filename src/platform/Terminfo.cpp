/*
 * Copies the capabilities named in the tables below out of a terminfo entry into maps, then
 * answers queries from those maps. load() makes the entry current, asks for each name, stores what
 * is present and frees the entry, so text(), number(), flag() and the key map work with no entry
 * loaded. expand() is the one query that computes, filling arguments into a stored template. A
 * name missing from the tables looks absent to callers even if the terminal has it, so a new
 * capability has to be added there first.
 */
#include "platform/Terminfo.h"

#include <array>
#include <string>

// term.h defines a macro for every capability name (columns, lines, bell
// ...): it is included here only, and last.
#include <term.h>

namespace questioneer {

namespace {

constexpr std::array kStrings{"bel",  "blink", "bold",  "civis", "clear", "cnorm", "cr",
                              "cub1", "cud1",  "cuf1",  "cuu1",  "home",  "rev",   "rmcup",
                              "rmkx", "sgr0",  "smcup", "smkx",  "ind",   "ri",    "ich1"};
constexpr std::array kParameterised{"cup", "cub",   "cuf",   "cuu", "cud", "hpa",
                                    "vpa", "setaf", "setab", "csr", "ich"};
constexpr std::array kNumbers{"colors", "cols", "lines"};
constexpr std::array kFlags{"am", "xenl", "bce", "msgr"};
// The key strings the program has a PC key for (see KeyMap).
constexpr std::array kKeys{"kcuu1", "kcud1", "kcub1", "kcuf1", "kri",  "kind", "kLFT", "kRIT",
                           "khome", "kHOM",  "ka1",   "kfnd",  "kend", "kEND", "kc1",  "kslt",
                           "kpp",   "kPRV",  "ka3",   "knp",   "kNXT", "kc3",  "kb2",  "kich1",
                           "kIC",   "kdch1", "kDC",   "kcbt",  "kbs",  "kent", "kspd"};

// tigetstr gives null for a capability the entry lacks and the pointer -1 for a name that is no
// string capability; neither may be read as text.
bool present(const char* value) {
    return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// Reads the current entry, so it may be called only between setupterm and del_curterm.
const char* lookUp(const std::string& name) {
    return tigetstr(const_cast<char*>(name.c_str()));
}

}  // namespace

std::string withoutPadding(std::string_view capability) {
    std::string out;
    for (std::size_t i = 0; i < capability.size(); ++i) {
        if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
            const std::size_t close = capability.find('>', i);
            if (close != std::string_view::npos) {
                // The loop's ++i then steps past the '>': "ab$<5>cd" becomes "abcd". A "$<" with
                // no '>' after it is copied as ordinary text.
                i = close;
                continue;
            }
        }
        out += capability[i];
    }
    return out;
}

std::optional<Terminfo> Terminfo::load(const char* term, std::string& error) {
    int status = 0;
    // The entry is read for its capabilities alone: the size and the modes
    // of the terminal are the session's own business.
    if (setupterm(const_cast<char*>(term), -1, &status) != 0) {
        error = status == -1 ? "cannot find the terminfo database for the terminal type"
                             : "cannot use the terminal type";
        return std::nullopt;
    }
    Terminfo info;
    for (std::string name : kStrings) {
        if (const char* value = lookUp(name); present(value))
            info.strings_[name] = withoutPadding(value);
    }
    for (std::string name : kParameterised) {
        if (const char* value = lookUp(name); present(value))
            info.raw_[name] = withoutPadding(value);
    }
    for (std::string name : kNumbers)
        info.numbers_[name] = tigetnum(const_cast<char*>(name.c_str()));
    for (std::string name : kFlags)
        info.flags_[name] = tigetflag(const_cast<char*>(name.c_str())) > 0;
    auto key = [&](const std::string& name) {
        if (const char* value = lookUp(name); present(value)) info.keys_[name] = value;
    };
    for (std::string name : kKeys) key(name);
    for (int n = 1; n <= 63; ++n) key("kf" + std::to_string(n));
    // The values are copied by now; the pointers from tigetstr die with the entry.
    del_curterm(cur_term);
    return info;
}

const std::string& Terminfo::text(std::string_view name) const {
    // Static, because the caller gets a reference that must outlive this call.
    static const std::string kNone;
    auto found = strings_.find(std::string(name));
    return found == strings_.end() ? kNone : found->second;
}

int Terminfo::number(std::string_view name) const {
    auto found = numbers_.find(std::string(name));
    return found == numbers_.end() ? -1 : found->second;
}

bool Terminfo::flag(std::string_view name) const {
    auto found = flags_.find(std::string(name));
    return found != flags_.end() && found->second;
}

std::string Terminfo::expand(std::string_view name, int first, int second) const {
    auto found = raw_.find(std::string(name));
    if (found == raw_.end()) return {};
    // The template "\E[%i%p1%d;%p2%dH" with 4 and 9 gives "\E[5;10H", as %i adds one to both. The
    // result lies in the library's own buffer, hence the copy.
    const char* out = tiparm(found->second.c_str(), first, second);
    return out == nullptr ? std::string() : std::string(out);
}

}  // namespace questioneer
