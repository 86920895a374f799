#include "virus_worker/scan/clamav_engine.h"

#include <clamav.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/fs/directory.h"
#include "platform/os/win_error.h"
#include "platform/text/utf.h"
#include "virus_worker/worker/worker_options.h"

// ClamAV 1.5 brought cl_scandesc_ex (with a verdict) and the certificate folder setting; 1.4
// has neither and verifies CVDs with its built-in key.
#if defined(CLAMAV_VERSION_NUM) && CLAMAV_VERSION_NUM >= 0x010500
#define SARNOVEL_CLAMAV_HAS_SCANDESC_EX 1
#else
#define SARNOVEL_CLAMAV_HAS_SCANDESC_EX 0
#endif

namespace sarnovel::virus {
namespace {

constexpr const char* kDatabaseKinds[] = {"main", "daily", "bytecode"};
constexpr char kCertificateFile[] = "clamav.crt";
constexpr char kFallbackThreatName[] = "ClamAV.Threat";

// The worker's stderr carries one line at most (the missing-pipes line); library chatter stays out.
void QuietMessages(enum cl_msg, const char*, const char*, void*) {}

int LibraryInitResult() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    cl_set_clcb_msg(QuietMessages);
    result = cl_init(CL_INIT_DEFAULT);
  });
  return result;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsNonFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The version in a ClamAV container's header ("ClamAV-VDB:time:version:..."), or -1.
long HeaderVersion(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  char head[512];
  if (!fd.valid() || ::read(fd.get(), head, sizeof(head)) != static_cast<ssize_t>(sizeof(head))) return -1;
  const std::string text(head, sizeof(head));
  if (text.rfind("ClamAV-VDB:", 0) != 0) return -1;
  const size_t a = text.find(':', 11);
  const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
  if (b == std::string::npos || b == a + 1) return -1;
  long version = 0;
  for (size_t i = a + 1; i < b; ++i) {
    if (text[i] < '0' || text[i] > '9' || version > 100000000) return -1;
    version = version * 10 + (text[i] - '0');
  }
  return version;
}

// What freshclam keeps: main (required), daily and bytecode, each a signed ".cvd" or a ".cld"
// patched from one. When both forms of one are there, the one with the newer header is taken
// (libclamav would skip the older one itself). Empty without a main database.
std::vector<std::string> DatabaseSetFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const char* kind : kDatabaseKinds) {
    const std::string cvd = folder + "/" + kind + ".cvd";
    const std::string cld = folder + "/" + kind + ".cld";
    const bool has_cvd = IsNonFolder(cvd);
    const bool has_cld = IsNonFolder(cld);
    if (has_cvd && has_cld) {
      files.push_back(HeaderVersion(cld) > HeaderVersion(cvd) ? cld : cvd);
    } else if (has_cvd || has_cld) {
      files.push_back(has_cvd ? cvd : cld);
    } else if (files.empty()) {
      return files;
    }
  }
  return files;
}

cl_scan_options WorkerScanOptions() {
  cl_scan_options options{};
  options.general = CL_SCAN_GENERAL_HEURISTICS;
  options.parse = 0x3FF;  // archive, ELF, PDF, SWF, HWP3, XML docs, mail, OLE2, HTML, PE
  return options;
}

}  // namespace

std::string ClamAvErrorText(int code) {
  const char* text = cl_strerror(static_cast<cl_error_t>(code));
  if (text == nullptr) return "ClamAV error " + std::to_string(code);
  return text;
}

ClamAvEngine::~ClamAvEngine() { Reset(); }

void ClamAvEngine::Reset() {
  if (engine_ != nullptr) cl_engine_free(engine_);
  engine_ = nullptr;
  signatures_ = 0;
}

std::string ClamAvEngine::EngineVersion() const {
  const char* v = cl_retver();
  return v != nullptr ? v : "";
}

