// check, repair, list and delete.
#include "banktool/Commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>

#include "bank/BankRecords.h"
#include "bank/BankRewrite.h"
#include "bank/QuestionFile.h"
#include "bank/TypeableAnswers.h"
#include "banktool/BankFile.h"
#include "banktool/Cp437Text.h"
#include "base/DeviceError.h"
#include "base/UpperAscii.h"
#include "console/Cp437.h"
#include "devices/DeviceFiles.h"
#include "devices/HostDirectory.h"

namespace questioneer::banktool {

namespace {

// Output gathers in a string up to about this size before it is passed on. It is a threshold and
// not a cap, as a whole record is appended before the size is tested.
constexpr std::size_t kOutputChunk = std::size_t{64} * 1024;

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void cannotRead(const std::string& bank, const DeviceError& e, Output io) {
    io.err << "questioneer-bank: cannot read " << bank << ": " << errorMessage(e.kind) << "\n";
}

// A record's texts as the game's screen shows them.
std::string shown(std::string_view text) {
    return cp437ToUtf8(text);
}

// Appends one record and a blank line to `out`. The layout follows fieldCount: 0 gives the note on
// the type, 7 the five lettered answers, and any other count a single answer.
void listRecord(std::string& out, const QuestionRecord& r, std::uint64_t number) {
    out += std::to_string(number) + ". ";
    const int fields = fieldCount(r.type);
    if (fields == 0) {
        out +=
            "(the type \"" + shown(r.type) + "\" is neither Y nor N: the game reads no fields)\n\n";
        return;
    }
    out += shown(r.question) + "\n";
    if (fields == 7) {
        for (int i = 0; i < 5; ++i) {
            const char letter = static_cast<char>('A' + i);
            // With "C" as the right answer, only i = 2 gets the star. The match is exact, so an
            // answer of two letters or a small one stars no row.
            const bool right = r.correct.size() == 1 && r.correct[0] == letter;
            out += right ? "   * " : "     ";
            out += std::string(1, letter) + ". " + shown(r.answers[static_cast<std::size_t>(i)]) +
                   "\n";
        }
        // An answer that is no valid letter gets a row of its own, so that the list still shows
        // what the bank holds.
        if (!isAnswerLetter(r.correct))
            out += "   * (the right answer \"" + shown(r.correct) + "\")\n";
    } else {
        out += "   * " + shown(r.correct) + "\n";
    }
    out += "\n";
}

// `grep` is the search text as listCommand prepared it, in code page 437 and capitals, to be
// compared with record texts raised the same way. `filter.grep` only tells whether a search was
// asked for. Both conditions must hold for a record to be listed.
bool matches(const QuestionRecord& r, const ListFilter& filter, const std::string& grep) {
    if (!filter.type.empty() && upperAscii(filter.type) != r.type) return false;
    if (filter.grep.empty()) return true;
    const auto has = [&grep](const std::string& text) {
        return upperAscii(text).find(grep) != std::string::npos;
    };
    if (has(r.question) || has(r.correct)) return true;
    return std::any_of(r.answers.begin(), r.answers.end(), has);
}

}  // namespace

int checkCommand(const std::string& bank, Output io) {
    BankFile file = openBank(bank, io);
    if (!file.open()) return kFailed;
    // The problems wait in a file of their own, so that the counts can come
    // first and memory stays flat.
    std::FILE* spool = std::tmpfile();
    BankCounts counts;
    try {
        counts = scanBank(file.fd(), [&](const BankProblem& problem) {
            const std::string line = problemLine(problem) + "\n";
            if (spool != nullptr) {
                std::fwrite(line.data(), 1, line.size(), spool);
            } else {
                // Without a temporary file the problems go out as they are found, ahead of the
                // counts.
                io.out << line;
            }
        });
    } catch (const DeviceError& e) {
        // Closing a tmpfile deletes it, so the problems spooled before the failure are dropped and
        // only the error is reported.
        if (spool != nullptr) std::fclose(spool);
        cannotRead(bank, e, io);
        return kFailed;
    }
    const std::uint64_t records = counts.multipleChoice + counts.open + counts.unknown;
    io.out << bank << ": " << plural(records, "record", "records") << ": " << counts.multipleChoice
           << " multiple-choice, " << counts.open << " open";
    if (counts.unknown > 0) io.out << ", " << counts.unknown << " of unknown type";
    io.out << "\n";
    if (counts.problems == 0) {
        io.out << "no problems\n";
    } else {
        io.out << plural(counts.problems, "problem", "problems") << ":\n";
    }
    if (spool != nullptr) {
        // A stream that was written to has to be repositioned before it is read; this also takes
        // the reading back to the first problem.
        std::rewind(spool);
        char chunk[8192];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, spool)) > 0;) {
            io.out.write(chunk, static_cast<std::streamsize>(got));
        }
        std::fclose(spool);
    }
    return counts.problems == 0 ? kDone : kProblems;
}

