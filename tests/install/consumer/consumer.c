/* consumer.c - a C host built against an installed libvfs through the C interface: it must
 * compile as C99, link, find the shared library at run time and answer a call. */
#include <stdio.h>
#include <string.h>

#include <vfs_c.h>

int main(void) {
  int stored;
  if (strlen(vfs_version()) < 5) {
    fprintf(stderr, "no version from the library\n");
    return 1;
  }
  /* No package directory here: nothing is registered, so a store has nowhere to go. */
  vfs_init();
  stored = vfs_add("data/a.txt", "consumer.c", NULL);
  vfs_shutdown();
  if (stored != VFS_NO_PACKAGE) {
    fprintf(stderr, "vfs_add without packages gave %d\n", stored);
    return 1;
  }
  printf("vfs %s (C)\n", vfs_version());
  return 0;
}
