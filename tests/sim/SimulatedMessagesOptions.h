#pragma once

// How often the simulated Messages app misbehaves while faults are on: each is a chance from 0
// to 1, drawn once per send (or per open, per read of the database).
struct SimulatedMessagesOptions {
    double refused = 0.03;        // the script fails at once with one of the errors Messages gives a send
    double hangs = 0.01;          // the script never answers and the runner's time limit ends it after 120 s
    double runnerDies = 0.01;     // Messages takes the text, then the runner dies: -1712 at once
    double neverWritten = 0.005;  // Messages answers success but never writes a row
    double lateRow = 0.05;        // the row comes 31 s–10 min after the send (else 0–20 s)
    // The script times out (-1712 after 10–120 s), yet Messages carries the Apple event out and
    // the row comes 1–10 minutes later.
    double timesOutThenSends = 0.01;
    double errorRow = 0.03;     // the row comes to show an error instead of going
    double pendingLong = 0.03;  // the row stays pending 2–30 minutes, then goes
    double missing = 0.01;      // per open: the database is missing for 10 s–5 min
    double locked = 0.02;       // per read: the database is locked for 10 s–5 min
};
