#include "SingleInstance.h"

#include "platform/LoginItem.h"
#include "updates/FeedUpdater.h"

#include <QTextStream>

Result<SingleInstance, int> SingleInstance::claim(const QStringList& arguments) {
    SingleInstance instance;
    QStringList urls;
    for (const QString& argument : arguments) {
        if (QUrl(argument, QUrl::StrictMode)
                .scheme()
                .compare(QStringLiteral("quillomac"), Qt::CaseInsensitive) == 0)
            urls.append(argument);
    }
    for (const QString& url : urls)
        instance.urls.emplace_back(url);
    instance.asLoginItem = LoginItem::launchedAsLoginItem(arguments);

    const std::optional<QString> privateFolder = OpenedUrls::privateFolder();
    if (!privateFolder) {
        QTextStream(stderr) << "wickly: found no folder that only this user can reach (XDG_RUNTIME_DIR or "
                               "the application data folder).\n";
        return std::unexpected(1);
    }
    instance.opened = std::make_unique<OpenedUrls>(*privateFolder);
    if (arguments.contains(FeedUpdater::relaunchedArgument)) {
        if (!instance.opened->claimAfter(std::chrono::seconds{30})) {
            QTextStream(stderr) << "wickly: the Wickly this update replaces did not end.\n";
            return std::unexpected(1);
        }
        return instance;
    }
    const std::chrono::seconds patience{5};
    const OpenedUrls::Role role = instance.asLoginItem && urls.isEmpty()
                                      ? instance.opened->claimAsLoginItem(patience)
                                      : instance.opened->claim(urls, patience);
    switch (role) {
        case OpenedUrls::Role::running:
            return instance;
        case OpenedUrls::Role::handedOver:
            return std::unexpected(0);
        case OpenedUrls::Role::unavailable:
            QTextStream(stderr) << "wickly: another Wickly is starting; try again.\n";
            return std::unexpected(1);
    }
    return std::unexpected(1);
}
