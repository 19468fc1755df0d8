/*
 * Finds line ends of LF or CR alone in a bank and builds a temporary copy in which they are CR LF.
 * One state machine, fed byte by byte, serves the counting, the copying and the way back:
 * bankOffset restarts it from a saved mark and replays the bank up to the wanted byte. The bank's
 * descriptor must therefore stay open, and its bytes unchanged, as long as offsets are asked for.
 */
#include "bank/LineEnds.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "devices/HostErrors.h"

namespace questioneer {

namespace {

constexpr const char* kPlace = "check";
constexpr char kCtrlZ = 26;
constexpr std::size_t kPiece = std::size_t{256} * 1024;
constexpr std::uint64_t kMarkEvery = std::uint64_t{64} * 1024;

// The rule of the mend, one byte of the bank at a time: what the copy holds
// for it is appended to `out`.
struct Mender {
    CrLfCopy::Mark at;
    LineEnds ends;

    // Whether a line feed was put in before the byte (after a carriage
    // return alone).
    bool feed(char c, std::string& out) {
        bool mended = false;
        // A carriage return is judged only when the next byte comes: a line feed completes the
        // pair, anything else gets one put in before it, and the offset noted is one byte back.
        if (at.crBefore) {
            at.crBefore = false;
            if (c != '\n') {
                note(ends.crAlone, at.bank - 1);
                out += '\n';
                ++at.copy;
                mended = true;
            }
        } else if (!at.ended && !at.quoted && c == '\n') {
            note(ends.lfAlone, at.bank);
            out += '\r';
            ++at.copy;
        }
        if (!at.ended) {
            if (c == kCtrlZ) {
                at.ended = true;
            } else if (c == '"') {
                at.quoted = !at.quoted;
            } else if (!at.quoted && c == '\r') {
                at.crBefore = true;
            }
        }
        out += c;
        ++at.bank;
        ++at.copy;
        return mended;
    }
    // A carriage return as the very last byte has no next byte to settle it, so this runs once the
    // input is used up.
    void finish(std::string& out) {
        if (!at.crBefore) return;
        at.crBefore = false;
        note(ends.crAlone, at.bank - 1);
        out += '\n';
        ++at.copy;
    }
    void note(std::uint64_t& count, std::uint64_t offset) {
        // Must come before the increment, while a count of zero still marks the first find.
        if (ends.count() == 0) ends.first = offset;
        ++count;
    }
};

// Reads up to kPiece bytes at `offset`; fewer only at the end of the file.
std::size_t readPiece(int fd, std::uint64_t offset, std::string& piece) {
    piece.resize(kPiece);
    std::size_t got = 0;
    while (got < piece.size()) {
        const ssize_t r =
            pread(fd, piece.data() + got, piece.size() - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) failIo(errno, kPlace);
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    piece.resize(got);
    return got;
}

}  // namespace

LineEnds findLineEnds(int fd) {
    Mender mender;
    std::string piece;
    std::string out;
    while (readPiece(fd, mender.at.bank, piece) > 0) {
        for (char c : piece) {
            mender.feed(c, out);
            out.clear();
        }
        // Nothing after a Ctrl+Z can change the counts.
        if (mender.at.ended) break;
    }
    mender.finish(out);
    return mender.ends;
}

CrLfCopy::CrLfCopy(int fd) : bankFd_(fd), file_(std::tmpfile()) {
    if (file_ == nullptr) failIo(errno, kPlace);
    Mender mender;
    std::string piece;
    std::string out;
    while (readPiece(fd, mender.at.bank, piece) > 0) {
        out.clear();
        for (char c : piece) {
            // Taken before the byte is fed, so a mark carries a pending carriage return into the
            // replay.
            if (mender.at.bank % kMarkEvery == 0) marks_.push_back(mender.at);
            mender.feed(c, out);
        }
        if (std::fwrite(out.data(), 1, out.size(), file_) != out.size()) failIo(errno, kPlace);
    }
    // The last piece is already written and would otherwise go out twice.
    out.clear();
    mender.finish(out);
    // The checker reads the copy through its descriptor, from the start.
    if (std::fwrite(out.data(), 1, out.size(), file_) != out.size() ||
        std::fseek(file_, 0, SEEK_SET) != 0)
        failIo(errno, kPlace);
    size_ = mender.at.copy;
    bankSize_ = mender.at.bank;
}

CrLfCopy::~CrLfCopy() {
    std::fclose(file_);
}

int CrLfCopy::fd() const {
    return fileno(file_);
}

std::uint64_t CrLfCopy::bankOffset(std::uint64_t offset) const {
    if (offset >= size_ || marks_.empty()) return bankSize_;
    const auto after = std::upper_bound(marks_.begin(), marks_.end(), offset,
                                        [](std::uint64_t o, const Mark& m) { return o < m.copy; });
    Mender mender;
    // The first mark has copy offset 0, so there is one at or before any offset.
    mender.at = *(after - 1);
    std::string piece;
    std::string out;
    while (readPiece(bankFd_, mender.at.bank, piece) > 0) {
        for (char c : piece) {
            const std::uint64_t before = mender.at.copy;
            const bool mended = mender.feed(c, out);
            out.clear();
            if (mender.at.copy > offset) {
                // For a bank of a, CR, b the copy is a, CR, LF, b. Feeding b moves the copy from 2
                // to 4 and the bank to 3: offset 2, the added LF, gives 1 (the CR), and offset 3
                // gives 2 (b).
                return mended && offset == before ? mender.at.bank - 2 : mender.at.bank - 1;
            }
        }
    }
    return bankSize_;
}

}  // namespace questioneer
