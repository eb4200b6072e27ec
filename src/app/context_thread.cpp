#include "app/context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace app {
namespace {

constexpr std::size_t context_stack_size = 0x800000;  // 8 MiB

struct Job {
    std::function<shell::Context()> build;
    std::optional<shell::Context> context;
};

void* build_on_thread(void* data) {
    auto* job = static_cast<Job*>(data);
    pthread_setname_np(pthread_self(), "context-builder");
    try {
        job->context = job->build();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the generated context failed during its creation: %s\n",
                     error.what());
    } catch (...) {
        std::fprintf(stderr, "the generated context failed during its creation\n");
    }
    return nullptr;
}

}  // namespace

std::expected<shell::Context, int> build_context_on_thread(std::function<shell::Context()> build) {
    Job job{std::move(build), std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, build_on_thread, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::exit(1);
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        return std::unexpected(context_failure_exit_code);
    }
    return std::move(*job.context);
}

}  // namespace app
