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
#include "study/QuestionKey.h"
#include "study/RecordOffsets.h"

namespace questioneer {

namespace {

// The game's number text without its blanks.
std::string numberText(double value) {
    std::string text = formatNumber(static_cast<float>(value));
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? text : text.substr(first, last - first + 1);
}

// The rating the game's statistics give for a share of right answers.
std::string_view ratingFor(double ratio) {
    struct Band {
        double below;
        std::string_view rating;
    };
    constexpr Band kBands[] = {{static_cast<double>(0.1f), "YOU STINK"},
                               {0.25, "NOT SO HOT"},
                               {0.5, "GOOD"},
                               {0.75, "VERY GOOD"},
                               {1, "OUTSTANDING"}};
    for (const Band& band : kBands) {
        if (ratio < band.below) return band.rating;
    }
    return "SUPBERB";
}

// A question of the bank that the history knows.
struct Row {
    std::uint64_t offset;  // where its record begins; bank order
    const QuestionHistory* entry;
};

// Hardest first: the share right at the first guess, then the average
// guesses.
bool harder(const Row& a, const Row& b) {
    const double firstA = double(a.entry->firstRight) / a.entry->asked;
    const double firstB = double(b.entry->firstRight) / b.entry->asked;
    if (firstA != firstB) return firstA < firstB;
    const double guessesA = double(a.entry->guesses) / a.entry->asked;
    const double guessesB = double(b.entry->guesses) / b.entry->asked;
    if (guessesA != guessesB) return guessesA > guessesB;
    return a.offset < b.offset;
}

struct Totals {
    double questions = 0, asked = 0, guesses = 0, right = 0, firstRight = 0;
    double dueToday = 0, dueTomorrow = 0, dueWeek = 0;
};

class Report {
public:
    Report(std::ostream& out, const History& history, Day today)
        : out_(out), history_(history), today_(today), listed_(history.entries().size()) {}

    // The first pass: the questions the history knows, and the totals.
    void count(std::uint64_t offset, const QuestionRecord& record) {
        if (record.type != "Y" && record.type != "N") return;
        totals_.questions += 1;
        const QuestionHistory* entry = history_.find(questionKey(record));
        if (entry == nullptr) return;
        auto index = static_cast<std::size_t>(entry - history_.entries().data());
        // A question the bank holds twice is one question of the history.
        if (listed_[index]) return;
        listed_[index] = true;
        rows_.push_back({offset, entry});
        add(*entry);
    }

    void writeKnown(DeviceFiles& files, int n) {
        std::stable_sort(rows_.begin(), rows_.end(), harder);
        for (const Row& row : rows_) {
            files.seekInput(n, row.offset);
            writeRow(row.entry, readQuestion(files, n).question);
        }
    }

    // The second pass: the questions never asked, in bank order.
    void writeNew(const QuestionRecord& record) {
        if (record.type != "Y" && record.type != "N") return;
        if (history_.find(questionKey(record)) == nullptr) writeRow(nullptr, record.question);
    }

    void writeSummary() const;

private:
    void add(const QuestionHistory& entry) {
        const SchedulerKind kind = history_.settings().kind;
        const Day due = dueDay(entry, kind);
        totals_.asked += 1;
        totals_.guesses += entry.guesses;
        totals_.right += entry.right;
        totals_.firstRight += entry.firstRight;
        if (due <= today_) totals_.dueToday += 1;
        if (due == today_ + 1) totals_.dueTomorrow += 1;
        if (due > today_ && due <= today_ + 7) totals_.dueWeek += 1;
    }

    void writeRow(const QuestionHistory* entry, const std::string& question) {
        char text[128];
        if (entry == nullptr) {
            std::snprintf(text, sizeof text, "%6u %6u %7s %6s %9s %10s %3u %-10s ", 0U, 0U, "-",
                          "-", "-", "-", 1U, "new");
        } else {
            const fsrs::Parameters& w = history_.settings().parameters;
            std::snprintf(text, sizeof text, "%6u %6u %7s %5.1f%% %9.2f %10.2f %3u %-10s ",
                          entry->asked, entry->firstRight,
                          numberText(double(entry->guesses) / entry->asked).c_str(),
                          100 * retrievabilityOn(*entry, today_, w), entry->stability,
                          entry->difficulty, static_cast<unsigned>(entry->box),
                          dayText(dueDay(*entry, history_.settings().kind)).c_str());
        }
        out_ << text << cp437ToUtf8(question) << '\n';
    }

    std::ostream& out_;
    const History& history_;
    Day today_;
    std::vector<bool> listed_;
    std::vector<Row> rows_;
    Totals totals_;
};

void Report::writeSummary() const {
    const Totals& t = totals_;
    out_ << numberText(t.questions) << " QUESTION(S), " << numberText(t.asked) << " ASKED";
    if (t.right == 0 || t.guesses == 0) {
        out_ << ", NONE ANSWERED RIGHT YET";
    } else {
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

void writeStatsReport(std::ostream& out, DeviceFiles& files, int n, const History& history,
                      Day today) {
    Report report(out, history, today);
    readEachRecord(files, n, [&report](std::uint64_t offset, const QuestionRecord& record) {
        report.count(offset, record);
    });
    out << "Statistics of " << printableName(history.bankPath()) << " on " << dayText(today)
        << "\n";
    out << " ASKED  FIRST AVERAGE RECALL STABILITY DIFFICULTY BOX NEXT DUE   QUESTION\n";
    report.writeKnown(files, n);
    readEachRecord(files, n, [&report](std::uint64_t, const QuestionRecord& record) {
        report.writeNew(record);
    });
    report.writeSummary();
}

int runStatsCommand(const std::string& bankPath, const std::string& historyDirectory, Day today,
                    std::ostream& out, std::ostream& err, const SchedulerSettings& settings) {
    History history(historyDirectory, bankPath, History::kMaxJournal, settings);
    history.load();
    reportHistoryError(history, err);
    DeviceFiles files;
    try {
        files.openFile(bankPath, kBankFile, FileMode::Input);
        writeStatsReport(out, files, kBankFile, history, today);
        files.closeFile(kBankFile);
    } catch (const DeviceError& e) {
        err << "questioneer: " << printableName(bankPath) << ": " << errorMessage(e.kind) << "\n";
        return 2;
    }
    return 0;
}

std::uint64_t cardId(std::uint64_t key) {
    return key >> 11;
}

int runReviewLogCommand(const std::string& bankPath, const std::string& historyDirectory,
                        std::ostream& out, std::ostream& err) {
    History history(historyDirectory, bankPath);
    if (!history.load()) {
        reportHistoryError(history, err);
        return 2;
    }
    reportHistoryError(history, err);
    out << "card_id,review_time,review_rating,review_duration\n";
    for (const ReviewRecord& review : history.reviews()) {
        out << cardId(review.key) << ',' << review.timeMs << ',' << unsigned{review.grade} << ','
            << review.durationMs << '\n';
    }
    return 0;
}

}  // namespace questioneer
