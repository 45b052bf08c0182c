#pragma once

#include <functional>
#include <memory>
#include <type_traits>

class TClientModuleProducao;

// One background job of a screen joined with what applies its answer: it runs on the
// screen's worker, reaching the server only through the module it is handed, and returns
// the step that then runs on the main thread. The answer's type stays between the two, so
// whoever queues a task needs no server header.
using ScreenTask = std::function<std::function<void()>(TClientModuleProducao &)>;

// The task of `job` (module → answer, or nothing) and `done` (answer → nothing).
template <class Job, class Done> ScreenTask MakeScreenTask(Job job, Done done)
{
    using Result = std::invoke_result_t<Job &, TClientModuleProducao &>;
    return [job = std::move(job),
            done = std::move(done)](TClientModuleProducao &cliente) mutable -> std::function<void()> {
        if constexpr (std::is_void_v<Result>) {
            job(cliente);
            return [done]() mutable { done(); };
        } else {
            auto result = std::make_shared<Result>(job(cliente));
            return [done, result]() mutable { done(*result); };
        }
    };
}
