#pragma once

#include "api/TimeForms.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

// When the next text goes out, in the user's words: today's time, tomorrow's, or the
// weekday and date; "soon" when the server's time cannot be read.
QString nextTextSentence(const QString& at, Instant now, const QLocale& locale = QLocale(),
                         const QTimeZone& zone = QTimeZone::systemTimeZone());
