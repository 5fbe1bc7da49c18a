// The resume page: the input is the stored setting's JSON, and a page URL the window was on.

#include "Property.h"
#include "app/window/ResumePage.h"

#include <chrono>

namespace {

void checkRoundTrip(const ResumePage& page) {
    const auto again = ResumePage::fromJson(page.toJson());
    require(again.has_value(), "a stored page reads back");
    require(again->page == page.page, "a stored page keeps its path");
    require(std::chrono::abs(again->at - page.at) <= std::chrono::milliseconds(1),
            "a stored page keeps its time");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto stored = ResumePage::fromJson(bytesOf(data, size))) checkRoundTrip(*stored);

    const Instant at{std::chrono::seconds(1'700'000'000)};
    if (const auto made = ResumePage::make(QUrl(textOf(data, size)), at)) {
        require(made->page.startsWith(QStringLiteral("/mac/")), "a resume page is a Mac page");
        checkRoundTrip(*made);
    }
    return 0;
}
