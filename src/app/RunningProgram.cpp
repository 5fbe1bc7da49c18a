/*
 * Returns the /proc link where it exists and otherwise Qt's path, which needs a QCoreApplication.
 */
#include "RunningProgram.h"

#include <QCoreApplication>
#include <QFileInfo>

QString runningProgram() {
    const QString image = QStringLiteral("/proc/self/exe");
    if (QFileInfo::exists(image)) return image;
    return QCoreApplication::applicationFilePath();
}
