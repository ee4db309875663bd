// extraction.h - process-wide state of the copies that GetStdFile makes.
//
// A copy goes through one process-wide buffer in chunks of at most kExtractionChunkBytes. The
// buffer grows on demand to the largest chunk needed so far (never beyond the chunk limit, and
// never beyond what the package holds of the file being copied) and lives until the manager's
// clean-up. The counter that names the temporary files "1", "2", ... is process-wide too and is
// never reset; a number whose name is already taken in the current directory is used up and
// passed over.
#ifndef VFS_HANDLE_EXTRACTION_H_
#define VFS_HANDLE_EXTRACTION_H_

#include <cstdint>

namespace VFS {

// Upper bound of the copy buffer, in bytes.
constexpr uint32_t kExtractionChunkBytes = 64 * 1024;

// Releases the buffer that copies go through (the manager's clean-up calls it). The next copy
// allocates it afresh; the temporary file counter is left alone.
void ReleaseExtractionBuffer();

// The copy buffer's size in bytes; 0 before the first copy that needs it and after a release.
uint32_t ExtractionBufferSize();

}  // namespace VFS

#endif  // VFS_HANDLE_EXTRACTION_H_
