/* sarnovel_core: the cleaner's file-system engine behind a flat C interface.
 *
 * Conventions
 *  1. Handles (sn_product_scan, sn_session) are opaque. Each create function has its destroy
 *     function; a handle owns all memory behind it until destroy succeeds. Callers stop every
 *     other call on a handle (pollers included) before destroying it: destroy waits for calls
 *     already inside the library to leave, but a call that starts after destroy is undefined.
 *  2. Functions that can fail return sn_status. Predicates return a uint32_t 1 or 0.
 *  3. Text is UTF-16 (char16_t), NUL-terminated; lengths count code units.
 *  4. The two-call text rule, for every text out (buffer, capacity, needed length):
 *     the needed length (text length + 1) is written whenever the function reaches its output;
 *     a null buffer or a capacity below the needed length copies nothing and returns
 *     SN_BUFFER_TOO_SMALL; otherwise text and NUL are copied. Calls that return several texts
 *     apply the rule to each and return SN_BUFFER_TOO_SMALL if any text was not copied.
 *  5. Records passed in with a struct_size must carry at least the size below, else
 *     SN_INVALID_ARGUMENT before anything else is read. Output records get the engine's size.
 *  6. Times ("ticks") count 100 ns units since 0001-01-01 in local time.
 *  7. Every function may be called from any thread. No exception leaves the library.
 */
