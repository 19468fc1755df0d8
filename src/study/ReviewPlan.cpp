#include "study/ReviewPlan.h"

#include <algorithm>
#include <memory>
#include <random>
#include <span>
#include <unordered_set>
#include <vector>

#include "study/KeyIndex.h"

namespace questioneer {

namespace {

struct Context {
    const std::vector<QuestionHistory>* entries;
    const KeyIndex* index;
    const ReviewChoice* choice;
};

// What one part of the bank holds for the review.
struct Found {
    std::vector<std::pair<std::uint64_t, std::size_t>> due;      // offset, entry
    std::vector<std::pair<std::uint64_t, std::uint64_t>> fresh;  // offset, key
    std::unordered_set<std::uint64_t> freshKeys;
    std::optional<Day> nextDue;

    // `at`: the key's entry in the history, or -1.
    void take(const Context& c, std::uint64_t offset, std::uint64_t key, std::ptrdiff_t at) {
        if (at < 0) {
            // In bank order the first ones are enough; shuffled, any may be chosen.
            if (c.choice->shuffleSeed ||
                (fresh.size() < c.choice->newQuestions && freshKeys.insert(key).second)) {
                fresh.emplace_back(offset, key);
            }
            return;
        }
        const Day day = c.index->dueDay(static_cast<std::size_t>(at));
        if (day <= c.choice->today) {
            due.emplace_back(offset, static_cast<std::size_t>(at));
            return;
        }
        if (!nextDue || day < *nextDue) nextDue = day;
    }
};

// The questions of one part of the bank, each looked up in the history as
// it comes. `firstNewOnly`: every question is new and the first ones in
// bank order are asked, so the bank is read no further once they are there.
// Written by the part's thread and made beside the other parts' sinks: a
// cache line of its own.
class alignas(64) ReviewSink final : public KeyedSink {
public:
    ReviewSink(const Context& c, bool firstNewOnly) : c_(c), firstNewOnly_(firstNewOnly) {}

    void take(std::span<const KeyedOffset> questions) override {
        // Looked up a batch at a time, so that the lookups' reads overlap:
        // the filter's bits of all, then for the keys it may hold their
        // buckets, the buckets' keys, and the days of those found.
        constexpr std::size_t kBatch = 1024;
        std::ptrdiff_t entry[kBatch];
        std::uint16_t held[kBatch];
        const KeyIndex& index = *c_.index;
        for (std::size_t from = 0; from < questions.size(); from += kBatch) {
            const std::span<const KeyedOffset> batch =
                questions.subspan(from, std::min(kBatch, questions.size() - from));
            const std::size_t size = batch.size();
            for (const KeyedOffset& q : batch) index.prefetchFilter(q.key);
            std::size_t holds = 0;
            for (std::size_t b = 0; b < size; ++b) {
                entry[b] = -1;
                held[holds] = static_cast<std::uint16_t>(b);
                holds += index.mayHold(batch[b].key) ? 1 : 0;
            }
            for (std::size_t h = 0; h < holds; ++h) index.prefetchBucket(batch[held[h]].key);
            for (std::size_t h = 0; h < holds; ++h) index.prefetchKeys(batch[held[h]].key);
            for (std::size_t h = 0; h < holds; ++h) {
                const std::size_t b = held[h];
                entry[b] = index.find(batch[b].key);
                if (entry[b] >= 0) index.prefetchDueDay(static_cast<std::size_t>(entry[b]));
            }
            for (std::size_t b = 0; b < size; ++b) {
                found.take(c_, batch[b].offset, batch[b].key, entry[b]);
            }
        }
    }
    bool enough() const override {
        return firstNewOnly_ && found.fresh.size() >= c_.choice->newQuestions;
    }

    Found found;

private:
    const Context& c_;
    bool firstNewOnly_;
};

// The parts joined: the due ones each once, in bank order; the new ones.
ReviewPlan joined(std::vector<Found>& parts, const Context& c) {
    ReviewPlan plan;
    std::vector<bool> taken(c.entries->size());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> fresh;
    for (Found& part : parts) {
        for (const auto& [offset, entry] : part.due) {
            if (taken[entry]) continue;
            taken[entry] = true;
            plan.asked.push(offset);
        }
        if (part.nextDue && (!plan.nextDue || *part.nextDue < *plan.nextDue)) {
            plan.nextDue = part.nextDue;
        }
        fresh.insert(fresh.end(), part.fresh.begin(), part.fresh.end());
        part = Found{};
    }
    if (c.choice->shuffleSeed) {
        // A partial Fisher-Yates shuffle: the first ones drawn are chosen.
        std::mt19937_64 random(*c.choice->shuffleSeed);
        for (std::size_t i = 0; i < fresh.size() && i < c.choice->newQuestions; ++i) {
            std::uniform_int_distribution<std::size_t> pick(i, fresh.size() - 1);
            std::swap(fresh[i], fresh[pick(random)]);
        }
    }
    std::unordered_set<std::uint64_t> keys;
    for (const auto& [offset, key] : fresh) {
        if (keys.size() >= c.choice->newQuestions) break;
        if (keys.insert(key).second) plan.asked.push(offset);
    }
    return plan;
}

}  // namespace

ReviewPlan planReview(DeviceFiles& files, int n, const std::string& hostPath,
                      const History* history, const ReviewChoice& choice) {
    static const std::vector<QuestionHistory> kNone;
    const std::vector<QuestionHistory>& entries = history != nullptr ? history->entries() : kNone;
    const KeyIndex index(entries, choice.kind);
    const Context c{&entries, &index, &choice};
    // With no question judged yet, none is due: in bank order the new ones
    // asked are the first the bank holds, and it is read only that far.
    const bool firstNewOnly = entries.empty() && !choice.shuffleSeed;
    std::vector<std::unique_ptr<KeyedSink>> sinks = keyEachQuestion(
        files, n, hostPath,
        [&c, firstNewOnly] { return std::make_unique<ReviewSink>(c, firstNewOnly); },
        firstNewOnly ? ScanPlan{1} : ScanPlan{});
    std::vector<Found> parts;
    parts.reserve(sinks.size());
    for (std::unique_ptr<KeyedSink>& sink : sinks) {
        parts.push_back(std::move(static_cast<ReviewSink&>(*sink).found));
        sink.reset();
    }
    return joined(parts, c);
}

}  // namespace questioneer
