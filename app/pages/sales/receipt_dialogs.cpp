/*
 * Asks the two questions that come before a receipt is made and hands the answers to an awaiting
 * caller. Each question is a card widget shown through showDialogRoute; its buttons end it with
 * closeDialogRoute, and the value passed there becomes the QVariant the co_await yields. Closing
 * without a value means cancel, which both functions turn into an empty optional. The form closes
 * with its values only once both fields hold text.
 */
#include "pages/sales/receipt_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/app_icons.h"
#include "widgets/button_text.h"
#include "widgets/dialog_route.h"

QCoro::Task<std::optional<QString>> askReceiptOption(QWidget* context, QString receiptSubtitle) {
  auto* card = new QWidget;
  QVBoxLayout* layout = DialogCard::build(card, QObject::tr("Select Option"), 380);
  // Builds one choice. The lambda captures by reference, so it is called only while the card is
  // being built, before the co_await; the click handler lives longer and takes copies. The value
  // has two uses: "receipt" names the button "receiptOption" and is also the answer.
  const auto option = [&](const QString& value, const QString& title, const QString& subtitle,
                          const QString& icon) {
    auto* button = new QPushButton(AppIcons::themed(icon),
                                   ButtonText::plain(title + QLatin1Char('\n') + subtitle), card);
    button->setObjectName(value + QStringLiteral("Option"));
    button->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    QObject::connect(button, &QPushButton::clicked, card,
                     [card, value] { closeDialogRoute(card, value); });
    layout->addWidget(button);
  };
  option(QStringLiteral("receipt"), QObject::tr("Receipt"), receiptSubtitle,
         QStringLiteral("document-print"));
  auto* divider = new QFrame(card);
  divider->setFrameShape(QFrame::HLine);
  layout->addWidget(divider);
  option(QStringLiteral("outpass"), QObject::tr("Out Pass"),
         QObject::tr("Generate out pass with driver & vehicle info"), QStringLiteral("mail-send"));
  auto* cancel = new QPushButton(QObject::tr("Cancel"), card);
  cancel->setObjectName(QStringLiteral("textButton"));
  QObject::connect(cancel, &QPushButton::clicked, card, [card] { closeDialogRoute(card); });
  layout->addWidget(cancel, 0, Qt::AlignRight);
  const QVariant answer = co_await showDialogRoute(context, card);
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toString();
}

OutPassDialog::OutPassDialog(QWidget* parent)
    : QWidget(parent),
      driver_(new QLineEdit),
      vehicle_(new QLineEdit),
      driverError_(new QLabel(tr("Please enter driver name"))),
      vehicleError_(new QLabel(tr("Please enter vehicle number"))) {
  QVBoxLayout* layout = DialogCard::build(this, tr("Out Pass Details"), 380);
  driver_->setObjectName(QStringLiteral("driverField"));
  driver_->setPlaceholderText(tr("Enter driver name"));
  driver_->setToolTip(tr("Driver Name"));
  vehicle_->setObjectName(QStringLiteral("vehicleField"));
  vehicle_->setPlaceholderText(tr("Enter vehicle number"));
  vehicle_->setToolTip(tr("Vehicle Number"));
  // Both messages exist from the start but hidden, so generate() only has to switch their
  // visibility.
  for (QLabel* error : {driverError_, vehicleError_}) {
    error->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
    error->hide();
  }
  driverError_->setObjectName(QStringLiteral("driverError"));
  vehicleError_->setObjectName(QStringLiteral("vehicleError"));
  layout->addWidget(new QLabel(tr("Driver Name")));
  layout->addWidget(driver_);
  layout->addWidget(driverError_);
  layout->addWidget(new QLabel(tr("Vehicle Number")));
  layout->addWidget(vehicle_);
  layout->addWidget(vehicleError_);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(tr("Cancel"));
  cancel->setObjectName(QStringLiteral("textButton"));
  auto* generate = new QPushButton(tr("Generate"));
  generate->setObjectName(QStringLiteral("generateButton"));
  generate->setStyleSheet(QStringLiteral("background: #E65100; color: white;"));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(generate);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] { closeDialogRoute(this); });
  connect(generate, &QPushButton::clicked, this, &OutPassDialog::generate);
  connect(driver_, &QLineEdit::returnPressed, this, [this] { vehicle_->setFocus(); });
  connect(vehicle_, &QLineEdit::returnPressed, this, &OutPassDialog::generate);
  driver_->setFocus();
}

// Judges both fields before returning, so two empty fields show two messages at once and a
// corrected field loses its message on the next try. Trimming comes first: a driver of three
// spaces counts as empty.
void OutPassDialog::generate() {
  const QString driver = driver_->text().trimmed();
  const QString vehicle = vehicle_->text().trimmed();
  driverError_->setVisible(driver.isEmpty());
  vehicleError_->setVisible(vehicle.isEmpty());
  if (driver.isEmpty() || vehicle.isEmpty()) return;
  closeDialogRoute(this, QStringList{driver, vehicle});
}

QCoro::Task<std::optional<std::pair<QString, QString>>> askOutPassDetails(QWidget* context) {
  const QVariant answer = co_await showDialogRoute(context, new OutPassDialog);
  // An invalid variant converts to an empty list, whose size 0 fails the test for 2. A finished
  // form gives the driver at 0 and the vehicle at 1, the order in which generate() put them.
  const QStringList details = answer.toStringList();
  if (details.size() != 2) co_return std::nullopt;
  co_return std::make_pair(details[0], details[1]);
}
