#pragma once

#include "api/CheckInAnswer.h"

#include <optional>

class Agent;

// What the Agent tells its owner: every check-in answer, a lost sign-in, an unreachable server.
struct AgentEvent {
    enum class Kind { answered, signedOut, unreachable };

    Kind kind = Kind::answered;
    std::optional<CheckInAnswer> answer;  // with `answered` only
    // The Agent it comes from, so that an owner hears only its current one. Never dereferenced.
    const Agent* source = nullptr;

    static AgentEvent answered(CheckInAnswer answer) { return {Kind::answered, std::move(answer), nullptr}; }
    static AgentEvent signedOut() { return {Kind::signedOut, std::nullopt, nullptr}; }
    static AgentEvent unreachable() { return {Kind::unreachable, std::nullopt, nullptr}; }
    bool operator==(const AgentEvent&) const = default;
};
