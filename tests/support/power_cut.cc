// power_cut.cc - the writes and syncs of a file, and the states a power cut leaves of them.
#include "support/power_cut.h"

#include <algorithm>
#include <cstring>

namespace vfs_test {

// Turns a recorded history of whole-file images into the contents a power cut could leave. Wrote
// stores images and Synced stores how many existed at that moment; Epochs cuts the image list at
// those counts. CutStates finds the units that differ within an epoch, and State or Sample picks a
// version for each and a length, which Build assembles. CutStates refers to the images without
// copying them, so they must outlive it.
void PowerCutLog::Wrote(FileBytes now, int step) {
  currentStep_ = step;
  if (now == images_.back()) return;
  images_.push_back(std::move(now));
  imageSteps_.push_back(step);
}

void PowerCutLog::Synced() {
  ++syncs_;
  // Before the first write there is no step to charge, so such a sync counts only in the total.
  if (currentStep_ >= 0) {
    if (syncsByStep_.size() <= static_cast<size_t>(currentStep_)) {
      syncsByStep_.resize(currentStep_ + 1);
    }
    ++syncsByStep_[currentStep_];
  }
  if (syncedAfter_.empty() || syncedAfter_.back() != images_.size()) {
    syncedAfter_.push_back(images_.size());
  }
}

std::vector<PowerCutLog::Epoch> PowerCutLog::Epochs() const {
  // Images [0, n) are on the device after a sync made when n images existed; the epoch after it
  // starts from image n - 1.
  std::vector<Epoch> epochs;
  // Image 0 is durable from the start. With five images and syncs at counts 3 and 5, the epochs
  // are writes 1 and 2 over image 0, then writes 3 and 4 over image 2; the final close adds
  // nothing.
  size_t begin = 1;
  auto close = [&](size_t end) {
    if (end > begin) {
      Epoch epoch;
      epoch.durable = begin - 1;
      for (size_t i = begin; i < end; ++i) {
        epoch.writes.push_back(i);
        epoch.steps.insert(imageSteps_[i]);
      }
      epochs.push_back(std::move(epoch));
    }
    begin = std::max(begin, end);
  };
  for (size_t end : syncedAfter_) close(end);
  close(images_.size());
  return epochs;
}

CutStates::CutStates(const std::vector<FileBytes>& images, const PowerCutLog::Epoch& epoch,
                     size_t unit)
    : images_(images), durable_(epoch.durable), unit_(unit) {
  // The durable image comes first, so version 0 of each unit is the durable one.
  std::vector<size_t> all{epoch.durable};
  all.insert(all.end(), epoch.writes.begin(), epoch.writes.end());
  for (size_t i : all) widest_ = std::max(widest_, images_[i].size());
  // A byte past an image's end reads as zero in that version: the length grew without the data.
  auto byteOf = [this](size_t image, size_t at) -> uint8_t {
    return at < images_[image].size() ? images_[image][at] : 0;
  };
  for (size_t start = 0; start < widest_; start += unit_) {
    const size_t end = std::min(widest_, start + unit_);
    Unit u;
    u.start = start;
    for (size_t image : all) {
      bool seen = false;
      for (size_t other : u.versions) {
        bool same = true;
        for (size_t at = start; at < end && same; ++at)
          same = byteOf(image, at) == byteOf(other, at);
        if (same) {
          seen = true;
          break;
        }
      }
      if (!seen) u.versions.push_back(image);
    }
    // A unit that is the same in every image offers no choice, and Build takes it from the durable
    // image.
    if (u.versions.size() > 1) units_.push_back(std::move(u));
  }
  for (size_t image : all) {
    if (std::find(lengths_.begin(), lengths_.end(), images_[image].size()) == lengths_.end()) {
      lengths_.push_back(images_[image].size());
    }
  }
  count_ = lengths_.size();
  for (const Unit& u : units_) {
    // Dividing first detects the overflow before the product could wrap.
    if (count_ > UINT64_MAX / u.versions.size()) {
      count_ = UINT64_MAX;
      break;
    }
    count_ *= u.versions.size();
  }
}

// Works at the widest length so that every unit fits, then cuts to the chosen length; a changed
// unit beyond that length has no effect, so different choices can give equal bytes.
FileBytes CutStates::Build(const std::vector<size_t>& choice, size_t length) const {
  FileBytes bytes = images_[durable_];
  bytes.resize(widest_, 0);
  for (size_t i = 0; i < units_.size(); ++i) {
    const Unit& u = units_[i];
    const FileBytes& from = images_[u.versions[choice[i]]];
    const size_t end = std::min(widest_, u.start + unit_);
    for (size_t at = u.start; at < end; ++at) bytes[at] = at < from.size() ? from[at] : 0;
  }
  bytes.resize(length);
  return bytes;
}

// Reads the index as mixed-radix digits, the length lowest. With 2 lengths and units of 3 and 2
// versions, index 7 means length 1, then versions 0 and 1.
FileBytes CutStates::State(uint64_t index) const {
  std::vector<size_t> choice(units_.size());
  const size_t length = lengths_[index % lengths_.size()];
  index /= lengths_.size();
  for (size_t i = 0; i < units_.size(); ++i) {
    choice[i] = static_cast<size_t>(index % units_[i].versions.size());
    index /= units_[i].versions.size();
  }
  return Build(choice, length);
}

FileBytes CutStates::Sample(std::mt19937_64* random) const {
  std::vector<size_t> choice(units_.size());
  for (size_t i = 0; i < units_.size(); ++i) {
    // The bounds are inclusive, hence the minus one; a kept unit has at least two versions, so the
    // range is never empty.
    choice[i] = std::uniform_int_distribution<size_t>(0, units_[i].versions.size() - 1)(*random);
  }
  const size_t length =
      lengths_[std::uniform_int_distribution<size_t>(0, lengths_.size() - 1)(*random)];
  return Build(choice, length);
}

}  // namespace vfs_test
