#include "LiveMacProbe.h"

#include <QCoroProcess>
#include <QDir>
#include <QProcess>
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
    if (!ran || ran->status != 0) co_return -1;
    bool isNumber = false;
    const int status = ran->output.trimmed().toInt(&isNumber);
    co_return isNumber ? status : -1;
}

QCoro::Task<std::optional<int>> LiveMacProbe::enabledAccountCount(QString service) {
    const QString constant = service == u"SMS" ? QStringLiteral("SMS") : QStringLiteral("iMessage");
    const QString source =
        QStringLiteral("tell application \"Messages\" to count (every account whose service type is ") +
        constant + QStringLiteral(" and enabled is true)");
    const auto ran = co_await scripts_->run(source);
    if (!ran) co_return std::nullopt;
    bool isNumber = false;
    const int count = ran->toInt(&isNumber);
    co_return isNumber ? count : 0;
}

QCoro::Task<std::optional<MacProbe::CommandOutput>> LiveMacProbe::runCommand(QString path,
                                                                             QStringList arguments) {
    const QString program = QDir::cleanPath(systemRoot_ + u'/' + path);
    co_return co_await run(program, arguments);
}

QCoro::Task<std::optional<MacProbe::CommandOutput>> LiveMacProbe::run(QString program,
                                                                      QStringList arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardErrorFile(QProcess::nullDevice());  // standard error is never read
    process.start();
    if (!process.waitForStarted()) co_return std::nullopt;
    const bool finished = co_await qCoro(process).waitForFinished(bound_);
    if (!finished) {
        process.kill();
        process.waitForFinished();
        co_return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString output = utf8.decode(process.readAllStandardOutput());
    if (utf8.hasError()) output.clear();
    co_return CommandOutput{process.exitCode(), output};
}
