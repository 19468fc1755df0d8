/*
 * Checks a question bank in a single forward pass and reports each problem with its kind, record
 * number and byte offset. Every record is read twice over: BankRecords parses its items by the
 * reading rules, then the parsed record is written out again in the program's own layout and
 * compared with the raw bytes at the same place in the file. The first differing byte decides
 * which layout problem is named. Problems go to the caller's callback as they are found, while the
 * counts, the end of the data and the bytes that would complete an unfinished last record come
 * back when the pass ends.
 */
#include "bank/BankCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "bank/BankRecords.h"
#include "bank/TypeableAnswers.h"
#include "base/DeviceError.h"
#include "devices/HostErrors.h"

namespace questioneer {

namespace {

constexpr const char* kPlace = "check";
constexpr char kCtrlZ = 26;

// The file's bytes, read forward through a window of their own (beside the
// item reader, which keeps no bytes it has passed).
class RawBytes {
public:
    explicit RawBytes(int fd) : fd_(fd), buffer_(std::size_t{256} * 1024) {}

    // Up to `want` bytes from `offset` on, as many as lie in the window
    // (fewer only at the end of the file).
    std::string_view at(std::uint64_t offset, std::size_t want) {
        // The window is refilled only when `offset` lies outside it, and a refill overwrites the
        // buffer. A view returned earlier must therefore be used up before the next call.
        if (offset < start_ || offset >= start_ + length_) fill(offset);
        const std::size_t from = static_cast<std::size_t>(offset - start_);
        return {buffer_.data() + from, std::min(want, length_ - from)};
    }

private:
    void fill(std::uint64_t offset) {
        start_ = offset;
        length_ = 0;
        while (length_ < buffer_.size()) {
            // pread leaves the descriptor's file position alone, so these reads do not move it
            // under the item reader, which holds the same descriptor. A short read is continued
            // until the window is full or the file ends.
            ssize_t got = pread(fd_, buffer_.data() + length_, buffer_.size() - length_,
                                static_cast<off_t>(offset + length_));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failIo(errno, kPlace);
            if (got == 0) break;
            length_ += static_cast<std::size_t>(got);
        }
    }

