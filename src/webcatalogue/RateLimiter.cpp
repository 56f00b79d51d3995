/*
 * Spends and refills each address's request tokens. allow holds the lock while it finds or makes
 * the bucket, has refill bring it up to date and takes one token if a whole one is there; refill
 * locks nothing itself, so it must run under mutex_.
 */
#include "webcatalogue/RateLimiter.h"

#include <algorithm>

RateLimiter::RateLimiter(double perSecond, double burst, std::size_t maxAddresses)
    : perSecond_(perSecond), burst_(burst), maxAddresses_(maxAddresses) {}

double RateLimiter::refill(Bucket &bucket, Clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - bucket.last).count();
    // At 10 a second with a burst of 40, half a second turns 3 tokens into 8. A now earlier than
    // the bucket's last adds nothing.
    bucket.tokens = std::min(burst_, bucket.tokens + std::max(0.0, seconds) * perSecond_);
    bucket.last = std::max(bucket.last, now);
    return bucket.tokens;
}

bool RateLimiter::allow(const std::string &address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(address);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxAddresses_) {
            for (auto full = buckets_.begin(); full != buckets_.end();)
                full = refill(full->second, now) >= burst_ ? buckets_.erase(full) : std::next(full);
            // Every bucket still in use: the table cannot grow, so the newcomer waits like a full one.
            if (buckets_.size() >= maxAddresses_)
                return false;
        }
        it = buckets_.emplace(address, Bucket{burst_, now}).first;
    }
    if (refill(it->second, now) < 1.0)
        return false;
    it->second.tokens -= 1.0;
    return true;
}
