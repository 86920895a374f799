// The import table against the built engine: every function the program imports is among the
// library's exports, so no stub waits to end the program at its first call.
#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

#define SN_IMPORT(result, name, parameters, arguments) #name,
constexpr const char* kImported[] = {
#include "app/sessions/engine_import_table.h"
};
#undef SN_IMPORT

TEST(EngineImport, EveryImportedFunctionIsExported) {
  void* library = ::dlopen(ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  for (const char* name : kImported) EXPECT_NE(::dlsym(library, name), nullptr) << name << " is not exported";
  ::dlclose(library);
}

}  // namespace
