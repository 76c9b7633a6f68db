#pragma once
// Pages that later screens provide, by key. Until a screen registers its factory, its key opens
// a placeholder page with the screen's title. The home page is ours unless a test puts another.

#include <QHash>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "widgets/navigator.h"

struct Sale;

// What the splash hands to the home page.
struct HomeArguments {
  std::optional<QString> updatedTo;
  bool updateReportedError = false;
};

class PageRegistry : public PageSource {
 public:
  using Factory = std::function<QWidget*()>;
  using HomeFactory = std::function<QWidget*(const HomeArguments&)>;
  // The sale form opens on one sale (a new one carries its receipt number already).
  using SaleFormFactory = std::function<QWidget*(const Sale&)>;

  static PageRegistry& instance();

  void registerPage(const QString& key, Factory factory);
  void registerHome(HomeFactory factory) { home_ = std::move(factory); }
  void registerSaleForm(SaleFormFactory factory) { saleForm_ = std::move(factory); }
  bool has(const QString& key) const { return factories_.contains(key); }

  // The registered page, or a placeholder titled after the key's screen.
  QWidget* create(const QString& key) const override;
  QWidget* createHome(const HomeArguments& arguments) const;
  QWidget* createSaleForm(const Sale& sale) const override;
  // The title of a key's screen ("Sales" for "sale").
  static QString titleOf(const QString& key);

 private:
  PageRegistry();

  QHash<QString, Factory> factories_;
  HomeFactory home_;
  SaleFormFactory saleForm_;
};
