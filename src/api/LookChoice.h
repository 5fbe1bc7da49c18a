#pragma once

#include "DecodeError.h"
#include "RawWords.h"

#include <QJsonObject>
#include <QJsonValue>
#include <array>
#include <expected>
#include <utility>

// The look chosen on the server. Unlike every other record, each field falls back on its
// own: a missing, null or unknown word reads as the default.
struct LookChoice {
    enum class Mode { light, dark, automatic };
    enum class DarkLook { midnight, graphite, dusk };

    Mode appearance = Mode::light;
    DarkLook darkLook = DarkLook::midnight;

    // Fails only when `value` is not a JSON object.
    static std::expected<LookChoice, DecodeError> fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;
    bool operator==(const LookChoice&) const = default;
};

template <>
struct RawWords<LookChoice::Mode> {
    // "auto" is a C++ keyword, so that case is named `automatic`.
    static constexpr std::array table{std::pair{LookChoice::Mode::light, "light"},
                                      std::pair{LookChoice::Mode::dark, "dark"},
                                      std::pair{LookChoice::Mode::automatic, "auto"}};
};

template <>
struct RawWords<LookChoice::DarkLook> {
    static constexpr std::array table{std::pair{LookChoice::DarkLook::midnight, "midnight"},
                                      std::pair{LookChoice::DarkLook::graphite, "graphite"},
                                      std::pair{LookChoice::DarkLook::dusk, "dusk"}};
};
