/*
 * Keeps the acting user and device in one optional slot that setCurrent fills with a copy, current
 * reads and clearCurrent empties.
 */
#include "services/mutation_actor_context.h"

#include <utility>

namespace {
std::optional<MutationActorContext>& slot() {
  static std::optional<MutationActorContext> current;
  return current;
}
}  // namespace

MutationActorContext::MutationActorContext(OptionalText userId, OptionalText deviceId,
                                           OptionalText deviceName)
    : userId_(std::move(userId)),
      deviceId_(std::move(deviceId)),
      deviceName_(std::move(deviceName)) {}

// The pointer leads into the slot itself, so it must not be kept past clearCurrent.
const MutationActorContext* MutationActorContext::current() { return slot() ? &*slot() : nullptr; }

void MutationActorContext::setCurrent(const MutationActorContext& context) { slot() = context; }

void MutationActorContext::clearCurrent() { slot().reset(); }
