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
class QLabel;
class QVBoxLayout;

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
class ProfitCard : public QFrame {
 public:
  explicit ProfitCard(std::function<QString()> period, QWidget* parent = nullptr);
  void rebuild();
  QString labelText() const;
  QString amountText() const;
  bool isProfit() const { return profit_; }

 private:
  std::function<QString()> period_;
  QLabel* label_;
  QLabel* icon_;
  QLabel* amount_;
  QLabel* sales_;
  QLabel* purchases_;
  QLabel* expenses_;
  bool profit_ = true;
};
