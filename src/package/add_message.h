// add_message.h - whether a finished add prints its line on standard output (on by default).
#ifndef VFS_PACKAGE_ADD_MESSAGE_H_
#define VFS_PACKAGE_ADD_MESSAGE_H_

namespace VFS {

void SetAddMessageEnabled(bool on);
bool AddMessageEnabled();

}  // namespace VFS

#endif  // VFS_PACKAGE_ADD_MESSAGE_H_
