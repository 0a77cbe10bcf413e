#pragma once
// The resolution list of the settings page: the monitor's modes as "WIDTHxHEIGHT", largest first,
// each size once.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace velmora::appcore {

std::string resolution_text(long long width, long long height);

// `modes` as width/height pairs in the order given (already reversed: largest first).
std::vector<std::string> resolution_list(const std::vector<std::pair<int, int>>& modes);

} // namespace velmora::appcore
