#pragma once

#include "PageSource.h"
#include "WindowBridge.h"

class AppState;

// The pages of the application state in this process: posts go to the window's bridge, and
// the page that says the window's session has ended asks for a fresh window code.
class StatePageSource final : public PageSource {
    Q_OBJECT

public:
    // Where the server sends the window when the window's session has ended.
    static inline const QString signedOutPath = QStringLiteral("/mac/signed-out");

    explicit StatePageSource(AppState& state, QObject* parent = nullptr);

    const std::optional<WindowLoad>& load() const override;
    const LookChoice& look() const override;
    const QUrl& base() const override;
    NavigationDecision navigation(const QUrl& url, bool mainFrame, bool clicked) const override;
    void received(const QUrl& frameURL, const QVariant& body) override;
    void openInBrowser(const QUrl& url) override;
    void loaded(const QUrl& url) override;

private:
    AppState& state_;
    WindowBridge::Actions actions_;
    WindowBridge bridge_;
};
