#pragma once

namespace questioneer {

// A library opened when a part of the program first needs it, not at start:
// sound and printing bring some fifty libraries along (X11, Wayland,
// PulseAudio, D-Bus, GnuTLS, Kerberos, ...), which would cost every run
// megabytes and milliseconds before the title shows. Opened once, it stays
// open: its threads and exit handlers live in it.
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

}  // namespace questioneer
