#pragma once
// A map that keeps the order in which its entries were added, with hashed lookup.
//
// The heartbeat, the state file and the chain refresh list the engine's tables in the order their
// entries arrived, so the order is part of what the service sees. Option chains put hundreds of
// contracts into a table, and every tick, bar and report looks entries up by key: a linear search
// there grows with the chain. Entries live in a list (iteration in insertion order, iterators
// and references that stay valid until their own entry is erased) and an index by key points
// into it.

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace orvane {

template <class Key, class Value, class Hash = std::hash<Key>>
class OrderedTable {
    using Entries = std::list<std::pair<const Key, Value>>;

  public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<const Key, Value>;
    using size_type = std::size_t;
    using iterator = typename Entries::iterator;
    using const_iterator = typename Entries::const_iterator;

    OrderedTable() = default;
    OrderedTable(std::initializer_list<value_type> init) {
        for (const auto& entry : init) emplace(entry.first, entry.second);
    }
    OrderedTable(const OrderedTable& other) {
        for (const auto& entry : other) emplace(entry.first, entry.second);
    }
    OrderedTable(OrderedTable&&) noexcept = default;
    OrderedTable& operator=(const OrderedTable& other) {
        if (this != &other) {
            OrderedTable copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    OrderedTable& operator=(OrderedTable&&) noexcept = default;

    iterator begin() noexcept { return entries_.begin(); }
    iterator end() noexcept { return entries_.end(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    const_iterator cbegin() const noexcept { return entries_.cbegin(); }
    const_iterator cend() const noexcept { return entries_.cend(); }

    size_type size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    void clear() noexcept {
        index_.clear();
        entries_.clear();
    }

    iterator find(const Key& key) {
        const auto at = index_.find(key);
        return at == index_.end() ? entries_.end() : at->second;
    }
    const_iterator find(const Key& key) const {
        const auto at = index_.find(key);
        return at == index_.end() ? entries_.cend() : const_iterator(at->second);
    }
    size_type count(const Key& key) const { return index_.count(key); }
    bool contains(const Key& key) const { return index_.count(key) != 0; }

    Value& at(const Key& key) {
        const auto it = find(key);
        if (it == end()) throw std::out_of_range("key not found");
        return it->second;
    }
    const Value& at(const Key& key) const {
        const auto it = find(key);
        if (it == end()) throw std::out_of_range("key not found");
        return it->second;
    }

    // A new key goes to the end; an existing one keeps its place.
    Value& operator[](const Key& key) { return try_emplace(key).first->second; }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args) {
        if (const auto at = index_.find(key); at != index_.end()) return {at->second, false};
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        const auto it = std::prev(entries_.end());
        try {
            index_.emplace(key, it);
        } catch (...) {
            entries_.pop_back();
            throw;
        }
        return {it, true};
    }
    template <class V>
    std::pair<iterator, bool> emplace(const Key& key, V&& value) {
        return try_emplace(key, std::forward<V>(value));
    }
    std::pair<iterator, bool> insert(const value_type& entry) {
        return try_emplace(entry.first, entry.second);
    }
    template <class V>
    std::pair<iterator, bool> insert_or_assign(const Key& key, V&& value) {
        auto [it, added] = try_emplace(key, std::forward<V>(value));
        if (!added) it->second = std::forward<V>(value);
        return {it, added};
    }

    size_type erase(const Key& key) {
        const auto at = index_.find(key);
        if (at == index_.end()) return 0;
        entries_.erase(at->second);
        index_.erase(at);
        return 1;
    }
    iterator erase(const_iterator pos) {
        index_.erase(pos->first);
        return entries_.erase(pos);
    }
    iterator erase(iterator pos) { return erase(const_iterator(pos)); }

    // Equal when they hold the same entries in the same order.
    friend bool operator==(const OrderedTable& a, const OrderedTable& b) {
        return a.entries_ == b.entries_;
    }

  private:
    Entries entries_;
    std::unordered_map<Key, iterator, Hash> index_;
};

}  // namespace orvane
