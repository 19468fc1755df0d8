/*
 * Runs a program behind a pseudo-terminal and keeps a libvterm screen of what it drew, for tests
 * to wait on and read cell by cell. The constructor sets up the screen before it starts the child.
 * pump reads the output and feeds libvterm, whose callbacks update the flags and pass key codes
 * and replies to send. Nothing runs in the background: the screen moves on only through pump,
 * called directly or by waitFor, settle and waitExit.
 */
#include "pty/PtyTerminal.h"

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

namespace questioneer::e2e {

std::string programUnderTest() {
    return QUESTIONEER_BINARY;
}

// Takes the smallest squared RGB distance; -1 stands for no candidate yet, and a tie stays with
// the lower number. For (0xA0, 0x50, 0x00), entry 6 is at 10*10 + 5*5 = 125 and entry 4 at 6500,
// so the answer is 6.
int nearestPc(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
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

// The lead byte carries the length and the top bits, each further byte six more. U+2554 takes
// three: 0x2 gives E2, 0x15 gives 95 and 0x14 gives 94.
void appendUtf8(std::string& out, std::uint32_t c) {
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

PtyTerminal::PtyTerminal(const RunOptions& options)
    : rows_(options.rows), columns_(options.columns) {
    startVterm();
    startChild(options);
}

PtyTerminal::~PtyTerminal() {
    // A child already waited for is left alone, as its pid may belong to another process by now.
    // After the wait a killed child writes no more logs, so they can be read below.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) close(master_);
    if (vt_ != nullptr) vterm_free(vt_);
    checkSanitizerLogs();
}

// Keeps signal, resize and the destructor from using a pid that is already reaped, and lets
// waitExit return this status.
void PtyTerminal::markExited(int status) {
    exited_ = true;
    status_ = status;
}

std::string PtyTerminal::takeOutput() {
    keepOutput_ = false;
    return std::exchange(output_, {});
}

// Only the first poll waits for the timeout; after a read, wait is 0, so the loop drains what is
// there and returns. A result of 0 means either silence or a closed terminal, which closed_ tells
// apart.
std::size_t PtyTerminal::pump(std::chrono::milliseconds timeout) {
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

// Each pump comes back early when output arrives, and after 50 ms at most when none does. At the
// deadline or on a closed terminal the predicate is asked once more, so the last output still
// counts.
bool PtyTerminal::waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    pump();
    while (!predicate()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms || closed_) return predicate();
        pump(std::min(left, 50ms));
    }
    return true;
}

bool PtyTerminal::waitForScreenContaining(const std::string& text,
                                          std::chrono::milliseconds limit) {
    return waitFor([&] { return findRow(text) >= 0; }, limit);
}

// Ends with the first pump that sees no byte for the whole of quiet; limit is for a program that
// keeps writing.
void PtyTerminal::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && pump(quiet) > 0) {
    }
}

// length counts cells, not bytes; a negative one reaches to the right edge, and a longer one is
// cut there.
std::string PtyTerminal::textAt(int row, int column, int length) const {
    if (length < 0) length = columns_ - column;
    std::string out;
    for (int c = column; c < column + length && c < columns_; ++c) out += cell(row, c).text;
    return out;
}

int PtyTerminal::findRow(const std::string& text) const {
    for (int r = 0; r < rows_; ++r) {
        if (rowText(r).find(text) != std::string::npos) return r;
    }
    return -1;
}

std::string PtyTerminal::dump() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) out += rowText(r) + "\n";
    return out;
}

CellView PtyTerminal::cell(int row, int column) const {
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
    // Asked before the conversion below, which leaves plain RGB and drops the default marks.
    view.defaultFg = VTERM_COLOR_IS_DEFAULT_FG(&raw.fg);
    view.defaultBg = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg);
    vterm_screen_convert_color_to_rgb(screen_, &raw.fg);
    vterm_screen_convert_color_to_rgb(screen_, &raw.bg);
    view.fg = nearestPc(raw.fg.rgb.red, raw.fg.rgb.green, raw.fg.rgb.blue);
    view.bg = nearestPc(raw.bg.rgb.red, raw.bg.rgb.green, raw.bg.rgb.blue);
    view.blink = raw.attrs.blink != 0;
    view.bold = raw.attrs.bold != 0;
    // Reverse video swaps only the two numbers; defaultFg and defaultBg still tell of the colours
    // before the swap.
    if (raw.attrs.reverse) std::swap(view.fg, view.bg);
    return view;
}

