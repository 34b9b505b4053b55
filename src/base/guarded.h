#pragma once
// A value behind a mutex that is poisoned when a holder unwinds by an exception, so later
// holders see that the value may be half-changed instead of trusting it.
#include <exception>
#include <mutex>
#include <stdexcept>

namespace sorvane {

class PoisonedLock : public std::runtime_error {
 public:
  PoisonedLock() : std::runtime_error("PoisonError { .. }") {}
};

template <class T>
class Guarded {
 public:
  class Locked {
   public:
    Locked(Guarded& g) : g_(g), lock_(g.mutex_), exceptions_(std::uncaught_exceptions()) {
      if (g_.poisoned_) throw PoisonedLock();
    }
    ~Locked() {
      if (std::uncaught_exceptions() > exceptions_) g_.poisoned_ = true;
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    T& operator*() { return g_.value_; }
    T* operator->() { return &g_.value_; }

   private:
    Guarded& g_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // A holder that only reads: its unwind (a failed allocation while it copies out) leaves the
  // value as it was, so it poisons nothing.
  class ReadLocked {
   public:
    ReadLocked(Guarded& g) : g_(g), lock_(g.mutex_) {
      if (g_.poisoned_) throw PoisonedLock();
    }
    ReadLocked(const ReadLocked&) = delete;
    ReadLocked& operator=(const ReadLocked&) = delete;
    const T& operator*() const { return g_.value_; }
    const T* operator->() const { return &g_.value_; }

   private:
    const Guarded& g_;
    std::unique_lock<std::mutex> lock_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Blocks until the lock is free; throws PoisonedLock when an earlier holder unwound.
  Locked lock() { return Locked(*this); }
  // As lock(), for a holder that does not change the value.
  ReadLocked read() { return ReadLocked(*this); }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;
};

}  // namespace sorvane
