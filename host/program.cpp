// The desktop program: one window per data folder, the platform services, then start-up; at the
// end, the window and then the services go while the application object still exists.
#include "program.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTextStream>

#include "core/app_log.h"
#include "core/detached.h"
#include "main_window.h"
#include "pages/my_app.h"
#include "platform/deep_links.h"
#include "platform/platform_services.h"
#include "platform_registration.h"
#include "program_options.h"
#include "quorvane_application.h"
#include "single_instance.h"
#include "startup.h"
#include "widgets/app_theme.h"
#include "window_lifecycle.h"
#include "wiring/program_shutdown.h"

int runProgram(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  // The names come before the data folder is asked for, since Qt builds the AppDataLocation path
  // from them.
  QuorvaneApplication::setOrganizationName(QStringLiteral("Quorvane"));
  QuorvaneApplication::setApplicationName(QStringLiteral("quorvane"));
  QuorvaneApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
  QuorvaneApplication app(argc, argv);
  QuorvaneApplication::setQuitOnLastWindowClosed(true);
  const ProgramOptions options = ProgramOptions::parse(app.arguments());

  const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  SingleInstance instance(dataFolder);
  // A start that does not get the claim ends here with code 0, before it opens the log in the
  // shared folder or registers any service.
  if (!instance.claim(app.arguments())) return 0;
  AppLog::instance().openIn(dataFolder);
  AppLog::installMessageHandler();

  WindowLifecycle& lifecycle = registerPlatformServices();
  AppTheme::apply(app);
  DeepLinks& links = PlatformServices::instance().get<DeepLinks>();
  // Connected before the command line's links are delivered below, so that those are logged too.
  QObject::connect(&links, &DeepLinks::linkReceived, [](const QUrl& link) {
    AppLog::instance().write(QStringLiteral("deep link received: ") + link.toString());
  });
  links.deliverArguments(options.links);

  int exitCode = 0;
  {
    // The block ends the window's life before ProgramShutdown::run, while app, instance and the
    // timer, declared outside it, live on.
    MainWindow window;
    lifecycle.watch(&window);
    // The window is the connection's context, so the connection goes with it and the handler never
    // uses a destroyed window.
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &window,
                     [&window, &links](const QStringList& arguments) {
                       links.deliverArguments(ProgramOptions::parse(arguments).links);
                       // A minimised window has to be shown again before raising and activating it
                       // can bring it to the front.
                       window.showNormal();
                       window.raise();
                       window.activateWindow();
                     });
    window.show();

    StartupOptions startupOptions;
    if (options.quitWhenHomeShown) startupOptions.splashPause = std::chrono::milliseconds(0);
    const auto onRoot = [&](MyApp* root) {
      if (!options.quitWhenHomeShown) return;
      // Connected only in the mode that quits once home is shown; the time printed counts from the
      // top of runProgram, so it includes registration and start-up.
      QObject::connect(root, &MyApp::homeShown, &app, [&] {
        QTextStream(stdout) << "home shown after " << sinceStart.elapsed() << " ms\n";
        app.exit(0);
      });
    };
    // In that mode a failed start-up ends with code 1, which tells it from the 0 of a shown home;
    // otherwise the program keeps running.
    const auto onFailure = [&](const QString&) {
      if (options.quitWhenHomeShown) app.exit(1);
    };
    detached(Startup::start(&window, startupOptions, onRoot, onFailure));
    // Returns when the last window closes or at one of the app.exit calls above, whose code
    // becomes the program's own.
    exitCode = app.exec();
  }
  // The window and its screens are gone; the services follow, before the application object.
  ProgramShutdown::run();
  return exitCode;
}
