#pragma once
// Who makes the business write that is running now: the acting user and this device. The
// mutation engine binds it around a command's local-apply step; the audit stamper reads it.

#include <optional>

#include "core/record_access.h"

class MutationActorContext {
 public:
  MutationActorContext(OptionalText userId, OptionalText deviceId, OptionalText deviceName);

  const OptionalText& userId() const { return userId_; }
  const OptionalText& deviceId() const { return deviceId_; }
  const OptionalText& deviceName() const { return deviceName_; }

  // The context of the command whose local-apply step is running, or null at every other time.
  // One slot for the whole process, used on the UI thread only.
  static const MutationActorContext* current();
  static void setCurrent(const MutationActorContext& context);
  static void clearCurrent();

  // Binds a context for its lifetime and clears the slot when it ends, also when the step
  // throws, so a failed apply never leaves its actor behind.
  class Binding {
   public:
    explicit Binding(const MutationActorContext& context) { setCurrent(context); }
    ~Binding() { clearCurrent(); }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
  };

 private:
  OptionalText userId_;
  OptionalText deviceId_;
  OptionalText deviceName_;
};
