#include "WebWindow.h"

#include "WebPage.h"
#include "app/window/PageSource.h"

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

WebWindow::WebWindow(PageSource& source, QWidget* parent)
    : QWidget(parent), source_(source), view_(new QWebEngineView) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    auto* page = new WebPage(source_, persistentProfile(), view_);
    view_->setPage(page);

    // A page that has not finished within the time-out is stopped, as a request that timed out.
    timeout_.setSingleShot(true);
    timeout_.setInterval(loadTimeout);
    connect(&timeout_, &QTimer::timeout, page, [page] { page->triggerAction(QWebEnginePage::Stop); });
    connect(page, &QWebEnginePage::loadStarted, &timeout_, qOverload<>(&QTimer::start));
    connect(page, &QWebEnginePage::loadFinished, &timeout_, &QTimer::stop);

    // By name: the plugin links Qt alone, not the application's own meta-objects.
    connect(&source_, SIGNAL(changed()), this, SLOT(follow()));
    follow();
}

WebWindow::~WebWindow() = default;

void WebWindow::follow() {
    // The window's page colour shows wherever the page draws nothing.
    const std::optional<quint32> background = source_.background();
    view_->page()->setBackgroundColor(background ? QColor::fromRgb(*background) : QColor(Qt::transparent));
    const auto& load = source_.load();
    if (!load) return;
    if (loaded_ != load->id) {
        loaded_ = load->id;
        look_ = source_.look();
        view_->load(load->url);
        return;
    }
    if (look_ == source_.look()) return;
    look_ = source_.look();
    view_->reload();
}
