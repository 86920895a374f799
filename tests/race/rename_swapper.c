// The attacker of the trust race checks: exchanges two names with renameat2(RENAME_EXCHANGE) in a
// loop until killed. Run as another account (uid 65534) that can write both folders.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s NAME1 NAME2\n", argv[0]);
    return 2;
  }
  for (;;) {
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
      perror("renameat2");
      return 1;
    }
  }
}
