#pragma once
// Subscriptions by their current request id: a sorted vector, since a connection holds tens of
// them and every tick looks one up (a binary search over a few cache lines beats a tree walk).

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace tws {

template <class T>
class IdIndex {
  public:
    // The object under `id` without taking a share of it; nullptr when none.
    T* find(int id) const {
        const auto it = lower(id);
        return it != entries_.end() && it->first == id ? it->second.get() : nullptr;
    }
    std::shared_ptr<T> get(int id) const {
        const auto it = lower(id);
        return it != entries_.end() && it->first == id ? it->second : nullptr;
    }
    void set(int id, std::shared_ptr<T> object) {
        const auto it = lower(id);
        if (it != entries_.end() && it->first == id) {
            entries_[static_cast<std::size_t>(it - entries_.begin())].second = std::move(object);
        } else {
            entries_.insert(it, {id, std::move(object)});
        }
    }
    // The object that was under `id`, now removed; nullptr when none.
    std::shared_ptr<T> take(int id) {
        const auto it = lower(id);
        if (it == entries_.end() || it->first != id) return nullptr;
        std::shared_ptr<T> object = it->second;
        entries_.erase(it);
        return object;
    }
    void clear() { entries_.clear(); }

  private:
    using Entry = std::pair<int, std::shared_ptr<T>>;
    typename std::vector<Entry>::const_iterator lower(int id) const {
        return std::lower_bound(entries_.begin(), entries_.end(), id,
                                [](const Entry& e, int key) { return e.first < key; });
    }
    std::vector<Entry> entries_;
};

}  // namespace tws
