// LeakSanitizer suppressions of the worker's in-process tests. libclamav 1.4 leaves the OpenSSL
// objects of a failed signature check behind when it refuses a database ClamAV did not sign
// (the tests' sigtool containers named main.cvd or main.cld); nothing of ours allocates through
// libcrypto in these programs.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }
