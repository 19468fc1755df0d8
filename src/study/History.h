#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "study/ReviewLog.h"
#include "study/Scheduler.h"
#include "study/StudyDay.h"

namespace questioneer {

// The history of one bank: every judgement (a ReviewRecord) and, for every
// question judged, its state (a QuestionHistory, looked up by questionKey).
// It lives in one file per bank, named after the bank's absolute path.
//
// The file is a snapshot (the states sorted by key and the judgements in
// the order made) followed by a journal: each judgement with the new state
// of its question, appended and flushed to disk as the question is judged.
// A kill can only cut the last journal entry short, which the next load
// drops (and the next write mends). The snapshot is rewritten aside and
// renamed into place (so it is whole or not there) when the journal reaches
// its bound and when the file needs mending.
//
// Several copies of the program may share one bank. Every write takes the
// exclusive lock of the history (a lock file beside it) and first reads
// what others wrote since, so that a judgement's new state is computed from
// the history as it is on disk and no copy's entries are lost.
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

    // The history of `bankPath` kept in `directory`, the states computed by
    // `settings`. Nothing is read yet.
    History(std::string directory, std::string bankPath, std::size_t maxJournal = kMaxJournal,
            SchedulerSettings settings = {});

    // Reads the file. A missing file is an empty history. A damaged one (its
    // stored path altered too) is taken as empty and put aside (as
    // NAME.damaged) at the first write; a history of the older format is
    // converted. false when the file cannot be read or is no regular file;
    // the history then writes nothing.
    bool load();
    // The entry of a question, or null when it was never asked.
    const QuestionHistory* find(std::uint64_t key) const;
    // One judgement, written to the file (what other copies wrote since is
    // read first) and kept in memory. false when the file could not be
    // written (the memory keeps it all the same).
    bool record(const ReviewRecord& review);
    // The same in memory alone (until the next save), for many at once.
    QuestionHistory& remember(const ReviewRecord& review);
    // Writes the whole history aside and renames it into place.
    bool save();

    // The questions first judged on `day`.
    std::size_t firstJudgedOn(Day day) const;

    const std::vector<QuestionHistory>& entries() const { return entries_; }
    const std::vector<ReviewRecord>& reviews() const { return reviews_; }
    const SchedulerSettings& settings() const { return settings_; }
    const std::string& path() const { return file_; }
    const std::string& bankPath() const { return bankPath_; }
    // What went wrong last, for a message; empty when nothing did.
    const std::string& error() const { return error_; }

private:
    friend std::vector<ReviewRecord> readReviewLog(const std::string&, std::string&);
    bool readFile(int fd);
    bool readSnapshot(int fd, std::uint64_t size);
    bool readOldSnapshot(int fd, std::uint64_t size);
    bool damaged(const std::string& why);
    void readJournal(int fd, std::uint64_t from, std::uint64_t to);
    void applyJournal(std::string_view bytes);
    void applyOldJournal(std::string_view bytes);
    void catchUp();
    static std::string headOf(int fd);
    bool appendJournal(const ReviewRecord& review, const QuestionHistory& entry);
    bool writeSnapshot();
    void keepWithinBound();
    bool fail(const std::string& what, int err);

    std::string directory_;
    std::string bankPath_;
    std::string file_;
    std::size_t maxJournal_;
    SchedulerSettings settings_;
    std::vector<QuestionHistory> entries_;  // sorted by key
    std::vector<ReviewRecord> reviews_;     // in the order made
    std::size_t journal_ = 0;               // entries in the file's journal
    // The file as last read: which one, and where its whole entries end.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::string head_;
    std::uint64_t end_ = 0;
    std::size_t journalRecord_ = 0;  // the size of a journal entry of the file's format
    bool fileExists_ = false;
    bool rewrite_ = false;  // the file needs a new snapshot before an append
    bool torn_ = false;     // bytes after end_ that are no whole entries
    bool damaged_ = false;  // put the file aside before the next write
    bool writable_ = true;  // false: the file is not readable or no regular file
    bool anyPath_ = false;  // read whatever bank's path it holds (the review log alone)
    std::string error_;
};

}  // namespace questioneer
