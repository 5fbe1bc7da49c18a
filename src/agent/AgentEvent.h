#pragma once

#include "api/CheckInAnswer.h"

#include <optional>

class Agent;

// What the Agent tells its owner: every check-in answer, a lost sign-in, an unreachable server,
// and whether the send ledger keeps its records.
struct AgentEvent {
    enum class Kind { answered, signedOut, unreachable, records };

    Kind kind = Kind::answered;
    std::optional<CheckInAnswer> answer;  // with `answered` only
    std::optional<QString>
        recordsProblem;  // with `records`: why they cannot be kept; none when they can again
    // The Agent it comes from, so that an owner hears only its current one. Never dereferenced.
    const Agent* source = nullptr;

    static AgentEvent answered(CheckInAnswer answer) {
        return {Kind::answered, std::move(answer), std::nullopt, nullptr};
    }
    static AgentEvent signedOut() { return {Kind::signedOut, std::nullopt, std::nullopt, nullptr}; }
    static AgentEvent unreachable() { return {Kind::unreachable, std::nullopt, std::nullopt, nullptr}; }
    static AgentEvent records(std::optional<QString> problem) {
        return {Kind::records, std::nullopt, std::move(problem), nullptr};
    }
    bool operator==(const AgentEvent&) const = default;
};
