/*
 * Finds a display name for the computer. A Mac build awaits macComputerName under a ten-second
 * limit; otherwise linuxComputerName reads the machine-info file through prettyHostName, which
 * strips shell quoting, and falls back to the host name.
 */
#include "ComputerName.h"

#include "MacBuild.h"
#include "mac/MacComputerName.h"

#include <QFile>
#include <QSysInfo>

namespace {

// A shell-style value: double or single quotes removed, backslash escapes honoured in double
// quotes and bare words, as systemd writes them.
QString unquoted(QStringView value) {
    // A null `quote` means a bare word. `"Ann\"s"` gives Ann"s, while '\n' in single quotes keeps
    // its backslash. A backslash with nothing after it is kept, and an unclosed quote runs to the
    // end.
    QString result;
    QChar quote;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (quote.isNull() && (c == u'"' || c == u'\'')) {
            quote = c;
        } else if (!quote.isNull() && c == quote) {
            quote = QChar();
        } else if (c == u'\\' && quote != u'\'' && i + 1 < value.size()) {
            result += value.at(++i);
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace

std::optional<QString> prettyHostName(const QString& machineInfoPath) {
    QFile file(machineInfoPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    const QString content = QString::fromUtf8(file.readAll());
    for (const QString& line : content.split(u'\n')) {
        const QStringView trimmed = QStringView(line).trimmed();
        if (!trimmed.startsWith(u"PRETTY_HOSTNAME=")) continue;
        // 16 is the length of `PRETTY_HOSTNAME=`. The first such line wins, and an empty value is
        // returned as an empty string, not as none.
        return unquoted(trimmed.mid(16));
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> systemComputerName() {
    if constexpr (macBuild) {
        const SystemTools tools{.root = QStringLiteral("/"), .timeLimit = std::chrono::seconds{10}};
        std::optional<QString> name = co_await macComputerName(tools);
        co_return name;
    }
    co_return linuxComputerName();
}

std::optional<QString> linuxComputerName() {
    const auto pretty = prettyHostName(QStringLiteral("/etc/machine-info"));
    // A blank pretty name counts as unset here.
    if (pretty && !pretty->trimmed().isEmpty()) return pretty;
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty()) return std::nullopt;
    return host;
}
