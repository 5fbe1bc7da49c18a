#pragma once

#include "RawWords.h"

#include <array>
#include <utility>

// The two services a message goes by.
enum class SendService { imessage, sms };

template <>
struct RawWords<SendService> {
    static constexpr std::array table{std::pair{SendService::imessage, "imessage"},
                                      std::pair{SendService::sms, "sms"}};
};
