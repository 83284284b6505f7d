// The link watch on lines as they are, in virtual time: for each line, 24 virtual hours of a far
// end found by the program's own search and watched by its own watch, on the simulated computer,
// with echoes as the only sign of life (no traffic on the device, the hardest case). Servers die
// at random moments; the watch must see each death, and never one that did not happen. After
// each verdict the server is back and a new watch starts, as after a redial.
// It prints, per line: false drops, deaths seen and their detection time (death to verdict) at
// p50/p95/max, and the echoes sent per second. Nothing is asserted.
//
// Usage: bench_watch_lines [virtual hours per line, 24] [seed, 1]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "network/TunnelWatch.h"
#include "platform/sim/SimAddress.h"
#include "platform/sim/SimAddressTables.h"
#include "platform/sim/SimIcmp.h"
#include "platform/sim/SimLoop.h"

namespace {

using vt::platform::Ipv4;

constexpr std::int64_t kHourMs = 3'600'000;
// Servers live this long on average between two deaths.
constexpr double kMeanLifeMs = 10 * 60 * 1000.0;
// A new watch starts this long after a verdict, as a redial would take.
constexpr std::int64_t kRedialMs = 3000;

// One line: the round trip of an echo sent at a time, or nothing when it is lost.
struct Line {
    const char* name;
    std::function<std::optional<int>(std::int64_t sentMs, std::mt19937&)> trip;
};

double at(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// A queue that grows to 2 s in 10 s, stays 20 s, drains in 10 s and is empty 60 s, over again.
int queueMs(std::int64_t t) {
    const auto p = t % 100'000;
    if (p < 10'000) return static_cast<int>(p / 5);
    if (p < 30'000) return 2000;
    if (p < 40'000) return static_cast<int>((40'000 - p) / 5);
    return 0;
}

struct Figures {
    int falseDrops = 0;
    int deaths = 0;
    int missed = 0;
    std::vector<double> detection;
    std::size_t echoes = 0;
};

Figures run(const Line& line, std::int64_t hours, unsigned seed) {
    vt::sim::SimLoop loop;
    vt::sim::SimIcmp icmp(loop);
    vt::sim::SimAddressTables tables;
    tables.addAddress("127.0.0.1", 1, "lo");
    tables.addAddress("10.8.0.2", 7, "tun0");
    const Ipv4 far = vt::sim::mustParse("10.8.0.1"), own = vt::sim::mustParse("10.8.0.2");
    icmp.hostBehind("10.8.0.1", "tun0");
    std::mt19937 rng(seed);
    std::exponential_distribution<double> life(1.0 / kMeanLifeMs);
    std::int64_t deathAt = -1;  // when the server dies; -1 while it lives on
    icmp.line([&](std::int64_t sent) -> std::optional<int> {
        const auto trip = line.trip(sent, rng);
        // Lost when the server is dead by the time the echo reaches it.
        if (trip && deathAt >= 0 && sent + *trip / 2 >= deathAt) return std::nullopt;
        return trip;
    });
    Figures f;
    const std::int64_t end = hours * kHourMs;
    while (loop.nowMs() < end) {
        auto found = vt::network::SearchFarEnd(loop, icmp, {far}, "tun0", [] { return true; });
        if (found.target == 0) {
            // Not even the search got an answer: the line is down for the length of a redial.
            loop.advance(kRedialMs);
            continue;
        }
        vt::network::TunnelWatch watch(loop, far, std::move(found.echoes),
                                       tables.watchDevice(own, "tun0"), found.roundTrip);
        deathAt = loop.nowMs() + static_cast<std::int64_t>(life(rng));
        for (;;) {
            if (watch.look() != vt::network::Verdict::Alive) break;
            if (loop.nowMs() >= end) break;
            loop.advance(watch.nextLookMs());
        }
        if (loop.nowMs() >= end) {
            if (loop.nowMs() >= deathAt) ++f.missed, ++f.deaths;
            break;
        }
        if (loop.nowMs() < deathAt) {
            ++f.falseDrops;
        } else {
            ++f.deaths;
            f.detection.push_back(static_cast<double>(loop.nowMs() - deathAt));
        }
        deathAt = -1;
        loop.advance(kRedialMs);
    }
    f.echoes = icmp.sent.size();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t hours = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
    auto lossy = [](double p, int base) {
        return [p, base](std::int64_t, std::mt19937& r) -> std::optional<int> {
            std::bernoulli_distribution lost(p);
            if (lost(r) || lost(r)) return std::nullopt;
            return base + std::uniform_int_distribution(-5, 5)(r);
        };
    };
    const std::vector<Line> lines = {
        {"clean, 20 ms", lossy(0.0, 20)},
        {"far, 300 +- 100 ms",
         [](std::int64_t, std::mt19937& r) { return std::uniform_int_distribution(200, 400)(r); }},
        {"lossy, 10 % each way", lossy(0.10, 30)},
        {"lossy, 20 % each way", lossy(0.20, 30)},
        {"far and lossy, 300 +- 100 ms, 10 %",
         [](std::int64_t, std::mt19937& r) -> std::optional<int> {
             std::bernoulli_distribution lost(0.1);
             if (lost(r) || lost(r)) return std::nullopt;
             return std::uniform_int_distribution(200, 400)(r);
         }},
        {"queue growing to 2 s in 10 s, draining",
         [](std::int64_t t, std::mt19937& r) {
             return 20 + queueMs(t) + std::uniform_int_distribution(-5, 5)(r);
         }},
        {"queue of 1.5 s at once, every 100 s",
         [](std::int64_t t, std::mt19937&) { return t % 100'000 < 30'000 ? 1520 : 20; }},
    };
    std::printf(
        "bench_watch_lines: %lld virtual hours per line, echoes the only sign of life, "
        "seed %u\n",
        static_cast<long long>(hours), seed);
    std::printf("  %-38s %7s %7s %7s %9s %9s %9s %9s\n", "line", "false", "deaths", "missed",
                "p50 ms", "p95 ms", "max ms", "echoes/s");
    for (const auto& line : lines) {
        const auto f = run(line, hours, seed);
        std::printf("  %-38s %7d %7d %7d %9.0f %9.0f %9.0f %9.2f\n", line.name, f.falseDrops,
                    f.deaths, f.missed, at(f.detection, 0.5), at(f.detection, 0.95),
                    at(f.detection, 1.0),
                    static_cast<double>(f.echoes) / static_cast<double>(hours * 3600));
    }
    return 0;
}
