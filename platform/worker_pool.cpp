/*
 * Runs batches of weighted items, parts of larger pieces of work and posted tasks on one set of
 * threads, all sharing one mutex and two condition variables. Start publishes a batch, the Work
 * loops claim items by advancing next_, and Wait sleeps on done_ until the item's result is
 * recorded. Workers sleep on wake_ and look for group parts first, then a batch item, then a task.
 * User code runs with the mutex released, so it may call back into RunGroup. With one thread there
 * are no workers, and Wait and Post do the work themselves.
 */
#include "platform/worker_pool.h"

#include <algorithm>

namespace tarmek {

namespace {

// Runs `item(k)` with `lock` let go, and takes the lock again; what it threw, or nothing.
std::exception_ptr RunUnlocked(const std::function<void(size_t)>& item, size_t k, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  std::exception_ptr error;
  try {
    item(k);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  return error;
}

}  // namespace

void RunParallel(const ParallelFor& parallel, size_t count, const std::function<void(size_t)>& body) {
  if (count == 0) return;
  if (!parallel || count == 1) {
    for (size_t i = 0; i < count; ++i) body(i);
    return;
  }
  parallel(count, body);
}

WorkerPool::WorkerPool(unsigned threads)
    : threads_(threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency())) {
  if (threads_ <= 1) return;
  try {
    workers_.reserve(threads_);
    for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
  } catch (const std::exception&) {
    // The system gives no more threads (a memory or process limit): the pass runs on those it got, or
    // on the calling thread alone when it got fewer than two.
    if (workers_.size() < 2) StopWorkers();
    // Asked for 8 threads and given 5, the pool keeps 5; given 1, that one is joined above and
    // threads_ becomes 1, which switches Wait to running items itself.
    threads_ = workers_.empty() ? 1 : static_cast<unsigned>(workers_.size());
  }
}

WorkerPool::~WorkerPool() {
  Finish();
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return tasks_.empty() && tasks_running_ == 0; });
  }
  StopWorkers();
}

void WorkerPool::StopWorkers() {
  for (auto& worker : workers_) worker.request_stop();
  {
    // A worker holds the mutex from its stop check until it sleeps, so notifying under the mutex
    // cannot fall between the two and be missed.
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  }
  workers_.clear();  // joins
}

void WorkerPool::Start(std::vector<size_t> weights, size_t budget, std::function<void(size_t)> item) {
  // Workers call item_ without the lock, so it may be replaced only once running_ is 0.
  Finish();
  std::lock_guard lock(mutex_);
  finished_.assign(weights.size(), 0);
  errors_.assign(weights.size(), nullptr);
  weights_ = std::move(weights);
  budget_ = budget;
  item_ = std::move(item);
  next_ = 0;
  stopped_ = false;
  wake_.notify_all();
}

void WorkerPool::Wait(size_t i) {
  std::unique_lock lock(mutex_);
  if (i >= finished_.size()) return;
  if (threads_ == 1) {
    // Nothing runs beside the caller: the items up to this one run now.
    while (!finished_[i] && !stopped_ && next_ < weights_.size()) {
      const size_t k = next_++;
      const std::exception_ptr error = RunUnlocked(item_, k, lock);
      finished_[k] = 1;
      errors_[k] = error;
    }
  } else {
    // After Finish with next_ at 5, Wait(7) returns at once because item 7 will not start, while
    // Wait(3) still waits for its end.
    done_.wait(lock, [&] { return finished_[i] || (stopped_ && i >= next_); });
  }
  if (errors_[i]) std::rethrow_exception(errors_[i]);
}

void WorkerPool::Post(std::function<void()> task) {
  if (workers_.empty()) {  // nothing runs beside the caller
    task();
    return;
  }
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  wake_.notify_one();
}

void WorkerPool::Finish() {
  std::unique_lock lock(mutex_);
  stopped_ = true;
  done_.wait(lock, [&] { return running_ == 0; });
}

bool WorkerPool::Admissible() const {
  // Only the next item is considered, so a heavy one holds back lighter ones behind it. With
  // budget 10 and 7 running, a 9 waits until at most 1 is left; a 12 starts only when the running
  // weight is 0.
  return weight_running_ == 0 || weight_running_ + weights_[next_] <= budget_;
}

void WorkerPool::Work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop.stop_requested()) return;
    if (!groups_.empty()) {
      // This copy keeps the group alive after RunPart takes it off the queue.
      const std::shared_ptr<Group> group = groups_.front();
      RunPart(*group, lock);
      continue;
    }
    if (item_ && !stopped_ && next_ < weights_.size() && Admissible()) {
      const size_t i = next_++;
      ++running_;
      weight_running_ += weights_[i];
      const std::exception_ptr error = RunUnlocked(item_, i, lock);
      --running_;
      weight_running_ -= weights_[i];
      finished_[i] = 1;
      errors_[i] = error;
      done_.notify_all();
      wake_.notify_all();  // room for the next item
      continue;
    }
    if (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      ++tasks_running_;
      lock.unlock();
      task();
      task = nullptr;  // what it holds goes before the pool hears of its end
      lock.lock();
      --tasks_running_;
      done_.notify_all();
      continue;
    }
    wake_.wait(lock);
  }
}

void WorkerPool::RunPart(Group& group, std::unique_lock<std::mutex>& lock) {
  const size_t k = group.next++;
  // Handing out the last part removes the group, so any group still queued has a part left for
  // Work to take. Parts may still be running then; done counts those that ended.
  if (group.next == group.count) {
    auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.get() == &group; });
    if (it != groups_.end()) groups_.erase(it);
  }
  const std::exception_ptr error = RunUnlocked(*group.body, k, lock);
  if (error && !group.error) group.error = error;
  if (++group.done == group.count) done_.notify_all();
}

void WorkerPool::RunGroup(size_t count, const std::function<void(size_t)>& body) {
  if (count == 0) return;
  auto group = std::make_shared<Group>();
  // Borrowed, not copied: it stays valid because this call returns only after every part has
  // ended, even when one threw.
  group->body = &body;
  group->count = count;
  std::unique_lock lock(mutex_);
  groups_.push_back(group);
  wake_.notify_all();
  while (group->next < group->count) RunPart(*group, lock);
  // The caller has handed out parts itself until none was left, so it waits only for parts already
  // running and needs no free worker.
  done_.wait(lock, [&] { return group->done == group->count; });
  if (group->error) std::rethrow_exception(group->error);
}

ParallelFor WorkerPool::Parallel() {
  if (threads_ == 1) return {};
  return [this](size_t count, const std::function<void(size_t)>& body) { RunGroup(count, body); };
}

unsigned WorkerCount(size_t count, unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // Never 0, which the pool would read as one thread per core: 3 items on 8 threads give 3, no
  // items give 1.
  return static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(count, 1)));
}

void RunInOrder(size_t count, unsigned threads, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& done, const StopSignal* stop) {
  const auto cancelled = [stop] { return stop && stop->Requested(); };
  WorkerPool pool(WorkerCount(count, threads));
  // Every item may run at once: the pool's threads are the limit.
  pool.Start(std::vector<size_t>(count, 0), 0, [&](size_t i) {
    if (!cancelled()) work(i);
  });
  for (size_t i = 0; i < count && !cancelled(); ++i) {
    pool.Wait(i);
    // Asked again because a stop during the wait may have made the item skip its work, leaving no
    // result for done.
    if (!cancelled()) done(i);
  }
}

}  // namespace tarmek
