/*
 * Parses the bytes, reads `until`, and returns the body only when finish(), called last, has no
 * fault to report.
 */
#include "PauseBody.h"

#include "StrictReader.h"

std::expected<PauseBody, WireFault> PauseBody::read(const QByteArray& bytes) {
    auto reader = StrictReader::parse(bytes);
    if (!reader) return std::unexpected(reader.error());
    PauseBody body;
    body.until = reader->wordOrNull(QStringLiteral("until"), {"hour", "morning"});
    if (auto fault = reader->finish({"until"})) return std::unexpected(*fault);
    return body;
}
