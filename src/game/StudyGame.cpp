#include "game/StudyGame.h"

#include <exception>
#include <limits>
#include <optional>

#include "base/DeviceError.h"
#include "devices/DosName.h"
#include "game/Game.h"
#include "game/GameLayout.h"
#include "shell/Program.h"
#include "shell/Steps.h"
#include "study/Leitner.h"
#include "study/QuestionKey.h"
#include "study/RecordOffsets.h"

namespace questioneer {

namespace {

// The day the next question is due, among those the review left out.
struct ReviewPlan {
    RecordOffsets due;
    std::optional<Day> nextDue;
};

ReviewPlan planReview(Program& p, Day today) {
    ReviewPlan plan;
    const History* history = p.study.history.get();
    plan.due = selectRecords(p.files, kGameBankFile, [&](const QuestionRecord& record) {
        if (record.type != "Y" && record.type != "N") return false;
        const QuestionHistory* entry =
            history != nullptr ? history->find(questionKey(record)) : nullptr;
        if (entry == nullptr || isDue(entry, today)) return true;
        const Day due = dueDay(*entry);
        if (!plan.nextDue || due < *plan.nextDue) plan.nextDue = due;
        return false;
    });
    return plan;
}

// A review reads the history even where it keeps none.
void loadHistory(Program& p, const std::string& hostPath) {
    const StudyOptions& options = p.study.options;
    if (!options.keepHistory && !options.review) return;
    try {
        auto history = std::make_unique<History>(options.historyDirectory, hostPath);
        // One that cannot be read is still kept in memory for the game.
        history->load();
        p.study.history = std::move(history);
    } catch (const std::exception&) {
        p.study.history.reset();
    }
}

}  // namespace

Next beginStudyGame(Program& p) {
    StudyState& study = p.study;
    study.order.reset();
    study.history.reset();
    const StudyOptions& options = study.options;
    if (!options.ordered() && !options.keepHistory) return Next{readNextQuestion};

    const std::string hostPath = resolveDosName(p.bankName).path;
    loadHistory(p, hostPath);
    if (!options.ordered()) return Next{readNextQuestion};

    std::optional<Day> nextDue;
    RecordOffsets offsets;
    if (options.review) {
        ReviewPlan plan = planReview(p, options.today());
        offsets = std::move(plan.due);
        nextDue = plan.nextDue;
    } else {
        offsets = findRecordOffsets(p.files, kGameBankFile, hostPath);
    }
    if (options.review && offsets.empty()) {
        study.reviewNextDue = nextDue;
        return Next{showNothingDue};
    }
    if (options.shuffle) {
        study.order.emplace(std::move(offsets), options.seed ? *options.seed : randomSeed());
    } else {
        study.order.emplace(std::move(offsets));
    }
    return Next{readNextQuestion};
}

void moveToNextStudyQuestion(Program& p) {
    if (!p.study.order) return;
    const std::optional<std::uint64_t> offset = p.study.order->next();
    if (!offset) fail(ErrorKind::InputPastEndOfFile, "readItem");
    p.files.seekInput(kGameBankFile, *offset);
}

void recordJudgedQuestion(Program& p, bool right, float guesses) {
    History* history = p.study.history.get();
    if (history == nullptr || !p.study.options.keepHistory) return;
    try {
        const float most = static_cast<float>(std::numeric_limits<int>::max());
        const int count = guesses < 0      ? 0
                          : guesses > most ? std::numeric_limits<int>::max()
                                           : static_cast<int>(guesses);
        history->record(questionKey(p.game.question), right, count, p.study.options.today());
    } catch (const std::exception&) {
        // Out of memory for the history: the game goes on without it.
    }
}

Next showNothingDue(Program& p) {
    Console& c = p.console;
    p.normalColors();
    c.clearScreen();
    c.locate(1, 1);
    c.writeLine("NOTHING IS DUE FOR REVIEW TODAY");
    if (p.study.reviewNextDue) {
        c.writeLine("THE NEXT QUESTION IS DUE ON " + dayText(*p.study.reviewNextDue));
    }
    c.locate(game::kStatusRow, 1);
    c.writeLine("Press any key to continue");
    c.waitKey();
    return Next{showStatistics};
}

}  // namespace questioneer
