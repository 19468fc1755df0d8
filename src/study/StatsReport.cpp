/*
 * Prints the study table of a bank and, as a second command, its review log as CSV. One Report
 * object carries the state between two readings of the same bank: count() gathers the known
 * questions, their texts and the totals, writeKnown() sorts and prints them, writeNew() prints the
 * rest as they are read again, and writeSummary() prints the totals. They must run in that order,
 * since writeNew() relies on the places count() noted and the summary on its sums. The history is
 * loaded before the report starts and is only read from then on.
 */
#include "study/StatsReport.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "bank/QuestionFile.h"
#include "base/DeviceError.h"
#include "base/PrintableName.h"
#include "console/Console.h"
#include "console/Cp437.h"
#include "console/FormatNumber.h"
#include "study/KeyIndex.h"
#include "study/QuestionKey.h"
#include "study/RecordOffsets.h"

namespace questioneer {

namespace {

// The game's number text without its blanks.
std::string numberText(double value) {
    // A float has 24 bits of precision, so a count above 16777216 may be rounded in the text.
    std::string text = formatNumber(static_cast<float>(value));
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    // When the text is all blanks both searches fail, and it goes back unchanged instead of into
    // substr, which would throw for such a position.
    return first == std::string::npos ? text : text.substr(first, last - first + 1);
}

// The rating the game's statistics give for a share of right answers.
std::string_view ratingFor(double ratio) {
    struct Band {
        double below;
        std::string_view rating;
    };
    // The first limit above the ratio wins, so the limits must stay in rising order. A ratio equal
    // to a limit belongs to the next band: 0.25 gives GOOD. The float 0.1 is slightly more than
    // the double 0.1, so 1 right in 10 guesses still falls in the first band.
    constexpr Band kBands[] = {{static_cast<double>(0.1f), "YOU STINK"},
                               {0.25, "NOT SO HOT"},
                               {0.5, "GOOD"},
                               {0.75, "VERY GOOD"},
                               {1, "OUTSTANDING"}};
    for (const Band& band : kBands) {
        if (ratio < band.below) return band.rating;
    }
    // Reached from a ratio of 1 up, which means that no guess was wrong.
    return "SUPBERB";
}

// A question of the bank that the history knows, in bank order until the
// rows are sorted.
struct Row {
    std::uint32_t entry;  // its index in the history
    // An offset rather than a view, because texts_ may move its storage while it grows.
    std::uint32_t text;   // where its question stands in the texts kept
    std::uint32_t length;
};

struct Totals {
    // Held as doubles so that the summary's divisions keep their fractions.
    double questions = 0, asked = 0, guesses = 0, right = 0, firstRight = 0;
    double dueToday = 0, dueTomorrow = 0, dueWeek = 0;
};

// The report in two passes over the bank, neither of which keeps more than
// the questions the history knows: the first finds them with their texts
// and the totals, the second writes the questions never asked.
class Report {
public:
    // Keeps references to the history and its entries, so the history must outlive the report and
    // stay unchanged: rows and index results are positions in that list of entries.
    Report(std::ostream& out, const History& history, Day today)
        : out_(out),
          history_(history),
          entries_(history.entries()),
          index_(history.entries()),
          today_(today),
          listed_(history.entries().size()) {}

    void count(std::uint64_t key, std::string_view question) {
        // Taken before the count goes up, so the first question has place 0, as ordinal_ has in
        // the second pass.
        const auto ordinal = static_cast<std::uint64_t>(totals_.questions);
        totals_.questions += 1;
        const std::ptrdiff_t at = index_.find(key);
        if (at < 0) return;
        // Noted before the check for duplicates, so that writeNew() passes over the second copy
        // too and does not print it as new. Places are added in rising order, which lets the
        // second pass follow them with a single cursor.
        known_.push_back(ordinal);
        // A question the bank holds twice is one question of the history.
        if (listed_[static_cast<std::size_t>(at)]) return;
        listed_[static_cast<std::size_t>(at)] = true;
        rows_.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(texts_.size()),
                         static_cast<std::uint32_t>(question.size())});
        texts_ += question;
        add(entries_[static_cast<std::size_t>(at)]);
    }

