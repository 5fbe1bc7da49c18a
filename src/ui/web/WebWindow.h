#pragma once

#include "api/LookChoice.h"

#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <optional>

class PageSource;
class QWebEngineView;

// Quillo's pages in the main window. Each new window load is loaded once; a change of look
// reloads whatever page is shown. Cookies and storage persist across launches in one profile.
class WebWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds loadTimeout{60};

    explicit WebWindow(PageSource& source, QWidget* parent = nullptr);
    ~WebWindow() override;

    QWebEngineView* view() const { return view_; }

private slots:
    void follow();

private:
    PageSource& source_;
    QWebEngineView* view_;
    std::optional<QUuid> loaded_;
    std::optional<LookChoice> look_;
    QTimer timeout_;
};
