// index_filler.cc - the filler's thread and the hand-over of batches.
#include "package/index_filler.h"

#include <system_error>

namespace VFS {

// Feeds batches of index entries to SetAll on a background thread, in the order Add queued them.
// Buffers circulate: Spare hands one out, Add queues it, Run puts it back once stored. Finish
// drains the queue and rethrows a failure; destruction without it drops what is still queued.
IndexFiller::~IndexFiller() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closing_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

bool IndexFiller::Start() {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void IndexFiller::Add(Batch batch, size_t count) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopped_) {
      // After a failure nothing drains the queue, so the batch only goes back for reuse.
      spare_.push_back(std::move(batch));
      return;
    }
    queue_.emplace_back(std::move(batch), count);
  }
  changed_.notify_all();
}

IndexFiller::Batch IndexFiller::Spare() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!spare_.empty()) {
      Batch batch = std::move(spare_.back());
      spare_.pop_back();
      return batch;
    }
  }
  return Batch(new EntryIndex::Entry[batchSize_]);
}

void IndexFiller::Finish() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
  // The join puts Run's write of failure_ before this read, so no lock is needed.
  if (failure_) std::rethrow_exception(failure_);
}

void IndexFiller::Run() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, and every batch is in
    std::pair<Batch, size_t> next = std::move(queue_.front());
    queue_.pop_front();
    // SetAll runs unlocked, so Add and Spare need not wait for it.
    hold.unlock();
    try {
      index_->SetAll(next.first.get(), next.second);
    } catch (...) {
      hold.lock();
      // Kept for Finish, since an exception leaving the thread's function would terminate the
      // process.
      failure_ = std::current_exception();
      stopped_ = true;
      queue_.clear();
      return;
    }
    hold.lock();
    spare_.push_back(std::move(next.first));
  }
}

}  // namespace VFS
