/*
 * Turns the bytes of a check-in into a filled CheckInBody or a single WireFault. The field reads
 * do not stop at a bad value: the reader remembers the fault, and its finish() hands it back at
 * the end. The nested checks get readers of their own, whose faults are passed outwards.
 */
#include "CheckInBody.h"

#include "StrictReader.h"

namespace {

const QStringList checkNames = {"messages", "fullDiskAccess", "forwarding", "awake", "lid", "filevault"};

void readCheck(StrictReader& checks, const QString& name) {
    const QJsonObject object = checks.object(name);
    // Also returns when an earlier check has failed, since all six share this reader.
    if (!checks.ok()) return;
    auto check = StrictReader::open(object, checks.pathOf(name));
    check->word(QStringLiteral("state"), {"ok", "needs_you", "unknown"});
    check->optionalString(QStringLiteral("detail"), 500);
    // Hands the inner fault to the outer reader, so that read() meets it in checks->finish().
    if (auto fault = check->finish({"state", "detail"})) checks.fail(*fault);
}

}  // namespace

std::expected<CheckInBody, WireFault> CheckInBody::read(const QByteArray& bytes) {
    auto reader = StrictReader::parse(bytes);
    if (!reader) return std::unexpected(reader.error());
    CheckInBody body;
    body.appVersion = reader->string(QStringLiteral("appVersion"), 40);
    body.macosVersion = reader->string(QStringLiteral("macosVersion"), 40);
    body.name = reader->string(QStringLiteral("name"), 80);
    body.number = reader->stringOrNull(QStringLiteral("number"));
    body.checks = reader->object(QStringLiteral("checks"));
    // After an earlier fault the checks are not opened; the last finish() reports that fault.
    if (reader->ok()) {
        auto checks = StrictReader::open(body.checks, QStringLiteral("checks"));
        for (const QString& name : checkNames)
            readCheck(*checks, name);
        if (auto fault = checks->finish(checkNames)) return std::unexpected(*fault);
    }
    body.contactsVersion = reader->stringOrNull(QStringLiteral("contactsVersion"));
    if (auto want = reader->optionalValue(QStringLiteral("wantWindowCode"))) {
        // A present false or null is a fault too; leaving the key out is the way to say no.
        if (*want != QJsonValue(true))
            reader->fail(QStringLiteral("wantWindowCode"), QStringLiteral("is written only as true"));
        body.wantWindowCode = true;
    }
    if (reader->optionalValue(QStringLiteral("delivered"))) {
        body.delivered = reader->strings(QStringLiteral("delivered"));
        // The ok() test keeps a fault already found from being followed by a complaint about
        // emptiness.
        if (reader->ok() && body.delivered.isEmpty())
            reader->fail(QStringLiteral("delivered"), QStringLiteral("is empty (leave the key out instead)"));
        if (body.delivered.size() > 500)
            reader->fail(QStringLiteral("delivered"), QStringLiteral("has more than 500 GUIDs"));
        // Equal neighbours pass. QString compares by code unit, so "B", "a" is in order and "a",
        // "B" is not.
        if (!std::is_sorted(body.delivered.begin(), body.delivered.end()))
            reader->fail(QStringLiteral("delivered"), QStringLiteral("is not in ascending order"));
    }
    body.pictures = reader->boolean(QStringLiteral("pictures"));
    const QStringList keys = {"appVersion",      "macosVersion",   "name",      "number",  "checks",
                              "contactsVersion", "wantWindowCode", "delivered", "pictures"};
    if (auto fault = reader->finish(keys)) return std::unexpected(*fault);
    return body;
}
