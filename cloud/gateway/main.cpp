// quorvane-cloud: the gateway (serve) and the operator commands.
#include <sys/socket.h>
#include <unistd.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "body_budget.h"
#include "gateway_server.h"
#include "operator_commands.h"

namespace {

// The handler takes no context, so the pair is global: it writes to [1] and the notifier watches
// [0].
int signalPipe[2] = {-1, -1};

// Can interrupt the program at any point, so it makes one write, which is async-signal-safe, and
// leaves quitting to the event loop.
void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop, so the server closes its sockets and connections.
void installShutdownHandler(QCoreApplication& app) {
  // Without the pair no handler is installed, and both signals keep their default action of ending
  // the process at once.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
  // Set last, once the socket pair and its notifier can receive the byte.
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
}

// Returns 1 when starting or listening fails, otherwise the event loop's exit code. The server is
// a local, so it is destroyed after the loop ends and while app still exists.
int serve(const cloud::GatewaySettings& settings, QCoreApplication& app) {
  cloud::keepLargeBlocksOutOfTheHeap();
  cloud::GatewayServer server(cloud::ApiContext{settings, nullptr});
  const QString error = server.start();
  if (!error.isEmpty()) {
    std::fprintf(stderr, "quorvane-cloud: %s\n", qPrintable(error));
    return 1;
  }
  const quint16 port =
      server.listenGuarded(QHostAddress(settings.httpHost), quint16(settings.httpPort));
  if (port == 0) {
    std::fprintf(stderr, "quorvane-cloud: cannot listen on %s:%d\n", qPrintable(settings.httpHost),
                 settings.httpPort);
    return 1;
  }
  const QString url = QStringLiteral("http://%1:%2").arg(settings.httpHost).arg(port);
  std::printf("quorvane-cloud listening on %s\n", qPrintable(url));
  // Output to a pipe or file is fully buffered, so without the flush a process waiting for this
  // line would not see it while the server runs.
  std::fflush(stdout);
  if (!settings.urlFile.isEmpty()) {
    QFile f(settings.urlFile);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(url.toUtf8() + '\n');
  }
  installShutdownHandler(app);
  return app.exec();
}

}  // namespace

// Settings load before the command is chosen, so even client-key exits with 2 when they fail to
// load.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("quorvane-cloud");
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Quorvane cloud gateway.\n"
      "  serve                              run the gateway\n"
      "  user add --email E --password P    add an owner account\n"
      "  user disable --email E             disable an owner account\n"
      "  client-key                         print the public client key");
  parser.addHelpOption();
  parser.addOption({"settings", "Settings file (ini).", "file",
                    qEnvironmentVariable("QUORVANE_CLOUD_SETTINGS")});
  parser.addOption({"email", "Account e-mail.", "email"});
  parser.addOption({"password", "Account password (or QUORVANE_CLOUD_USER_PASSWORD).", "password"});
  parser.addPositionalArgument("command", "serve | user add | user disable | client-key");
  parser.process(app);

  cloud::GatewaySettings settings;
  const QString error = cloud::loadGatewaySettings(parser.value("settings"), settings);
  if (!error.isEmpty()) {
    std::fprintf(stderr, "quorvane-cloud: %s\n", qPrintable(error));
    return 2;
  }
  const QStringList args = parser.positionalArguments();
  // "user" and "add" become "user add"; a further word matches no command and ends in the help.
  const QString command = args.join(' ');
  if (command == QLatin1String("serve")) return serve(settings, app);
  if (command == QLatin1String("client-key")) return cloud::printClientKey(settings);
  if (command == QLatin1String("user add")) {
    QString password = parser.value("password");
    if (password.isEmpty()) password = qEnvironmentVariable("QUORVANE_CLOUD_USER_PASSWORD");
    return cloud::addUser(settings, parser.value("email"), password);
  }
  if (command == QLatin1String("user disable")) {
    return cloud::disableUser(settings, parser.value("email"));
  }
  // Prints the help and exits with 2, so main needs no return after it.
  parser.showHelp(2);
}
