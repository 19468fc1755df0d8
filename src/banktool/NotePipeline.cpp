/*
 * Turns notes into the bank's record bytes on worker threads while the calling thread reads on.
 * note() and refused() fill filling_; at kBatch entries send() numbers the batch and queues it, a
 * worker converts it and files the result in done_ under that number, and giveBack() hands results
 * to take_ in number order. The queue, results, spare batches and both flags are shared under
 * mutex_, while filling_, sent_ and given_ belong to the reader's thread. finish() has to come
 * last, since the destructor neither sends nor gives back.
 */
#include "banktool/NotePipeline.h"

#include <algorithm>

#include "bank/BankRecords.h"

namespace questioneer::banktool {

namespace {

constexpr std::size_t kBatch = 1024;

unsigned workerCount() {
    // One core is left to the reader's thread: 4 cores give 3 workers, 16 give 4.
    // hardware_concurrency() may return 0, which gives 1 worker.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

}  // namespace

NotePipeline::NotePipeline(const BankText& text, std::function<void(Result&)> take)
    : text_(text), take_(std::move(take)) {
    filling_.entries.reserve(kBatch);
    for (unsigned i = workerCount(); i > 0; --i) workers_.emplace_back([this] { work(); });
}

NotePipeline::~NotePipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

// Texts are kept as offsets, not views, because appending may move the batch's string.
NotePipeline::Span NotePipeline::keep(std::string_view text) {
    const Span span{filling_.text.size(), text.size()};
    filling_.text += text;
    return span;
}

void NotePipeline::note(const NoteView& note) {
    Entry& entry = filling_.entries.emplace_back();
    entry.question = keep(note.question);
    entry.correct = keep(note.correct);
    if (note.choice) {
        entry.choice = true;
        entry.other = static_cast<std::uint32_t>(filling_.answers.size());
        std::array<Span, 5>& answers = filling_.answers.emplace_back();
        for (std::size_t i = 0; i < answers.size(); ++i) answers[i] = keep(note.answers[i]);
    }
    entry.questionAt = note.questionAt;
    entry.answerAt = note.answerAt;
    entry.verbatim = note.verbatim;
    entry.html = note.html;
    entry.number = note.number;
    if (filling_.entries.size() >= kBatch) send();
}

void NotePipeline::refused(ImportProblem problem) {
    Entry& entry = filling_.entries.emplace_back();
    entry.refusal = true;
    entry.other = static_cast<std::uint32_t>(filling_.problems.size());
    filling_.problems.push_back(std::move(problem));
    if (filling_.entries.size() >= kBatch) send();
}

void NotePipeline::finish() {
    if (!filling_.entries.empty()) send();
    giveBack(true);
}

void NotePipeline::send() {
    filling_.number = sent_++;
    {
        std::unique_lock lock(mutex_);
        // No more batches under way than the workers can take at once.
        mainWaits_ = true;
        // With 3 workers, a batch joins the queue only while fewer than 6 wait. The wake-up comes
        // when a worker finishes a batch, not when it takes one.
        progress_.wait(lock, [this] { return waiting_.size() < 2 * workers_.size(); });
        mainWaits_ = false;
        waiting_.push_back(std::move(filling_));
        // A batch done with, its memory kept: no new pages for each batch.
        if (spare_.empty()) {
            filling_ = {};
        } else {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    work_.notify_one();
    filling_.entries.reserve(kBatch);
    giveBack(false);
}

void NotePipeline::giveBack(bool all) {
    for (;;) {
        Result result;
        {
            std::unique_lock lock(mutex_);
            mainWaits_ = true;
            if (all) {
                progress_.wait(lock, [this] { return given_ == sent_ || done_.contains(given_); });
            } else if (sent_ - given_ > 3 * workers_.size()) {
                // Batches may finish out of order, and one slow batch holds back those after it.
                // With 3 workers, more than 9 batches not yet given back make the reader wait for
                // the next in order, which bounds done_ too.
                progress_.wait(lock, [this] { return done_.contains(given_); });
            }
            mainWaits_ = false;
            const auto next = done_.find(given_);
            if (next == done_.end()) return;
            result = std::move(next->second);
            done_.erase(next);
        }
        ++given_;
        // Called without the lock, so the workers can go on while the result is used.
        take_(result);
    }
}

void NotePipeline::work() {
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Stopping ends the thread only once the queue is empty; batches already queued are
            // still converted.
            if (waiting_.empty()) return;
            batch = std::move(waiting_.front());
            waiting_.pop_front();
        }
        Result result;
        convert(batch, result);
        batch.text.clear();
        batch.entries.clear();
        batch.answers.clear();
        batch.problems.clear();
        {
            // mainWaits_ is read under the same lock the reader sets it under, so a wait about to
            // begin is not missed.
            std::lock_guard lock(mutex_);
            done_.emplace(batch.number, std::move(result));
            spare_.push_back(std::move(batch));
            // Only the reader's thread waits for a result, and only at times.
            if (!mainWaits_) continue;
        }
        progress_.notify_one();
    }
}

void NotePipeline::convert(Batch& batch, Result& result) const {
    QuestionRecord record;
    // A view into the batch's text, which has to stay unchanged until the loop ends; work() clears
    // it only afterwards.
    const std::string_view text = batch.text;
    const auto view = [text](Span span) { return text.substr(span.at, span.size); };
    NoteView note;
    for (const Entry& entry : batch.entries) {
        if (entry.refusal) {
            result.said.push_back(std::move(batch.problems[entry.other]));
            ++result.refused;
            continue;
        }
        note.choice = entry.choice;
        note.question = view(entry.question);
        for (std::size_t i = 0; i < note.answers.size(); ++i) {
            // The note is reused, so without the empty views an open question would keep the
            // answers of an earlier multiple choice.
            note.answers[i] =
                entry.choice ? view(batch.answers[entry.other][i]) : std::string_view();
        }
        note.correct = view(entry.correct);
        note.questionAt = entry.questionAt;
        note.answerAt = entry.answerAt;
        note.verbatim = entry.verbatim;
        note.html = entry.html;
        note.number = entry.number;
        ImportProblem problem;
        ImportProblem left;
        if (!noteToRecord(text_, note, record, problem, left)) {
            result.said.push_back(std::move(problem));
            ++result.refused;
            continue;
        }
        // A note can be accepted and still leave a message; it counts as a record, not as refused.
        if (!left.what.empty()) result.said.push_back(std::move(left));
        appendRecordBytes(result.bytes, record);
        ++result.records;
    }
}

}  // namespace questioneer::banktool
