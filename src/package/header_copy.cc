// header_copy.cc - reading the header copy at open and writing it back to the package file.
#include "package/header_copy.h"

#include "format/inspect.h"
#include "format/record_codec.h"
#include "format/record_io.h"
#include "platform/env.h"

namespace VFS {

bool HeaderCopy::Read(platform::File* file) {
  if (!ReadRecord(file, 0, &header_)) return false;
  if (!IsKnownVersion(header_)) return false;
  LowerRootPrefix(&header_);
  rootPrefix_ = FieldText(header_.rootPrefix);
  return true;
}

bool HeaderCopy::Write(platform::File* file) const { return WriteRecordAt(file, 0, header_); }

}  // namespace VFS
