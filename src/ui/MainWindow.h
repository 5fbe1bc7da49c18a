#pragma once

#include "app/Palette.h"
#include "async/Result.h"

#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class AppState;
class QMenuBar;

// The main window's content, first match wins: the sign-in view while signed out; Quillo's
// page once there is one to load (later problems do not replace it); the problem that kept
// the page away, with a button that tries again; otherwise a spinner. All on the palette's
// page colour. The page's view comes from the web view plugin, loaded when the first page
// shows; when the page cannot be shown, the window says why in the page's place.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    enum class Content { signIn, page, problem, progress };
    using MakeWebWindow = std::function<Result<QWidget*, QString>(AppState& state)>;

    explicit MainWindow(AppState& state, MakeWebWindow makeWebWindow = pageView, QWidget* parent = nullptr);

    // The view of the pages, from the web view plugin, loaded when the window first shows it.
    static Result<QWidget*, QString> pageView(AppState& state);

    // Above the content: a menu bar, and a notice over the whole width; the window owns them.
    void setMenuBar(QMenuBar* menu);
    void setNotice(QWidget* notice);

    // Gives back the page's view (and the web engine's renderer that drew it), showing the
    // spinner until the next page to load comes, and, while the window is closed, its native
    // window and the image it is drawn into; called a while after the window closed.
    void releasePage();

    Content content() const { return content_; }
    QWidget* shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    Content wanted() const;
    QWidget* make(Content content);

    AppState& state_;
    MakeWebWindow makeWebWindow_;
    Content content_ = Content::progress;
    std::optional<QUuid> released_;  // the load whose page was given back
    QWidget* shown_ = nullptr;
};
