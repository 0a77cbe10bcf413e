/*
 * Keeps run-time texts in a static, mutex-guarded set, so views into them stay valid for the whole
 * run.
 */
#include "appcore/task_status.hpp"

#include <mutex>
#include <set>

namespace velmora {

std::string_view lasting_text(std::string text, std::string_view fallback) {
    static std::mutex mutex;
    static std::set<std::string> texts;
    constexpr std::size_t MAX_TEXTS = 64;
    std::lock_guard lock(mutex);
    if (auto it = texts.find(text); it != texts.end()) return *it;
    // This check comes after the lookup, so a text already kept is still returned once the set is
    // full.
    if (texts.size() >= MAX_TEXTS) return fallback;
    return *texts.insert(std::move(text)).first;
}

} // namespace velmora
