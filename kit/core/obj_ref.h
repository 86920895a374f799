// Reference-counted kit objects (bitmaps, fonts, regions, render targets, skins, language
// objects) and the smart pointer that holds them. Counts are atomic; the objects themselves
// belong to the UI thread.
#pragma once

#include <atomic>
#include <utility>

namespace SOUI {

class IObjRef {
 public:
  virtual long AddRef() = 0;
  virtual long Release() = 0;

 protected:
  virtual ~IObjRef() = default;
};

// Implements IObjRef for T; a new object starts with one reference.
template <class T>
class TObjRefImpl : public T {
 public:
  template <class... A>
  explicit TObjRefImpl(A&&... a) : T(std::forward<A>(a)...) {}
  long AddRef() override { return ++refs_; }
  long Release() override {
    const long left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<long> refs_{1};
};

template <class T>
class CAutoRefPtr {
 public:
  CAutoRefPtr() = default;
  CAutoRefPtr(T* p) : p_(p) {  // NOLINT: adopts a new reference, as the kit's creators hand them out
    if (p_) p_->AddRef();
  }
  CAutoRefPtr(const CAutoRefPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  CAutoRefPtr(CAutoRefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  CAutoRefPtr(CAutoRefPtr<U> o) : p_(o.Detach()) {}  // NOLINT: upcasts like a raw pointer
  T* Detach() { return std::exchange(p_, nullptr); }
  ~CAutoRefPtr() {
    if (p_) p_->Release();
  }
  CAutoRefPtr& operator=(CAutoRefPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  // Takes over a reference the caller already owns (a creator's result).
  static CAutoRefPtr Adopt(T* p) {
    CAutoRefPtr r;
    r.p_ = p;
    return r;
  }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For creators that write a new reference: releases what was held.
  T** operator&() {
    if (p_) p_->Release();
    p_ = nullptr;
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace SOUI
