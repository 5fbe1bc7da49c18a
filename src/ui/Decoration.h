#pragma once

class QWidget;

// Marks a widget that only decorates (an image beside words that say the same): screen readers
// are told it is not there.
void markDecorative(QWidget* widget);
