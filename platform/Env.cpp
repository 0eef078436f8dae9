/*
 * Holds the current Env in one atomic pointer.
 */
#include "platform/Env.h"

#include <atomic>

namespace cb::platform {
namespace {
std::atomic<Env*> g_env{nullptr};
}

Env* CurrentEnv() noexcept {
  // Acquire pairs with SetCurrentEnv's release, so fields filled before setting are seen.
  return g_env.load(std::memory_order_acquire);
}
void SetCurrentEnv(Env* env) noexcept {
  g_env.store(env, std::memory_order_release);
}

}  // namespace cb::platform
