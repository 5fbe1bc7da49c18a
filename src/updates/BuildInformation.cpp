/*
 * Collects the update feed and key compiled into the program, leaving out an entry whose text is
 * empty.
 */
#include "BuildInformation.h"

#include "Updates.h"

QVariantMap buildInformation() {
    QVariantMap information;
    const QString feed = QStringLiteral(WICKLY_UPDATE_FEED);
    const QString key = QStringLiteral(WICKLY_UPDATE_PUBLIC_KEY);
    if (!feed.isEmpty()) information.insert(Updates::feedKey, feed);
    if (!key.isEmpty()) information.insert(Updates::publicKeyKey, key);
    return information;
}
