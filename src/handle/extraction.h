// extraction.h - process-wide state of the copies that GetStdFile makes.
#ifndef VFS_HANDLE_EXTRACTION_H_
#define VFS_HANDLE_EXTRACTION_H_

namespace VFS {

// Releases the buffer that copies go through (the manager's clean-up calls it).
void ReleaseExtractionBuffer();

}  // namespace VFS

#endif  // VFS_HANDLE_EXTRACTION_H_
