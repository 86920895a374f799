/* The public interface used from C: an idle handle, the size-checked records, refused
 * requests and destroy. */
#include <stdio.h>
#include <string.h>

#include "sarnovel_core.h"

/* A failed check adds to this count and the run goes on, so one run can report several broken
   expectations. main turns a nonzero count into exit code 1. */
static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

int main(void) {
  sn_product_scan* scan = NULL;
  sn_product_scan_progress progress;
  sn_scan_performance performance;
  unsigned char big[256];
  /* The count starts at 99 so that the zero expected further down must have been written by the
     call. */
  uint64_t count = 99, needed = 0;
  char16_t text[4];
  static const char16_t root[] = {'/', 'd', 0};
  const char16_t* roots[1];
  sn_product_scan_request request;
  roots[0] = root;

  CHECK(sn_product_scan_create(NULL) == SN_INVALID_ARGUMENT);
  CHECK(sn_product_scan_create(&scan) == SN_OK && scan != NULL);

  /* With every byte set to 0xFF first, the zeros checked below can only come from the poll. */
  memset(&progress, 0xFF, sizeof progress);
  CHECK(sn_product_scan_poll(scan, &progress) == SN_OK);
  CHECK(progress.state == SN_STATE_IDLE && progress.files_visited == 0 && progress.result == 0 &&
        progress.reserved == 0);
  CHECK(sn_product_scan_report_count(scan, &count) == SN_OK && count == 0);
  /* An empty path still takes one unit for its terminator: capacity 0 is too small and reports 1,
     while the group call below has room for one unit and succeeds with just the terminator. */
  CHECK(sn_product_scan_current_path(scan, NULL, 0, &needed) == SN_BUFFER_TOO_SMALL && needed == 1);
  CHECK(sn_product_scan_current_group(scan, text, 1, &needed) == SN_OK && text[0] == 0);

  /* Size-checked record: below 192 refused and untouched, larger accepted with 192 written. */
  memset(&performance, 0, sizeof performance);
  performance.struct_size = 191;
  /* 77 is a marker. Finding it after the refused call shows that the record was not written. */
  performance.mode = 77;
  CHECK(sn_product_scan_get_performance(scan, &performance) == SN_INVALID_ARGUMENT && performance.mode == 77);
  memset(big, 0xCD, sizeof big);
  ((sn_scan_performance*)big)->struct_size = 256;
  /* The caller claims 256 bytes and gets 192 back. Bytes 192 and 255, the first and last beyond
     the record, must keep the 0xCD fill. */
  CHECK(sn_product_scan_get_performance(scan, (sn_scan_performance*)big) == SN_OK);
  CHECK(((sn_scan_performance*)big)->struct_size == 192 && big[192] == 0xCD && big[255] == 0xCD);

  /* Requests that must be refused. */
  memset(&request, 0, sizeof request);
  /* The size is one below the 56 used next. The mode and roots are already filled in, so the size
     alone is under test. */
  request.struct_size = 55;
  request.mode = SN_MODE_LARGE;
  request.roots = roots;
  request.root_count = 1;
  CHECK(sn_product_scan_start(scan, &request) == SN_INVALID_ARGUMENT);
  request.struct_size = 56;
  /* The size now passes, which leaves the unknown mode as the reason to refuse. */
  request.mode = 3;
  CHECK(sn_product_scan_start(scan, &request) == SN_INVALID_ARGUMENT);
  request.mode = SN_MODE_LARGE;
  /* A request without roots is tried in both modes, large and then duplicate. */
  request.roots = NULL;
  request.root_count = 0;
  CHECK(sn_product_scan_start(scan, &request) == SN_INVALID_ARGUMENT);
  request.mode = SN_MODE_DUPLICATE;
  CHECK(sn_product_scan_start(scan, &request) == SN_INVALID_ARGUMENT);
  /* None of the four refused starts may move the handle out of idle. */
  CHECK(sn_product_scan_poll(scan, &progress) == SN_OK && progress.state == SN_STATE_IDLE);

  /* Cancelling with no scan running is expected to succeed, not to report an error. */
  CHECK(sn_product_scan_cancel(scan) == SN_OK);
  CHECK(sn_product_scan_destroy(scan) == SN_OK);
  CHECK(sn_product_scan_destroy(NULL) == SN_INVALID_ARGUMENT);

  if (failures == 0) printf("c interface: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
