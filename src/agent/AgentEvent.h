#pragma once

#include "api/CheckInAnswer.h"
#include "api/TimeForms.h"

#include <optional>

class Agent;

// What the Agent tells its owner: every check-in answer, a lost sign-in, an unreachable server,
// whether the send ledger keeps its records, and whether claims wait for a Messages that isn't
// answering.
struct AgentEvent {
    enum class Kind { answered, signedOut, unreachable, records, messagesWaiting };

    Kind kind = Kind::answered;
    std::optional<CheckInAnswer> answer;  // with `answered` only
    // With `records`: why they cannot be kept; none when they can again.
    std::optional<QString> recordsProblem;
    // With `messagesWaiting`: when the next claim is tried, by the wall clock; none when claims go on.
    std::optional<Instant> messagesRetryAt;
    // The Agent it comes from, so that an owner hears only its current one. Never dereferenced.
    const Agent* source = nullptr;

    static AgentEvent answered(CheckInAnswer answer) {
        AgentEvent event = of(Kind::answered);
        event.answer = std::move(answer);
        return event;
    }
    static AgentEvent signedOut() { return of(Kind::signedOut); }
    static AgentEvent unreachable() { return of(Kind::unreachable); }
    static AgentEvent records(std::optional<QString> problem) {
        AgentEvent event = of(Kind::records);
        event.recordsProblem = std::move(problem);
        return event;
    }
    static AgentEvent messagesWaiting(std::optional<Instant> retryAt) {
        AgentEvent event = of(Kind::messagesWaiting);
        event.messagesRetryAt = retryAt;
        return event;
    }
    static AgentEvent of(Kind kind) {
        AgentEvent event;
        event.kind = kind;
        return event;
    }
    bool operator==(const AgentEvent&) const = default;
};
