// A claim's answer read text by text: every text in it is sent, reported as unreadable, or left
// out with a reason, and none is lost or counted twice.

#include "Property.h"
#include "api/Claimed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument document = QJsonDocument::fromJson(bytesOf(data, size));
    if (!document.isObject()) return 0;
    const QJsonValue value(document.object());
    const auto claimed = Claimed::fromJson(value);
    require(claimed == Claimed::fromJson(value), "reading the same claim twice gives the same record");
    if (!claimed) return 0;
    const QJsonArray texts = document.object().value(QStringLiteral("texts")).toArray();
    const auto accounted =
        static_cast<qsizetype>(claimed->texts.size() + claimed->unreadable.size()) + claimed->skipped.size();
    require(accounted == texts.size(), "every text of the claim is sent, reported or left out, once");
    for (const Claimed::Unreadable& text : claimed->unreadable)
        require(!text.field.isEmpty(), "an unreadable text names the field that did not read");
    return 0;
}
