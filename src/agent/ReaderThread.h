#pragma once

#include "async/Result.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>

namespace detail {
template <typename T>
struct AsResult {
    using type = T;
};
template <typename T, typename E>
struct AsResult<std::expected<T, E>> {
    using type = Result<T, E>;
};
}  // namespace detail

// The one thread on which Messages database work runs, one piece at a time, so that a slow
// read never stalls the event loop. The caller awaits the result on its own thread.
//
// Name the work before awaiting it (docs/coroutines.md): `co_await run([db] {...})` would
// release `db` once too often under GCC 12.
class ReaderThread {
public:
    template <typename Work>
    static QCoro::Task<typename detail::AsResult<std::invoke_result_t<Work>>::type> run(Work work) {
        if (inlined()) co_return work();
        co_return co_await QtConcurrent::run(&pool(), std::move(work));
    }

    // From now on the work runs where it is awaited, on the caller's thread: for the
    // deterministic simulation, which runs the whole application on one thread.
    static void runInline() { inlined() = true; }

private:
    static QThreadPool& pool();
    static bool& inlined();
};
