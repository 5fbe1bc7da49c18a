#include "WebWindow.h"

#include "WebPage.h"
#include "app/AppState.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// One profile on disk for every page: the server's session survives launches.
QWebEngineProfile* persistentProfile() {
    static QWebEngineProfile* const profile = new QWebEngineProfile(QStringLiteral("Wickly"), qApp);
    return profile;
}

}  // namespace

WebWindow::WebWindow(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), view_(new QWebEngineView) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    auto* page = new WebPage(state_, persistentProfile(), view_);
    // The window's page colour shows wherever the page draws nothing.
    page->setBackgroundColor(Qt::transparent);
    view_->setPage(page);

    // A page that has not finished within the time-out is stopped, as a request that timed out.
    timeout_.setSingleShot(true);
    timeout_.setInterval(loadTimeout);
    connect(&timeout_, &QTimer::timeout, page, [page] { page->triggerAction(QWebEnginePage::Stop); });
    connect(page, &QWebEnginePage::loadStarted, &timeout_, qOverload<>(&QTimer::start));
    connect(page, &QWebEnginePage::loadFinished, &timeout_, &QTimer::stop);

    connect(&state_, &AppState::changed, this, &WebWindow::follow);
    follow();
}

WebWindow::~WebWindow() = default;

void WebWindow::follow() {
    const auto& load = state_.windowLoad();
    if (!load) return;
    if (loaded_ != load->id) {
        loaded_ = load->id;
        look_ = state_.look();
        view_->load(load->url);
        return;
    }
    if (look_ == state_.look()) return;
    look_ = state_.look();
    view_->reload();
}
