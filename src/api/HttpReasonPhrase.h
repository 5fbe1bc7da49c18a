#pragma once

#include <QString>

// The standard reason phrase for an HTTP status, such as "Service Unavailable" for 503;
// for a status with no registered phrase, the phrase of its class ("Client Error").
QString httpReasonPhrase(int status);
