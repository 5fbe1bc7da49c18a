/*
 * Builds whole HTML pages as strings from the JSON handed in, keeping nothing between calls. Each
 * page puts its body together from fragments and passes it to document(), which adds the head and
 * the shared style. Values from the JSON go through text() or escaped() on their way into a
 * fragment, because document() inserts the body as it stands. The Mac's pages and the signed-out
 * page end with the bridge buttons; the problem page and the dashboard have none.
 */
#include "Pages.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Makes any JSON value fit to stand in a table cell or a sentence: the result is already HTML, so
// it must not be escaped again. A missing key and null both show as a dash, while an empty string
// shows as nothing.
QString text(const QJsonValue& value) {
    if (value.isString()) return escaped(value.toString());
    if (value.isNull() || value.isUndefined()) return QStringLiteral("&ndash;");
    if (value.isBool()) return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    // Meant for counts and ids: toInteger gives 0 for a number with a fraction.
    if (value.isDouble()) return QString::number(value.toInteger());
    return escaped(QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
}

// Only the title is escaped here; `body` and `head` must arrive as finished HTML. All three go
// into one arg() call, which fills the places in a single pass, so a "%1" inside someone's words
// is left alone. Chained calls would replace it.
QString document(const QString& title, const QString& body, const QString& head = {}) {
    return QStringLiteral(
               "<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title>%3"
               "<style>body{font:14px -apple-system,system-ui,sans-serif;margin:24px;color:#222}"
               "table{border-collapse:collapse}td,th{border-bottom:1px solid #ddd;padding:4px 8px;"
               "text-align:left;vertical-align:top}button{margin:4px 8px 4px "
               "0}.road{font-size:12px;color:#555}"
               "nav a{margin-right:12px}</style></head><body>%2</body></html>")
        .arg(escaped(title), body, head);
}

// The five things a page may ask of Wickly, through the bridge Wickly installs in its window.
QString bridgeButtons() {
    // The first of each pair is the message posted to Wickly and the second the button's label.
    // Both go into the HTML unescaped, and the message also into a quoted script argument, so
    // neither may hold quotes or markup.
    static const std::pair<const char*, const char*> messages[] = {
        {"stay-awake", "Keep this Mac awake"},
        {"check-again", "Check again"},
        {"open-full-disk-access", "Open Full Disk Access settings"},
        {"open-messages", "Open Messages"},
        {"open-browser", "Open Quillo in your browser"},
    };
    QString buttons = QStringLiteral("<section id=\"bridge\">");
    for (const auto& [message, label] : messages) {
        buttons += QStringLiteral("<button data-message=\"%1\" onclick=\"tellWickly('%1')\">%2</button>")
                       .arg(QLatin1String(message), QLatin1String(label));
    }
    // In an ordinary browser there is no webkit handler, so `h` is empty: nothing is posted and
    // the status line reads, for example, "No Wickly here to ask: check-again". The status shows
    // that a message was posted, not that Wickly acted on it.
    buttons += QStringLiteral(
        "<p id=\"bridge-status\"></p></section><script>"
        "function tellWickly(message){var h=window.webkit&&window.webkit.messageHandlers&&"
        "window.webkit.messageHandlers.quilloMac;"
        "if(h){h.postMessage(message);}"
        "document.getElementById('bridge-status').textContent=(h?'Asked Wickly: ':'No Wickly here to ask: "
        "')+message;}"
        "</script>");
    return buttons;
}

QString nav() {
    return QStringLiteral(
        "<nav><a href=\"/mac/today\">Today</a><a href=\"/mac/setup\">Setup</a>"
        "<a href=\"/mac/settings\">Settings</a></nav>");
}

}  // namespace

// Any `page` other than "today" and "setup" gets the settings body, so the caller has to turn
// unknown names away first.
QString Pages::macPage(const QString& page, const QJsonObject& device, const QJsonObject& menu,
                       const QJsonObject& look) {
    QString body = nav() + QStringLiteral("<h1>%1</h1>").arg(escaped(device.value("name").toString()));
    if (page == u"today") {
        body += QStringLiteral("<p id=\"headline\">%1</p><p id=\"today\">%2</p>")
                    .arg(text(menu.value("headline")), text(menu.value("today")));
        // toObject() gives an empty object for null or a missing key, so the line is left out when
        // no text is next.
        const QJsonObject next = menu.value("next").toObject();
        if (!next.isEmpty()) {
            body += QStringLiteral("<p id=\"next\">Next: %1 (%2) at %3: &ldquo;%4&rdquo;</p>")
                        .arg(text(next.value("name")), text(next.value("from")), text(next.value("at")),
                             text(next.value("words")));
        }
    } else if (page == u"setup") {
        body += QStringLiteral("<h2>This Mac's checks</h2><table>");
        // A Mac that has not checked in yet yields empty objects all along this chain, and the
        // table simply has no rows.
        const QJsonObject checks = device.value("lastCheckIn").toObject().value("checks").toObject();
        for (auto check = checks.begin(); check != checks.end(); ++check) {
            const QJsonObject result = check.value().toObject();
            body += QStringLiteral("<tr><th>%1</th><td class=\"state\">%2</td><td>%3</td></tr>")
                        .arg(escaped(check.key()), text(result.value("state")), text(result.value("detail")));
        }
        body += QStringLiteral("</table>");
    } else {
        body += QStringLiteral("<h2>Settings</h2><p id=\"look\">Look: %1, dark look %2</p>")
                    .arg(text(look.value("appearance")), text(look.value("darkLook")));
    }
    return document(QStringLiteral("Quillo: ") + page, body + bridgeButtons());
}

