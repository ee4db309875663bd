// index_filler.h - entering the entries of a large index into its table on a second thread while
// the load goes on reading the chain.
//
// Loading an index of hundreds of thousands of entries spends about as long reading its blocks as
// entering their entries into the table (each insert a cache miss in a table of many MiB). The two
// need not wait for each other: the loading thread reads and decodes the places into batches and
// hands each full batch over, and the filler's thread enters them in the order they came, which
// is the order the loading thread would have entered them in. Nothing else touches the table
// until Finish returns, and every key ends with the offset that entering the batches in turn
// gives it.
#ifndef VFS_PACKAGE_INDEX_FILLER_H_
#define VFS_PACKAGE_INDEX_FILLER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "package/entry_index.h"

namespace VFS {

class IndexFiller {
 public:
  using Batch = std::unique_ptr<EntryIndex::Entry[]>;

  // `batchSize` entries per batch; the table is `index`, which the caller leaves alone from
  // Start until Finish.
  IndexFiller(EntryIndex* index, size_t batchSize) : index_(index), batchSize_(batchSize) {}
  // Waits for the thread (the batches not entered yet are dropped, as after a failure).
  ~IndexFiller();
  IndexFiller(const IndexFiller&) = delete;
  IndexFiller& operator=(const IndexFiller&) = delete;

  // Starts the thread; false when none can be had (the caller then enters the batches itself).
  bool Start();
  bool started() const { return thread_.joinable(); }
  // Hands over a batch of `count` entries, to be entered after every batch handed over before.
  void Add(Batch batch, size_t count);
  // A batch to fill next: one the thread is done with, or a new one.
  Batch Spare();
  // Waits until every batch handed over is entered; rethrows what entering one threw (memory
  // refused while the table grew), after which no later batch was entered.
  void Finish();

 private:
  void Run();

  EntryIndex* const index_;
  const size_t batchSize_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a batch came, the queue ran dry, or the end was asked
  std::deque<std::pair<Batch, size_t>> queue_;
  std::vector<Batch> spare_;
  bool closing_ = false;  // no more batches come
  bool stopped_ = false;  // the thread stopped after a failure
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_INDEX_FILLER_H_