    // Hardest first: the share right at the first guess, then the average
    // guesses; bank order among equals.
    void writeKnown() {
        // A share of 1 in 4 (0.25) comes before 2 in 4 (0.5); at equal shares an average of 3
        // guesses comes before 2. The divisions need asked to be above 0 in each entry, as 0/0
        // would give the sort no valid order.
        std::stable_sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) {
            const QuestionHistory& x = entries_[a.entry];
            const QuestionHistory& y = entries_[b.entry];
            const double firstX = double(x.firstRight) / x.asked;
            const double firstY = double(y.firstRight) / y.asked;
            if (firstX != firstY) return firstX < firstY;
            return double(x.guesses) / x.asked > double(y.guesses) / y.asked;
        });
        for (const Row& row : rows_) {
            writeRow(&entries_[row.entry], std::string_view(texts_).substr(row.text, row.length));
        }
    }

    // The second pass: the questions that are not those the first found.
    void writeNew(std::string_view question) {
        // Walks known_ in step with the bank, so no key has to be looked up again. With known_
        // holding 0 and 2 in a bank of four, places 1 and 3 are written. This holds only if both
        // passes deliver the same questions in the same order.
        if (nextKnown_ < known_.size() && known_[nextKnown_] == ordinal_) {
            ++nextKnown_;
        } else {
            writeRow(nullptr, question);
        }
        ++ordinal_;
    }

    void writeSummary() const;

private:
    void add(const QuestionHistory& entry) {
        const Day due = dueDay(entry, history_.settings().kind);
        totals_.asked += 1;
        totals_.guesses += entry.guesses;
        totals_.right += entry.right;
        totals_.firstRight += entry.firstRight;
        // Overdue questions count as due today. The 7 days start tomorrow: with today at 100, a
        // due day of 101 counts both for tomorrow and for the week, 107 for the week alone, and
        // 108 for none of them.
        if (due <= today_) totals_.dueToday += 1;
        if (due == today_ + 1) totals_.dueTomorrow += 1;
        if (due > today_ && due <= today_ + 7) totals_.dueWeek += 1;
    }

    void writeRow(const QuestionHistory* entry, std::string_view question) {
        char text[128];
        if (entry == nullptr) {
            // Spaced by hand to the same 65 columns as the format below and the heading in
            // writeStatsReport(); a change to one width has to be made in all three.
            out_ << "     0      0       -      -         -          -   1 new        ";
        } else {
            const fsrs::Parameters& w = history_.settings().parameters;
            // The temporary strings behind the c_str() calls live until the whole call ends, so
            // the pointers stay valid while snprintf reads them. It cuts the text at the buffer's
            // size rather than writing past it.
            std::snprintf(text, sizeof text, "%6u %6u %7s %5.1f%% %9.2f %10.2f %3u %-10s ",
                          entry->asked, entry->firstRight,
                          numberText(double(entry->guesses) / entry->asked).c_str(),
                          100 * retrievabilityOn(*entry, today_, w), entry->stability,
                          entry->difficulty, static_cast<unsigned>(entry->box),
                          dayText(dueDay(*entry, history_.settings().kind)).c_str());
            out_ << text;
        }
        // Printable ASCII is its own glyph.
        const bool plain = std::all_of(question.begin(), question.end(),
                                       [](char c) { return c >= ' ' && c <= '~'; });
        if (plain) {
            out_ << question << '\n';
        } else {
            out_ << cp437ToUtf8(question) << '\n';
        }
    }

    std::ostream& out_;
    const History& history_;
    const std::vector<QuestionHistory>& entries_;
    const KeyIndex index_;
    Day today_;
    // One flag for each entry of the history, set once its row has been made.
    std::vector<bool> listed_;
    std::vector<Row> rows_;
    std::string texts_;
    // The questions of the history by their places among the bank's.
    std::vector<std::uint64_t> known_;
    // The cursor into known_ and the place in the bank of the next question, both used by the
    // second pass alone.
    std::size_t nextKnown_ = 0;
    std::uint64_t ordinal_ = 0;
    Totals totals_;
};

