#pragma once

// What every benchmark prints of its rounds, so that each figure carries
// what supports it: the median of each side, its spread, the ratio of the
// medians, the spread of the rounds' own ratios, and the machine's load when
// the rounds began and ended. Plain C++: the desktop app's benchmarks use it
// too.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

// The value at quantile q of the samples, between neighbours where q falls
// between two (so the median of an even count is the mean of the middle two).
inline double quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const double at = q * static_cast<double>(samples.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    if (below + 1 >= samples.size()) return samples.back();
    return samples[below] + (at - static_cast<double>(below)) * (samples[below + 1] - samples[below]);
}

// The load average of the last minute, as /proc/loadavg gives it.
inline double load_average() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// "12.3 (IQR 11.0-13.1, range 10.2-15.0)", to `decimals` places.
inline std::string spread_text(const std::vector<double>& samples, int decimals) {
    char text[160];
    std::snprintf(text, sizeof text, "%.*f (IQR %.*f-%.*f, range %.*f-%.*f)", decimals, quantile(samples, 0.5),
                  decimals, quantile(samples, 0.25), decimals, quantile(samples, 0.75), decimals,
                  quantile(samples, 0), decimals, quantile(samples, 1));
    return text;
}

// The rounds of one figure: ours, and where there is one, the peer measured
// in the same round (the order alternating is the caller's). The load is
// read when the rounds begin (this is made) and when they are printed.
class Rounds {
public:
    Rounds(std::string what, std::string unit, std::string peer_name = "peer")
        : what_(std::move(what)), unit_(std::move(unit)), peer_name_(std::move(peer_name)),
          load_at_start_(load_average()) {}

    void add(double ours) { ours_.push_back(ours); }
    void add(double ours, double peer) {
        ours_.push_back(ours);
        peer_.push_back(peer);
        if (peer > 0) ratios_.push_back(ours / peer);
    }

    // One round of each side, measured by the calls given; the side that
    // goes first changes from round to round, so that neither always finds
    // what the other left in memory.
    template <class Ours, class Peer>
    void alternate(Ours&& measure_ours, Peer&& measure_peer) {
        double ours = 0, peer = 0;
        if (ours_.size() % 2 == 0) {
            ours = measure_ours();
            peer = measure_peer();
        } else {
            peer = measure_peer();
            ours = measure_ours();
        }
        add(ours, peer);
    }

    const std::vector<double>& ours() const { return ours_; }
    const std::vector<double>& peer() const { return peer_; }
    double ours_median() const { return quantile(ours_, 0.5); }
    double peer_median() const { return quantile(peer_, 0.5); }
    // Ours over the peer's, of the medians.
    double ratio() const { return peer_median() > 0 ? ours_median() / peer_median() : 0; }

    // One line on standard output: "summary WHAT: ours M UNIT (IQR, range);
    // PEER M UNIT (IQR, range); ratio R (per round: M (IQR, range)); N rounds,
    // load A at the start, B at the end".
    void print(int decimals = 1) const {
        std::string line = "summary " + what_ + ": ours " + spread_text(ours_, decimals) + " " + unit_;
        if (!peer_.empty()) {
            line += "; " + peer_name_ + " " + spread_text(peer_, decimals) + " " + unit_;
            if (ratios_.empty()) {
                line += "; no ratio (the peer's rounds were all 0)";
            } else {
                char ratio[32];
                std::snprintf(ratio, sizeof ratio, "%.2f", this->ratio());
                line += std::string("; ratio ") + ratio + " (per round: " + spread_text(ratios_, 2) + ")";
            }
        }
        char tail[96];
        std::snprintf(tail, sizeof tail, "; %zu rounds, load %.2f at the start, %.2f at the end", ours_.size(),
                      load_at_start_, load_average());
        std::printf("%s%s\n", line.c_str(), tail);
        std::fflush(stdout);
    }

private:
    std::string what_;
    std::string unit_;
    std::string peer_name_;
    double load_at_start_;
    std::vector<double> ours_;
    std::vector<double> peer_;
    std::vector<double> ratios_;
};

}  // namespace bench_support