    int fd_;
    std::vector<char> buffer_;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
};

// The index of the first byte where the file from `offset` differs from
// `expected` (the raw bytes of the record being `rawLength` long), or npos.
// `rawByte` receives the file's byte there (-1: the record ended) and the one
// after it.
struct Mismatch {
    std::size_t at = std::string_view::npos;
    int raw = -1;
    int rawNext = -1;
};

Mismatch firstMismatch(RawBytes& raw, std::uint64_t offset, std::uint64_t rawLength,
                       std::string_view expected) {
    Mismatch m;
    std::size_t done = 0;
    // Capped at the record's own length, so that bytes of the next record are never compared with
    // the tail this one should have had.
    const std::size_t common =
        static_cast<std::size_t>(std::min<std::uint64_t>(rawLength, expected.size()));
    while (done < common) {
        std::string_view piece = raw.at(offset + done, common - done);
        // The file gave no byte where the record should still have some, as when it shrinks during
        // the check; without this the loop would never end.
        if (piece.empty()) break;
        if (std::memcmp(piece.data(), expected.data() + done, piece.size()) == 0) {
            done += piece.size();
            continue;
        }
        const auto diff = std::mismatch(piece.begin(), piece.end(), expected.begin() + done);
        if (diff.first != piece.end()) {
            done += static_cast<std::size_t>(diff.first - piece.begin());
            break;
        }
        done += piece.size();
    }
    // A match needs equal lengths as well as equal bytes: a record that is a mere beginning of
    // `expected`, or runs on past it, is a mismatch at the shorter length.
    if (done == expected.size() && done == rawLength) return m;
    m.at = done;
    auto byteAt = [&](std::uint64_t i) {
        // Past the record's end the answer is -1 even where the file goes on, which lets the
        // caller tell a record that stopped early from one with a wrong byte.
        if (i >= rawLength) return -1;
        std::string_view b = raw.at(offset + i, 1);
        return b.empty() ? -1 : static_cast<unsigned char>(b[0]);
    };
    m.raw = byteAt(done);
    m.rawNext = byteAt(done + 1);
    return m;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Taken as unsigned so that bytes from 128 up do not turn negative and count as control bytes.
    // Byte 26 comes out as \x1A: 26 >> 4 is 1 and 26 & 15 is 10, the digit A.
    for (unsigned char c : text) {
        if (c < 32 || c == 127) {
            static const char* kHex = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string characterName(unsigned char c) {
    switch (c) {
        case 0:
            return "the byte 0";
        case 3:
            return "Ctrl+C";
        case 8:
            return "Backspace (byte 8)";
        case 13:
            return "a carriage return";
        case 27:
            return "Esc";
        default:
            break;
    }
    if (c >= 'a' && c <= 'z')
        return "the small letter \"" + std::string(1, static_cast<char>(c)) + "\"";
    if (c >= 128) return "the byte " + std::to_string(c);
    return "\"" + std::string(1, static_cast<char>(c)) + "\"";
}

// One pass over one bank; its counts and marks are not reset, so each check needs a new object.
class Checker {
public:
    Checker(int fd, const std::function<void(const BankProblem&)>& onProblem)
        : fd_(fd), raw_(fd), records_(fd), onProblem_(onProblem) {}

    BankCounts run() {
        struct stat st {};
        if (fstat(fd_, &st) != 0) failIo(errno, kPlace);
        counts_.bytes = static_cast<std::uint64_t>(st.st_size);
        // Declared outside the loop so that the handlers below can still see the type that was
        // read before next() threw.
        QuestionRecord record;
        for (;;) {
            try {
                if (!records_.next(record)) break;
            } catch (const DeviceError& e) {
                if (e.kind == ErrorKind::InputPastEndOfFile) {
                    cutShort(record);
                    afterTheEnd();
                    return counts_;
                }
                if (e.kind == ErrorKind::OutOfStringSpace) {
                    counts_.dataEnd = counts_.bytes;  // not known: it is not read on
                    // With no type read yet, the failure is in the type of a record not yet
                    // counted, hence the 1 added: after four whole records it is reported as
                    // record 5.
                    report(ProblemKind::ItemTooLong,
                           records_.number() + (record.type.empty() ? 1 : 0), records_.start(),
                           "an item longer than 65,535 bytes: the game stops reading here");
                    return counts_;
                }
                // Other device errors are not findings about the bank and go on to the caller.
                throw;
            }
            judge(record);
        }
        afterTheEnd();
        return counts_;
    }

private:
    void report(ProblemKind kind, std::uint64_t record, std::uint64_t offset, std::string what) {
        // Every problem passes through here, which keeps the count equal to the number of callback
        // calls.
        ++counts_.problems;
        onProblem_(BankProblem{kind, record, offset, std::move(what)});
    }

    void cutShort(const QuestionRecord& record) {
        cutShortSeen_ = true;
        report(ProblemKind::CutShort, records_.number(), records_.start(),
               "the last record (type " + quoted(record.type) + ") ends after " +
                   std::to_string(records_.fieldsRead()) + " of its " +
                   std::to_string(fieldCount(record.type)) + " fields: the game never asks it");
    }

    void judge(QuestionRecord& record) {
        const std::uint64_t n = records_.number();
        // Cleared for each record, so that a completion can only come from the last one judged.
        counts_.completion.clear();
        const int fields = fieldCount(record.type);
        if (fields == 0) {
            ++counts_.unknown;
            report(ProblemKind::UnknownType, n, records_.start(),
                   "the type " + quoted(record.type) +
                       " is neither \"Y\" nor \"N\": the game reads no fields for it");
            return;
        }
        ++(fields == 7 ? counts_.multipleChoice : counts_.open);
        // What is wrong with the right answer is known before the record's
        // texts go into the bytes it should have.
        std::string answerProblem;
        // Stays 0 for a multiple-choice question, whose problem is then placed at the first byte
        // of the answer.
        std::size_t bad = 0;
        if (fields == 7 && !isAnswerLetter(record.correct)) {
            answerProblem = "the right answer " + quoted(record.correct) +
                            " of a multiple-choice question is not one letter A to E";
        }
        if (fields == 2 && (bad = untypeableAt(record.correct)) != std::string_view::npos) {
            answerProblem = "the right answer " + quoted(record.correct) + " holds " +
                            characterName(static_cast<unsigned char>(record.correct[bad])) +
                            ", which the game's answer keys cannot type";
        }
        // Taken now because the record is moved from two lines below.
        const std::size_t answerLength = record.correct.size();
        expected_.clear();
        appendRecordBytes(expected_, std::move(record));
        // Where the second line begins. For type Y the first line is a quote, Y, a quote, CR and
        // LF, so this is 5, and the type can be had back as the fieldLine - 4 = 1 characters from
        // index 1.
        const std::size_t fieldLine = expected_.find('\n') + 1;
        // The right answer is the last field, followed by a quote, CR and LF. With a record at
        // 100, 40 expected bytes and a one-letter answer, it stands at 100 + 40 - 3 - 1 = 136.
        const std::uint64_t correctAt = records_.start() + expected_.size() - 3 - answerLength;
        const bool laidOut = compareLayout(n, fieldLine);
        if (!answerProblem.empty()) {
            // The computed place holds only if the file matches the expected bytes; otherwise the
            // record's start is given.
            report(fields == 7 ? ProblemKind::BadLetter : ProblemKind::Untypeable, n,
                   laidOut ? correctAt + bad : records_.start(), std::move(answerProblem));
        }
    }

    // Whether the record's bytes are those the program writes; the first
    // difference is reported.
    bool compareLayout(std::uint64_t n, std::size_t fieldLine) {
        const std::uint64_t start = records_.start();
        const std::uint64_t length = records_.end() - start;
        const Mismatch m = firstMismatch(raw_, start, length, expected_);
        if (m.at == std::string_view::npos) return true;
        const std::uint64_t where = start + m.at;
        // If the record is longer than expected, this index is the string's size and yields its
        // terminating null, which fits none of the cases below and ends in the general one.
        const char want = expected_[m.at];
        const std::string_view next = raw_.at(start + length, 1);
        const bool more = !next.empty() && next[0] != kCtrlZ;
        // The order of the cases matters: both for a record that ended early come first, so the
        // later ones compare against a real byte.
        if (m.raw < 0 && more) {
            report(ProblemKind::LineEnd, n, where,
                   "the record's line end is missing: the next record begins on its line");
        } else if (m.raw < 0) {
            // Exactly the bytes still lacking: a quote, CR and LF if the closing quote is missing
            // too, or LF alone if the file stops after the CR.
            counts_.completion = expected_.substr(m.at);
            report(ProblemKind::OpenEnd, n, where,
                   "the last record lacks its " +
                       std::string(want == '"' ? "closing quote and line end" : "line end") +
                       ": the game reads it whole; repair completes it");
        } else if (want == '\r' && m.raw == '\n') {
            report(ProblemKind::LineEnd, n, where, "a line end of LF alone (CR LF expected)");
        } else if (want == '\n' && m.raw != '\n') {
            // The mismatch is one byte past the carriage return, so the offset steps back to it.
            report(ProblemKind::LineEnd, n, where - 1,
                   "a carriage return without its line feed (CR LF expected)");
        } else if (want == '\r' && m.raw == ',') {
            report(ProblemKind::ExtraFields, n, where,
                   m.at < fieldLine ? std::string("the type line holds more than the type")
                                    : "the field line holds more fields than its type has");
        } else if (want == ',' && (m.raw == '\r' || m.raw == '\n')) {
            const auto done =
                std::count(expected_.begin() + static_cast<std::ptrdiff_t>(fieldLine),
                           expected_.begin() + static_cast<std::ptrdiff_t>(m.at), ',') +
                1;
            report(ProblemKind::FieldsMissing, n, where,
                   "the field line ends after " + std::to_string(done) + " of its " +
                       std::to_string(fieldCount(expected_.substr(1, fieldLine - 4))) +
                       " fields: the game reads the next line as the rest");
        } else {
            report(ProblemKind::Layout, n, where,
                   "bytes other than the program writes (an item without its double quotes, "
                   "or blanks around it)");
        }
        return false;
    }

    void afterTheEnd() {
        const std::uint64_t end = records_.end();
        counts_.dataEnd = end;
        // The reader passes over blanks where it looks for the next type.
        if (records_.start() < end && records_.fieldsRead() == 0 && !cutShortSeen_) {
            // Record 0 marks a problem that belongs to no record.
            report(ProblemKind::Layout, 0, records_.start(),
                   std::to_string(end - records_.start()) + " blanks after the last record");
        }
        if (end >= counts_.bytes) return;
        std::string_view byte = raw_.at(end, 1);
        if (byte.empty() || byte[0] != kCtrlZ) return;
        // The Ctrl+Z itself is not counted: in a file of 1000 bytes with it at offset 900, 99 are
        // hidden. One that ends the file hides nothing and is no problem.
        const std::uint64_t hidden = counts_.bytes - end - 1;
        if (hidden == 0) return;
        report(ProblemKind::AfterCtrlZ, 0, end,
               std::to_string(hidden) + " bytes after a Ctrl+Z, hidden from the game");
    }

    int fd_;
    RawBytes raw_;
    BankRecords records_;
    // Held by reference, so the caller's function must outlive the checker; checkBank finishes the
    // run before it returns.
    const std::function<void(const BankProblem&)>& onProblem_;
    BankCounts counts_;
    std::string expected_;
    // A record cut off right after its type also has no fields read; this mark keeps afterTheEnd
    // from reporting it a second time as trailing blanks.
    bool cutShortSeen_ = false;
};

}  // namespace

bool rewritable(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::OpenEnd:
        case ProblemKind::Untypeable:
        case ProblemKind::BadLetter:
            return true;
        default:
            return false;
    }
}

// If the pass throws, the caller has the problems already handed to `onProblem` but no counts.
BankCounts checkBank(int fd, const std::function<void(const BankProblem&)>& onProblem) {
    return Checker(fd, onProblem).run();
}

}  // namespace questioneer