VTermPos PtyTerminal::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
}

// A write can take part of the bytes, or none while the buffer is full, so the rest is tried
// again. Other errors, such as a master closed by closeTerminal, drop it.
void PtyTerminal::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PtyTerminal::sendKey(VTermKey key, VTermModifier modifier) {
    vterm_keyboard_key(vt_, key, modifier);
}

void PtyTerminal::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
    if (pid_ > 0 && !exited_) kill(pid_, SIGWINCH);
}

// With closed_ set, pump reads no more and waitFor stops waiting; master_ at -1 keeps the
// destructor from closing the descriptor again.
void PtyTerminal::closeTerminal() {
    if (master_ >= 0) close(master_);
    master_ = -1;
    closed_ = true;
}

void PtyTerminal::signal(int number) {
    if (pid_ > 0 && !exited_) kill(pid_, number);
}

// Output is pumped between the checks because a program blocked on a full terminal buffer would
// never get to its exit. On a timeout status is left as it was.
bool PtyTerminal::waitExit(int& status, std::chrono::milliseconds limit) {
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

// A finished child is reaped here, so its status is kept in status_ for a later waitExit.
bool PtyTerminal::running() {
    if (exited_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
}

termios PtyTerminal::modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
}

bool PtyTerminal::startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

void PtyTerminal::onOutput(const char* bytes, std::size_t length, void* user) {
    static_cast<PtyTerminal*>(user)->send(std::string_view(bytes, length));
}

int PtyTerminal::onTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
    return 1;
}

int PtyTerminal::onBell(void* user) {
    ++static_cast<PtyTerminal*>(user)->bells_;
    return 1;
}

void PtyTerminal::startVterm() {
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
    // ANSI and PC number red and blue the other way round: ANSI 1 is set to kVga[4], AA 00 00,
    // which nearestPc reads back as 4.
    for (int ansi = 0; ansi < 16; ++ansi) {
        const auto& rgb = kVga[kPcOfAnsi[ansi]];
        VTermColor color;
        vterm_color_rgb(&color, rgb[0], rgb[1], rgb[2]);
        vterm_state_set_palette_color(state, ansi, &color);
    }
}

// The ASAN_OPTIONS value is log_path, then the inherited setting, then asanOptions, so that a
// later part can override an earlier one. Without a directory the result is empty and
// checkSanitizerLogs does nothing.
std::vector<std::string> PtyTerminal::sanitizerEnvironment(const std::string& asanOptions) {
    char name[] = "/tmp/questioneer-sanitizer-XXXXXX";
    if (mkdtemp(name) == nullptr) return {};
    logDirectory_ = name;
    std::vector<std::string> env;
    for (const char* tool : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        std::string options = "log_path=" + (logDirectory_ / tool).string();
        if (const char* inherited = std::getenv(tool)) options += std::string(":") + inherited;
        if (tool == std::string_view("ASAN_OPTIONS") && !asanOptions.empty()) {
            options += ":" + asanOptions;
        }
        env.push_back(std::string(tool) + "=" + options);
    }
    return env;
}

void PtyTerminal::checkSanitizerLogs() {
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

void PtyTerminal::startChild(const RunOptions& options) {
    std::vector<std::string> env{"TERM=" + options.term, "LANG=C.UTF-8",
                                 "HOME=" + options.directory.string(), "PATH=/usr/bin:/bin"};
    env.insert(env.end(), options.env.begin(), options.env.end());
    for (std::string& variable : sanitizerEnvironment(options.asanOptions)) {
        env.push_back(std::move(variable));
    }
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
        // _exit skips the exit handlers and stream buffers copied from the parent. As chdir comes
        // first, a relative program path counts from options.directory.
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Ignored signals and the signal mask outlive execve, so both are reset. The :: is needed
        // because the member signal hides the C function.
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // pump and send count on EAGAIN from this descriptor instead of blocking.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

// Each key is sent only once its prompt is on the screen. At 80 by 25, left is (80 - 40) / 2 = 20
// and top is 0, so the prompt is awaited in row 22, counted from 0. The notice may not come, so
// the text that shows up decides about the second key.
bool reachDataFileEntry(PtyTerminal& term) {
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
