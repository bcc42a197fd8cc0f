#include "Shell/BackgroundJobs.h"

#include "Shell/Logger.h"
#include "Shell/MainThreadDispatcher.h"

#include <algorithm>
#include <exception>
#include <list>
#include <mutex>
#include <utility>

namespace Korvane {

struct BackgroundJobs::Job {
  std::string name;
  Work work;    // set before the thread starts; released by the thread
  Result lost;  // the main thread's answer when the work throws
  std::stop_source stop;
  std::thread thread;
  // Under the state's mutex once the thread runs:
  Result result;                            // what the job handed back
  MainThreadDispatcher::Prepared delivery;  // made at the start, so the hand-back cannot fail
};

struct BackgroundJobs::State {
  mutable std::mutex mutex;
  std::list<std::shared_ptr<Job>> jobs;  // started; result neither run nor dropped
  bool stopping = false;
  ThreadStarter starter;

  // The job's thread. The thread holds plain pointers: the job stays in `jobs` (or in the
  // hands of Deliver or StopAll) until its thread has been joined.
  void Run(Job& job) {
    Result result;
    bool failed = false;
    try {
      result = job.work(job.stop.get_token());
    } catch (const std::exception& e) {
      failed = true;
      LogNoResult(job, e.what());
    } catch (...) {
      failed = true;
      LogNoResult(job, "an unknown exception");
    }
    job.work = nullptr;  // the work's captures go here, on the job's own thread
    HandBack(job, failed, std::move(result));
  }

  static void LogNoResult(const Job& job, const char* why) {
    try {
      LogError("BackgroundJobs: " + job.name + " ended without a result (" + why + "); its fallback runs instead");
    } catch (...) {
      // Out of memory even for the line: the fallback still runs.
    }
  }

  void HandBack(Job& job, bool failed, Result result) {
    MainThreadDispatcher::Prepared delivery;
    {
      std::lock_guard<std::mutex> lock(mutex);
      job.result = failed ? std::move(job.lost) : std::move(result);
      if (stopping || job.stop.stop_requested()) return;  // StopAll drops it
      delivery = std::move(job.delivery);
    }
    MainThreadDispatcher::PostPrepared(std::move(delivery));  // the job's last act
  }

  // Main thread, from the dispatcher's drain.
  void Deliver(const std::weak_ptr<Job>& weak) {
    const std::shared_ptr<Job> job = weak.lock();
    if (!job) return;
    Result result;
    {
      std::lock_guard<std::mutex> lock(mutex);
      const auto it = std::find(jobs.begin(), jobs.end(), job);
      if (it == jobs.end()) return;  // dropped by StopAll
      jobs.erase(it);
      result = std::move(job->result);
    }
    // Its thread may still be on its way out of the hand-back: wait for it to end, so
    // that nothing of the job runs alongside its result.
    if (job->thread.joinable()) job->thread.join();
    if (result) result();
  }
};

BackgroundJobs& BackgroundJobs::Instance() {
  static BackgroundJobs jobs;
  return jobs;
}

BackgroundJobs::BackgroundJobs() : state_(std::make_shared<State>()) {}

// At process exit the logger may be gone already: the destructor writes no line.
BackgroundJobs::~BackgroundJobs() { Stop(false); }

bool BackgroundJobs::Start(std::string name, Work work, std::string& reason, Result lost) {
  reason.clear();
  if (!work) {
    reason = "there is nothing to run";
  } else {
    try {
      auto job = std::make_shared<Job>();
      job->name = name;
      job->work = std::move(work);
      job->lost = std::move(lost);
      const std::weak_ptr<Job> weak = job;
      job->delivery = MainThreadDispatcher::Prepare([state = state_, weak] { state->Deliver(weak); });
      State* state = state_.get();
      Job* raw = job.get();
      std::function<void()> body = [state, raw] { state->Run(*raw); };
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->jobs.push_back(job);
      try {
        job->thread = state_->starter ? state_->starter(std::move(body)) : std::thread(std::move(body));
      } catch (...) {
        state_->jobs.pop_back();
        throw;
      }
      if (!job->thread.joinable()) {
        state_->jobs.pop_back();
        reason = "no thread could be started";
      }
    } catch (const std::exception& e) {
      reason = "no thread could be started";
      try {
        reason += std::string(" (") + e.what() + ")";
      } catch (...) {
      }
    } catch (...) {
      reason = "no thread could be started";
    }
  }
  if (reason.empty()) return true;
  LogError("BackgroundJobs: " + name + " not started: " + reason);
  return false;
}

void BackgroundJobs::StopAll() { Stop(true); }

void BackgroundJobs::Stop(bool logged) {
  std::list<std::shared_ptr<Job>> taken;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    taken.swap(state_->jobs);
  }
  for (const auto& job : taken) job->stop.request_stop();
  for (const auto& job : taken) {
    if (job->thread.joinable()) job->thread.join();
    if (logged) LogInfo("BackgroundJobs: " + job->name + " stopped; its result is dropped");
  }
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = false;
  }
  // The jobs go here, with the results that did not run, on the main thread.
}

std::size_t BackgroundJobs::Count() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->jobs.size();
}

void BackgroundJobs::SetThreadStarter(ThreadStarter starter) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->starter = std::move(starter);
}

}  // namespace Korvane
