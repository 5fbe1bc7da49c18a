/*
 * Reduces a handle to its digits and rebuilds it with a country code when the region's rules
 * recognise its length and leading digit. Each path that recognises nothing returns the argument
 * itself, untrimmed and with its punctuation.
 */
#include "KeptHandle.h"

#include <QRegularExpression>

namespace {

struct NationalForm {
    const char* region;
    const char* countryCode;
    int shortest;  // national digits, with the trunk "0"
    int longest;
};

// Regions whose national numbers start with a trunk "0" that E.164 leaves out.
constexpr NationalForm trunkZeroRegions[] = {
    {"GB", "44", 10, 11},
    {"AU", "61", 10, 10},
    {"DE", "49", 6, 13},
    {"FR", "33", 10, 10},
};

}  // namespace

namespace KeptHandle {

QString of(const QString& handle, const QString& region) {
    static const QRegularExpression phone(QStringLiteral(R"(^\+?[0-9() .-]+$)"));
    const QString trimmed = handle.trimmed();
    if (!phone.match(trimmed).hasMatch()) return handle;
    QString digits = trimmed;
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    // A plus sign settles the country, so the region is not consulted; fewer than 8 digits leaves
    // the handle as given.
    if (trimmed.startsWith(u'+')) return digits.size() >= 8 ? u'+' + digits : handle;
    const QString upper = region.isEmpty() ? QStringLiteral("US") : region.toUpper();
    if (upper == u"US" || upper == u"CA") {
        if (digits.size() == 10 && digits[0] != u'0' && digits[0] != u'1')
            return QStringLiteral("+1") + digits;
        if (digits.size() == 11 && digits.startsWith(u'1')) return u'+' + digits;
        return handle;
    }
    for (const NationalForm& form : trunkZeroRegions) {
        if (upper != QLatin1StringView(form.region)) continue;
        // The trunk 0 counts towards the length and is then dropped: for GB, "07700 900123" has 11
        // digits and becomes "+447700900123".
        if (digits.startsWith(u'0') && digits.size() >= form.shortest && digits.size() <= form.longest)
            return u'+' + QLatin1StringView(form.countryCode) + digits.mid(1);
        return handle;
    }
    return handle;
}

}  // namespace KeptHandle
