/*
 * Carries out the application's desktop requests through Qt's static calls and keeps no state of
 * its own. The look is set as the application's palette, and that palette is what systemIsDark()
 * reads back, so a palette given here also decides how views that ask it draw themselves.
 */
#include "QtDesktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPalette>
#include <QStyle>

namespace {

QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2B, 0x2B, 0x2E);
    const QColor base(0x1E, 0x1E, 0x21);
    const QColor text(0xEC, 0xEC, 0xEF);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8E, 0x8E, 0x93));
    palette.setColor(QPalette::Highlight, QColor(0x75, 0x49, 0xEA));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0xA4, 0x8C, 0xFF));
    palette.setColor(QPalette::Light, QColor(0x48, 0x48, 0x4C));
    palette.setColor(QPalette::Midlight, QColor(0x3A, 0x3A, 0x3E));
    palette.setColor(QPalette::Mid, QColor(0x24, 0x24, 0x27));
    palette.setColor(QPalette::Dark, QColor(0x16, 0x16, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    // These must follow the calls above: setColor() without a group writes the active, inactive
    // and disabled groups alike, so an earlier disabled colour would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7C, 0x7C, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7C, 0x7C, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7C, 0x7C, 0x80));
    return palette;
}

}  // namespace

bool QtDesktop::openURL(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

// Each mode replaces the whole application palette, so nothing of the previous look is left over.
// A mode without a case here would leave the palette as it was.
void QtDesktop::setAppearance(LookChoice::Mode appearance) {
    switch (appearance) {
        case LookChoice::Mode::light:
            QApplication::setPalette(QApplication::style()->standardPalette());
            return;
        case LookChoice::Mode::dark:
            QApplication::setPalette(darkPalette());
            return;
        case LookChoice::Mode::automatic:
            // A palette that sets nothing resolves every colour from the system's.
            QApplication::setPalette(QPalette());
            return;
    }
}

// Qt 6 first asks the open windows to close, and a window that ignores its close event stops the
// quit.
void QtDesktop::quit() {
    QApplication::quit();
}
