#pragma once

// The built program in a pseudo-terminal, its output rendered by libvterm:
// what a user of a real terminal would see, cell by cell. Header-only, so
// that the benchmarks in bench/ use the same harness.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fakes/TempDir.h"

namespace questioneer::e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using fakes::TempDir;

// PC colour numbers of the VGA palette, to read colours back as the program meant them.
inline constexpr std::array<std::array<std::uint8_t, 3>, 16> kVga{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};
// ANSI colour i is PC colour kPcOfAnsi[i].
inline constexpr std::array<int, 16> kPcOfAnsi{0, 4,  2,  6,  1, 5,  3,  7,
                                               8, 12, 10, 14, 9, 13, 11, 15};

inline int nearestPc(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    int best = 0;
    long bestDistance = -1;
    for (int pc = 0; pc < 16; ++pc) {
        long dr = r - kVga[pc][0], dg = g - kVga[pc][1], db = b - kVga[pc][2];
        long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = pc;
            bestDistance = distance;
        }
    }
    return best;
}

inline void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline VTermKey functionKey(int n) {
    return static_cast<VTermKey>(VTERM_KEY_FUNCTION(n));
}

// One rendered cell: its text and its colours as PC colour numbers.
struct CellView {
    std::string text;  // UTF-8; an erased cell reads as a blank
    int fg = 7;
    int bg = 0;
    bool defaultFg = false;  // the terminal's own colours (nothing chosen)
    bool defaultBg = false;
    bool blink = false;
    bool bold = false;
};

struct RunOptions {
    int rows = 25;
    int columns = 80;
    std::string term = "xterm-256color";
    std::vector<std::string> args;
    std::filesystem::path directory;           // the program's working directory
    std::string program = QUESTIONEER_BINARY;  // or another: one to compare with, a probe
    // Added to the environment. The silent audio output by default: the
    // bell then rings the terminal's bell, which the tests can count, and a
    // machine with a sound card stays quiet.
    std::vector<std::string> env{"SDL_AUDIODRIVER=dummy"};
};

// The program started in `directory` in a terminal of that size and type.
inline RunOptions runIn(const std::filesystem::path& directory, int rows = 25, int columns = 80,
                        std::string term = "xterm-256color") {
    RunOptions options;
    options.directory = directory;
    options.rows = rows;
    options.columns = columns;
    options.term = std::move(term);
    return options;
}

// Called with what a sanitizer of the program reported (the sanitizer build
// writes its reports to files, not over the screen); the tests make it a
// failure of the running test. Unset, the report goes to standard error.
inline void (*reportSanitizerFinding)(const std::string& report) = nullptr;

class PtyTerminal {
public:
    explicit PtyTerminal(const RunOptions& options)
        : rows_(options.rows), columns_(options.columns) {
        startVterm();
        startChild(options);
    }

