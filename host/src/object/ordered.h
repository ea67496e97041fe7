// Items kept in the order they were added, each found by its key through an index: the boxes of a patcher, the
// boxes the views paint. Taking an item out leaves a hole, and the holes are closed in one pass once they
// outnumber the items (or when an item is asked for by its place), so adding, finding and taking out an item
// cost the same however many items there are, and the items keep their order. Walks skip the holes. Not
// thread-safe: its owner's lock guards it.
#ifndef KVO_HOST_ORDERED_H
#define KVO_HOST_ORDERED_H

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvo_host {

// KeyOf answers an item's key (a pointer); a value-initialised item, whose key is null, is a hole.
template <class T, class KeyOf> class Ordered {
public:
    class iterator {
    public:
        iterator(T *at, T *end) : at(at), end(end) { skip(); }
        T &operator*() const { return *at; }
        T *operator->() const { return at; }
        iterator &operator++()
        {
            ++at;
            skip();
            return *this;
        }
        bool operator!=(const iterator &o) const { return at != o.at; }
        bool operator==(const iterator &o) const { return at == o.at; }

    private:
        void skip()
        {
            while (at != end && !KeyOf()(*at))
                ++at;
        }
        T *at, *end;
    };

    iterator begin() { return iterator(slots.data(), slots.data() + slots.size()); }
    iterator end() { return iterator(slots.data() + slots.size(), slots.data() + slots.size()); }
    size_t size() const { return slots.size() - holes; }

    T *find(const void *key)
    {
        auto it = where.find(key);
        return it == where.end() ? nullptr : &slots[it->second];
    }

    void push_back(T item)
    {
        where[KeyOf()(item)] = slots.size();
        slots.push_back(std::move(item));
    }

    // Takes the item of `key` out, into *out when given; false when none is here.
    bool take(const void *key, T *out = nullptr)
    {
        auto it = where.find(key);
        if (it == where.end())
            return false;
        T &slot = slots[it->second];
        if (out)
            *out = std::move(slot);
        slot = T();
        where.erase(it);
        if (++holes > size())
            close_holes();
        return true;
    }

    // The item at `index` among the items (index < size()).
    T &at(size_t index)
    {
        if (holes)
            close_holes();
        return slots[index];
    }

    // Every item, in order, leaving none here.
    std::vector<T> take_all()
    {
        close_holes();
        std::vector<T> all;
        all.swap(slots);
        where.clear();
        return all;
    }

    // A copy of the items in order.
    std::vector<T> items() const
    {
        std::vector<T> out;
        out.reserve(size());
        for (const T &t : slots)
            if (KeyOf()(t))
                out.push_back(t);
        return out;
    }

private:
    void close_holes()
    {
        size_t n = 0;
        for (size_t i = 0; i < slots.size(); i++) {
            if (!KeyOf()(slots[i]))
                continue;
            if (n != i) {
                slots[n] = std::move(slots[i]);
                where[KeyOf()(slots[n])] = n;
            }
            n++;
        }
        slots.resize(n);
        if (slots.capacity() > 4 * n + 16)
            slots.shrink_to_fit();
        holes = 0;
    }

    std::vector<T> slots;
    std::unordered_map<const void *, size_t> where;
    size_t holes = 0;
};

} // namespace kvo_host

#endif
