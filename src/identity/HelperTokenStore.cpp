/*
 * Turns each token call into one run of the helper program. read(), save() and remove() go through
 * run(), which waits for its turn, runs the helper, passes on its error output and reduces its
 * ending to an Answer. Each caller then decides what a status, or the lack of one, means.
 */
#include "HelperTokenStore.h"

#include "platform/ProgramRun.h"

#include <cstdio>

namespace {

// What the helper said on standard error, and why it gave no answer, for whoever reads
// Wickly's own; never the token, which it writes only on standard output.
void passOn(const ProgramRun& ran) {
    std::fwrite(ran.errorOutput.constData(), 1, std::size_t(ran.errorOutput.size()), stderr);
    // A failed start has a reason to print. A helper that exited by itself, whatever its code,
    // adds no line here.
    if (ran.ending == ProgramRun::Ending::failedToStart) {
        std::fprintf(stderr, "wickly: the keychain helper could not start: %s\n", qPrintable(ran.failure));
    } else if (ran.ending != ProgramRun::Ending::exited) {
        std::fprintf(stderr, "wickly: the keychain helper stopped before it answered\n");
    }
}

}  // namespace

QCoro::Task<HelperTokenStore::Answer> HelperTokenStore::run(QString call, QByteArray input) {
    co_await turns_.take();
    ProgramRun::Request request{.program = program_,
                                .arguments = {argument, call},
                                .input = std::move(input),
                                .timeLimit = std::chrono::milliseconds::max(),
                                .readsErrorOutput = true};
    const ProgramRun ran = co_await ProgramRun::run(std::move(request));
    // Given back as soon as the helper has ended, so the next call need not wait for the reporting
    // below.
    turns_.give();
    passOn(ran);
    Answer answer{.status = std::nullopt, .output = ran.output};
    // The range is checked before the cast: 3 becomes refused, while 4 leaves the status empty.
    if (ran.ending == ProgramRun::Ending::exited && ran.exitCode >= 0 && ran.exitCode <= int(Status::refused))
        answer.status = Status(ran.exitCode);
    co_return answer;
}

QCoro::Task<std::optional<QString>> HelperTokenStore::read() {
    const QByteArray noInput;
    const Answer answer = co_await run(readCall, noInput);
    // An empty status is not equal to done either, so a crashed helper ends up here too.
    if (answer.status != Status::done) co_return std::nullopt;
    co_return QString::fromUtf8(answer.output);
}

QCoro::Task<Result<void, KeychainError>> HelperTokenStore::save(QString token) {
    const QByteArray input = token.toUtf8();
    const Answer answer = co_await run(saveCall, input);
    if (answer.status == Status::done) co_return std::expected<void, KeychainError>{};
    bool isNumber = false;
    const int status = answer.output.toInt(&isNumber);
    // Both are needed: refused with output "5" gives KeychainError{5}, but refused with unreadable
    // output, or any other status, gives noAnswer.
    if (answer.status == Status::refused && isNumber) co_return std::unexpected(KeychainError{status});
    co_return std::unexpected(noAnswer);
}

QCoro::Task<void> HelperTokenStore::remove() {
    const QByteArray noInput;
    co_await run(removeCall, noInput);
}
