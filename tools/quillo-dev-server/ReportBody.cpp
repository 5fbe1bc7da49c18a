/*
 * Reads all fields through one StrictReader, which keeps the first fault while the calls after it
 * return fallback values, so the body is only handed out once finish() reports nothing. The rules
 * between outcome and the optional fields run in between.
 */
#include "ReportBody.h"

#include "StrictReader.h"

std::expected<ReportBody, WireFault> ReportBody::read(const QByteArray& bytes) {
    auto reader = StrictReader::parse(bytes);
    if (!reader) return std::unexpected(reader.error());
    ReportBody body;
    body.leaseId = reader->string(QStringLiteral("leaseId"));
    body.outcome = reader->word(QStringLiteral("outcome"), {"sent", "failed", "not-imessage", "returned"});
    body.guid = reader->optionalString(QStringLiteral("guid"));
    body.service = reader->optionalWord(QStringLiteral("service"), {"imessage", "sms"});
    body.reason = reader->optionalString(QStringLiteral("reason"), 300);
    body.at = reader->time(QStringLiteral("at"));
    // The ok() test keeps an earlier fault first, because a fault inside the picture returns at
    // once. The inner reads only check; the object is then kept as it came.
    if (auto picture = reader->optionalValue(QStringLiteral("picture")); picture && reader->ok()) {
        auto inner = StrictReader::open(*picture, QStringLiteral("picture"));
        if (!inner) return std::unexpected(inner.error());
        inner->word(QStringLiteral("outcome"), {"sent", "failed", "unknown"});
        inner->optionalString(QStringLiteral("guid"));
        inner->optionalString(QStringLiteral("reason"), 300);
        if (auto fault = inner->finish({"outcome", "guid", "reason"})) return std::unexpected(*fault);
        body.picture = picture->toObject();
    }
    // What each outcome may carry: only a text that went has a GUID or a picture, and a text
    // handed back carries nothing but its lease, outcome and time.
    if (reader->ok() && body.outcome != u"sent") {
        if (body.guid)
            reader->fail(QStringLiteral("guid"), QStringLiteral("is only sent with the outcome sent"));
        if (body.picture)
            reader->fail(QStringLiteral("picture"), QStringLiteral("is only sent with the outcome sent"));
    }
    // With both present, service is the one named.
    if (reader->ok() && body.outcome == u"returned" && (body.service || body.reason))
        reader->fail(body.service ? QStringLiteral("service") : QStringLiteral("reason"),
                     QStringLiteral("is not sent with the outcome returned"));
    // Optional keys must be listed here too, or a report carrying them would be refused.
    if (auto fault = reader->finish({"leaseId", "outcome", "guid", "service", "reason", "at", "picture"}))
        return std::unexpected(*fault);
    return body;
}
