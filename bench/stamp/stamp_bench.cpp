// The stamp designer with the worn texture on: one keystroke in the centre field and the redraw
// it causes of the 220 px preview and the four 84 px template thumbnails, against one paint of
// the preview's stamp alone; and the 1024 x 1024 PNG that a save renders. Run with
// --benchmark_repetitions=10 --benchmark_report_aggregates_only=true for medians.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QtTest/QTest>

#include "pages/stamp/stamp_builder_body.h"
#include "pages/stamp/stamp_preview.h"
#include "support/ratio_reporter.h"
#include "utils/stamp_painter.h"
#include "viewmodels/stamp_builder_rules.h"
#include "widgets/app_theme.h"

namespace {

// Counts the paints of the widgets it watches.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

StampDesign benchDesign() {
  return StampBuilderRules::defaultDesign(QStringLiteral("Ali Traders Lahore"))
      .copyWith({.centerText = QStringLiteral("PAID"),
                 .bottomText = QStringLiteral("Since 1998"),
                 .subText = QStringLiteral("14 Dec 2026")});
}

void Designer_Keystroke(benchmark::State& state) {
  StampBuilderBody body({.asPanel = true, .initialTopText = QStringLiteral("Ali Traders Lahore")});
  body.resize(640, 900);
  body.show();
  QLineEdit* center = body.centerField();
  center->setText(QStringLiteral("PAID"));
  body.bottomField()->setText(QStringLiteral("Since 1998"));
  body.subField()->setText(QStringLiteral("14 Dec 2026"));
  QApplication::processEvents();
  if (!body.design().distressed) {
    state.SkipWithError("distress is off");
    return;
  }
  PaintCounter counter;
  body.preview()->installEventFilter(&counter);
  for (StampTemplateTile* tile : body.templateTiles()) tile->installEventFilter(&counter);
  center->setFocus();
  int n = 0;
  int timedPaints = 0;
  for (auto _ : state) {
    // Untimed: a centre text never drawn before, so the keystroke below makes a new one too.
    center->setText(QStringLiteral("PAID%1").arg(n++));
    center->end(false);
    QApplication::processEvents();
    const int before = counter.paints;
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(center, Qt::Key_A);
    // The one paint pass the event loop runs for what the keystroke changed.
    QApplication::processEvents();
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    timedPaints += counter.paints - before;
  }
  if (timedPaints < 5 * n) state.SkipWithError("a keystroke did not repaint all five pictures");
  if (body.design().centerText.compare(QStringLiteral("PAID%1A").arg(n - 1), Qt::CaseInsensitive)) {
    state.SkipWithError("the keystroke did not reach the design");
  }
}
BENCHMARK(Designer_Keystroke)
    ->Name("Designer_Keystroke/preview_and_4_thumbnails_distressed")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same kind of change as a keystroke: a centre text never drawn before.
void PaintStamp_Preview(benchmark::State& state) {
  const StampDesign design = benchDesign();
  const QStringList fallback = StampBuilderRules::fontFallback(std::nullopt);
  const std::optional<QString> family = QApplication::font().family();
  QImage canvas(220, 220, QImage::Format_ARGB32_Premultiplied);
  int n = 0;
  for (auto _ : state) {
    const StampLayout layout =
        resolveStampLayout(design.copyWith({.centerText = QStringLiteral("PAID%1A").arg(n++)}));
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    paintStamp(painter, QSizeF(220, 220), layout, family, fallback);
  }
}
BENCHMARK(PaintStamp_Preview)
    ->Name("PaintStamp/preview_220_distressed")
    ->Unit(benchmark::kMillisecond);

void RenderStampToPng(benchmark::State& state) {
  const StampDesign design = benchDesign();
  const QStringList fallback = StampBuilderRules::fontFallback(std::nullopt);
  const std::optional<QString> family = QApplication::font().family();
  for (auto _ : state) benchmark::DoNotOptimize(renderStampToPng(design, family, fallback));
}
BENCHMARK(RenderStampToPng)
    ->Name("RenderStampToPng/1024_distressed")
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  AppTheme::apply(app);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
      {"Designer_Keystroke/preview_and_4_thumbnails_distressed",
       "PaintStamp/preview_220_distressed"}});
  // Fonts (the Nastaliq fallback among them) load on the first paint of a process; the program
  // has done that long before a keystroke, so it stays out of every case.
  {
    QImage warmUp(220, 220, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&warmUp);
    paintStamp(painter, QSizeF(220, 220), resolveStampLayout(benchDesign()), std::nullopt,
               StampBuilderRules::fontFallback(std::nullopt));
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
