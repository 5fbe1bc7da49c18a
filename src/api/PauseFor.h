#pragma once

#include "RawWords.h"

#include <array>
#include <utility>

// How long the user pauses sending: for an hour, or until the next morning.
enum class PauseFor { hour, morning };

template <>
struct RawWords<PauseFor> {
    static constexpr std::array table{std::pair{PauseFor::hour, "hour"},
                                      std::pair{PauseFor::morning, "morning"}};
};
