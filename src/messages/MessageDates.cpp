#include "MessageDates.h"

#include <algorithm>

using namespace std::chrono;

namespace {

const Instant reference = Instant(seconds(978'307'200));  // 2001-01-01T00:00:00Z
constexpr qint64 largestSecondsValue = 1'000'000'000'000;
// Far enough back for any real date, near enough that the conversion cannot overflow.
constexpr qint64 earliestSecondsValue = -largestSecondsValue;

}  // namespace

Instant messageDate(qint64 stored) {
    if (stored > largestSecondsValue)
        return reference + duration_cast<Instant::duration>(nanoseconds(stored));
    return reference + duration_cast<Instant::duration>(seconds(std::max(stored, earliestSecondsValue)));
}

qint64 secondsSince2001(Instant time) {
    return floor<seconds>(time - reference).count();
}
