#pragma once

#include "async/Result.h"

#include <QWidget>
#include <functional>

// The place of Quillo's pages in the main window, which makes the view the first time it is
// shown, so that a window made but never opened loads no web engine. When the view cannot be
// made, it says "Quillo's pages can't be shown:" and why, in the view's place.
class PageHolder final : public QWidget {
public:
    using MakeView = std::function<Result<QWidget*, QString>()>;

    explicit PageHolder(MakeView makeView, QWidget* parent = nullptr);

    // The view, once made.
    QWidget* view() const { return view_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    MakeView makeView_;
    QWidget* view_ = nullptr;
};
