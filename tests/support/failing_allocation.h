#pragma once
// Failed allocations on demand, for tests of what a failure costs: the test binary that links
// sv_failing_allocation gets an operator new that, armed, makes one chosen allocation throw
// std::bad_alloc the way an exhausted address space does, while every other one succeeds.
#include <cstdint>

namespace sorvane::testing {

class FailingAllocation {
 public:
  // The `nth` allocation through operator new from now on (1: the next), on any thread, fails.
  explicit FailingAllocation(uint64_t nth);
  // Disarms.
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the chosen allocation was reached and failed.
  bool failed() const;
};

}  // namespace sorvane::testing
