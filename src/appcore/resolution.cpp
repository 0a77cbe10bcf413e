/*
 * Turns width/height pairs into "WIDTHxHEIGHT" texts and drops repeats, keeping each size at its
 * first position, so the caller's largest-first order is preserved.
 */
#include "appcore/resolution.hpp"

#include <algorithm>

namespace velmora::appcore {

std::string resolution_text(long long width, long long height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::vector<std::string> resolution_list(const std::vector<std::pair<int, int>>& modes) {
    std::vector<std::string> list;
    for (auto [w, h] : modes) {
        auto text = resolution_text(w, h);
        if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
    }
    return list;
}

} // namespace velmora::appcore
