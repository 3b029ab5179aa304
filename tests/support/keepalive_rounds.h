// Rounds of /MKA runs at once, each run with a pair of its own: run `i` of
// round `r` asks for the frequency 1 + r * kRoundRuns + i and a start
// kStartOffset above it, so that a mix of two runs' values shows as a pair
// that no run asked for.
#pragma once

#include <cstdint>
#include <string>

constexpr int kRoundRuns = 20;
constexpr uint32_t kStartOffset = 10000;

inline uint32_t askedFrequency(int round, int run) {
    return static_cast<uint32_t>(1 + round * kRoundRuns + run);
}

inline std::string askedSwitch(int round, int run) {
    const uint32_t frequency = askedFrequency(round, run);
    return "/MKA:" + std::to_string(frequency) + "," + std::to_string(frequency + kStartOffset);
}

inline bool askedInRound(uint32_t frequency, int round) {
    return frequency >= askedFrequency(round, 0) &&
           frequency <= askedFrequency(round, kRoundRuns - 1);
}

inline bool isAskedPair(uint32_t frequency, uint32_t start, int round) {
    return askedInRound(frequency, round) && start == frequency + kStartOffset;
}

// The persisted file that the run asking for `frequency` leaves, written
// where there was none before.
inline std::string persistedPair(uint32_t frequency) {
    return "net.ipv4.tcp_keepalive_time = " + std::to_string(frequency + kStartOffset) +
           "\nnet.ipv4.tcp_keepalive_intvl = " + std::to_string(frequency) + "\n";
}
