#include "MacComputerName.h"

#include <QStringDecoder>

QCoro::Task<std::optional<QString>> macComputerName(SystemTools tools) {
    const QStringList arguments{QStringLiteral("--get"), QStringLiteral("ComputerName")};
    const ProgramRun ran = co_await tools.run(QStringLiteral("/usr/sbin/scutil"), arguments);
    if (!SystemTools::succeeded(ran)) co_return std::nullopt;
    QByteArray output = ran.output;
    // scutil ends the name with one line feed; whatever else it holds is the name's own.
    if (output.endsWith('\n')) output.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString name = utf8.decode(output);
    if (utf8.hasError()) co_return std::nullopt;
    co_return name;
}
