/*
 * Sleeps on the world's clock with a single CancelState that both the caller's cancellation and
 * the process's death trigger.
 */
#include "ProcessClock.h"

QCoro::Task<bool> ProcessClock::sleep(std::chrono::milliseconds duration,
                                      std::shared_ptr<CancelState> cancel) {
    // Copies keep both objects alive while the coroutine is suspended, even if this clock is
    // destroyed meanwhile.
    const auto world = world_;
    const auto life = life_;
    if (!life->alive()) co_return false;
    const auto either = std::make_shared<CancelState>();
    const auto onDeath = life->death()->onCancel([either] { either->cancel(); });
    const auto onCancel = cancel ? cancel->onCancel([either] { either->cancel(); }) : 0;
    const bool ended = co_await world->sleep(duration, either);
    life->death()->forget(onDeath);
    if (cancel) cancel->forget(onCancel);
    co_return ended && life->alive();
}
