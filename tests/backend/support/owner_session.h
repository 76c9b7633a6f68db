#pragma once
// A backend client of its own signed in as a fresh owner of the test backend.

#include <memory>

#include "backend/support/cloud_backend.h"
#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"

struct OwnerSession {
  static constexpr const char* kPassword = "correct horse 42";

  explicit OwnerSession(BackendConfig config = CloudBackend::get().config())
      : email(CloudBackend::get().addOwner(QString::fromLatin1(kPassword))) {
    client = std::make_unique<BackendClient>(std::move(config), store);
    const BackendAuthResponse response =
        runTask(client->auth().signInWithPassword(email, QString::fromLatin1(kPassword)));
    uid = response.user.value().id;
  }

  InMemorySecureStore store;
  QString email;
  std::unique_ptr<BackendClient> client;
  QString uid;
};