void Report::writeSummary() const {
    const Totals& t = totals_;
    out_ << numberText(t.questions) << " QUESTION(S), " << numberText(t.asked) << " ASKED";
    // Keeps the divisions below away from zero.
    if (t.right == 0 || t.guesses == 0) {
        out_ << ", NONE ANSWERED RIGHT YET";
    } else {
        // With 8 guesses, 6 right and 3 of them at the first guess, this prints 8/6 guesses per
        // question and 50%. The rating takes the inverse share, 6/8 = 0.75, which is OUTSTANDING.
        out_ << ": IT TOOK YOU " << numberText(t.guesses) << " GUESS(ES) TO GET "
             << numberText(t.right) << " QUESTION(S) CORRECT, " << numberText(t.guesses / t.right)
             << " GUESS(ES) PER QUESTION YOU GOT RIGHT, "
             << numberText(t.firstRight * 100 / t.right)
             << "% RIGHT ON THE FIRST GUESS: " << ratingFor(t.right / t.guesses);
    }
    out_ << "\nDUE TODAY " << numberText(t.dueToday) << ", TOMORROW " << numberText(t.dueTomorrow)
         << ", IN THE NEXT 7 DAYS " << numberText(t.dueWeek) << "\n";
    const SchedulerSettings& settings = history_.settings();
    if (settings.kind == SchedulerKind::fsrs) {
        out_ << "Parameters in use: "
             << (settings.parametersSource.empty() ? "FSRS-6's defaults"
                                                   : settings.parametersSource)
             << "\n";
    }
}

constexpr int kBankFile = 1;

void reportHistoryError(const History& history, std::ostream& err) {
    if (!history.error().empty()) err << "questioneer: " << history.error() << "\n";
}

}  // namespace

void writeStatsReport(std::ostream& out, DeviceFiles& files, int n, const std::string& hostPath,
                      const History& history, Day today) {
    Report report(out, history, today);
    // Nothing is printed until this pass is through, so a bank that fails here leaves no half
    // table on `out`.
    forEachQuestion(files, n, hostPath,
                    [&report](std::uint64_t, std::uint64_t key, std::string_view question) {
                        report.count(key, question);
                    });
    out << "Statistics of " << printableName(history.bankPath()) << " on " << dayText(today)
        << "\n";
    out << " ASKED  FIRST AVERAGE RECALL STABILITY DIFFICULTY BOX NEXT DUE   QUESTION\n";
    report.writeKnown();
    forEachQuestion(
        files, n, hostPath,
        [&report](std::uint64_t, std::uint64_t, std::string_view question) {
            report.writeNew(question);
        },
        false);
    report.writeSummary();
}

int runStatsCommand(const std::string& bankPath, const std::string& historyDirectory, Day today,
                    std::ostream& out, std::ostream& err, const SchedulerSettings& settings) {
    History history(historyDirectory, bankPath, History::kMaxJournal, settings);
    history.load();
    // A problem with the history is only reported; the report goes on with what the history holds,
    // and the exit status depends on the bank alone.
    reportHistoryError(history, err);
    DeviceFiles files;
    try {
        files.openFile(bankPath, kBankFile, FileMode::Input);
        writeStatsReport(out, files, kBankFile, bankPath, history, today);
        files.closeFile(kBankFile);
    } catch (const DeviceError& e) {
        // Rows written before a failure in the second pass stay on `out`.
        err << "questioneer: " << printableName(bankPath) << ": " << errorMessage(e.kind) << "\n";
        return 2;
    }
    return 0;
}

std::uint64_t cardId(std::uint64_t key) {
    // Drops the low 11 of 64 bits, so keys that differ only there share an id.
    return key >> 11;
}

int runReviewLogCommand(const std::string& bankPath, const std::string& historyDirectory,
                        std::ostream& out, std::ostream& err) {
    History history(historyDirectory, bankPath);
    // Returns before the CSV heading, so a failed load leaves `out` empty.
    if (!history.load()) {
        reportHistoryError(history, err);
        return 2;
    }
    reportHistoryError(history, err);
    out << "card_id,review_time,review_rating,review_duration\n";
    for (const ReviewRecord& review : history.reviews()) {
        // The grade is widened because a byte-sized integer would be streamed as a character.
        out << cardId(review.key) << ',' << review.timeMs << ',' << unsigned{review.grade} << ','
            << review.durationMs << '\n';
    }
    return 0;
}

}  // namespace questioneer
