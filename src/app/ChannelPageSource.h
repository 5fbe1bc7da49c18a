#pragma once

#include "PageSource.h"

class PageChannel;

// The pages as the program that started this page process tells them over `channel`: its
// "base", "load", "look" and "background" fields replace what they name. What the pages do goes back as
// "post", "open" and "loaded" messages.
class ChannelPageSource final : public PageSource {
    Q_OBJECT

public:
    explicit ChannelPageSource(PageChannel& channel, QObject* parent = nullptr);

    // Takes the fields of one message from the program.
    void apply(const QJsonObject& message);

    const std::optional<WindowLoad>& load() const override { return load_; }
    const LookChoice& look() const override { return look_; }
    const QUrl& base() const override { return base_; }
    std::optional<quint32> background() const override { return background_; }
    void received(const QUrl& frameURL, const QVariant& body) override;
    void openInBrowser(const QUrl& url) override;
    void loaded(const QUrl& url) override;

    // The fields `apply` reads, as the program sends them.
    static QJsonObject describe(const std::optional<WindowLoad>& load, const LookChoice& look,
                                quint32 background);

private:
    PageChannel& channel_;
    QUrl base_;
    std::optional<WindowLoad> load_;
    LookChoice look_;
    std::optional<quint32> background_;
};
