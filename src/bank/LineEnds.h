#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace questioneer {

// The line ends of a bank that are not CR LF: a line feed alone (what an
// editor on Linux writes) or a carriage return alone. Only those outside a
// quoted item count (one inside is the item's own text) and only up to the
// first Ctrl+Z, where the game's reading ends.
struct LineEnds {
    std::uint64_t lfAlone = 0;
    std::uint64_t crAlone = 0;
    std::uint64_t first = 0;  // the offset of the first of them

    std::uint64_t count() const { return lfAlone + crAlone; }
};

// Reads the bank open as `fd` (not owned) once, in constant memory. Read
// failures are thrown as DeviceError.
LineEnds findLineEnds(int fd);

// The bank open as `fd` with each of those line ends made CR LF, in an
// unnamed file of its own, and the way back from an offset in it to the
// bank's own. Memory stays flat: the way back keeps one mark every 64 KiB.
class CrLfCopy {
public:
    explicit CrLfCopy(int fd);
    ~CrLfCopy();
    CrLfCopy(const CrLfCopy&) = delete;
    CrLfCopy& operator=(const CrLfCopy&) = delete;

    int fd() const;
    std::uint64_t size() const { return size_; }
    // The offset in the bank of the byte at `offset` in the copy (for a
    // line end that was mended, the bank's line end).
    std::uint64_t bankOffset(std::uint64_t offset) const;

    // Where the copy stands while it is made: at `bank` in the bank, `copy`
    // in the copy.
    struct Mark {
        std::uint64_t bank = 0;
        std::uint64_t copy = 0;
        bool quoted = false;    // inside a quoted item
        bool crBefore = false;  // the byte before was a carriage return of a line end
        bool ended = false;     // a Ctrl+Z was passed: the rest is copied as it is
    };

private:
    int bankFd_;
    std::FILE* file_;
    std::uint64_t size_ = 0;
    std::uint64_t bankSize_ = 0;
    std::vector<Mark> marks_;
};

}  // namespace questioneer
