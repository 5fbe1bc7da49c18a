#include "WindowBridge.h"

namespace {

// Runs the fix to its end, whatever its outcome, and then checks again. The actions are
// copied in: the bridge may be gone before the administrator has answered.
QCoro::Task<void> stayAwakeThenCheck(WindowBridge::Actions actions) {
    co_await actions.stayAwake();
    actions.checkAgain();
}

}  // namespace

WindowBridge::WindowBridge(QUrl base, Actions actions)
    : base_(std::move(base)), actions_(std::move(actions)) {}

void WindowBridge::receive(bool fromMainFrame, const QUrl& frameURL, const QVariant& body) const {
    const QString host = base_.host().toLower();
    if (!fromMainFrame || host.isEmpty() || frameURL.host().toLower() != host) return;
    if (body.typeId() != QMetaType::QString) return;
    const QString message = body.toString();
    if (message == u"stay-awake") {
        stayAwakeThenCheck(actions_);
    } else if (message == u"check-again") {
        actions_.checkAgain();
    } else if (message == u"open-full-disk-access") {
        if (!frameURL.isEmpty()) actions_.leavingFor(frameURL);
        actions_.openURL(fullDiskAccessSettings());
    } else if (message == u"open-messages") {
        actions_.openMessages();
    } else if (message == u"open-browser") {
        actions_.openBrowser();
    }
}

const QUrl& WindowBridge::fullDiskAccessSettings() {
    static const QUrl settings(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
    return settings;
}