int repairCommand(const std::string& bank, Output io) {
    BankCounts counts;
    {
        // The block ends this BankFile's life before the repair opens the bank by its path.
        BankFile file = openBank(bank, io);
        if (!file.open()) return kFailed;
        try {
            counts = scanBank(file.fd(), [](const BankProblem&) {});
        } catch (const DeviceError& e) {
            // An item too long for the game does not stop the repair, which is about the end of
            // the bank. The scan after the repair meets such an item again.
            if (e.kind != ErrorKind::OutOfStringSpace) {
                cannotRead(bank, e, io);
                return kFailed;
            }
        }
    }
    // Refused before the bank is opened for the repair. In a bank of 500 bytes, a Ctrl+Z at byte
    // 480 gives 480 < 500, and so does one in the very last byte (499).
    if (counts.dataEnd < counts.bytes) {
        io.err << "questioneer-bank: " << bank << ": a Ctrl+Z at byte " << counts.dataEnd
               << " ends the data; repair leaves it and what follows it as they are\n";
        return kProblems;
    }
    // The very rule and code of the game's saves, with no record after it.
    MendedEnd mended;
    DeviceFiles files;
    try {
        // Opening for record 1's file number works out and reports the mending of the end. No
        // record is added before the commit, so that mending is all the change asked for.
        mended = openForRecordsAt(files, bank, 1, bank);
        commitRecords(files, 1);
        files.closeFile(1);
    } catch (const DeviceError& e) {
        files.abandon(1);
        io.err << "questioneer-bank: cannot repair " << bank << ": " << errorMessage(e.kind)
               << "\n";
        return kFailed;
    }
    const DeviceFiles::TailRepair& seen = mended.repair;
    // `counts.bytes` is still the size before the repair: with 1000 bytes and a drop of 40, the
    // message says the moved record began at byte 960.
    if (seen.drop > 0) {
        io.out << "moved the last record (" << plural(seen.drop, "byte", "bytes") << " from byte "
               << counts.bytes - seen.drop << "), which the game cannot read whole, to "
               << mended.keptIn << "\n";
    }
    // The first byte tells the cases apart. A quote means that the last field was still open, a
    // lone line feed that only the second half of the line end was missing, and anything else that
    // the whole line end was.
    if (!seen.prefix.empty()) {
        io.out << "completed the last record with "
               << (seen.prefix.front() == '"' ? "its closing quote and line end"
                   : seen.prefix == "\n"      ? "the line feed of its line end"
                                              : "its line end")
               << "\n";
    }
    if (seen.drop == 0 && seen.prefix.empty()) io.out << "the end of the bank needs no repair\n";

    // The bank is opened and scanned afresh, since problems further up are not touched by mending
    // the end and must still show in the exit code.
    BankFile again = openBank(bank, io);
    if (!again.open()) return kFailed;
    try {
        counts = scanBank(again.fd(), [](const BankProblem&) {});
    } catch (const DeviceError&) {
        // A scan that throws assigns no counts, so one problem stands in for it and the command
        // cannot end as done.
        counts.problems = 1;
    }
    if (counts.problems > 0) {
        io.out << plural(counts.problems, "problem remains", "problems remain")
               << " that repair does not mend: see questioneer-bank check " << bank << "\n";
        return kProblems;
    }
    return kDone;
}

