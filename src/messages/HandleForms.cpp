#include "HandleForms.h"

#include <phonenumbers/phonenumberutil.h>

#include <QLocale>

namespace {

bool looksLikePhone(const QString& handle) {
    if (handle.contains(u'@')) return false;
    for (const QChar c : handle) {
        if (c.isLetter()) return false;
    }
    return true;
}

}  // namespace

HandleForms HandleForms::of(const QString& handle, const QString& region) {
    if (!looksLikePhone(handle)) return HandleForms(handle);
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    const std::string regionCode = region.isEmpty() ? std::string("ZZ") : region.toUpper().toStdString();
    if (util.Parse(handle.trimmed().toStdString(), regionCode, &number) != PhoneNumberUtil::NO_PARSING_ERROR)
        return HandleForms(handle);
    // A number too short or too long for its country (a short code) is kept as written; an
    // unassigned but well-formed one (the fictional ranges tests use) is converted.
    if (!util.IsPossibleNumber(number)) return HandleForms(handle);
    std::string e164;
    util.Format(number, PhoneNumberUtil::E164, &e164);
    return HandleForms(handle, QString::fromStdString(e164));
}

QString HandleForms::macRegion(const QString& configured) {
    if (!configured.trimmed().isEmpty()) return configured.trimmed().toUpper();
    const QString system = QLocale::territoryToCode(QLocale::system().territory());
    // A system without a territory (the C locale of a build machine) reads numbers as
    // North American, as Wickly always did.
    return system.size() == 2 ? system : QStringLiteral("US");
}
