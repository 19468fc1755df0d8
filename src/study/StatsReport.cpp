#include "study/StatsReport.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "bank/QuestionFile.h"
#include "base/DeviceError.h"
#include "base/PrintableName.h"
#include "console/Console.h"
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

struct Row {
    std::size_t index;  // in bank order
    const QuestionHistory* entry;
};

// Hardest first: the share right at the first guess, then the average
// guesses; the questions never asked after all those asked.
bool harder(const Row& a, const Row& b) {
    if ((a.entry == nullptr) != (b.entry == nullptr)) return b.entry == nullptr;
    if (a.entry == nullptr) return a.index < b.index;
    const double firstA = double(a.entry->firstRight) / a.entry->asked;
    const double firstB = double(b.entry->firstRight) / b.entry->asked;
    if (firstA != firstB) return firstA < firstB;
    const double guessesA = double(a.entry->guesses) / a.entry->asked;
    const double guessesB = double(b.entry->guesses) / b.entry->asked;
    if (guessesA != guessesB) return guessesA > guessesB;
    return a.index < b.index;
}

std::string rowText(const QuestionHistory* entry, const std::string& question) {
    char text[96];
    if (entry == nullptr) {
        std::snprintf(text, sizeof text, "%6u %6u %7s %3u %-10s ", 0U, 0U, "-", 1U, "new");
    } else {
        std::snprintf(text, sizeof text, "%6u %6u %7s %3u %-10s ", entry->asked, entry->firstRight,
                      numberText(double(entry->guesses) / entry->asked).c_str(),
                      static_cast<unsigned>(entry->box), dayText(dueDay(*entry)).c_str());
    }
    return text + question;
}

std::string summaryText(std::size_t questions, const std::vector<Row>& rows) {
    double asked = 0, guesses = 0, right = 0, firstRight = 0;
    for (const Row& row : rows) {
        if (row.entry == nullptr) continue;
        asked += 1;
        guesses += row.entry->guesses;
        right += row.entry->right;
        firstRight += row.entry->firstRight;
    }
    std::string text =
        numberText(double(questions)) + " QUESTION(S), " + numberText(asked) + " ASKED";
    if (right == 0 || guesses == 0) return text + ", NONE ANSWERED RIGHT YET";
    return text + ": IT TOOK YOU " + numberText(guesses) + " GUESS(ES) TO GET " +
           numberText(right) + " QUESTION(S) CORRECT, " + numberText(guesses / right) +
           " GUESS(ES) PER QUESTION YOU GOT RIGHT, " + numberText(firstRight * 100 / right) +
           "% RIGHT ON THE FIRST GUESS: " + std::string(ratingFor(right / guesses));
}

}  // namespace

void writeStatsReport(std::ostream& out, DeviceFiles& files, int n, const History& history,
                      Day today) {
    std::vector<std::uint64_t> keys;
    const RecordOffsets offsets = selectRecords(files, n, [&keys](const QuestionRecord& record) {
        if (record.type != "Y" && record.type != "N") return false;
        keys.push_back(questionKey(record));
        return true;
    });
    std::vector<Row> rows;
    rows.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) rows.push_back({i, history.find(keys[i])});
    std::stable_sort(rows.begin(), rows.end(), harder);

    out << "Statistics of " << history.bankPath() << " on " << dayText(today) << "\n";
    out << " ASKED  FIRST AVERAGE BOX NEXT DUE   QUESTION\n";
    for (const Row& row : rows) {
        files.seekInput(n, offsets[row.index]);
        const QuestionRecord record = readQuestion(files, n);
        out << rowText(row.entry, record.question) << "\n";
    }
    out << summaryText(rows.size(), rows) << "\n";
}

int runStatsCommand(const std::string& bankPath, const std::string& historyDirectory, Day today,
                    std::ostream& out, std::ostream& err, std::string_view program) {
    constexpr int kBankFile = 1;
    History history(historyDirectory, bankPath);
    if (!history.load() && !history.error().empty())
        err << program << ": " << printableName(history.error()) << "\n";
    DeviceFiles files;
    try {
        files.openFile(bankPath, kBankFile, FileMode::Input);
        writeStatsReport(out, files, kBankFile, history, today);
        files.closeFile(kBankFile);
    } catch (const DeviceError& e) {
        err << program << ": " << printableName(bankPath) << ": " << errorMessage(e.kind) << "\n";
        return 2;
    }
    return 0;
}

}  // namespace questioneer
