/*
 * Refuses to make the window where the web engine would end the whole program: makeView asks
 * cannotStart first and builds a WebWindow only when it gives no reason.
 */
#include "WebView.h"

#include "WebWindow.h"

#include <QStringList>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Result<QWidget*, QString> WebView::makeView(PageSource& source) {
    if (const std::optional<QString> why = cannotStart()) return std::unexpected(*why);
    return new WebWindow(source);
}

std::optional<QString> WebView::cannotStart() {
#ifdef Q_OS_UNIX
    // The effective user counts, so a program started with root's rights through setuid is held
    // back too.
    if (geteuid() != 0) return std::nullopt;
    // Either variable is enough; the flags are split at spaces, so the switch must stand there as
    // a whole word.
    const bool sandboxOff = qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") == 1 ||
                            qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
                                .split(u' ')
                                .contains(QStringLiteral("--no-sandbox"));
    if (!sandboxOff) {
        return QStringLiteral(
            "Wickly runs as root, and the web engine does not start as root with its sandbox on; run Wickly "
            "as your own user, or switch the sandbox off by starting it with QTWEBENGINE_DISABLE_SANDBOX=1 "
            "(the "
            "web engine's --no-sandbox switch)");
    }
#endif
    return std::nullopt;
}
