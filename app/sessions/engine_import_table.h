// The engine functions the program imports, one SN_IMPORT(result, name, parameters, arguments)
// each, for the includer to expand: the stubs of engine_import.cc (after sarnovel_core.h, whose
// declarations they must match), and the test that finds each name among the built engine's
// exports.
SN_IMPORT(uint32_t, sn_delete_permanently, (const char16_t* path), (path))
SN_IMPORT(uint32_t, sn_large_file_classify, (const char16_t* path), (path))
SN_IMPORT(uint32_t, sn_is_in_whitelist, (const char16_t* path, const char16_t* system_root, const char16_t* user_home),
          (path, system_root, user_home))
SN_IMPORT(uint32_t, sn_matches_date, (int64_t modified, uint64_t now, uint32_t filter), (modified, now, filter))
SN_IMPORT(uint32_t, sn_matches_size, (int64_t size, uint32_t filter), (size, filter))
SN_IMPORT(const char*, sn_summary_bucket, (int64_t size), (size))

SN_IMPORT(sn_status, sn_product_scan_create, (sn_product_scan * *out), (out))
SN_IMPORT(sn_status, sn_product_scan_start, (sn_product_scan * scan, const sn_product_scan_request* request),
          (scan, request))
SN_IMPORT(sn_status, sn_product_scan_cancel, (sn_product_scan * scan), (scan))
SN_IMPORT(sn_status, sn_product_scan_destroy, (sn_product_scan * scan), (scan))
SN_IMPORT(sn_status, sn_product_scan_poll, (sn_product_scan * scan, sn_product_scan_progress* progress),
          (scan, progress))
SN_IMPORT(sn_status, sn_product_scan_current_path,
          (sn_product_scan * scan, char16_t* buffer, uint64_t capacity, uint64_t* needed),
          (scan, buffer, capacity, needed))
SN_IMPORT(sn_status, sn_product_scan_current_group,
          (sn_product_scan * scan, char16_t* buffer, uint64_t capacity, uint64_t* needed),
          (scan, buffer, capacity, needed))
SN_IMPORT(sn_status, sn_product_scan_get_performance, (sn_product_scan * scan, sn_scan_performance* performance),
          (scan, performance))
SN_IMPORT(sn_status, sn_product_scan_report_count, (sn_product_scan * scan, uint64_t* count), (scan, count))
SN_IMPORT(sn_status, sn_product_scan_report_row,
          (sn_product_scan * scan, uint64_t index, char16_t* text1, uint64_t capacity1, uint64_t* needed1,
           char16_t* text2, uint64_t capacity2, uint64_t* needed2, char16_t* text3, uint64_t capacity3,
           uint64_t* needed3, char16_t* text4, uint64_t capacity4, uint64_t* needed4, sn_report_row_info* info),
          (scan, index, text1, capacity1, needed1, text2, capacity2, needed2, text3, capacity3, needed3, text4,
           capacity4, needed4, info))
SN_IMPORT(sn_status, sn_product_scan_report_row_parent_group_id,
          (sn_product_scan * scan, uint64_t index, uint64_t* parent_group_id), (scan, index, parent_group_id))
SN_IMPORT(sn_status, sn_product_scan_start_clean, (sn_product_scan * scan, const uint64_t* row_ids, uint64_t count),
          (scan, row_ids, count))
SN_IMPORT(sn_status, sn_product_scan_poll_clean_detailed,
          (sn_product_scan * scan, sn_clean_progress_detailed* progress), (scan, progress))
SN_IMPORT(sn_status, sn_product_scan_cancel_clean, (sn_product_scan * scan), (scan))

SN_IMPORT(sn_status, sn_session_create, (sn_session * *out), (out))
SN_IMPORT(sn_status, sn_session_start_scan, (sn_session * session, const char16_t* root, uint32_t mode),
          (session, root, mode))
SN_IMPORT(sn_status, sn_session_poll_scan, (sn_session * session, sn_session_scan_progress* progress),
          (session, progress))
SN_IMPORT(sn_status, sn_session_scan_current_path,
          (sn_session * session, char16_t* buffer, uint64_t capacity, uint64_t* needed),
          (session, buffer, capacity, needed))
SN_IMPORT(sn_status, sn_session_report_count, (sn_session * session, uint64_t* count), (session, count))
SN_IMPORT(sn_status, sn_session_report_row,
          (sn_session * session, uint64_t index, char16_t* path, uint64_t path_capacity, uint64_t* path_needed,
           char16_t* name, uint64_t name_capacity, uint64_t* name_needed, sn_session_row_info* info),
          (session, index, path, path_capacity, path_needed, name, name_capacity, name_needed, info))
SN_IMPORT(sn_status, sn_session_start_clean, (sn_session * session, const uint64_t* indexes, uint64_t count),
          (session, indexes, count))
SN_IMPORT(sn_status, sn_session_poll_clean, (sn_session * session, sn_session_clean_progress* progress),
          (session, progress))
SN_IMPORT(sn_status, sn_session_cancel_scan, (sn_session * session), (session))
SN_IMPORT(sn_status, sn_session_cancel_clean, (sn_session * session), (session))
SN_IMPORT(sn_status, sn_session_destroy, (sn_session * session), (session))
