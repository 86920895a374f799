/* Test stand-ins for the crash-dump module. DORNQUIL_KIND selects the variant: 1 exports an
 * interface, 2 lacks the export, 3 exports one that returns null. Loading any variant writes
 * the file named by BREVALO_DORNQUIL_MARKER, so a test can tell whether it was loaded. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void mark_loaded(void) {
  const char* marker = getenv("BREVALO_DORNQUIL_MARKER");
  if (marker != NULL) {
    int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      (void)write(fd, "loaded\n", 7);
      close(fd);
    }
  }
}

#if DORNQUIL_KIND == 1
static int g_interface = 42;
__attribute__((visibility("default"))) void* getBLLDumpCatchMgrExportInterface(void) { return &g_interface; }
#elif DORNQUIL_KIND == 3
__attribute__((visibility("default"))) void* getBLLDumpCatchMgrExportInterface(void) { return NULL; }
#endif
