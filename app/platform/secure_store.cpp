/*
 * Holds the process-wide store in one function-local pointer, which both functions below share.
 */
#include "platform/secure_store.h"

#include "platform/keychain_secure_store.h"

namespace {

std::unique_ptr<SecureStore>& registered() {
  static std::unique_ptr<SecureStore> store;
  return store;
}

}  // namespace

SecureStore& SecureStore::instance() {
  auto& store = registered();
  if (!store) store = std::make_unique<KeychainSecureStore>();
  return *store;
}

// Destroys the previous store, so none of its tasks may still be running.
void SecureStore::setInstance(std::unique_ptr<SecureStore> store) {
  registered() = std::move(store);
}
