// cases.cc - the suite: the backends, and the cases in the order they are registered.
#include "cases.h"

namespace bench {

// Fills readers_ before adding cases, because the read cases keep raw pointers to readers that
// Suite owns. cases_ is declared after readers_, so it is destroyed first and no such pointer
// outlives its reader during teardown.
Suite::Suite(Context& context) {
  readers_.push_back(MakeVfsReader(context));
  readers_.push_back(MakeVfsMappedReader(context));
  readers_.push_back(MakeVfsViewReader(context));
  readers_.push_back(MakeLooseReader(context));
  readers_.push_back(MakePhysfsReader(context));
  readers_.push_back(MakePreadReader(context));
  readers_.push_back(MakeMmapReader(context));
  readers_.push_back(MakeFreshMmapReader(context));
  readers_.push_back(MakeVfsMmapReader(context));
  readers_.push_back(MakeMd5MapReader(context));
  AddReadCases(context, readers_, &cases_);
  AddLookupSplitCases(context, &cases_);
  AddTextCases(context, &cases_);
  AddStoreCases(context, &cases_);
  AddStartupCases(context, &cases_);
  AddListCases(context, &cases_);
  AddThreadCases(context, readers_, &cases_);
  AddHandleCases(context, &cases_);
  AddLoadCases(context, &cases_);
  AddDataCheckCases(context, &cases_);
}

// Compares the whole workload/backend name, such as lookup/vfs-stat, and returns the first match,
// or null when none fits. Suite keeps ownership.
Case* Suite::Find(const std::string& name) const {
  for (const auto& c : cases_) {
    if (c->name() == name) return c.get();
  }
  return nullptr;
}

}  // namespace bench
