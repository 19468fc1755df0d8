/*
 * Steers a study session through the shared state in Program::study: which record is read next,
 * which are passed over as repeats, and what a judgement leaves behind. beginStudyGame must come
 * first, since it clears that state and fixes the order. For each question the bank is then moved,
 * the record accepted or refused, the judgement held as pending, and the pending one settled by
 * the key that leaves the screen. Settling feeds both the queue of missed questions and the
 * history.
 */
#include "game/StudyGame.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>

#include "base/DeviceError.h"
#include "devices/DosName.h"
#include "game/Game.h"
#include "game/GameLayout.h"
#include "shell/Program.h"
#include "shell/Steps.h"
#include "study/FittedParameters.h"
#include "study/QuestionKey.h"
#include "study/RecordOffsets.h"
#include "study/ReviewPlan.h"
#include "study/Scheduler.h"

namespace questioneer {

namespace {

constexpr int kStudyKeyRow = 24;
// The labels "F3 - SHOW ANSWER" and "F4 - I WAS RIGHT" are both 16 characters long, so this many
// blanks erase either; a longer one would leave its tail behind.
constexpr std::size_t kStudyKeyWidth = 16;

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A review reads the history even where it keeps none.
void loadHistory(Program& p, const std::string& hostPath) {
    const StudyOptions& options = p.study.options;
    if (!options.keepHistory && !options.review) return;
    try {
        // Worked on as a copy, so the parameters chosen for this bank stay out of study.options,
        // which the next game starts from again.
        SchedulerSettings settings = options.scheduler;
        chooseParameters(settings, options.fittedParameters, options.historyDirectory, hostPath);
        auto history = std::make_unique<History>(options.historyDirectory, hostPath,
                                                 History::kMaxJournal, settings);
        // One that cannot be read is still kept in memory for the game.
        history->load();
        p.study.history = std::move(history);
    } catch (const std::exception&) {
        // A null history is a state the rest copes with: sessionOffsets counts nothing judged
        // today and finishJudgedQuestion records nothing.
        p.study.history.reset();
    }
}

// The offsets a session asks: every record, or what a review asks today.
std::optional<RecordOffsets> sessionOffsets(Program& p, const std::string& hostPath) {
    StudyState& study = p.study;
    const StudyOptions& options = study.options;
    if (!options.review) return findRecordOffsets(p.files, kGameBankFile, hostPath);
    const History* history = study.history.get();
    ReviewChoice choice;
    choice.today = options.today();
    choice.kind = options.scheduler.kind;
    const std::size_t judgedToday = history != nullptr ? history->firstJudgedOn(choice.today) : 0;
    // Questions first judged earlier today use up the daily allowance: 20 allowed and 6 judged
    // leave 14. The comparison comes first because the subtraction is unsigned, and 20 - 25 would
    // wrap to a huge number instead of giving 0.
    choice.newQuestions = options.newPerDay > judgedToday ? options.newPerDay - judgedToday : 0;
    // A fixed seed stays repeatable, yet the plan and the order of play get different ones: seed 7
    // gives 8 here and 7 in beginStudyGame.
    if (options.shuffle) choice.shuffleSeed = options.seed ? *options.seed + 1 : randomSeed();
    ReviewPlan plan = planReview(p.files, kGameBankFile, hostPath, history, choice);
    if (plan.asked.empty()) {
        study.reviewNextDue = plan.nextDue;
        return std::nullopt;
    }
    return std::move(plan.asked);
}

// Blanks at the start or after another blank are dropped, so one pop at the end is enough: "  NEW
// YORK " becomes "NEW YORK", and a text of blanks alone becomes empty.
std::string withoutExtraBlanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

Next beginStudyGame(Program& p) {
    StudyState& study = p.study;
    study.order.reset();
    study.history.reset();
    study.askedKeys.clear();
    study.again.clear();
    study.pending.reset();
    study.askingAgain = false;
    const StudyOptions& options = study.options;
    if (!options.ordered() && !options.keepHistory) return Next{readNextQuestion};

    const std::string hostPath = resolveDosName(p.bankName).path;
    // The history is loaded before the offsets are found, because a review plans from it.
    loadHistory(p, hostPath);
    if (!options.ordered()) return Next{readNextQuestion};

    std::optional<RecordOffsets> offsets = sessionOffsets(p, hostPath);
    if (!offsets) return Next{showNothingDue};
    if (options.shuffle) {
        study.order.emplace(std::move(*offsets), options.seed ? *options.seed : randomSeed());
    } else {
        study.order.emplace(std::move(*offsets));
    }
    return Next{readNextQuestion};
}

void moveToNextStudyQuestion(Program& p) {
    StudyState& study = p.study;
    if (!study.order) return;
    std::optional<std::uint64_t> offset = study.order->next();
    // After the pass, the questions missed, each until it is right.
    if (!offset && !study.again.empty()) {
        offset = study.again.front();
        study.again.pop_front();
        // Stays set until the next beginStudyGame. Without it takeStudyQuestion would refuse these
        // questions, whose keys are already in askedKeys.
        study.askingAgain = true;
    }
    if (!offset) fail(ErrorKind::InputPastEndOfFile, "readItem");
    study.currentOffset = *offset;
    p.files.seekInput(kGameBankFile, *offset);
}

bool takeStudyQuestion(Program& p, const QuestionRecord& record) {
    StudyState& study = p.study;
    study.shownAtMs = nowMs();
    if (!study.order || study.askingAgain) return true;
    if (record.type != "Y" && record.type != "N") return true;
    // Each question once a pass, however often the bank holds it.
    return study.askedKeys.insert(questionKey(record)).second;
}

void recordJudgedQuestion(Program& p, bool right, float guesses) {
    StudyState& study = p.study;
    if (!study.options.studying && !study.options.keepHistory) return;
    const float most = static_cast<float>(std::numeric_limits<std::uint16_t>::max());
    // Limited before the cast, since converting a float outside int's range is undefined: -1 gives
    // 0, 2 gives 2 and 70000 gives 65535.
    const int count = guesses < 0      ? 0
                      : guesses > most ? static_cast<int>(most)
                                       : static_cast<int>(guesses);
    PendingReview pending;
    ReviewRecord& review = pending.review;
    review = judgement(questionKey(p.game.question), right, count, study.options.today());
    review.timeMs = nowMs();
    // The system clock can be set back between showing and judging, which would make the
    // difference negative; that counts as 0, and the upper limit is about 49.7 days.
    review.durationMs = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(review.timeMs - study.shownAtMs, 0, UINT32_MAX));
    pending.offset = study.currentOffset;
    study.pending = pending;
}

bool judgedAgain(const Program& p) {
    return p.study.options.studying && p.study.pending &&
           p.study.pending->review.grade == static_cast<std::uint8_t>(fsrs::Grade::again);
}

void finishJudgedQuestion(Program& p, const KeyPress& key) {
    StudyState& study = p.study;
    if (!study.pending) return;
    PendingReview pending = *study.pending;
    // Cleared at once, so a judgement is settled a single time and a second call returns at the
    // check above.
    study.pending.reset();
    const auto again = static_cast<std::uint8_t>(fsrs::Grade::again);
    if (pending.review.grade == again && key == keys::F(4) && study.options.studying) {
        pending.review.grade = static_cast<std::uint8_t>(fsrs::Grade::good);
        pending.review.overridden = 1;
    }
    // Tested after F4 has had its effect, so an overridden miss is not queued. It also precedes
    // the history check, so missed questions return even when no history is kept.
    if (study.order && pending.review.grade == again) {
        study.again.push_back(pending.offset);
    }
    History* history = study.history.get();
    // A review may have loaded a history that it must not write to, hence the second condition.
    if (history == nullptr || !study.options.keepHistory) return;
    try {
        history->record(pending.review);
    } catch (const std::exception&) {
        // Out of memory for the history: the game goes on without it.
    }
}

bool answerMatches(const Program& p, const std::string& typed, const std::string& correct) {
    if (!p.study.options.studying || p.game.question.type != "N") return typed == correct;
    return withoutExtraBlanks(typed) == withoutExtraBlanks(correct);
}

void showStudyKey(Program& p, std::string_view text) {
    if (!p.study.options.studying) return;
    Console& c = p.console;
    c.locate(kStudyKeyRow, 1);
    if (text.empty()) {
        p.normalColors();
        c.write(std::string(kStudyKeyWidth, ' '));
    } else {
        p.inverseColors();
        c.write(text);
    }
    p.normalColors();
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
