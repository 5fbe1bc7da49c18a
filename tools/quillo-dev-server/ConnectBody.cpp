/*
 * Reads the two strings of a pairing request; a fault in either comes back from finish(), and the
 * half-filled body is then dropped.
 */
#include "ConnectBody.h"

#include "StrictReader.h"

std::expected<ConnectBody, WireFault> ConnectBody::read(const QByteArray& bytes) {
    auto reader = StrictReader::parse(bytes);
    if (!reader) return std::unexpected(reader.error());
    ConnectBody body;
    body.code = reader->string(QStringLiteral("code"));
    body.oneTime = reader->string(QStringLiteral("oneTime"));
    if (auto fault = reader->finish({"code", "oneTime"})) return std::unexpected(*fault);
    return body;
}
