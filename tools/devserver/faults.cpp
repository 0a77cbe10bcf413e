/*
 * Maps fault names to Fault values and keeps a mutex-guarded table of faults per path. set changes
 * the table and counts each change in generation_; take consumes one request's fault, looking at
 * the exact path before "*"; hold lets a stalled answer wait until generation_ moves or a time
 * limit passes.
 */
#include "faults.hpp"

#include <algorithm>

namespace devserver {

namespace {
const std::map<std::string_view, Fault>& names() {
    // A function-local static is built once, safely on first concurrent call; its string_view keys
    // point at literals, so they never dangle.
    static const std::map<std::string_view, Fault> names = {
        {"none", Fault::None},          {"stall", Fault::Stall},
        {"drop", Fault::Drop},          {"404", Fault::NotFound},
        {"500", Fault::ServerError},    {"ignore-range", Fault::IgnoreRange},
        {"no-length", Fault::NoLength}, {"range-from-zero", Fault::RangeFromZero},
        {"hang", Fault::Hang},          {"tamper", Fault::Tamper},
        {"endless", Fault::Endless},
    };
    return names;
}
} // namespace

std::optional<Fault> parse_fault(std::string_view name) {
    auto it = names().find(name);
    if (it == names().end()) return std::nullopt;
    return it->second;
}

std::string_view fault_name(Fault fault) {
    // Each Fault appears once in the table, so the first match is the only one.
    for (const auto& [name, value] : names())
        if (value == fault) return name;
    return "none";
}

void Faults::set(const std::string& path, Fault fault, int count, int after) {
    {
        std::lock_guard lock(mutex_);
        if (fault == Fault::None) {
            if (path.empty())
                entries_.clear();
            else
                entries_.erase(path);
        } else {
            // An empty path with a real fault becomes "*"; a negative `after` counts as 0.
            entries_[path.empty() ? "*" : path] = Entry{fault, count, std::max(0, after)};
        }
        ++generation_;
    }
    // Notified after the lock is released, so woken holders need not block on it again.
    changed_.notify_all();
}

Fault Faults::take(const std::string& path) {
    std::lock_guard lock(mutex_);
    // The exact path is checked before "*", so a path's own entry shadows the wildcard; with
    // set("/a", Drop, 2, 1), takes give None, Drop, Drop, and the last one erases the entry.
    for (const auto& key : {path, std::string("*")}) {
        auto it = entries_.find(key);
        if (it == entries_.end()) continue;
        if (it->second.skip > 0) { // the first `after` requests pass untouched
            --it->second.skip;
            return Fault::None;
        }
        Fault fault = it->second.fault;
        // A remaining count of 0 or less is never decremented, so such an entry lasts until set
        // changes it.
        if (it->second.remaining > 0 && --it->second.remaining == 0) entries_.erase(it);
        return fault;
    }
    return Fault::None;
}

void Faults::hold(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    auto start = generation_;
    // The generation captured under the lock makes the predicate ignore spurious wakes; the call
    // also returns when `limit` passes with no change.
    changed_.wait_for(lock, limit, [&] { return generation_ != start; });
}

} // namespace devserver
