#pragma once

#include "RawWords.h"

#include <QJsonObject>
#include <QString>
#include <array>
#include <optional>
#include <utility>

// The result of one Mac check: its state and, when there is one, a short explanation.
struct CheckResult {
    enum class State { ok, needsYou, unknown };

    State state = State::unknown;
    std::optional<QString> detail;

    QJsonObject toJson() const;
    bool operator==(const CheckResult&) const = default;
};

template <>
struct RawWords<CheckResult::State> {
    static constexpr std::array table{std::pair{CheckResult::State::ok, "ok"},
                                      std::pair{CheckResult::State::needsYou, "needs_you"},
                                      std::pair{CheckResult::State::unknown, "unknown"}};
};