// Takes no device, as there is no signed-in Mac to describe, but still offers the buttons.
QString Pages::signedOut() {
    return document(
        QStringLiteral("Quillo: signed out"),
        QStringLiteral("<h1 id=\"signed-out\">This Mac is signed out of Quillo</h1>") + bridgeButtons());
}

QString Pages::problem(const QString& sentence) {
    return document(QStringLiteral("Quillo"), QStringLiteral("<p>%1</p>").arg(escaped(sentence)));
}

// Draws the whole state afresh on each call; the refresh tag at the end makes the browser ask for
// it again every two seconds.
QString Pages::dashboard(const QJsonObject& state) {
    QString body = QStringLiteral(
                       "<h1>Quillo dev server</h1><p>%1 &middot; paused %2 &middot; held %3 &middot; "
                       "violations %4 &middot; <a href=\"/dev/state\">state as JSON</a></p>")
                       .arg(text(state.value("now")), text(state.value("paused")), text(state.value("held")),
                            text(state.value("violations").toObject().value("count")));
    body += QStringLiteral(
        "<h2>Macs</h2><table><tr><th>id</th><th>name</th><th>last seen</th><th>copy watermark</th>"
        "<th>copied</th></tr>");
    for (const QJsonValue& value : state.value("devices").toArray()) {
        const QJsonObject device = value.toObject();
        body += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                    .arg(text(device.value("id")), text(device.value("name")), text(device.value("lastSeen")),
                         text(device.value("copyWatermark")), text(device.value("copied")));
    }
    body += QStringLiteral(
        "</table><h2>Texts</h2><table><tr><th>id</th><th>to</th><th>words</th><th>status</th>"
        "<th>delivered</th><th>road</th></tr>");
    for (const QJsonValue& value : state.value("texts").toArray()) {
        const QJsonObject queued = value.toObject();
        QStringList road;
        for (const QJsonValue& step : queued.value("road").toArray()) {
            // A copy, so that take() can remove the two keys shown on their own and leave `detail`
            // with just the facts particular to this step.
            QJsonObject detail = step.toObject();
            const QString at = detail.take("at").toString();
            const QString what = detail.take("step").toString();
            // mid(11) drops the date and the T: "2030-01-02T09:30:00Z" becomes "09:30:00Z".
            road.append(
                QStringLiteral("%1 <b>%2</b> %3").arg(escaped(at.mid(11)), escaped(what), text(detail)));
        }
        // `road` goes in without text(), since its parts were escaped above and the <br> between
        // them must stay markup.
        body += QStringLiteral(
                    "<tr><td>%1</td><td>%2 (%3)</td><td>%4</td><td>%5</td><td>%6</td>"
                    "<td class=\"road\">%7</td></tr>")
                    .arg(text(queued.value("id")), text(queued.value("name")), text(queued.value("handle")),
                         text(queued.value("words")), text(queued.value("status")),
                         text(queued.value("delivered")), road.join(QStringLiteral("<br>")));
    }
    body += QStringLiteral("</table><h2>Violations</h2><table>");
    // The list gives the rows here, while the count at the top of the page is a value of its own
    // in the state.
    for (const QJsonValue& value : state.value("violations").toObject().value("list").toArray()) {
        const QJsonObject violation = value.toObject();
        body += QStringLiteral("<tr><td>%1</td><td>%2 %3</td><td>%4</td></tr>")
                    .arg(text(violation.value("at")), text(violation.value("method")),
                         text(violation.value("path")), text(violation.value("message")));
    }
    body += QStringLiteral("</table>");
    return document(QStringLiteral("Quillo dev server"), body,
                    QStringLiteral("<meta http-equiv=\"refresh\" content=\"2\">"));
}
