#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "banktool/Deck.h"

namespace questioneer::banktool {

// Makes the notes a reader hands on the bank's records, a batch at a time on
// threads of its own while the reader reads on, and gives each batch's
// result back in the order of the notes, on the reader's thread. At most a
// few batches are under way at once, so memory stays flat however long the
// deck.
class NotePipeline {
public:
    struct Result {
        std::string bytes;  // the records of the good notes
        std::uint64_t records = 0;
        std::vector<ImportProblem> said;  // refusals and notes, in order
        std::uint64_t refused = 0;
    };

    NotePipeline(const BankText& text, std::function<void(Result&)> take);
    ~NotePipeline();
    NotePipeline(const NotePipeline&) = delete;
    NotePipeline& operator=(const NotePipeline&) = delete;

    void note(const NoteView& note);
    void refused(ImportProblem problem);
    // Hands on what is left; every result has been given back after it.
    void finish();

private:
    // A note's texts as places in the batch's one text, so that a batch
    // costs a few allocations, not some for each note.
    struct Span {
        std::size_t at = 0;
        std::size_t size = 0;
    };
    // A note as small as it goes, the answers of a multiple choice apart:
    // the reader's thread writes one for every note into memory a worker
    // read last, and each line of it costs the time of fetching it back.
    struct Entry {
        Span question;
        Span correct;
        Place questionAt;
        Place answerAt;
        std::uint64_t number = 0;
        // A refusal: its index in `problems`; a multiple choice: the index
        // of its answers in `answers`.
        std::uint32_t other = 0;
        bool refusal = false;
        bool choice = false;
        bool verbatim = false;
        bool html = false;
    };
    struct Batch {
        std::uint64_t number = 0;
        std::string text;
        std::vector<Entry> entries;
        std::vector<std::array<Span, 5>> answers;
        std::vector<ImportProblem> problems;
    };

    Span keep(std::string_view text);

    void send();
    void work();
    void convert(Batch& batch, Result& result) const;
    // Gives back the results that are next in order; `all` waits for all.
    void giveBack(bool all);

    const BankText& text_;
    std::function<void(Result&)> take_;
    Batch filling_;
    std::uint64_t sent_ = 0;
    std::uint64_t given_ = 0;
    std::mutex mutex_;
    std::condition_variable work_;      // a batch waits for a worker
    std::condition_variable progress_;  // a result is done, or there is room
    bool mainWaits_ = false;
    std::deque<Batch> waiting_;
    std::vector<Batch> spare_;
    std::map<std::uint64_t, Result> done_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace questioneer::banktool
