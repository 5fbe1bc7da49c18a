#pragma once

#include <QtGlobal>
#include <cstdint>

// The simulation's one source of chance. Every random choice of a run is drawn from the
// run's seed, in an order that depends only on the seed, so that a run replays exactly. The
// generator is SplitMix64, written out so that no library's distributions can change a run.
class SimRandom {
public:
    explicit SimRandom(quint64 seed) : state_(seed) {}

    quint64 next() {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound); 0 when bound is 0 or less.
    qint64 below(qint64 bound) { return bound <= 0 ? 0 : static_cast<qint64>(next() % quint64(bound)); }
    // Uniform in [low, high].
    qint64 between(qint64 low, qint64 high) { return low + below(high - low + 1); }
    // True with probability `p` (0 to 1).
    bool chance(double p) { return double(next() >> 11) * 0x1.0p-53 < p; }
    // An independent generator, for a party whose draws must not shift the others'.
    SimRandom split() { return SimRandom(next()); }

private:
    quint64 state_;
};
