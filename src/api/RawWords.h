#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <optional>

// An enumeration that travels as a word specialises RawWords<E> with its table of
// (case, word) pairs in declaration order; rawWord and fromRawWord are its one pair of
// functions for those words.
template <typename E>
struct RawWords;

template <typename E>
QString rawWord(E value) {
    for (const auto& [candidate, word] : RawWords<E>::table) {
        if (candidate == value) return QString::fromLatin1(word);
    }
    return {};
}

template <typename E>
std::optional<E> fromRawWord(QStringView word) {
    for (const auto& [candidate, text] : RawWords<E>::table) {
        if (word == QLatin1String(text)) return candidate;
    }
    return std::nullopt;
}
