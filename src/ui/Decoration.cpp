/*
 * Hides widgets from screen readers through a dynamic property: markDecorative sets it, and an
 * accessibility factory gives widgets that carry it an interface that is invisible and has no
 * text.
 */
#include "Decoration.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

const char* const decorativeProperty = "wicklyDecorative";

class DecorationAccessible final : public QAccessibleWidget {
public:
    explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* decorationFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Null lets Qt go on to its other factories, so unmarked widgets keep their usual interface.
    if (!widget || !widget->property(decorativeProperty).toBool()) return nullptr;
    return new DecorationAccessible(widget);
}

}  // namespace

void markDecorative(QWidget* widget) {
    // The static initialiser runs once, so marking many widgets installs one factory.
    static const bool installed = [] {
        QAccessible::installFactory(decorationFactory);
        return true;
    }();
    (void)installed;
    widget->setProperty(decorativeProperty, true);
}
