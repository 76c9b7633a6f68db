#pragma once
// The top of the main dashboard: the "Overview" figure cards of the modules the user may open,
// for a chosen period, and the profit card under them. Both follow the permission state and the
// parties, items, expenses and employees counters.

#include <QFrame>
#include <QString>
#include <QWidget>
#include <functional>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class WholeFigureLabel;

struct OverviewPeriod {
  QString key;
  QString label;
};

class OverviewSection : public QWidget {
  Q_OBJECT

 public:
  using Navigate = std::function<void(const QString& pageKey)>;
  static const QList<OverviewPeriod>& periods();

  explicit OverviewSection(Navigate navigate, QWidget* parent = nullptr);

  const QString& period() const { return period_; }
  void setPeriod(const QString& key);
  void rebuild();
  // The titles of the cards shown, in order.
  QStringList cardTitles() const;
  int cardsPerRow() const { return perRow_; }
  bool cardsCompact() const { return compact_; }

 Q_SIGNALS:
  void periodChanged(const QString& key);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  Navigate navigate_;
  QString period_ = QStringLiteral("all_time");
  QVBoxLayout* layout_;
  QComboBox* periodBox_ = nullptr;
  QGridLayout* grid_ = nullptr;
  int builtWidth_ = -1;
  int perRow_ = 0;
  bool compact_ = false;
  bool wide_ = false;
  int cardCount_ = 0;
};

// Net result of sales less purchases less expenses for a period, behind the three module
// accesses.
// The net profit or loss of the period with its sales, purchases and expenses beside it; where
// the figures do not fit on one line beside the net, they move to a line of their own below it.
class ProfitCard : public QFrame {
 public:
  explicit ProfitCard(std::function<QString()> period, QWidget* parent = nullptr);
  void rebuild();
  QString labelText() const;
  QString amountText() const;
  bool isProfit() const { return profit_; }
  bool figuresBelow() const { return figuresBelow_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeFigures();

  std::function<QString()> period_;
  QHBoxLayout* top_;
  QVBoxLayout* netColumn_;
  QWidget* figures_;
  QLabel* label_;
  QLabel* icon_;
  WholeFigureLabel* amount_;
  WholeFigureLabel* sales_;
  WholeFigureLabel* purchases_;
  WholeFigureLabel* expenses_;
  bool profit_ = true;
  bool figuresBelow_ = false;
};
