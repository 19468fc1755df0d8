#pragma once

namespace questioneer {

// A library opened when a part of the program first needs it, not at start:
// sound and printing bring some fifty libraries along (X11, Wayland,
// PulseAudio, D-Bus, GnuTLS, Kerberos, ...), and the bank tool's readers of
// other tools' decks another dozen (OpenSSL's libcrypto, ICU), which would
// cost every run megabytes and milliseconds before it does anything. Opened
// once, it stays open: its threads and exit handlers live in it.
class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Points `function` at the library's symbol `name`; false when the
    // library or the symbol is missing.
    template <typename F>
    bool bind(const char* name, F& function) const {
        function = reinterpret_cast<F>(symbol(name));
        return function != nullptr;
    }

private:
    void* symbol(const char* name) const;
    void* handle_ = nullptr;
};

// A row of a library's table of functions: the symbol's name and the member
// of `Functions` that is pointed at it.
template <typename Functions, typename F>
struct Symbol {
    const char* name;
    F Functions::*function;
};
template <typename Functions, typename F>
Symbol(const char*, F Functions::*) -> Symbol<Functions, F>;

// The functions of the library `soname`, every symbol of `table` bound, the
// first call opening the library; nullptr when it or one of the symbols is
// missing. One table (one `Functions`) a library.
template <typename Functions, typename... F>
const Functions* bindLibrary(const char* soname, const Symbol<Functions, F>&... table) {
    static const Functions* const bound = [&]() -> const Functions* {
        static const SharedLibrary library(soname);
        static Functions functions;
        const bool all = (library.bind(table.name, functions.*(table.function)) && ...);
        return all ? &functions : nullptr;
    }();
    return bound;
}

}  // namespace questioneer
