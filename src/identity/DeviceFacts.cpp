/*
 * Gathers the facts sent at a check-in. DeviceFacts::current() awaits the computer's name and
 * reads the two versions directly. The system's raw answers go through threePartVersion() and
 * macNameFrom(), which depend only on their arguments.
 */
#include "DeviceFacts.h"

#include "api/TextCut.h"
#include "platform/ComputerName.h"

#include <QStringList>
#include <QSysInfo>

QCoro::Task<DeviceFacts> DeviceFacts::current() {
    QString name = co_await currentMacName();
    DeviceFacts facts{currentAppVersion(), currentMacosVersion(), std::move(name)};
    co_return facts;
}

QString currentAppVersion() {
#ifdef WICKLY_APP_VERSION
    return QStringLiteral(WICKLY_APP_VERSION);
#else
    return QStringLiteral("0");
#endif
}

QString currentMacosVersion() {
    return threePartVersion(QSysInfo::productVersion());
}

QCoro::Task<QString> currentMacName() {
    const std::optional<QString> system = co_await systemComputerName();
    co_return macNameFrom(system);
}

QString threePartVersion(const QString& productVersion) {
    const QStringList parts = productVersion.split(u'.');
    QStringList numbers;
    for (qsizetype i = 0; i < 3; ++i) {
        bool isNumber = false;
        // A missing, non-numeric or negative part becomes 0, and parts after the third are
        // dropped: "14.5" gives 14.5.0, "22.04" gives 22.4.0 and "14.x.1.2" gives 14.0.1.
        const qlonglong number = i < parts.size() ? parts.at(i).toLongLong(&isNumber) : 0;
        numbers.append(QString::number(isNumber && number >= 0 ? number : 0));
    }
    return numbers.join(u'.');
}

QString macNameFrom(const std::optional<QString>& systemName) {
    const QString trimmed = systemName.value_or(QString()).trimmed();
    // Tested after trimming, so a name of spaces alone also falls back.
    if (trimmed.isEmpty()) return QStringLiteral("This Mac");
    return firstCharacters(trimmed, 80);
}