bool ClamAvEngine::Initialize(const std::u16string& database_folder, const std::u16string& certs_folder,
                              std::string& error) {
  Reset();
  error.clear();
  const std::string db_folder = platform::Utf16ToUtf8Lossless(database_folder);
  const std::string certs = platform::Utf16ToUtf8Lossless(certs_folder);
  if (!IsFolder(db_folder)) {
    error = "ClamAV database directory does not exist";
    return false;
  }
  std::vector<std::string> db_files;
  if (const char* chosen = std::getenv(kDatabaseFileVariable); chosen != nullptr) {
    const std::string db_name = chosen;
    const bool absolute = !db_name.empty() && db_name.front() == '/';
    if (!absolute && (db_name.empty() || db_name == "." || db_name == ".." || db_name.find('/') != std::string::npos)) {
      error = std::string(kDatabaseFileVariable) + " must name a file in the database directory or an absolute path";
      return false;
    }
    const std::string db_file =
        absolute ? db_name
                 : platform::Utf16ToUtf8Lossless(JoinPath(database_folder, platform::Utf8ToUtf16Lossless(db_name)));
    if (!IsNonFolder(db_file)) {
      error = "ClamAV database directory does not contain " + platform::Utf8DisplayForm(db_name);
      return false;
    }
    db_files.push_back(db_file);
  } else {
    db_files = DatabaseSetFiles(db_folder);
    if (db_files.empty()) {
      error = "ClamAV database directory does not contain main.cvd";
      return false;
    }
  }
  const std::string cert_file =
      platform::Utf16ToUtf8Lossless(JoinPath(certs_folder, platform::Utf8ToUtf16Lossless(kCertificateFile)));
  // Only a library that takes the certificate folder reads it; 1.4 verifies with its built-in
  // key, and a required file nothing reads would keep every installed program from scanning.
  if (SARNOVEL_CLAMAV_HAS_SCANDESC_EX && (!IsFolder(certs) || !IsNonFolder(cert_file))) {
    error = "ClamAV certificate directory does not contain clamav.crt";
    return false;
  }
  if (setenv("CVD_CERTS_DIR", certs.c_str(), 1) != 0) {
    error = "failed to set CVD_CERTS_DIR";
    return false;
  }
  if (const int init = LibraryInitResult(); init != CL_SUCCESS) {
    error = "cl_init failed: " + ClamAvErrorText(init);
    return false;
  }
  engine_ = cl_engine_new();
  if (engine_ == nullptr) {
    error = "cl_engine_new returned null";
    return false;
  }
  auto fail = [this, &error](const std::string& what, int code) {
    error = what + ClamAvErrorText(code);
    Reset();
    return false;
  };
  const std::pair<cl_engine_field, long long> limits[] = {
      {CL_ENGINE_MAX_FILESIZE, static_cast<long long>(kMaxFileSize)},
      {CL_ENGINE_MAX_SCANSIZE, static_cast<long long>(kMaxScanSize)},
      {CL_ENGINE_MAX_RECURSION, kMaxRecursion},
  };
  for (const auto& [field, value] : limits) {
    if (const int rc = cl_engine_set_num(engine_, field, value); rc != CL_SUCCESS)
      return fail("cl_engine_set_num failed: ", rc);
  }
#if SARNOVEL_CLAMAV_HAS_SCANDESC_EX
  if (const int rc = cl_engine_set_str(engine_, CL_ENGINE_CVDCERTSDIR, certs.c_str()); rc != CL_SUCCESS)
    return fail("cl_engine_set_str(CL_ENGINE_CVDCERTSDIR) failed: ", rc);
#endif
  // File by file, so nothing else in the folder is loaded; cl_load verifies each signed file
  // (a .cvd's digital signature, a .cld's signed .info) as it reads it.
  unsigned int loaded = 0;
  for (const std::string& file : db_files) {
    if (const int rc = cl_load(file.c_str(), engine_, &loaded, CL_DB_STDOPT); rc != CL_SUCCESS)
      return fail("cl_load failed: ", rc);
  }
  if (const int rc = cl_engine_compile(engine_); rc != CL_SUCCESS) return fail("cl_engine_compile failed: ", rc);
  signatures_ = loaded;
  return true;
}

ScanFileResult ClamAvEngine::ScanFile(const std::u16string& path, const FileIdentity& listed) {
  if (engine_ == nullptr || signatures_ == 0) return {ScanFileStatus::kError, "ClamAV engine is not ready", {}};
  const std::string bytes = platform::Utf16ToUtf8Lossless(path);
  // Never through a link as its last name, never blocking on a FIFO; only a regular file is read,
  // and only the one the walk listed: a folder above may have become a link or another folder
  // since, so what the descriptor holds is checked, not the path. A path past PATH_MAX is opened
  // relative to its folder, and the engine reads the descriptor.
  int open_error = 0;
  platform::UniqueFd file = platform::OpenFileAt(bytes, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, &open_error);
  if (!file.valid()) {
    return {ScanFileStatus::kError,
            "CreateFileW failed: " + std::to_string(platform::WinErrorForPath(open_error, bytes)),
            {}};
  }
  const int fd = file.Release();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {ScanFileStatus::kError, "CreateFileW failed: " + std::to_string(platform::kErrorAccessDenied), {}};
  }
  if (IdentityOf(st) != listed) {
    ::close(fd);
    return {ScanFileStatus::kError, kNotTheListedFileText, {}};
  }
  // The library would pass such a file over and call it clean; the client must hear it was not read.
  if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    ::close(fd);
    return {ScanFileStatus::kError, kOverSizeLimitText, {}};
  }
  cl_scan_options options = WorkerScanOptions();
  const char* alert = nullptr;
#if SARNOVEL_CLAMAV_HAS_SCANDESC_EX
  cl_verdict_t verdict = CL_VERDICT_NOTHING_FOUND;
  uint64_t scanned = 0;
  const int rc = cl_scandesc_ex(fd, nullptr, &verdict, &alert, &scanned, engine_, &options, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
  ::close(fd);
  if (verdict == CL_VERDICT_STRONG_INDICATOR || verdict == CL_VERDICT_POTENTIALLY_UNWANTED)
    return {ScanFileStatus::kThreat, alert != nullptr ? alert : kFallbackThreatName, ScannedFileOf(st)};
  if (rc != CL_SUCCESS) return {ScanFileStatus::kError, ClamAvErrorText(rc), {}};
#else
  unsigned long scanned = 0;
  const int rc = cl_scandesc(fd, nullptr, &alert, &scanned, engine_, &options);
  ::close(fd);
  if (rc == CL_VIRUS)
    return {ScanFileStatus::kThreat, alert != nullptr ? alert : kFallbackThreatName, ScannedFileOf(st)};
  if (rc != CL_CLEAN) return {ScanFileStatus::kError, ClamAvErrorText(rc), {}};
#endif
  return {};
}

}  // namespace sarnovel::virus
