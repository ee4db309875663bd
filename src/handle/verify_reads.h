// verify_reads.h - the process-wide switch that makes handles check what they read against the
// stored file's content hash (SetVerifyReads).
#ifndef VFS_HANDLE_VERIFY_READS_H_
#define VFS_HANDLE_VERIFY_READS_H_

namespace VFS {

void SetVerifyReadsOn(bool on);
// Read by each open: a handle checks when the switch was on as it opened.
bool VerifyReadsOn();

}  // namespace VFS

#endif  // VFS_HANDLE_VERIFY_READS_H_
