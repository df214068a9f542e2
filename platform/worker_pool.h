#pragma once
// The program's worker threads, for work that runs in order: a batch of items (the files of one stage
// of the repair pass, the files of a box check or of the PDFs) runs on the workers, each item on one
// thread, started in the order of the items and never more bytes of them at once than a budget allows;
// the calling thread takes the results in order with Wait (RunInOrder does it for a whole batch).
// Inside an item, the parts of a large piece of work run on whatever workers are free (Parallel), the
// item's own thread among them. Work the calling thread does not wait for (a window's, whose thread
// stays free meanwhile) is posted as a task (Post); the pool's end waits for it.
//
// With one thread nothing runs beside the caller: an item runs on the calling thread when it is waited
// for, the parts one after the other, and a task when it is posted.
//
// Threads: the pool belongs to the thread that made it (the repair pass's, RunInOrder's caller, a
// window's). Only that thread calls Start, Wait, Finish, Post, Parallel and the destructor; an item or
// a task never does. Items and tasks run on the workers (with one thread, on the calling thread inside
// Wait and Post), the parts of a ParallelFor call on the free workers and on the thread that made the
// call; what they touch beyond their own item must therefore be safe from several threads at once. The
// ParallelFor of Parallel may be called from any item or task, or from the calling thread, while the
// pool lives.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/stop_signal.h"

namespace tarmek {

// Runs body(0) ... body(count - 1), in any order and possibly at the same time, and returns when all
// have returned. Empty: one after the other on the calling thread.
using ParallelFor = std::function<void(size_t count, const std::function<void(size_t)>& body)>;
void RunParallel(const ParallelFor& parallel, size_t count, const std::function<void(size_t)>& body);

class WorkerPool {
 public:
  // `threads` workers; 0 for as many as the machine has cores. Fewer when the system gives no more
  // threads, and none (one thread: the caller) when it gives fewer than two.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned threads() const { return threads_; }

  // Starts a batch: item(i) for every i below weights.size(), each once, in the order of i, an item
  // only while the weights of the items running leave room for its own within `budget` (or when no
  // other runs). A batch that is still going is finished first.
  void Start(std::vector<size_t> weights, size_t budget, std::function<void(size_t)> item);
  // Blocks until item i of the batch has run; an exception it threw comes out here.
  void Wait(size_t i);
  // Starts no further item of the batch and waits for those running.
  void Finish();

  // Runs `task` on a free worker, after the tasks posted before it, and returns at once. The destructor
  // waits for every task posted, begun or not: the owner asks them to stop first (their StopSignal).
  // A task does not throw (as a thread's function: what it lets out ends the program).
  void Post(std::function<void()> task);

  // Runs the parts of one piece of work on the free workers and the calling thread.
  ParallelFor Parallel();

 private:
  struct Group {
    const std::function<void(size_t)>* body = nullptr;
    size_t count = 0;
    size_t next = 0;  // the next part to hand out
    size_t done = 0;
    std::exception_ptr error;
  };
  void Work(std::stop_token stop);
  bool Admissible() const;
  void RunGroup(size_t count, const std::function<void(size_t)>& body);
  // Runs one part of `group`, the lock held on entry and on return.
  void RunPart(Group& group, std::unique_lock<std::mutex>& lock);

  void StopWorkers();

  unsigned threads_;
  std::mutex mutex_;
  std::condition_variable wake_;  // workers: an item or a part to run, or the end
  std::condition_variable done_;  // waiters: an item or a part has run
  // The batch.
  std::vector<size_t> weights_;
  size_t budget_ = 0;
  std::function<void(size_t)> item_;
  size_t next_ = 0;        // the next item to start
  size_t running_ = 0;     // items running now
  size_t weight_running_ = 0;
  bool stopped_ = false;   // Finish: no item starts
  std::vector<char> finished_;
  std::vector<std::exception_ptr> errors_;
  // Parts of pieces of work, handed out first come first.
  std::deque<std::shared_ptr<Group>> groups_;
  // Tasks, first come first.
  std::deque<std::function<void()>> tasks_;
  size_t tasks_running_ = 0;
  std::vector<std::jthread> workers_;
};

// The threads RunInOrder takes for `count` pieces of work asked on `threads` (0: one for every core).
unsigned WorkerCount(size_t count, unsigned threads);

// Runs work(i) for every i below `count` on WorkerCount(count, threads) threads of a pool of its own
// and calls done(i) on the calling thread in the order of i, each as soon as its work and the work
// before it are over. Once `stop` is requested no further work starts and no further done is called.
// work may be called on any of the threads; done never runs beside another done. With one thread,
// work(i) then done(i) on the calling thread. What a work throws comes out here (the work under way
// ends first).
void RunInOrder(size_t count, unsigned threads, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& done, const StopSignal* stop = nullptr);

}  // namespace tarmek
