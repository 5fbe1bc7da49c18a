#pragma once

#include "api/TimeForms.h"

// Messages stores times as an offset from 2001-01-01 00:00:00 UTC: whole seconds in older
// databases, nanoseconds in newer ones. A value above 1,000,000,000,000 is nanoseconds; one
// below -1,000,000,000,000 (some 30,000 years before 2001) is taken as that bound.
Instant messageDate(qint64 stored);

// A time as the whole seconds since 2001-01-01 00:00:00 UTC, rounded down, for binding to the
// database's queries.
qint64 secondsSince2001(Instant time);
