#include "SharedGraphicsContext.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own setter of the context every other one shares with (exported by Qt GUI; what
// QGuiApplication calls at start under Qt::AA_ShareOpenGLContexts).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

bool provideSharedGraphicsContext() {
    if (QOpenGLContext::globalShareContext()) return true;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        delete context;
        return false;
    }
    qt_gl_set_global_share_context(context);
    return true;
}
