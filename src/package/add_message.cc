// add_message.cc - the process-wide switch of the add message.
#include "package/add_message.h"

namespace VFS {

namespace {
bool g_enabled = true;
}  // namespace

void SetAddMessageEnabled(bool on) { g_enabled = on; }

bool AddMessageEnabled() { return g_enabled; }

}  // namespace VFS