    ~PtyTerminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (master_ >= 0) close(master_);
        if (vt_ != nullptr) vterm_free(vt_);
        checkSanitizerLogs();
    }
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    pid_t pid() const { return pid_; }
    int master() const { return master_; }
    // The program has been waited for by the caller, with this status.
    void markExited(int status) {
        exited_ = true;
        status_ = status;
    }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    std::size_t bytesRead() const { return bytesRead_; }
    // Keeps the bytes the program writes from now on, until takeOutput.
    void keepOutput() { keepOutput_ = true; }
    std::string takeOutput() {
        keepOutput_ = false;
        return std::exchange(output_, {});
    }
    bool altScreen() const { return altScreen_; }
    bool cursorVisible() const { return cursorVisible_; }
    int bells() const { return bells_; }

    // Reads what the program wrote, waiting up to timeout for the first byte.
    // Returns the number of bytes read.
    std::size_t pump(std::chrono::milliseconds timeout = 0ms) {
        if (closed_) return 0;
        std::size_t total = 0;
        pollfd fd{master_, POLLIN, 0};
        int wait = static_cast<int>(timeout.count());
        while (::poll(&fd, 1, wait) > 0) {
            char buffer[65536];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) {
                vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
                total += static_cast<std::size_t>(n);
                bytesRead_ += static_cast<std::size_t>(n);
                if (keepOutput_) output_.append(buffer, static_cast<std::size_t>(n));
                wait = 0;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
            closed_ = true;  // EIO: the program closed its side
            break;
        }
        return total;
    }

    // Pumps output until the predicate holds or the deadline passes.
    bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = 10s) {
        auto deadline = Clock::now() + limit;
        pump();
        while (!predicate()) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms || closed_) return predicate();
            pump(std::min(left, 50ms));
        }
        return true;
    }
    bool waitForText(int row, int column, const std::string& text,
                     std::chrono::milliseconds limit = 10s) {
        return waitFor([&] { return startsWith(textAt(row, column), text); }, limit);
    }
    bool waitForRowContaining(int row, const std::string& text,
                              std::chrono::milliseconds limit = 10s) {
        return waitFor([&] { return rowText(row).find(text) != std::string::npos; }, limit);
    }
    bool waitForScreenContaining(const std::string& text, std::chrono::milliseconds limit = 10s) {
        return waitFor([&] { return findRow(text) >= 0; }, limit);
    }
    // Waits until the program has written nothing for `quiet`.
    void settle(std::chrono::milliseconds quiet = 100ms, std::chrono::milliseconds limit = 5s) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline && pump(quiet) > 0) {
        }
    }

    // The terminal row (0-based) as UTF-8, one character per cell.
    std::string rowText(int row) const { return textAt(row, 0, columns_); }
    std::string textAt(int row, int column, int length = -1) const {
        if (length < 0) length = columns_ - column;
        std::string out;
        for (int c = column; c < column + length && c < columns_; ++c) out += cell(row, c).text;
        return out;
    }
    int findRow(const std::string& text) const {
        for (int r = 0; r < rows_; ++r) {
            if (rowText(r).find(text) != std::string::npos) return r;
        }
        return -1;
    }
    std::string dump() const {
        std::string out;
        for (int r = 0; r < rows_; ++r) out += rowText(r) + "\n";
        return out;
    }

    CellView cell(int row, int column) const {
        VTermScreenCell raw{};
        CellView view;
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &raw);
        if (raw.chars[0] == 0) {
            view.text = " ";
        } else {
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
                appendUtf8(view.text, raw.chars[i]);
            }
        }
        view.defaultFg = VTERM_COLOR_IS_DEFAULT_FG(&raw.fg);
        view.defaultBg = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg);
        vterm_screen_convert_color_to_rgb(screen_, &raw.fg);
        vterm_screen_convert_color_to_rgb(screen_, &raw.bg);
        view.fg = nearestPc(raw.fg.rgb.red, raw.fg.rgb.green, raw.fg.rgb.blue);
        view.bg = nearestPc(raw.bg.rgb.red, raw.bg.rgb.green, raw.bg.rgb.blue);
        view.blink = raw.attrs.blink != 0;
        view.bold = raw.attrs.bold != 0;
        if (raw.attrs.reverse) std::swap(view.fg, view.bg);
        return view;
    }

    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // The key as the terminal encodes it in the modes the program has set.
    void sendKey(VTermKey key, VTermModifier modifier = VTERM_MOD_NONE) {
        vterm_keyboard_key(vt_, key, modifier);
    }

    // The terminal window changes size: the kernel tells the program with SIGWINCH.
    void resize(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        vterm_set_size(vt_, rows, columns);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(master_, TIOCSWINSZ, &size);
        if (pid_ > 0 && !exited_) kill(pid_, SIGWINCH);
    }

    // The terminal window is closed: the program's side hangs up.
    void closeTerminal() {
        if (master_ >= 0) close(master_);
        master_ = -1;
        closed_ = true;
    }

    void signal(int number) {
        if (pid_ > 0 && !exited_) kill(pid_, number);
    }

    // Waits for the program to end, reading its output meanwhile and all of it
    // afterwards. Returns false on timeout; the wait status goes to `status`.
    bool waitExit(int& status, std::chrono::milliseconds limit = 10s) {
        auto deadline = Clock::now() + limit;
        while (!exited_) {
            pid_t done = waitpid(pid_, &status_, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                break;
            }
            if (Clock::now() > deadline) return false;
            pump(20ms);
        }
        while (!closed_ && pump(20ms) > 0) {
        }
        status = status_;
        return true;
    }
    bool running() {
        if (exited_) return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }

    // The terminal's modes as the program left them (valid after it exited too).
    termios modes() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }

    // Changes the terminal's modes behind the program's back (as a shell
    // does while the program is stopped).
    void setModes(const termios& modes) { tcsetattr(master_, TCSANOW, &modes); }

