/*
 * Runs Xvfb as a child process and makes the display's name from the number it prints. The
 * returned object owns the process, and its name is set by the time start() succeeds.
 */
#include "VirtualDisplay.h"

using namespace std::chrono_literals;

std::expected<std::unique_ptr<VirtualDisplay>, QString> VirtualDisplay::start(
    const QProcessEnvironment& environment, const QString& logFolder, EventWait& wait) {
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay);
    // -displayfd 1: Xvfb picks a free display and writes its number once it accepts clients.
    auto server = GroupProcess::start({
        .program = QStringLiteral("Xvfb"),
        .arguments = {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1440x900x24")},
        .environment = environment,
        .logFolder = logFolder,
        .name = QStringLiteral("Xvfb"),
        .input = {},
    });
    if (!server) return std::unexpected(server.error() + QStringLiteral(" (is the xvfb package installed?)"));
    display->server_ = std::move(*server);
    const GroupProcess& xvfb = *display->server_;
    // The line break shows that the number is complete, so the "1" of "12" is not taken for it. An
    // Xvfb that ends stops the wait early, and is a failure even if it printed a number.
    if (!wait.until(15s, [&] { return xvfb.output().endsWith(u'\n') || !xvfb.running(); }) || !xvfb.running())
        return std::unexpected(QStringLiteral("Xvfb did not start: ") + xvfb.errorTail());
    // "3" and a line break become ":3".
    display->name_ = u':' + xvfb.output().trimmed();
    return display;
}
