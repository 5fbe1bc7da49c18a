/*
 * Answers the Mac checks by running programs or a script and reading numbers from what they print.
 * automationStatus() and runCommand() share run(), which bounds the wait and decides what counts
 * as having run; enabledAccountCount() goes through the script runner instead. Failures come back
 * as values, -1 or none.
 */
#include "LiveMacProbe.h"

#include "ProgramRun.h"
#include "SystemTools.h"

#include <QStringDecoder>

LiveMacProbe::LiveMacProbe(std::shared_ptr<ScriptRunner> scripts, QString osascriptProgram,
                           std::chrono::milliseconds bound, QString systemRoot)
    : scripts_(std::move(scripts)),
      osascriptProgram_(std::move(osascriptProgram)),
      bound_(bound),
      systemRoot_(std::move(systemRoot)) {}

QCoro::Task<int> LiveMacProbe::automationStatus() {
    const QStringList arguments{QStringLiteral("--automation-status")};
    const auto ran = co_await run(osascriptProgram_, arguments);
    // -1 stands for a program that did not run, a non-zero status and unreadable output alike.
    if (!ran || ran->status != 0) co_return -1;
    bool isNumber = false;
    const int status = ran->output.trimmed().toInt(&isNumber);
    co_return isNumber ? status : -1;
}

QCoro::Task<std::optional<int>> LiveMacProbe::enabledAccountCount(QString service) {
    // Only these two constants can enter the script's text; a service other than "SMS" is counted
    // as iMessage.
    const QString constant = service == u"SMS" ? QStringLiteral("SMS") : QStringLiteral("iMessage");
    const QString source =
        QStringLiteral("tell application \"Messages\" to count (every account whose service type is ") +
        constant + QStringLiteral(" and enabled is true)");
    const auto ran = co_await scripts_->run(source);
    if (!ran) co_return std::nullopt;
    bool isNumber = false;
    const int count = ran->toInt(&isNumber);
    // None means the script failed; one that ran but returned no number counts as 0 accounts.
    co_return isNumber ? count : 0;
}

QCoro::Task<std::optional<MacProbe::CommandOutput>> LiveMacProbe::runCommand(QString path,
                                                                             QStringList arguments) {
    const QString program = SystemTools{.root = systemRoot_}.path(path);
    co_return co_await run(program, arguments);
}

QCoro::Task<std::optional<MacProbe::CommandOutput>> LiveMacProbe::run(QString program,
                                                                      QStringList arguments) {
    ProgramRun::Request request{.program = program,
                                .arguments = arguments,
                                .input = {},
                                .timeLimit = bound_,
                                .readsErrorOutput = false};
    const ProgramRun ran = co_await ProgramRun::run(std::move(request));
    // A crashed program still hands on its exit code and output; the other endings give none.
    if (ran.ending != ProgramRun::Ending::exited && ran.ending != ProgramRun::Ending::crashed)
        co_return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString output = utf8.decode(ran.output);
    // Output that is not UTF-8 is dropped whole, but the exit code stays usable.
    if (utf8.hasError()) output.clear();
    co_return CommandOutput{ran.exitCode, output};
}
