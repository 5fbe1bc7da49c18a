#pragma once

// What Messages answered when a text (or its picture) was handed to it. Only a refusal proves
// that Messages never took it: a script that succeeded or timed out may have sent it, and so
// may one that had no answer because Wickly ended first.
enum class HandOverAnswer {
    none,      // nothing recorded: Wickly ended between the record and the answer
    accepted,  // the script succeeded
    timedOut,  // -1712: Messages may still carry the Apple event out
    refused,   // any other error: Messages never took the text
};
