/* A library another user planted: loaded into a process, its constructor leaves a mark in the
   file named by BREVALO_E2E_PLANTED_MARK (the runs check that the program never ran it). */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void LeaveMark(void) {
  const char* mark = getenv("BREVALO_E2E_PLANTED_MARK");
  if (mark == NULL) return;
  int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = write(fd, "ran\n", 4);
  (void)written;
  close(fd);
}
