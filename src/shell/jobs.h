// Short-lived threads of one program (command-line jobs, the restores they start): each runs one job and
// ends. They are threads of the run's census, which the end waits for; the holder joins the ones that
// ended.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "result.h"
#include "shell/thread_census.h"

namespace corvane::shell {

struct JobThreads {
    CensusPtr census;
    std::mutex mutex;
    std::stop_source stop;
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Job> threads;

    explicit JobThreads(CensusPtr c) : census(std::move(c)) {}
    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;
    ~JobThreads();
};

// Starts a thread named `name` (empty: unnamed) running `body` with the holder's stop token; the error is
// the reason it could not be started. Fails once the holder is stopping.
[[nodiscard]] Status start_job(JobThreads& jobs, std::string name, std::function<void(std::stop_token)> body);

// Asks every job to stop and refuses new ones; does not wait.
void ask_jobs_to_stop(JobThreads& jobs);
// Asks every job to stop and waits for them.
void stop_jobs(JobThreads& jobs);

}  // namespace corvane::shell
