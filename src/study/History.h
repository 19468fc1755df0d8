#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "study/Leitner.h"
#include "study/StudyDay.h"

namespace questioneer {

// The history of one bank: for every question asked, how it went (a
// QuestionHistory, looked up by questionKey). It lives in one file per
// bank, named after the bank's absolute path.
//
// The file is a snapshot of all entries sorted by key, followed by a
// journal of entries recorded since, each one appended and flushed to disk
// as the question is judged. A kill can only cut the last journal entry
// short, which the next load drops (and the next write cuts off). The
// snapshot is rewritten aside and renamed into place (so it is whole or
// not there), when the journal reaches its bound and when the file needs
// mending. Its size is bounded: at most kMaxEntries questions (those asked
// longest ago go first) and kMaxJournal journal entries.
//
// Failures are never thrown: a history that cannot be read or written says
// so through error() and keeps what it has in memory.
class History {
public:
    static constexpr std::size_t kMaxEntries = std::size_t{1} << 22;
    static constexpr std::size_t kMaxJournal = 4096;

    // $XDG_STATE_HOME/questioneer (an absolute XDG_STATE_HOME only), else
    // $HOME/.local/state/questioneer; empty when neither is known.
    static std::string directoryFor(const char* xdgStateHome, const char* home);
    // The file name of the history of the bank with this absolute path: the
    // bank's own name (other characters than letters, digits, "." "-" and
    // "_" as "_") and a hash of the whole path.
    static std::string fileNameFor(std::string_view bankPath);

    // The history of `bankPath` kept in `directory`. Nothing is read yet.
    History(std::string directory, std::string bankPath, std::size_t maxJournal = kMaxJournal);

    // Reads the file. A missing file is an empty history. A damaged one is
    // taken as empty and put aside (as NAME.damaged) at the first write.
    // false when the file cannot be read or belongs to another bank; the
    // history then writes nothing.
    bool load();
    // The entry of a question, or null when it was never asked.
    const QuestionHistory* find(std::uint64_t key) const;
    // One judged question, kept in memory and written to the file. false
    // when the file could not be written (the memory keeps it all the same).
    bool record(std::uint64_t key, bool right, int guesses, Day today);
    // The same in memory alone (until the next save), for many at once.
    QuestionHistory& remember(std::uint64_t key, bool right, int guesses, Day today);
    // Writes the whole history aside and renames it into place.
    bool save();

    const std::vector<QuestionHistory>& entries() const { return entries_; }
    const std::string& path() const { return file_; }
    const std::string& bankPath() const { return bankPath_; }
    // What went wrong last, for a message; empty when nothing did.
    const std::string& error() const { return error_; }

private:
    bool readFile(int fd);
    void applyJournal(std::string_view bytes);
    bool appendJournal(const QuestionHistory& entry);
    void keepWithinBound();
    bool fail(const std::string& what, int err);

    std::string directory_;
    std::string bankPath_;
    std::string file_;
    std::size_t maxJournal_;
    std::vector<QuestionHistory> entries_;  // sorted by key
    std::size_t journal_ = 0;               // entries in the file's journal
    bool fileExists_ = false;
    bool rewrite_ = false;  // the file needs a new snapshot before an append
    bool damaged_ = false;  // put the file aside before the next write
    bool writable_ = true;  // false: the file is not ours or not readable
    std::string error_;
};

}  // namespace questioneer
