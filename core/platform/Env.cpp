#include "core/platform/Env.h"

#include <algorithm>
#include <thread>

namespace vantrel {
namespace {

thread_local const Env* inUse = nullptr;

}  // namespace

const Env& Env::real() {
  static const Env real;
  return real;
}

const Env& Env::current() { return inUse != nullptr ? *inUse : real(); }

unsigned Env::cores() const { return threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency()); }

Env::Use::Use(const Env& env) : before_(inUse) { inUse = &env; }

Env::Use::~Use() { inUse = before_; }

}  // namespace vantrel
