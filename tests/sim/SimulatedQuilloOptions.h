#pragma once

#include "QuilloState.h"

#include <QUrl>

// How the simulated Quillo behaves: its server's settings and, while faults are on, the chance
// that each request meets one fault. The chances are drawn once per request, in this order;
// what is left is the chance of no fault.
struct SimulatedQuilloOptions {
    // leaseSeconds, checkInSeconds, claimBatch, maxClaims; clock and random are the simulation's.
    QuilloState::Options server;
    // The server's own address, for the links it hands out (pictures, pages, the connect page).
    QUrl base = QUrl(QStringLiteral("https://quillo.test"));

    double lostBeforeServer = 0.02;  // the server never sees the request; no answer
    double lostAfterServer = 0.02;   // the server acts; its answer is lost
    double serverError = 0.02;       // 500, 502 or 503, and the server does not act
    double signedOut = 0.002;        // the server signs the device out and answers 401
    double slow = 0.03;              // 5 to 120 s on the way, beyond the client's deadline or not
    double malformed = 0.01;         // the server acts; a 2xx answer becomes 200 with no envelope
};
