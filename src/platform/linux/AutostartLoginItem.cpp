/*
 * Keeps the login item as a single desktop entry file. Nothing is cached between calls, so a
 * change made in the desktop's settings is seen at the next query. Adding writes the entry whole,
 * querying scans it for the lines that switch it off, and removing deletes it.
 */
#include "AutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// An argument of a desktop entry's Exec key: in double quotes with ", `, $ and \ escaped by
// a backslash; then every backslash doubled again, as for any string value, and "%" written
// as "%%" so that it is not read as a field code.
QString quotedForExec(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    // Must follow the loop, so that the backslashes added there are doubled too: a $ leaves the
    // loop as \$ and this line as \\$, and a single backslash ends up as four.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(QString program, QString folder)
    : program_(std::move(program)), folder_(std::move(folder)) {}

QString AutostartLoginItem::entryPath() const {
    return QDir(folder_).filePath(QStringLiteral(WICKLY_BUNDLE_ID ".desktop"));
}

QString AutostartLoginItem::standardFolder() {
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset, empty or relative XDG_CONFIG_HOME falls back to ~/.config.
    const QString config = QDir::isAbsolutePath(configured) ? configured : QDir::homePath() + "/.config";
    return config + QStringLiteral("/autostart");
}

QCoro::Task<bool> AutostartLoginItem::enabled() {
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly)) co_return false;
    while (!entry.atEnd()) {
        const QByteArray line = entry.readLine().trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AutostartLoginItem::add() {
    if (!QDir().mkpath(folder_)) co_return false;
    QSaveFile entry(entryPath());
    if (!entry.open(QIODevice::WriteOnly)) co_return false;
    // Both values go in through one arg call, so a path holding %2 (by now %%2) is not taken for a
    // placeholder, as it would be with chained calls.
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Wickly\n"
                             "Comment=Sends Quillo's texts through Messages\n"
                             "Exec=%1 %2\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(quotedForExec(program_), argument);
    entry.write(text.toUtf8());
    // A failed write makes commit fail as well, and an entry already there then stays as it was.
    co_return entry.commit();
}

QCoro::Task<bool> AutostartLoginItem::remove() {
    // An entry that was already gone counts as removed.
    co_return QFile::remove(entryPath()) || !QFile::exists(entryPath());
}
