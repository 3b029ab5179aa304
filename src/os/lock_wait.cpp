#include "os/lock_wait.h"

#include <algorithm>

namespace {

constexpr std::chrono::seconds kDefaultLimit{30};
constexpr std::chrono::milliseconds kAnnounceAfter{1000};
// A lock is mostly held for one short commit: try again soon at first, then
// settle into a pace that costs nothing while a long holder keeps it.
constexpr std::chrono::milliseconds kLongestPause{20};
// Beyond a year the wait stops mattering; the cap also keeps the sums in range.
constexpr long long kLongestLimitSeconds = 365LL * 24 * 3600;

}  // namespace

std::chrono::seconds lockWaitLimit(const std::optional<std::string>& setting) {
    if (!setting || setting->empty() ||
        setting->find_first_not_of("0123456789") != std::string::npos)
        return kDefaultLimit;
    long long seconds = 0;
    for (char c : *setting) seconds = std::min(kLongestLimitSeconds, seconds * 10 + (c - '0'));
    return std::chrono::seconds(seconds);
}

LockWait::LockWait(std::chrono::seconds limit, std::ostream& notices, std::string what)
    : limit_(limit), notices_(notices), what_(std::move(what)) {}

std::optional<std::chrono::milliseconds> LockWait::pause() {
    if (waited_ >= limit_) return std::nullopt;
    if (!announced_ && waited_ >= kAnnounceAfter) {
        announced_ = true;
        notices_ << "Waiting for " << what_ << ", which another program holds locked..."
                 << std::endl;
    }
    // Never pause past the announcement or the limit.
    std::chrono::milliseconds pause = std::min(nextPause_, limit_ - waited_);
    if (!announced_) pause = std::min(pause, kAnnounceAfter - waited_);
    nextPause_ = std::min(kLongestPause, nextPause_ * 2);
    waited_ += pause;
    return pause;
}

std::string LockWait::timeoutReason() const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit_).count();
    return "still locked by another program after " + std::to_string(seconds) + " second" +
           (seconds == 1 ? "" : "s");
}
