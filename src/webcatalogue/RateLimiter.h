#pragma once
// A per-address limit on requests: each address has a bucket of `burst` requests that refills at
// `perSecond`; an empty bucket means "too many requests". The table of addresses is bounded: when
// full, the buckets that have refilled are forgotten (they would say the same as a new one).

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;
    RateLimiter(double perSecond, double burst, std::size_t maxAddresses = 10000);
    // Takes one request from the address's bucket; false when it is empty.
    bool allow(const std::string &address, Clock::time_point now = Clock::now());

  private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    double refill(Bucket &bucket, Clock::time_point now) const;

    double perSecond_;
    double burst_;
    std::size_t maxAddresses_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};
