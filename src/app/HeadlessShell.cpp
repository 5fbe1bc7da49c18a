/*
 * Turns state changes into printed lines. Each change signal rebuilds the texts from the state and
 * compares them with the last ones in shown_, so a signal that alters nothing shown prints
 * nothing. The window calls keep only a weak reference and a flag, and bringForward needs that
 * reference to start pairing.
 */
#include "HeadlessShell.h"

#include "AppState.h"
#include "MenuStatus.h"
#include "NextTextSentence.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

QString oneLine(QString text) {
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// A window's URL with the value of its one-time code shown as "…": the code opens a Quillo
// session for whoever uses it first, and output is often kept in logs.
QString withoutWindowCode(const QUrl& url) {
    QString line = url.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (url.hasQuery()) {
        // Split while still encoded, so an encoded "&" inside a value can't cut an item in two.
        // "a=1&code=xyz" becomes "a=1&code=…", while "codec=1" stays as it is.
        QStringList items = url.query(QUrl::FullyEncoded).split(u'&');
        for (QString& item : items) {
            if (item == u"code" || item.startsWith(u"code=")) item = QStringLiteral("code=…");
        }
        line += u'?' + items.join(u'&');
    }
    if (url.hasFragment()) line += u'#' + url.fragment(QUrl::FullyEncoded);
    return line;
}

}  // namespace

HeadlessShell::HeadlessShell(Print print, Now now) : print_(std::move(print)), now_(std::move(now)) {}

void HeadlessShell::watch(const AppState& state) {
    connect(&state, &AppState::changed, this, [this, &state] { show(state); });
    // Prints the present state at once, without waiting for a first signal.
    show(state);
}

void HeadlessShell::show(const AppState& state) {
    const MenuStatus status = state.menuStatus();
    // When this turns false both texts become empty, so a "next: " line shown before is followed
    // by a bare "next:".
    const bool middleShown = state.signedIn() && state.answer();
    QString next;
    QString today;
    if (middleShown) {
        if (const auto& coming = state.answer()->menu.next) {
            next = nextTextSentence(coming->at, now_());
        }
        today = state.answer()->menu.today;
    }
    printIfChanged(QStringLiteral("status: "), shown_.status, status.line.value_or(QString()));
    printIfChanged(QStringLiteral("next: "), shown_.next, next);
    printIfChanged(QStringLiteral("today: "), shown_.today, today);
    const auto& load = state.windowLoad();
    // A null id stands for no load. Losing the load prints nothing but resets shown_.window, so
    // the same load coming back is printed again.
    const QUuid window = load ? load->id : QUuid();
    if (window != shown_.window) {
        shown_.window = window;
        if (load) print_(QStringLiteral("window ") + withoutWindowCode(load->url));
    }
}

void HeadlessShell::printIfChanged(const QString& label, QString& was, const QString& now) {
    // Flattened before the comparison, so texts that differ only in line breaks against spaces
    // count as unchanged.
    const QString line = oneLine(now);
    if (line == was) return;
    was = line;
    print_((label + line).trimmed());
}

void HeadlessShell::createWindow(AppState& state) {
    state_ = state.weak_from_this();
    hasWindow_ = true;
}

void HeadlessShell::bringForward() {
    // On the next turn: the state is in the middle of an operation that shows the window.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The state may be gone by this turn, or createWindow never called; either way the
            // lock gives null and nothing happens.
            const auto state = state_.lock();
            if (state && !state->signedIn() && !(state->pairing() && state->pairing()->underway()))
                state->signIn();
        },
        Qt::QueuedConnection);
}

bool HeadlessShell::openURL(const QUrl& url) {
    print_(QStringLiteral("open ") + url.toString(QUrl::FullyEncoded));
    return true;
}

void HeadlessShell::quit() {
    QCoreApplication::quit();
}

Instant HeadlessShell::systemNow() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

void HeadlessShell::printToStandardOutput(const QString& line) {
    // Qt::endl also flushes, so a reader on a pipe gets each line at once.
    QTextStream(stdout) << line << Qt::endl;
}
