#include "shell/jobs.h"

namespace corvane::shell {

JobThreads::~JobThreads() {
    stop_jobs(*this);
}

Status start_job(JobThreads& jobs, std::string name, std::function<void(std::stop_token)> body) {
    std::lock_guard lock(jobs.mutex);
    if (jobs.stop.stop_requested()) return fail("the program is ending");
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto started = spawn_thread(jobs.census, std::move(name), [body = std::move(body), stop = jobs.stop.get_token(), done] {
        struct Mark {
            std::atomic<bool>& done;
            ~Mark() { done.store(true); }
        } mark{*done};
        body(stop);
    });
    if (!started) return fail(started.error());
    // Finished jobs are joined here, so the list holds only the ones that may still run.
    std::erase_if(jobs.threads, [](JobThreads::Job& j) {
        if (!j.done->load()) return false;
        j.thread.join();
        return true;
    });
    jobs.threads.push_back({std::move(*started), std::move(done)});
    return {};
}

void ask_jobs_to_stop(JobThreads& jobs) {
    std::lock_guard lock(jobs.mutex);
    jobs.stop.request_stop();
}

void stop_jobs(JobThreads& jobs) {
    std::vector<JobThreads::Job> running;
    {
        std::lock_guard lock(jobs.mutex);
        jobs.stop.request_stop();
        running.swap(jobs.threads);
    }
    for (auto& j : running) {
        if (!j.thread.joinable()) continue;
        // A job that ends the program itself cannot wait for its own end.
        if (j.thread.get_id() == std::this_thread::get_id())
            j.thread.detach();
        else
            j.thread.join();
    }
}

}  // namespace corvane::shell
