#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace farweave {

// A page's records in the order they first came, one a row, found by key. A refresh applies
// by key: records that left go, records whose values moved are replaced in place, new ones
// are appended, each step reported as ranges of rows so a view keeps what the person sees.
// The first record of a key in one refresh counts; later ones are dropped.
template <typename Record, typename Key, typename Hash = std::hash<Key>>
class RecordStore {
  public:
    using KeyOf = std::function<Key(const Record&)>;
    using Same = std::function<bool(const Record&, const Record&)>;

    // What the page does to its rows around the records: remove calls Erase back for the
    // records, changed and appended only report.
    struct Steps {
        std::function<void(int first, int count)> remove;
        std::function<void(int first, int count)> changed;
        std::function<void(int first, int count)> appended;
    };

    RecordStore(KeyOf keyOf, Same same) : keyOf_(std::move(keyOf)), same_(std::move(same)) {}

    int Count() const { return static_cast<int>(records_.size()); }
    const std::vector<Record>& Records() const { return records_; }
    const Record* At(int row) const {
        return row >= 0 && row < Count() ? &records_[static_cast<std::size_t>(row)] : nullptr;
    }
    std::optional<int> RowOf(const Key& key) const {
        auto found = rowOf_.find(key);
        return found != rowOf_.end() ? std::optional<int>(static_cast<int>(found->second))
                                     : std::nullopt;
    }

    void Apply(std::vector<Record> fresh, const Steps& steps) {
        std::vector<Key> keys;
        keys.reserve(fresh.size());
        std::unordered_map<Key, std::size_t, Hash> incoming;
        incoming.reserve(fresh.size());
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            keys.push_back(keyOf_(fresh[i]));
            incoming.emplace(keys.back(), i);
        }
        // Departures from the end, so the rows before them keep their numbers.
        auto gone = [&](int row) {
            return incoming.count(keyOf_(records_[static_cast<std::size_t>(row)])) == 0;
        };
        for (int row = Count(); row > 0;) {
            const int last = row - 1;
            if (!gone(last)) {
                --row;
                continue;
            }
            int first = last;
            while (first > 0 && gone(first - 1)) {
                --first;
            }
            steps.remove(first, last - first + 1);
            row = first;
        }
        // Changes in place, as runs of rows.
        int runFirst = -1;
        for (int row = 0; row <= Count(); ++row) {
            bool changed = false;
            if (row < Count()) {
                Record& record = records_[static_cast<std::size_t>(row)];
                Record& update = fresh[incoming.at(keyOf_(record))];
                if (!same_(record, update)) {
                    record = std::move(update);
                    changed = true;
                }
            }
            if (changed && runFirst < 0) {
                runFirst = row;
            } else if (!changed && runFirst >= 0) {
                steps.changed(runFirst, row - runFirst);
                runFirst = -1;
            }
        }
        // Arrivals at the end, in the order they came.
        const int known = Count();
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            const Key& key = keys[i];
            if (incoming.at(key) == i && rowOf_.count(key) == 0) {
                rowOf_.emplace(key, records_.size());
                records_.push_back(std::move(fresh[i]));
            }
        }
        if (Count() > known) {
            steps.appended(known, Count() - known);
        }
    }

    // The records of rows the page removes.
    void Erase(int first, int count) {
        records_.erase(records_.begin() + first, records_.begin() + first + count);
        rowOf_.clear();
        for (std::size_t i = 0; i < records_.size(); ++i) {
            rowOf_.emplace(keyOf_(records_[i]), i);
        }
    }
    void Clear() {
        records_.clear();
        rowOf_.clear();
    }

  private:
    KeyOf keyOf_;
    Same same_;
    std::vector<Record> records_;
    std::unordered_map<Key, std::size_t, Hash> rowOf_;
};

}  // namespace farweave
