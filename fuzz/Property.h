#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every fuzz program shares: the input as bytes or text, and a property that must hold.

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Unlike QString::fromUtf8, keeps a leading U+FEFF.
inline QString textOf(const uint8_t* data, size_t size) {
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
}

// A broken property ends the run the way a crash does, so that libFuzzer keeps the input.
inline void require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}
