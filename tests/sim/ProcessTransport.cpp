/*
 * Passes a request on only while the process lives and checks again after the wait, so an answer
 * that comes after the end is dropped unseen by the watch.
 */
#include "ProcessTransport.h"

namespace {

APIError gone() {
    return APIError{0, QStringLiteral("UNREACHABLE"), QStringLiteral("The process has ended.")};
}

}  // namespace

QCoro::Task<Result<HttpAnswer, APIError>> ProcessTransport::post(QString path, QJsonObject body,
                                                                 std::optional<QString> token) {
    // Copied into the coroutine's frame, so that nothing after the wait reads a member of a
    // transport that may be gone.
    const auto network = network_;
    const auto life = life_;
    const Watch watch = watch_;
    if (!life->alive()) co_return std::unexpected(gone());
    watch.leaving(path, token);
    auto answer = co_await network->post(path, std::move(body), token);
    if (!life->alive()) co_return std::unexpected(gone());
    watch.answered(path, token, answer ? answer->status : 0);
    co_return answer;
}
