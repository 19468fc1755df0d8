#pragma once

// The built program in a pseudo-terminal, its output rendered by libvterm:
// what a user of a real terminal would see, cell by cell. A library of its
// own, so that the benchmarks in bench/ use the same harness as the tests.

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

// The PC colour nearest to a colour.
int nearestPc(std::uint8_t r, std::uint8_t g, std::uint8_t b);
void appendUtf8(std::string& out, std::uint32_t c);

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

// The built program.
std::string programUnderTest();

struct RunOptions {
    int rows = 25;
    int columns = 80;
    std::string term = "xterm-256color";
    std::vector<std::string> args;
    std::filesystem::path directory;           // the program's working directory
    std::string program = programUnderTest();  // or another: one to compare with, a probe
    // Added to the environment. The silent audio output by default: the
    // bell then rings the terminal's bell, which the tests can count, and a
    // machine with a sound card stays quiet.
    std::vector<std::string> env{"SDL_AUDIODRIVER=dummy"};
    // Added to ASAN_OPTIONS, for a test whose signals are no faults.
    std::string asanOptions;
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
    explicit PtyTerminal(const RunOptions& options);

    ~PtyTerminal();
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    pid_t pid() const { return pid_; }
    int master() const { return master_; }
    // The program has been waited for by the caller, with this status.
    void markExited(int status);
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    std::size_t bytesRead() const { return bytesRead_; }
    // Keeps the bytes the program writes from now on, until takeOutput.
    void keepOutput() { keepOutput_ = true; }
    std::string takeOutput();
    bool altScreen() const { return altScreen_; }
    bool cursorVisible() const { return cursorVisible_; }
    int bells() const { return bells_; }

    // Reads what the program wrote, waiting up to timeout for the first byte.
    // Returns the number of bytes read.
    std::size_t pump(std::chrono::milliseconds timeout = 0ms);

    // Pumps output until the predicate holds or the deadline passes.
    bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = 10s);
    bool waitForText(int row, int column, const std::string& text,
                     std::chrono::milliseconds limit = 10s) {
        return waitFor([&] { return startsWith(textAt(row, column), text); }, limit);
    }
    bool waitForRowContaining(int row, const std::string& text,
                              std::chrono::milliseconds limit = 10s) {
        return waitFor([&] { return rowText(row).find(text) != std::string::npos; }, limit);
    }
    bool waitForScreenContaining(const std::string& text, std::chrono::milliseconds limit = 10s);
    // Waits until the program has written nothing for `quiet`.
    void settle(std::chrono::milliseconds quiet = 100ms, std::chrono::milliseconds limit = 5s);

    // The terminal row (0-based) as UTF-8, one character per cell.
    std::string rowText(int row) const { return textAt(row, 0, columns_); }
    std::string textAt(int row, int column, int length = -1) const;
    int findRow(const std::string& text) const;
    std::string dump() const;

    CellView cell(int row, int column) const;

    VTermPos cursor() const;

    void send(std::string_view bytes);
    // The key as the terminal encodes it in the modes the program has set.
    void sendKey(VTermKey key, VTermModifier modifier = VTERM_MOD_NONE);

    // The terminal window changes size: the kernel tells the program with SIGWINCH.
    void resize(int rows, int columns);

    // The terminal window is closed: the program's side hangs up.
    void closeTerminal();

    void signal(int number);

    // Waits for the program to end, reading its output meanwhile and all of it
    // afterwards. Returns false on timeout; the wait status goes to `status`.
    bool waitExit(int& status, std::chrono::milliseconds limit = 10s);
    bool running();

    // The terminal's modes as the program left them (valid after it exited too).
    termios modes() const;

    // Changes the terminal's modes behind the program's back (as a shell
    // does while the program is stopped).
    void setModes(const termios& modes) { tcsetattr(master_, TCSANOW, &modes); }

private:
    static bool startsWith(const std::string& text, const std::string& prefix);

    static void onOutput(const char* bytes, std::size_t length, void* user);
    static int onTermProp(VTermProp prop, VTermValue* value, void* user);

    static int onBell(void* user);

    void startVterm();

    // The sanitizers of the program (when it is built with them) log to files
    // in a directory of this terminal's own, read when it is done.
    std::vector<std::string> sanitizerEnvironment(const std::string& asanOptions);

    void checkSanitizerLogs();

    void startChild(const RunOptions& options);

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
bool reachDataFileEntry(PtyTerminal& term);

}  // namespace questioneer::e2e
