#pragma once
// How far a long operation got: a plain value the operation sends through a channel, copied and
// never shared. Player texts are chosen above, by the flow that shows it.
#include <cmath>
#include <cstdint>

namespace velmora::appcore {

enum class Phase : std::uint8_t {
    Downloading, // `done` and `total` count bytes
    Unpacking,   // `done` and `total` count archive entries
};

struct Progress {
    Phase phase = Phase::Downloading;
    std::uint64_t done = 0;
    std::uint64_t total = 0; // 0 while unknown

    // Bytes go as they come; entries count in whole percents. An unknown total shows nothing done.
    float percent() const {
        if (total == 0) return 0.0f;
        const float share = static_cast<float>(done) * 100.0f / static_cast<float>(total);
        return phase == Phase::Unpacking ? std::floor(share) : share;
    }
    bool operator==(const Progress&) const = default;
};

} // namespace velmora::appcore
