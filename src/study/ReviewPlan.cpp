#include "study/ReviewPlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <random>
#include <thread>
#include <unordered_set>
#include <vector>

#include "study/KeyIndex.h"
#include "study/PlainKeys.h"
#include "study/QuestionKey.h"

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
    bool otherLayout = false;  // read the bank item by item instead
    bool failed = false;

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
        const QuestionHistory& entry = (*c.entries)[static_cast<std::size_t>(at)];
        if (isDue(&entry, c.choice->today, c.choice->kind)) {
            due.emplace_back(offset, static_cast<std::size_t>(at));
            return;
        }
        const Day day = dueDay(entry, c.choice->kind);
        if (!nextDue || day < *nextDue) nextDue = day;
    }
};

// The records [from, to) of the bank keyed from their bytes, read a window
// at a time.
void keyPart(const std::string& hostPath, const RecordOffsets& offsets, std::size_t from,
             std::size_t to, std::uint64_t fileSize, const Context& c, Found& found) {
    constexpr std::size_t kWindow = std::size_t{1} << 20;
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        found.otherLayout = true;
        return;
    }
    std::string window;
    std::uint64_t base = 0;
    // Looked up a batch at a time, so that the lookups' reads overlap.
    constexpr std::size_t kBatch = 32;
    std::pair<std::uint64_t, std::uint64_t> batch[kBatch];
    std::ptrdiff_t entry[kBatch];
    std::size_t batched = 0;
    auto lookUp = [&] {
        for (std::size_t b = 0; b < batched; ++b) c.index->prefetchBucket(batch[b].second);
        for (std::size_t b = 0; b < batched; ++b) c.index->prefetchKeys(batch[b].second);
        for (std::size_t b = 0; b < batched; ++b) {
            entry[b] = c.index->find(batch[b].second);
            if (entry[b] >= 0)
                __builtin_prefetch(&(*c.entries)[static_cast<std::size_t>(entry[b])]);
        }
        for (std::size_t b = 0; b < batched; ++b) {
            found.take(c, batch[b].first, batch[b].second, entry[b]);
        }
        batched = 0;
    };
    for (std::size_t i = from; i < to && !found.otherLayout; ++i) {
        const std::uint64_t start = offsets[i];
        const std::uint64_t end = i + 1 < offsets.size() ? offsets[i + 1] : fileSize;
        if (start < base || end > base + window.size()) {
            window.resize(static_cast<std::size_t>(std::max<std::uint64_t>(kWindow, end - start)));
            const ssize_t got = pread(fd, window.data(), window.size(), static_cast<off_t>(start));
            window.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            base = start;
        }
        const std::string_view bytes(window);
        const std::optional<PlainRecord> record =
            start - base < bytes.size()
                ? readPlainRecord(bytes.substr(static_cast<std::size_t>(start - base)))
                : std::nullopt;
        if (!record) {
            found.otherLayout = true;
        } else {
            batch[batched++] = {start, record->key};
            if (batched == kBatch) lookUp();
        }
    }
    lookUp();
    ::close(fd);
}

std::vector<Found> keyParts(const std::string& hostPath, const RecordOffsets& offsets,
                            const Context& c) {
    constexpr std::size_t kMinPart = 200000;
    struct stat st {};
    const std::uint64_t size = ::stat(hostPath.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
    const std::size_t threads = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), offsets.size() / kMinPart), 1,
        8);
    std::vector<Found> found(threads);
    std::vector<std::thread> running;
    auto part = [&](std::size_t t) {
        try {
            keyPart(hostPath, offsets, offsets.size() * t / threads,
                    offsets.size() * (t + 1) / threads, size, c, found[t]);
        } catch (const std::exception&) {
            found[t].failed = true;
        }
    };
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            running.emplace_back(part, t);
        } catch (const std::exception&) {
            found[t].failed = true;
        }
    }
    part(0);
    for (std::thread& t : running) t.join();
    return found;
}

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
    const KeyIndex index(entries);
    const Context c{&entries, &index, &choice};
    const RecordOffsets offsets = findRecordOffsets(files, n, hostPath);
    std::vector<Found> parts = keyParts(hostPath, offsets, c);
    const bool whole = std::none_of(parts.begin(), parts.end(),
                                    [](const Found& f) { return f.otherLayout || f.failed; });
    if (!whole) {
        // A bank edited by hand: every record read by the item reader.
        parts.assign(1, Found{});
        readEachRecord(files, n, [&](std::uint64_t offset, const QuestionRecord& record) {
            if (record.type != "Y" && record.type != "N") return;
            const std::uint64_t key = questionKey(record);
            parts[0].take(c, offset, key, index.find(key));
        });
    }
    return joined(parts, c);
}

}  // namespace questioneer