private:
    static bool startsWith(const std::string& text, const std::string& prefix) {
        return text.compare(0, prefix.size(), prefix) == 0;
    }

    static void onOutput(const char* bytes, std::size_t length, void* user) {
        static_cast<PtyTerminal*>(user)->send(std::string_view(bytes, length));
    }
    static int onTermProp(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<PtyTerminal*>(user);
        if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
        return 1;
    }

    static int onBell(void* user) {
        ++static_cast<PtyTerminal*>(user)->bells_;
        return 1;
    }

    void startVterm() {
        vt_ = vterm_new(rows_, columns_);
        vterm_set_utf8(vt_, 1);
        vterm_output_set_callback(vt_, &PtyTerminal::onOutput, this);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_ = VTermScreenCallbacks{};
        callbacks_.settermprop = &PtyTerminal::onTermProp;
        callbacks_.bell = &PtyTerminal::onBell;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
        VTermState* state = vterm_obtain_state(vt_);
        for (int ansi = 0; ansi < 16; ++ansi) {
            const auto& rgb = kVga[kPcOfAnsi[ansi]];
            VTermColor color;
            vterm_color_rgb(&color, rgb[0], rgb[1], rgb[2]);
            vterm_state_set_palette_color(state, ansi, &color);
        }
    }

    // The sanitizers of the program (when it is built with them) log to files
    // in a directory of this terminal's own, read when it is done.
    std::vector<std::string> sanitizerEnvironment() {
        char name[] = "/tmp/questioneer-sanitizer-XXXXXX";
        if (mkdtemp(name) == nullptr) return {};
        logDirectory_ = name;
        std::vector<std::string> env;
        for (const char* tool : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            std::string options = "log_path=" + (logDirectory_ / tool).string();
            if (const char* inherited = std::getenv(tool)) options += std::string(":") + inherited;
            env.push_back(std::string(tool) + "=" + options);
        }
        return env;
    }

    void checkSanitizerLogs() {
        if (logDirectory_.empty()) return;
        std::string report;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(logDirectory_, error)) {
            std::ifstream in(entry.path());
            report.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::filesystem::remove_all(logDirectory_, error);
        if (report.empty()) return;
        if (reportSanitizerFinding != nullptr) {
            reportSanitizerFinding(report);
        } else {
            std::fputs(report.c_str(), stderr);
        }
    }

    void startChild(const RunOptions& options) {
        std::vector<std::string> env{"TERM=" + options.term, "LANG=C.UTF-8",
                                     "HOME=" + options.directory.string(), "PATH=/usr/bin:/bin"};
        env.insert(env.end(), options.env.begin(), options.env.end());
        for (std::string& variable : sanitizerEnvironment()) env.push_back(std::move(variable));
        std::vector<std::string> args{options.program};
        args.insert(args.end(), options.args.begin(), options.args.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows_);
        size.ws_col = static_cast<unsigned short>(columns_);
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        if (pid_ == 0) {
            if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    int rows_;
    int columns_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    bool closed_ = false;
    int status_ = 0;
    std::size_t bytesRead_ = 0;
    bool keepOutput_ = false;
    std::string output_;
    bool altScreen_ = false;
    bool cursorVisible_ = true;
    int bells_ = 0;
    std::filesystem::path logDirectory_;
};

// The texts of the first screens, exactly as the program shows them.
inline const std::string kTitleTop = "╔══════════════════════════════════════╗";
inline const std::string kTitleName = "║             QUESTIONEER              ║";
inline const std::string kTitleBottom = "╚══════════════════════════════════════╝";
inline const std::string kCapsLock = "PLEASE MAKE SURE CAPSLOCK IS DOWN";
inline const std::string kPressAnyKey = "Press any key to continue";
inline const std::string kColorMissing = "INITIAL COLOR FORMAT FILE NOT FOUND";
inline const std::string kDataFileEntry = "PLEASE ENTER THE COMPLETE PATH";

// Where the program places screen row `row` (1-based) and column 1.
inline int screenTop(int terminalRows) {
    return std::max(0, (terminalRows - 25) / 2);
}
inline int screenLeft(int terminalColumns, int width) {
    return std::max(0, (terminalColumns - width) / 2);
}

// Starts at the title and goes on to the data file entry screen: any key
// after the title, any key after the notice of a missing COLOR.DAT.
inline bool reachDataFileEntry(PtyTerminal& term) {
    int left = screenLeft(term.columns(), 40);
    int top = screenTop(term.rows());
    if (!term.waitForText(top + 22, left, kPressAnyKey)) return false;
    term.send("x");
    if (!term.waitFor([&] {
            return term.textAt(top, left).starts_with(kColorMissing) ||
                   term.textAt(top, left).starts_with(kDataFileEntry);
        })) {
        return false;
    }
    if (term.textAt(top, left).starts_with(kColorMissing)) {
        if (!term.waitForText(top + 22, left, kPressAnyKey)) return false;
        term.send("x");
    }
    return term.waitForText(top, left, kDataFileEntry);
}

}  // namespace questioneer::e2e
