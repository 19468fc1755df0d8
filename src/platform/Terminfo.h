#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace questioneer {

// What a terminal can do, read once from its terminfo entry through ncurses'
// low-level library (setupterm, tigetstr, tigetnum, tigetflag, tiparm). The
// strings are kept without their padding ("$<5>"), which only tputs would
// honour: a terminal emulator needs none. Nothing here writes to a terminal.
class Terminfo {
public:
    // The entry of `term` (the environment's TERM when null); nothing when
    // there is none, with the reason in `error`.
    static std::optional<Terminfo> load(const char* term, std::string& error);

    // A string capability ("" when the entry lacks it), a number (-1 when
    // absent), a flag.
    const std::string& text(std::string_view name) const;
    int number(std::string_view name) const;
    bool flag(std::string_view name) const;
    // A parameterised string capability with its arguments put in ("" when
    // the entry lacks it). Each call costs an expansion: callers keep what
    // they use often.
    std::string expand(std::string_view name, int first, int second = 0) const;

    // Every key string of the entry, by capability name (kf1, kcuu1, ...).
    const std::unordered_map<std::string, std::string>& keys() const { return keys_; }

private:
    std::unordered_map<std::string, std::string> strings_;
    std::unordered_map<std::string, std::string> raw_;  // parameterised, as in the entry
    std::unordered_map<std::string, int> numbers_;
    std::unordered_map<std::string, bool> flags_;
    std::unordered_map<std::string, std::string> keys_;
};

// A terminfo string without its padding.
std::string withoutPadding(std::string_view capability);

}  // namespace questioneer