#ifndef SARNOVEL_CORE_H_
#define SARNOVEL_CORE_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <uchar.h>
extern "C" {
#else
#include <uchar.h>
#endif

#if defined(SARNOVEL_CORE_BUILD)
#define SN_API __attribute__((visibility("default")))
#else
#define SN_API
#endif

typedef uint32_t sn_status;
enum {
  SN_OK = 0,
  SN_INVALID_ARGUMENT = 1,
  SN_BUFFER_TOO_SMALL = 2,
  SN_FAILURE = 3,
  SN_INDEX_OUT_OF_RANGE = 4,
  SN_CANCELLED = 5,
  SN_WRONG_STATE = 6,
  SN_BUSY = 7
};

typedef uint32_t sn_scan_state;
enum { SN_STATE_IDLE = 0, SN_STATE_RUNNING = 1, SN_STATE_COMPLETED = 2, SN_STATE_CANCELLED = 3, SN_STATE_FAILED = 4 };

typedef uint32_t sn_scan_mode;
enum { SN_MODE_JUNK = 0, SN_MODE_LARGE = 1, SN_MODE_DUPLICATE = 2 };

typedef uint32_t sn_row_kind;
enum { SN_ROW_JUNK_FILE = 0, SN_ROW_LARGE_FILE = 1, SN_ROW_DUPLICATE_FILE = 2, SN_ROW_GROUP_HEADER = 3 };

typedef uint32_t sn_file_type;
enum { SN_TYPE_ARCHIVES = 0, SN_TYPE_DOCUMENTS = 1, SN_TYPE_IMAGES = 2, SN_TYPE_MEDIA = 3, SN_TYPE_OTHER = 4 };

#define SN_HEADER_ROW_ID UINT64_MAX

typedef struct sn_product_scan sn_product_scan;
typedef struct sn_session sn_session;

typedef struct sn_product_scan_request {
  uint32_t struct_size; /* at least 56 */
  uint32_t mode;        /* sn_scan_mode */
  const char16_t* const* roots;
  uint64_t root_count;
  const char16_t* user_home;
  const char16_t* system_root;
  uint32_t protect;
  uint32_t reserved;
  const char16_t* rules_path;
} sn_product_scan_request;

typedef struct sn_product_scan_progress {
  uint32_t state;
  uint32_t hashing;
  uint64_t files_visited;
  uint64_t bytes_visited;
  uint64_t reported_bytes;
  uint64_t reported_rows;
  uint32_t result;
  uint32_t reserved; /* always 0 */
} sn_product_scan_progress;

/* The four texts of a product-scan report row (sn_product_scan_report_row), by row kind:
 *   kind                   text1             text2     text3                      text4
 *   SN_ROW_GROUP_HEADER    its folder, or    (empty)   display key of its         its folder, or
 *                          empty                       category or rule           empty
 *   SN_ROW_JUNK_FILE       the file's path   its name  display key of its rule    display key of its rule
 *   SN_ROW_LARGE_FILE      the file's path   its name  its type's text            its folder
 *   SN_ROW_DUPLICATE_FILE  the file's path   its name  name of its group's        the key its group
 *                                                      first file                 shares
 * A display key names a text resource ("Page_JunkFiles_Report_Category_SystemCaches"). A legacy
 * session row (sn_session_report_row) has the path and the name only. */
typedef struct sn_report_row_info {
  uint64_t row_id;
  uint64_t group_id;
  uint32_t kind;
  uint32_t reserved;
  int64_t size;
  uint64_t modified;
  uint32_t cleanable;
  uint32_t default_selected;
  uint32_t cleaned;
  uint32_t file_type;
} sn_report_row_info;

typedef struct sn_scan_performance {
  uint32_t struct_size; /* at least 192 */
  uint32_t mode;
  uint64_t total_us;
  uint64_t root_filter_us;
  uint64_t rules_parse_us;
  uint64_t enumerate_us;
  uint64_t size_group_us;
  uint64_t sample_hash_us;
  uint64_t sample_group_us;
  uint64_t full_hash_prepare_us;
  uint64_t full_hash_us;
  uint64_t result_group_us;
  uint64_t files_visited;
  uint64_t bytes_visited;
  uint64_t candidate_files;
  uint64_t sampled_files;
  uint64_t full_hashed_files;
  uint64_t duplicate_groups;
  uint64_t report_records;
  uint64_t cleanable_rows;
  int32_t result;
  uint8_t reserved[36];
} sn_scan_performance;

typedef struct sn_clean_progress {
  uint32_t state;
  uint32_t reserved0;
  uint64_t targets;
  uint64_t processed;
  uint32_t result;
  uint32_t reserved1;
} sn_clean_progress;

typedef struct sn_clean_progress_detailed {
  uint32_t struct_size; /* at least 56 */
  uint32_t state;
  uint64_t targets;
  uint64_t processed;
  uint64_t cleaned;
  uint64_t failed;
  uint64_t bytes_freed;
  uint32_t result;
  uint32_t reserved;
} sn_clean_progress_detailed;

typedef struct sn_session_scan_progress {
  uint32_t state;
  uint64_t files_visited;
  uint64_t bytes_visited;
  uint64_t row_count;
  uint32_t result;
} sn_session_scan_progress;

typedef struct sn_session_row_info {
  int64_t size;
  uint64_t modified;
  uint32_t cleaned;
} sn_session_row_info;

typedef struct sn_session_clean_progress {
  uint32_t state;
  uint64_t targets;
  uint64_t cleaned;
  uint32_t result;
} sn_session_clean_progress;

/* Walk callbacks: texts are valid only during the call. */
typedef void (*sn_file_callback)(void* context, const char16_t* path, int64_t size, uint64_t modified,
                                 const char16_t* file_name);
typedef void (*sn_directory_callback)(void* context, const char16_t* path);

/* ---- Product-scan handle ------------------------------------------------------------------ */

/* Creates a handle (scan state idle). NULL out: SN_INVALID_ARGUMENT; out of memory: SN_FAILURE. */
SN_API sn_status sn_product_scan_create(sn_product_scan** out);
/* Runs one scan on the calling thread and returns its result; SN_BUSY while another start,
 * clean or destroy runs on the handle. SARNOVEL_SCAN_HOLD_MS (<= 5000) holds the scan after it
 * is marked running. */
SN_API sn_status sn_product_scan_start(sn_product_scan* scan, const sn_product_scan_request* request);
/* Requests cancellation of a running scan; no effect (and SN_OK) otherwise. */
SN_API sn_status sn_product_scan_cancel(sn_product_scan* scan);
/* Frees the handle; SN_BUSY while a scan or clean pass runs (the handle stays valid). */
SN_API sn_status sn_product_scan_destroy(sn_product_scan* scan);

SN_API sn_status sn_product_scan_poll(sn_product_scan* scan, sn_product_scan_progress* progress);
/* The current path keeps its last text after the scan. A large-file or duplicate scan that failed
 * (SN_FAILURE) because a root was no longer the folder it resolved to as the scan began (a link
 * or nothing in its place) leaves that root, as the scan resolved it, there. */
SN_API sn_status sn_product_scan_current_path(sn_product_scan* scan, char16_t* buffer, uint64_t capacity,
                                              uint64_t* needed);
SN_API sn_status sn_product_scan_current_group(sn_product_scan* scan, char16_t* buffer, uint64_t capacity,
                                               uint64_t* needed);
SN_API sn_status sn_product_scan_get_performance(sn_product_scan* scan, sn_scan_performance* performance);

/* Report rows: indexes 0 .. count-1, headers included. */
SN_API sn_status sn_product_scan_report_count(sn_product_scan* scan, uint64_t* count);
SN_API sn_status sn_product_scan_report_row(sn_product_scan* scan, uint64_t index, char16_t* text1, uint64_t capacity1,
                                            uint64_t* needed1, char16_t* text2, uint64_t capacity2, uint64_t* needed2,
                                            char16_t* text3, uint64_t capacity3, uint64_t* needed3, char16_t* text4,
                                            uint64_t capacity4, uint64_t* needed4, sn_report_row_info* info);
SN_API sn_status sn_product_scan_report_row_parent_group_id(sn_product_scan* scan, uint64_t index,
                                                            uint64_t* parent_group_id);

/* ---- Clean pass --------------------------------------------------------------------------- */
/* Cleans the rows with the given ids permanently, each only if unchanged since the scan; the whole
 * selection is checked first (SN_INVALID_ARGUMENT and nothing removed for an unknown, header,
 * repeated, uncleanable or cleaned id). SN_WRONG_STATE without a completed or cancelled scan.
 * Result: 0, 3 when every target failed, 5 when cancelled. */
SN_API sn_status sn_product_scan_start_clean(sn_product_scan* scan, const uint64_t* row_ids, uint64_t count);
SN_API sn_status sn_product_scan_poll_clean(sn_product_scan* scan, sn_clean_progress* progress);
/* struct_size must be at least 56. */
SN_API sn_status sn_product_scan_poll_clean_detailed(sn_product_scan* scan, sn_clean_progress_detailed* progress);
/* Requests cancellation of a running clean pass; no effect (and SN_OK) otherwise. */
SN_API sn_status sn_product_scan_cancel_clean(sn_product_scan* scan);

/* ---- File removal and the recycle bin ---------------------------------------------------- */
/* Removal reaches the file through its folders without following any link; a read-only file, a
 * link or a special file is never removed. Predicates: 1 done, 0 refused or failed. */

/* Removes a regular file or an empty folder. */
SN_API uint32_t sn_delete_permanently(const char16_t* path);
/* 1 when path is a regular file with that size and last-write time (local ticks). */
SN_API uint32_t sn_file_matches_snapshot(const char16_t* path, int64_t size, uint64_t modified);
/* sn_file_matches_snapshot, then removal of that same file. */
SN_API uint32_t sn_delete_snapshot_permanently(const char16_t* path, int64_t size, uint64_t modified);
/* 1 for a real folder, not named Downloads, that holds no file at any depth. */
SN_API uint32_t sn_empty_directory_eligible(const char16_t* path);

/* Moves a file to the recycle bin (the freedesktop.org Trash; an empty folder is removed for
 * good instead); 1 when its path no longer exists. Links and paths below a link are refused. */
SN_API uint32_t sn_move_to_recycle_bin(const char16_t* path);
/* sn_move_to_recycle_bin, only while the file still has that size and last-write time (ticks). */
SN_API uint32_t sn_move_snapshot_to_recycle_bin(const char16_t* path, int64_t size, uint64_t modified);

/* ---- Session interface -------------------------------------------------------------------- */

/* The older one-root scan handle. Modes: 0 every file, 1 files above 10 MiB, 2 every file but
 * the scan cannot be cleaned. Rows hold a path, a name, size, ticks and a cleaned flag and are
 * cleaned by index; the first removal that fails ends the clean with SN_FAILURE. */
SN_API sn_status sn_session_create(sn_session** out);
SN_API sn_status sn_session_start_scan(sn_session* session, const char16_t* root, uint32_t mode);
SN_API sn_status sn_session_poll_scan(sn_session* session, sn_session_scan_progress* progress);
/* The length pointer is required here (SN_INVALID_ARGUMENT when null). */
SN_API sn_status sn_session_scan_current_path(sn_session* session, char16_t* buffer, uint64_t capacity,
                                              uint64_t* needed);
SN_API sn_status sn_session_report_count(sn_session* session, uint64_t* count);
SN_API sn_status sn_session_report_row(sn_session* session, uint64_t index, char16_t* path, uint64_t path_capacity,
                                       uint64_t* path_needed, char16_t* name, uint64_t name_capacity,
                                       uint64_t* name_needed, sn_session_row_info* info);
/* Cleans the rows at the given indexes after a completed scan of mode 0 or 1 (SN_WRONG_STATE
 * otherwise); an index past the rows gives SN_INDEX_OUT_OF_RANGE, a repeated one
 * SN_INVALID_ARGUMENT, both before anything is removed. */
SN_API sn_status sn_session_start_clean(sn_session* session, const uint64_t* indexes, uint64_t count);
SN_API sn_status sn_session_poll_clean(sn_session* session, sn_session_clean_progress* progress);
SN_API sn_status sn_session_cancel_scan(sn_session* session);
SN_API sn_status sn_session_cancel_clean(sn_session* session);
/* SN_BUSY while a scan or clean runs; callers stop polling before destroy. */
SN_API sn_status sn_session_destroy(sn_session* session);

/* ---- Paths -------------------------------------------------------------------------------- */
/* A text that begins with '/' is a POSIX path; every other text keeps the Windows rules. */

/* The form handed to the file system (Windows paths of 248 units or more get "\\?\"). */
SN_API sn_status sn_normalize_path(const char16_t* path, char16_t* buffer, uint64_t capacity, uint64_t* needed);
/* part when it is rooted, else base and part joined by one separator. */
SN_API sn_status sn_path_combine(const char16_t* base, const char16_t* part, char16_t* buffer, uint64_t capacity,
                                 uint64_t* needed);
/* 1 when part occurs in path (case-sensitive); a null or empty part gives 1, a null path 0. */
SN_API uint32_t sn_path_contains(const char16_t* path, const char16_t* part);
/* 1 when both paths are held by the same folder (exact on POSIX paths, ASCII-folded otherwise). */
SN_API uint32_t sn_is_in_same_directory(const char16_t* path, const char16_t* other_path);
/* 1 for an existing folder that is not a symbolic link. */
SN_API uint32_t sn_directory_exists(const char16_t* path);
/* Roots ordered by canonical length with nested and repeated roots removed, each written with a NUL,
 * then one more NUL; kept count and needed length are written even when SN_BUFFER_TOO_SMALL. */
SN_API sn_status sn_filter_dir(const char16_t* const* roots, uint64_t count, char16_t* buffer, uint64_t capacity,
                               uint64_t* kept_count, uint64_t* needed);
/* Replaces "{UserHome}" then "{Root}" (case-sensitive) in the template. */
SN_API sn_status sn_expand_junk_path(const char16_t* path_template, const char16_t* user_home, const char16_t* root,
                                     char16_t* buffer, uint64_t capacity, uint64_t* needed);

/* ---- Enumeration -------------------------------------------------------------------------- */
/* Walks report regular files only; links are never followed, reported or entered; pseudo file
 * systems are not entered. Results: 0 done, 1 bad arguments, 3 a callback threw, 5 cancelled
 * (cancel may be null; any nonzero value cancels). */

/* Walks root (recurse nonzero: its whole tree) and reports files whose names match pattern. */
SN_API sn_status sn_enumerate_files(const char16_t* root, const char16_t* pattern, uint32_t recurse,
                                    sn_file_callback callback, void* context, uint32_t* cancel);
/* As sn_enumerate_files; with protect nonzero and both texts given, protected folders are left out. */
SN_API sn_status sn_enumerate_files_ex(const char16_t* root, const char16_t* pattern, uint32_t recurse,
                                       uint32_t protect, const char16_t* system_root, const char16_t* user_home,
                                       sn_file_callback callback, void* context, uint32_t* cancel);
/* Reports the direct subfolders of root. */
SN_API sn_status sn_enumerate_directories(const char16_t* root, sn_directory_callback callback, void* context,
                                          uint32_t* cancel);

/* ---- Filters and classification ----------------------------------------------------------- */

typedef uint32_t sn_size_filter;
enum { SN_SIZE_ALL = 0, SN_SIZE_HUGE = 1, SN_SIZE_MEDIUM = 2, SN_SIZE_SMALL = 3 };
typedef uint32_t sn_date_filter;
enum { SN_DATE_ALL = 0, SN_DATE_OLDER_THAN_YEAR = 1, SN_DATE_OLDER_THAN_MONTH = 2, SN_DATE_WITHIN_MONTH = 3 };

/* 1 for hiberfil.sys, swapfile.sys and pagefile.sys (ASCII case folded) anywhere. */
SN_API uint32_t sn_is_ignored(const char16_t* path);
/* 1 when path lies under a protected root of system_root and user_home; 0 when any text is null. */
SN_API uint32_t sn_is_in_whitelist(const char16_t* path, const char16_t* system_root, const char16_t* user_home);
SN_API uint32_t sn_matches_size(int64_t size, uint32_t filter);
/* Calendar months back from now (local ticks); signed comparisons. */
SN_API uint32_t sn_matches_date(int64_t modified, uint64_t now, uint32_t filter);
/* Static text "Huge", "Medium", "Small" or "None". */
SN_API const char* sn_summary_bucket(int64_t size);
/* 1 when size is above 10485760. */
SN_API uint32_t sn_large_file_included(int64_t size);
/* sn_file_type by extension; 4 for null. */
SN_API uint32_t sn_large_file_classify(const char16_t* path);
/* 1 when the large-file scan keeps the file (large, not a system file, not protected when asked). */
SN_API uint32_t sn_large_scan_include(const char16_t* path, int64_t size, uint32_t protect, const char16_t* system_root,
                                      const char16_t* user_home);
/* 1 when the duplicate scan keeps the file (not a system file, not protected when asked). */
SN_API uint32_t sn_duplicate_scan_include(const char16_t* path, uint32_t protect, const char16_t* system_root,
                                          const char16_t* user_home);
/* Static text "0.4.0". */
SN_API const char* sn_version(void);

/* ---- Hashes and duplicate keys ------------------------------------------------------------ */

/* Hash text: XXH32 (seed 0) as 8 lower-case hex digits, least significant byte first, plus NUL.
 * File forms read only regular files (no final symbolic link, no FIFO or device). */

/* Hash text of `length` bytes at `data` (null allowed when length is 0). out null or capacity < 9:
 * SN_BUFFER_TOO_SMALL (tested first); data null with length > 0: SN_INVALID_ARGUMENT. */
SN_API sn_status sn_xxhash32_hex(const void* data, uint64_t length, char* out, uint64_t capacity);
/* Hash text of a file's whole content. path null: 1; buffer: 2; open or read failure: 3. */
SN_API sn_status sn_xxhash32_file(const char16_t* path, char* out, uint64_t capacity);
/* As sn_xxhash32_file; a non-zero *cancel (read atomically, may be null) gives SN_CANCELLED. */
SN_API sn_status sn_xxhash32_file_cancelable(const char16_t* path, char* out, uint64_t capacity, uint32_t* cancel);
/* The 300-digit sample of a file (150 bytes: the head for size <= 150, else 50 bytes at the head,
 * the middle and the tail). path null: 1; out null or capacity < 301: 2; size < 0: 1; I/O: 3. */
SN_API sn_status sn_duplicate_sample_hex(const char16_t* path, int64_t size, char* out, uint64_t capacity);
/* "<size> <sample key>" by the two-call rule (out_length may be null); sample_key null: 1. */
SN_API sn_status sn_duplicate_sample_group_key(int64_t size, const char* sample_key, char* out, uint64_t capacity,
                                               uint64_t* out_length);
/* "<first> <second>" by the two-call rule (out_length may be null); a null text: 1. */
SN_API sn_status sn_duplicate_hash_group_key(const char* first, const char* second, char* out, uint64_t capacity,
                                             uint64_t* out_length);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The records are the binary interface between separately built programs. */
#ifdef __cplusplus
#define SN_STATIC_ASSERT static_assert
#else
#define SN_STATIC_ASSERT _Static_assert
#endif
#define SN_CHECK_OFFSET(type, field, offset) \
  SN_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")
#define SN_CHECK_SIZE(type, size) SN_STATIC_ASSERT(sizeof(type) == (size), #type " size")

SN_CHECK_SIZE(sn_product_scan_request, 56);
SN_CHECK_OFFSET(sn_product_scan_request, struct_size, 0);
SN_CHECK_OFFSET(sn_product_scan_request, mode, 4);
SN_CHECK_OFFSET(sn_product_scan_request, roots, 8);
SN_CHECK_OFFSET(sn_product_scan_request, root_count, 16);
SN_CHECK_OFFSET(sn_product_scan_request, user_home, 24);
SN_CHECK_OFFSET(sn_product_scan_request, system_root, 32);
SN_CHECK_OFFSET(sn_product_scan_request, protect, 40);
SN_CHECK_OFFSET(sn_product_scan_request, reserved, 44);
SN_CHECK_OFFSET(sn_product_scan_request, rules_path, 48);

SN_CHECK_SIZE(sn_product_scan_progress, 48);
SN_CHECK_OFFSET(sn_product_scan_progress, state, 0);
SN_CHECK_OFFSET(sn_product_scan_progress, hashing, 4);
SN_CHECK_OFFSET(sn_product_scan_progress, files_visited, 8);
SN_CHECK_OFFSET(sn_product_scan_progress, bytes_visited, 16);
SN_CHECK_OFFSET(sn_product_scan_progress, reported_bytes, 24);
SN_CHECK_OFFSET(sn_product_scan_progress, reported_rows, 32);
SN_CHECK_OFFSET(sn_product_scan_progress, result, 40);
SN_CHECK_OFFSET(sn_product_scan_progress, reserved, 44);

SN_CHECK_SIZE(sn_report_row_info, 56);
SN_CHECK_OFFSET(sn_report_row_info, row_id, 0);
SN_CHECK_OFFSET(sn_report_row_info, group_id, 8);
SN_CHECK_OFFSET(sn_report_row_info, kind, 16);
SN_CHECK_OFFSET(sn_report_row_info, reserved, 20);
SN_CHECK_OFFSET(sn_report_row_info, size, 24);
SN_CHECK_OFFSET(sn_report_row_info, modified, 32);
SN_CHECK_OFFSET(sn_report_row_info, cleanable, 40);
SN_CHECK_OFFSET(sn_report_row_info, default_selected, 44);
SN_CHECK_OFFSET(sn_report_row_info, cleaned, 48);
SN_CHECK_OFFSET(sn_report_row_info, file_type, 52);

SN_CHECK_SIZE(sn_scan_performance, 192);
SN_CHECK_OFFSET(sn_scan_performance, struct_size, 0);
SN_CHECK_OFFSET(sn_scan_performance, mode, 4);
SN_CHECK_OFFSET(sn_scan_performance, total_us, 8);
SN_CHECK_OFFSET(sn_scan_performance, root_filter_us, 16);
SN_CHECK_OFFSET(sn_scan_performance, rules_parse_us, 24);
SN_CHECK_OFFSET(sn_scan_performance, enumerate_us, 32);
SN_CHECK_OFFSET(sn_scan_performance, size_group_us, 40);
SN_CHECK_OFFSET(sn_scan_performance, sample_hash_us, 48);
SN_CHECK_OFFSET(sn_scan_performance, sample_group_us, 56);
SN_CHECK_OFFSET(sn_scan_performance, full_hash_prepare_us, 64);
SN_CHECK_OFFSET(sn_scan_performance, full_hash_us, 72);
SN_CHECK_OFFSET(sn_scan_performance, result_group_us, 80);
SN_CHECK_OFFSET(sn_scan_performance, files_visited, 88);
SN_CHECK_OFFSET(sn_scan_performance, bytes_visited, 96);
SN_CHECK_OFFSET(sn_scan_performance, candidate_files, 104);
SN_CHECK_OFFSET(sn_scan_performance, sampled_files, 112);
SN_CHECK_OFFSET(sn_scan_performance, full_hashed_files, 120);
SN_CHECK_OFFSET(sn_scan_performance, duplicate_groups, 128);
SN_CHECK_OFFSET(sn_scan_performance, report_records, 136);
SN_CHECK_OFFSET(sn_scan_performance, cleanable_rows, 144);
SN_CHECK_OFFSET(sn_scan_performance, result, 152);
SN_CHECK_OFFSET(sn_scan_performance, reserved, 156);

SN_CHECK_SIZE(sn_clean_progress, 32);
SN_CHECK_OFFSET(sn_clean_progress, state, 0);
SN_CHECK_OFFSET(sn_clean_progress, reserved0, 4);
SN_CHECK_OFFSET(sn_clean_progress, targets, 8);
SN_CHECK_OFFSET(sn_clean_progress, processed, 16);
SN_CHECK_OFFSET(sn_clean_progress, result, 24);
SN_CHECK_OFFSET(sn_clean_progress, reserved1, 28);

SN_CHECK_SIZE(sn_clean_progress_detailed, 56);
SN_CHECK_OFFSET(sn_clean_progress_detailed, struct_size, 0);
SN_CHECK_OFFSET(sn_clean_progress_detailed, state, 4);
SN_CHECK_OFFSET(sn_clean_progress_detailed, targets, 8);
SN_CHECK_OFFSET(sn_clean_progress_detailed, processed, 16);
SN_CHECK_OFFSET(sn_clean_progress_detailed, cleaned, 24);
SN_CHECK_OFFSET(sn_clean_progress_detailed, failed, 32);
SN_CHECK_OFFSET(sn_clean_progress_detailed, bytes_freed, 40);
SN_CHECK_OFFSET(sn_clean_progress_detailed, result, 48);
SN_CHECK_OFFSET(sn_clean_progress_detailed, reserved, 52);

SN_CHECK_SIZE(sn_session_scan_progress, 40);
SN_CHECK_OFFSET(sn_session_scan_progress, state, 0);
SN_CHECK_OFFSET(sn_session_scan_progress, files_visited, 8);
SN_CHECK_OFFSET(sn_session_scan_progress, bytes_visited, 16);
SN_CHECK_OFFSET(sn_session_scan_progress, row_count, 24);
SN_CHECK_OFFSET(sn_session_scan_progress, result, 32);

SN_CHECK_SIZE(sn_session_row_info, 24);
SN_CHECK_OFFSET(sn_session_row_info, size, 0);
SN_CHECK_OFFSET(sn_session_row_info, modified, 8);
SN_CHECK_OFFSET(sn_session_row_info, cleaned, 16);

SN_CHECK_SIZE(sn_session_clean_progress, 32);
SN_CHECK_OFFSET(sn_session_clean_progress, state, 0);
SN_CHECK_OFFSET(sn_session_clean_progress, targets, 8);
SN_CHECK_OFFSET(sn_session_clean_progress, cleaned, 16);
SN_CHECK_OFFSET(sn_session_clean_progress, result, 24);

#endif /* SARNOVEL_CORE_H_ */
