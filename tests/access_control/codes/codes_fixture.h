#pragma once
// The login-code screens over the real business state and access services on a temporary store,
// with a cloud double that answers procedures without a network (its table calls fail as on a
// device that is offline), hooks that record the staff login's calls into the sync and the
// business state, and a window with the shell's navigator.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest/QTest>

#include "access_control/access_fixture.h"
#include "pages/page_registry.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_service.h"
#include "state/support/state_fixture.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar_helper.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

// Answers each procedure with the reply the test set for it ({"ok": true} by default) and keeps
// the calls in order.
class ScriptedCodesCloud : public CloudService {
 public:
  using CloudService::CloudService;
  QCoro::Task<QJsonValue> callProcedure(QString name, QJsonObject arguments) override {
    calls << name;
    arguments_ << arguments;
    QJsonValue answer = replies.value(name, QJsonObject{{"ok", true}});
    if (name.startsWith(QLatin1String("claim_")) && answer.isObject() &&
        answer.toObject().value(QLatin1String("ok")).toBool()) {
      QJsonObject claim = answer.toObject();
      claim.insert(QStringLiteral("user_id"), arguments.value(QLatin1String("p_user_id")));
      answer = claim;
    }
    co_return answer;
  }
  // The arguments of the last call of `name`.
  QJsonObject argumentsOf(const QString& name) const {
    for (qsizetype i = calls.size() - 1; i >= 0; --i) {
      if (calls[i] == name) return arguments_[i];
    }
    return {};
  }

  QHash<QString, QJsonValue> replies;
  QStringList calls;

 private:
  QList<QJsonObject> arguments_;
};

// The staff login's calls into the sync run and the business state, in order.
struct CodeLoginHooks : AccessControlHooks {
  bool syncAnswer = true;
  // A failure of the last step, with a text that must never reach the screen as it is.
  std::optional<QString> mergeFailure;
  QStringList log;
  QCoro::Task<bool> syncOwner(QString ownerUid, bool forceFullPull) override {
    log << QStringLiteral("sync:") + ownerUid +
               (forceFullPull ? QStringLiteral(":full") : QString());
    co_return syncAnswer;
  }
  void clearBusinessCaches() override { log << QStringLiteral("clear"); }
  void bindUser(const QString& userId) override { log << QStringLiteral("bind:") + userId; }
  QCoro::Task<> mergePendingGuestData() override {
    log << QStringLiteral("merge");
    if (mergeFailure) throw StateError(*mergeFailure);
    co_return;
  }
};

class CodesScreensTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    auto secure = std::make_unique<InMemorySecureStore>();
    SecureStore::setInstance(std::move(secure));
    resetAccessServices();
    auto hooks = std::make_unique<CodeLoginHooks>();
    hooks_ = hooks.get();
    AccessControlHooks::setInstance(std::move(hooks));
    BackendConfig config;
    config.endpoint = QUrl(QStringLiteral("http://127.0.0.1:9"));
    BackendClient& backend = BackendClient::initialize(config, SecureStore::instance());
    auto cloud = std::make_unique<ScriptedCodesCloud>(backend, AuthService::instance());
    cloud_ = cloud.get();
    CloudService::setInstanceForTests(std::move(cloud));
    // Codes and tokens drawn in order, so that no picture or log shows a live credential.
    QRAuthService::instance().setRandomSourceForTests(
        [n = quint32(0)](quint32 bound) mutable { return (n++ * 7 + 3) % bound; });
    clock.current = DateTime::now();
    window_ = std::make_unique<QMainWindow>();
    navigator_ = new Navigator;
    window_->setCentralWidget(navigator_);
    setAppNavigator(navigator_);
    window_->resize(1280, 900);
    window_->show();
    navigator_->push(new QLabel(QStringLiteral("home")), QStringLiteral("/home"));
  }
  void TearDown() override {
    SnackBarHelper::close();
    setAppNavigator(nullptr);
    window_.reset();
    processEvents();
    QApplication::clipboard()->clear();
    PageRegistry::instance().registerHome({});
    CloudService::resetForTests();
    resetAccessServices();
    BackendClient::resetForTests();
    StateTest::TearDown();
  }

  // The owner signed in on their own device, allowed to manage users.
  void signInOwner() {
    bindOwner();
    AuthService::instance().currentUserNotifier().setValue(AuthUser{kOwner, "owner@example.com"});
    store().setScope(kOwner);
    publish({QStringLiteral("admin.manage_users")});
  }
  void publish(const QStringList& keys) {
    PermissionService::instance().stateNotifier().setValue(
        PermissionState::authenticated(kOwner, PermissionSet(keys), {}, 1));
  }
  Role storeRole(const QString& name) {
    Role role;
    role.ownerUid = kOwner;
    role.name = name;
    role.createdAt = DateTime::now();
    role.updatedAt = role.createdAt;
    store().upsertRole(role);
    return role;
  }

  template <class Page>
  Page* open(Page* page, const QString& name = {}) {
    navigator_->push(page, name);
    processEvents();
    return page;
  }
  template <class Done>
  bool waitFor(Done done) {
    for (int i = 0; i < 250 && !done(); ++i) QTest::qWait(20);
    return done();
  }
  void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isEnabled());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  template <class W = QWidget>
  W* find(const QString& name) const {
    for (W* widget : window_->findChildren<W*>(name)) {
      if (widget->isVisibleTo(window_.get())) return widget;
    }
    return nullptr;
  }
  QAbstractButton* buttonWithText(const QString& text) const {
    for (QAbstractButton* b : window_->findChildren<QAbstractButton*>()) {
      if (b->isVisibleTo(window_.get()) && b->text() == text) return b;
    }
    return nullptr;
  }
  static QString snackText() {
    QWidget* bar = SnackBarHelper::current();
    if (!bar) return {};
    QStringList texts;
    for (QLabel* label : bar->findChildren<QLabel*>()) texts << label->text();
    return texts.join(QLatin1Char(' '));
  }
  QString textOf(const QString& name) const {
    auto* label = find<QLabel>(name);
    return label ? label->text() : QString();
  }
  // Saves the window to the screenshot folder at `width` and returns the picture.
  QImage screenshot(const QString& name, int width) {
    window_->resize(width, 900);
    processEvents();
    QImage image = window_->grab().toImage();
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    image.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    return image;
  }

  CodeLoginHooks* hooks_ = nullptr;
  ScriptedCodesCloud* cloud_ = nullptr;
  std::unique_ptr<QMainWindow> window_;
  Navigator* navigator_ = nullptr;
};
