// The ad module "ostrel.dll" as the program meets it: four exports and a manager object used
// through the second, third and fourth operations of its table (the first is the module's
// own). Texts are zero-terminated UTF-16. See doc/online-services.md.
#pragma once

namespace sarnovel {

// What the manager calls back with its status words (the ad panel implements it).
class IBLLAdvertiseMgrInterface {
 public:
  virtual void OnAdStatus(const char16_t* status) = 0;

 protected:
  ~IBLLAdvertiseMgrInterface() = default;
};

class IBLLAdvertiseMgr {
 public:
  virtual void Reserved() = 0;
  virtual void OnClick(const char16_t* first, const char16_t* second, const char16_t* third) = 0;
  virtual void SetCallback(IBLLAdvertiseMgrInterface* callback) = 0;
  virtual void SetUserId(const char16_t* user_id) = 0;

 protected:
  ~IBLLAdvertiseMgr() = default;
};

inline constexpr char kAdModuleName[] = "ostrel.dll";

using GetAdMgrFn = IBLLAdvertiseMgr* (*)();
using ReleaseAdMgrFn = void (*)();
using ReleaseAdMgr2Fn = void (*)(void*);

}  // namespace sarnovel
