#pragma once

#include "api/CheckInAnswer.h"

#include <optional>

// What the Agent tells its owner: every check-in answer, a lost sign-in, an unreachable server.
struct AgentEvent {
    enum class Kind { answered, signedOut, unreachable };

    Kind kind = Kind::answered;
    std::optional<CheckInAnswer> answer;  // with `answered` only

    static AgentEvent answered(CheckInAnswer answer) { return {Kind::answered, std::move(answer)}; }
    static AgentEvent signedOut() { return {Kind::signedOut, std::nullopt}; }
    static AgentEvent unreachable() { return {Kind::unreachable, std::nullopt}; }
    bool operator==(const AgentEvent&) const = default;
};
