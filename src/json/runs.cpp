#include "json/runs.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace json {

RunReader::RunReader(const Value& list, std::size_t run_items)
    : list_(list), text_(list.text_list()), run_items_(std::max<std::size_t>(run_items, 1)) {
  if (text_ != nullptr) {
    runs_ = text_->starts.size();
    decoder_ = std::make_unique<PieceDecoder>();
  } else {
    runs_ = list.size() / run_items_ + (list.size() % run_items_ != 0);
  }
}

RunReader::~RunReader() = default;

base::Result<std::span<const Value>> RunReader::Read(std::size_t run) {
  if (text_ != nullptr) return decoder_->Decode(*text_, run);
  const std::span<const Value> items = list_.items();
  const std::size_t begin = std::min(items.size(), run * run_items_);
  return items.subspan(begin, std::min(run_items_, items.size() - begin));
}

namespace {

// The helper thread of RunInParallel: prepares the runs it is given, in
// the order given, one at a time, into two result slots.
class Helper {
 public:
  Helper(const Value& list, std::size_t run_items, RunTask& task) : reader_(list, run_items), task_(task) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Helper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // Queues job `job` (numbered from 0, posted in order) for run `run`; it
  // uses slot job % 2, which must have been taken back with Wait first.
  void Post(std::size_t job, std::size_t run) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Job& slot = jobs_[job % 2];
      slot.run = run;
      slot.done = false;
      posted_ = job + 1;
    }
    wake_.notify_all();
  }

  // Waits for job `job`; true when its result is in its slot.
  bool Wait(std::size_t job) {
    std::unique_lock<std::mutex> lock(mutex_);
    Job& slot = jobs_[job % 2];
    wake_.wait(lock, [&] { return slot.done; });
    return slot.prepared;
  }

 private:
  struct Job {
    std::size_t run = 0;
    bool done = false;
    bool prepared = false;
  };

  void Run() {
    std::size_t next = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || posted_ > next; });
      if (quit_) return;
      Job& job = jobs_[next % 2];
      const std::size_t run = job.run;
      lock.unlock();
      bool prepared = false;
      try {
        auto items = reader_.Read(run);
        prepared = items && task_.Prepare(run, *items, next % 2);
      } catch (...) {  // out of memory: the calling thread does it
        prepared = false;
      }
      lock.lock();
      job.prepared = prepared;
      job.done = true;
      ++next;
      wake_.notify_all();
    }
  }

  RunReader reader_;  // used on the helper thread only
  RunTask& task_;
  Job jobs_[2];
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t posted_ = 0;  // guarded by mutex_
  bool quit_ = false;       // guarded by mutex_
};

}  // namespace

base::Status RunInParallel(const Value& list, std::size_t run_items, RunTask& task) {
  RunReader reader(list, run_items);
  const std::size_t runs = reader.runs();
  auto direct = [&](std::size_t run) -> base::Status {
    auto items = reader.Read(run);
    if (!items) return base::Fail(items.error());
    return task.Direct(run, *items);
  };
  std::optional<Helper> helper;
  if (runs > 1) {
    try {
      helper.emplace(list, run_items, task);
    } catch (const std::system_error&) {  // no thread to be had
    }
  }
  if (!helper) {
    for (std::size_t run = 0; run < runs; ++run) TESSARO_TRY(direct(run));
    return base::Ok();
  }
  // Job j is run 2j + 1; two are kept in flight.
  const std::size_t jobs = runs / 2;
  for (std::size_t job = 0; job < std::min<std::size_t>(jobs, 2); ++job) helper->Post(job, 2 * job + 1);
  for (std::size_t run = 0; run < runs; run += 2) {
    TESSARO_TRY(direct(run));
    const std::size_t job = run / 2;
    if (job >= jobs) break;
    if (helper->Wait(job)) {
      TESSARO_TRY(task.Use(run + 1, job % 2));
    } else {
      TESSARO_TRY(direct(run + 1));
    }
    if (job + 2 < jobs) helper->Post(job + 2, 2 * (job + 2) + 1);
  }
  return base::Ok();
}

}  // namespace json