int listCommand(const std::string& bank, const ListFilter& filter, Output io) {
    BankFile file = openBank(bank, io);
    if (!file.open()) return kFailed;
    std::string grep;
    if (!filter.grep.empty()) {
        // A text with no code page 437 form matches nothing.
        if (Cp437Text().fromUtf8(filter.grep, grep) != std::string::npos) return kDone;
        // Capitals are made after the conversion, because the search runs over code page 437
        // bytes.
        grep = upperAscii(grep);
    }
    BankRecords records(file.fd());
    QuestionRecord record;
    std::string out;
    int code = kDone;
    for (;;) {
        try {
            if (!records.next(record)) break;
        } catch (const DeviceError& e) {
            // A record cut short or an item too long ends the list but is not a failure to read:
            // the records before it are still printed below, and the exit code becomes kProblems.
            if (e.kind == ErrorKind::InputPastEndOfFile) {
                io.err << "questioneer-bank: record " << records.number() << " at byte "
                       << records.start() << " is cut short: the game never asks it\n";
            } else if (e.kind == ErrorKind::OutOfStringSpace) {
                io.err << "questioneer-bank: near byte " << records.start()
                       << " an item is longer than the game reads: the game stops there\n";
            } else {
                // This path returns at once, so the records gathered so far are written here,
                // before the error.
                io.out << out;
                cannotRead(bank, e, io);
                return kFailed;
            }
            code = kProblems;
            break;
        }
        // Skipped records still count in records.number(). A filtered list may show 2 and 5, and
        // those are the numbers deleteCommand takes.
        if (!matches(record, filter, grep)) continue;
        listRecord(out, record, records.number());
        if (out.size() >= kOutputChunk) {
            io.out << out;
            out.clear();
        }
    }
    io.out << out;
    return code;
}

int deleteCommand(const std::string& bank, const std::vector<std::uint64_t>& numbers, Output io) {
    // Opened only to report a bank that cannot be opened before the numbers are judged; the file
    // is let go at the end of the statement.
    if (!openBank(bank, io).open()) return kFailed;
    // The set sorts the numbers and drops repeats: 3, 1, 3 becomes {1, 3}. Its first is then the
    // smallest, its last the largest, and its size the count of records to delete.
    const std::set<std::uint64_t> doomed(numbers.begin(), numbers.end());
    // The test for empty comes first, as an empty set has no first element to read.
    if (doomed.empty() || *doomed.begin() == 0) {
        io.err << "questioneer-bank: records are numbered from 1, as list shows them\n";
        return kProblems;
    }
    try {
        BankRewrite rewrite(bank);
        BankCounts counts;
        if (!fitForRewrite(rewrite.currentFd(), bank, io, counts)) return kProblems;
        const std::uint64_t total = counts.multipleChoice + counts.open;
        // With the smallest above 0 and the largest no more than `total`, each number names a
        // record. The subtraction in the closing message is therefore exact: 10 records less {3,
        // 5} leaves 8.
        if (*doomed.rbegin() > total) {
            io.err << "questioneer-bank: there is no record " << *doomed.rbegin() << ": " << bank
                   << " holds " << plural(total, "record", "records") << "\n";
            return kProblems;
        }
        BankRecords records(rewrite.currentFd());
        QuestionRecord record;
        std::string bytes;
        // The records to keep are written in their old order, so those after a deleted one move up
        // in number.
        while (records.next(record)) {
            if (doomed.count(records.number()) != 0) continue;
            appendRecordBytes(bytes, record);
            if (bytes.size() >= kOutputChunk) {
                rewrite.write(bytes);
                bytes.clear();
            }
        }
        // What is left below the chunk size has to be written before the commit, or the last
        // records kept would be lost.
        rewrite.write(bytes);
        rewrite.commit();
        io.out << "deleted " << plural(doomed.size(), "record", "records") << "; " << bank
               << " now holds " << total - doomed.size() << "; the bank as it was is "
               << rewrite.backupPath() << "\n";
        return kDone;
    } catch (const BankFailure& e) {
        io.err << "questioneer-bank: " << e.what() << "\n";
    } catch (const DeviceError& e) {
        cannotRead(bank, e, io);
    }
    // Both handlers end here, after their message.
    return kFailed;
}

}  // namespace questioneer::banktool
