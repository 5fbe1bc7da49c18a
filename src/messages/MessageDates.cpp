#include "MessageDates.h"

using namespace std::chrono;

namespace {

const Instant reference = Instant(seconds(978'307'200));  // 2001-01-01T00:00:00Z
constexpr qint64 largestSecondsValue = 1'000'000'000'000;

}  // namespace

Instant messageDate(qint64 stored) {
    if (stored > largestSecondsValue)
        return reference + duration_cast<Instant::duration>(nanoseconds(stored));
    return reference + duration_cast<Instant::duration>(seconds(stored));
}

qint64 secondsSince2001(Instant time) {
    return floor<seconds>(time - reference).count();
}
