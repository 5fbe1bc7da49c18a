#pragma once

#include "app/Desktop.h"

// The desktop through Qt: URLs open with the desktop's handlers, the look becomes the
// application's palette, and quitting ends the event loop.
class QtDesktop final : public Desktop {
public:
    bool openURL(const QUrl& url) override;
    // Light and dark set a light or a dark palette on the whole application; automatic puts
    // back the system's own, which Qt keeps following.
    void setAppearance(LookChoice::Mode appearance) override;
    void quit() override;
};
