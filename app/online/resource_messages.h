// The coded messages of the product-resource service: a negative code, ';', the message and,
// for some, bracketed key=value diagnostics. Formats follow FormatW (%s wide, %I64d 64-bit).
#pragma once

namespace sarnovel::resource_text {

inline constexpr char16_t kClosing[] = u"-1;对象正在销毁,无法提交任务";
// Returned by DownloadAsync until a refresh has succeeded.
inline constexpr char16_t kNotRefreshed[] = u"-1;资源未刷新,请先 RefreshAsync";
inline constexpr char16_t kNoSuchResource[] = u"-1;资源不存在:%s";
inline constexpr char16_t kNoProductFacts[] = u"-1;无法获取产品信息服务";
inline constexpr char16_t kBuildFailed[] = u"-1;海外资源请求构造失败:%s";
// Takes the curl code, the HTTP status and curl's text, in that order.
inline constexpr char16_t kRefreshNetwork[] =
    u"-2;网络异常,请检查网络是否正常连接 [curl_code=%d http_status=%d phase=refresh curl_error=%s]";
// The status fills two places, so the caller passes it twice.
inline constexpr char16_t kRefreshHttp[] = u"-2;服务器响应异常(HTTP %d) [curl_code=0 http_status=%d phase=refresh]";
inline constexpr char16_t kNoCode[] = u"-3;海外资源应答缺少状态码";
inline constexpr char16_t kServiceError[] = u"-3;%s";
// Has no code of its own: it replaces an empty or absent msg inside kServiceError, which puts
// "-3;" in front. A code added here would be printed after that one.
inline constexpr char16_t kServiceErrorDefault[] = u"请求海外资源失败";
inline constexpr char16_t kNoResult[] = u"-3;海外资源应答缺少加密结果";
// Also the answer to a timestamp of 0 or null.
inline constexpr char16_t kNoCipher[] = u"-3;海外资源应答缺少密文或时间戳";
inline constexpr char16_t kDecryptFailed[] = u"-3;海外资源应答解密失败:%s";
// Also covers a size of 0 or below and, in the plain list too, a file name with a slash in it.
inline constexpr char16_t kNoDownloadInfo[] = u"-3;海外资源解密结果缺少下载信息";
inline constexpr char16_t kReplyParse[] = u"-3;海外资源应答解析异常";
inline constexpr char16_t kPlainStructure[] = u"-3;应答数据结构错误";
inline constexpr char16_t kPlainErrorDefault[] = u"请求资源失败";
inline constexpr char16_t kPlainNoList[] = u"-3;应答缺少资源列表";
inline constexpr char16_t kPlainParse[] = u"-3;应答解析异常";
inline constexpr char16_t kNoAddress[] = u"-3;资源下载地址为空";
inline constexpr char16_t kCannotCreate[] = u"-4;无法创建本地文件";
inline constexpr char16_t kWriteFailed[] =
    u"-4;写入本地文件失败 [curl_code=%d http_status=%d attempt=%d resume_offset=%I64d curl_error=%s]";
// Used when the transfer itself succeeded, hence the fixed curl_code of 0.
inline constexpr char16_t kCloseFailed[] =
    u"-4;写入本地文件失败 [curl_code=0 http_status=%d phase=download attempt=%d resume_offset=%I64d close_failed=1]";
// The closing report of a task that ended without any other; the next two are given where a cancel
// is noticed.
inline constexpr char16_t kCancelled[] = u"-5;已取消";
inline constexpr char16_t kRefreshCancelled[] = u"-5;刷新已取消";
inline constexpr char16_t kDownloadCancelled[] = u"-5;下载已取消";
// `attempt` is the number of the refused one: with five attempts allowed, it prints 6.
inline constexpr char16_t kTooManyAttempts[] =
    u"-5;下载重试次数过多(重定向异常) [curl_code=not_available http_status=-1 phase=download attempt=%d "
    u"resume_offset=0]";
inline constexpr char16_t kDownloadNetwork[] =
    u"-5;网络异常,资源文件下载失败 [curl_code=%d http_status=%d attempt=%d resume_offset=%I64d curl_error=%s]";
inline constexpr char16_t kDownloadHttp[] =
    u"-5;资源文件下载失败(HTTP %d) [curl_code=0 http_status=%d attempt=%d resume_offset=%I64d]";
// For an exception while an attempt is being set up, before there is an HTTP status.
inline constexpr char16_t kAttemptSetup[] =
    u"-5;资源文件下载异常 [curl_code=not_available http_status=-1 phase=download attempt=%d resume_offset=%I64d "
    u"exception_origin=client_setup]";
inline constexpr char16_t kSizeMismatch[] = u"-6;文件大小校验失败(期望%I64d字节)";
inline constexpr char16_t kMd5Mismatch[] = u"-6;文件MD5校验失败";
// For an exception that leaves the task's loop; the refresh has its own text below.
inline constexpr char16_t kDownloadTaskError[] =
    u"-9;下载任务异常终止 [curl_code=not_available http_status=-1 phase=download exception_origin=run_task]";
inline constexpr char16_t kRefreshTaskError[] =
    u"-9;刷新任务异常终止 [curl_code=not_available http_status=-1 phase=refresh exception_origin=run_task]";

// The builder's and the decryptor's reasons (UTF-8, placed into kBuildFailed / kDecryptFailed).
inline constexpr char kMissingField[] = "missing required overseas resource request field";
inline constexpr char kSignFailed[] = "request signature calculation failed";
// Given, for example, when the timestamp has a letter in it, as in "7a".
inline constexpr char kBadEnvelope[] = "invalid encrypted overseas resource envelope";
inline constexpr char kIvFailed[] = "response IV calculation failed";
inline constexpr char kBadBase64[] = "response data is not valid Base64";
inline constexpr char kAesFailed[] = "response AES-256-CBC decryption failed";
inline constexpr char kNotJsonObject[] = "decrypted response is not a UTF-8 JSON object";

}  // namespace sarnovel::resource_text
