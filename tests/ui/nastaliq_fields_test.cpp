// With the Nastaliq face, an Urdu name typed into a one-line field shows whole: the field is
// as tall as a line of that face needs, at either width. Pictures of the fields are kept.
#include <QDir>
#include <QKeyEvent>
#include <QStyleOptionFrame>
#include <QTextLayout>

#include "pages/purchases/add_party_dialog.h"
#include "pages/purchases/purchase_form_page.h"
#include "pages/purchases/purchase_row_card.h"
#include "sales/sales_screens_fixture.h"
#include "widgets/app_theme.h"
#include "widgets/login_card.h"
#include "widgets/memory_text_field.h"
#include "widgets/navigator.h"

namespace {

const QString kName = QStringLiteral("احمد کریانہ 1kg");

class NastaliqFieldsTest : public SalesScreensTest {
 protected:
  void SetUp() override {
    SalesScreensTest::SetUp();
    saved_ = QApplication::font();
    AppTheme::applyFonts(QStringLiteral("Noto Sans"), {QStringLiteral("Noto Nastaliq Urdu")});
    const QStringList keys =
        kAllSales + QStringList{"purchases.create", "purchases.update", "parties.create"};
    for (const QString& key : keys) permissions.granted.insert(key);
    publish(keys);
  }
  void TearDown() override {
    QApplication::setFont(saved_);
    SalesScreensTest::TearDown();
  }

  QWidget* pushed(QWidget* page) {
    navigator_->push(page);
    processEvents();
    return page;
  }

  QFont saved_;
};

// The height the field gives its text, and the height a line of its text needs in its font,
// fallback faces included.
struct LineFit {
  int room = 0;
  int needed = 0;
};

LineFit lineFit(QLineEdit* field) {
  QStyleOptionFrame option;
  option.initFrom(field);
  option.rect = field->rect();
  option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
  const QRect contents =
      field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
  const QMargins margins = field->textMargins();
  QTextLayout layout(field->text(), field->font());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  return {contents.height() - margins.top() - margins.bottom(),
          static_cast<int>(std::ceil(line.height()))};
}

void typeName(QLineEdit* field) {
  field->setFocus();
  field->selectAll();
  // Typed as one key press carrying the text, as an input method delivers it.
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, kName);
  QApplication::sendEvent(field, &press);
  if (qobject_cast<MemoryTextField*>(field)) QTest::keyClick(field, Qt::Key_Escape);
  processEvents();
}

}  // namespace

TEST_F(NastaliqFieldsTest, AnUrduNameShowsWholeInEveryOneLineField) {
  const Customer karim = customer(QStringLiteral("Karim"));
  state().addParty(QStringLiteral("Ali"), QStringLiteral("0300"));
  const Party ali = state().parties().first();
  const struct {
    const char* name;
    std::function<QLineEdit*()> open;
  } places[] = {
      {"sale item",
       [&]() -> QLineEdit* {
         SaleCartCard* card = openCard(openForm(karim));
         return card ? fields(card, "itemField").value(0) : nullptr;
       }},
      {"purchase product",
       [&]() -> QLineEdit* {
         Purchase entry;
         entry.partyId = ali.partyId;
         entry.partyName = ali.name;
         auto* page = static_cast<PurchaseFormPage*>(pushed(new PurchaseFormPage(entry)));
         for (int row = 0; row < page->model()->rowCount(); ++row) {
           if (auto* card = qobject_cast<PurchaseRowCard*>(
                   page->listView()->indexWidget(page->model()->index(row)))) {
             return card->productField();
           }
         }
         return nullptr;
       }},
      {"party name",
       [&]() -> QLineEdit* {
         return static_cast<AddPartyDialog*>(pushed(new AddPartyDialog))->nameField();
       }},
      {"sign-in email",
       [&]() -> QLineEdit* {
         return pushed(new LoginCard)->findChild<QLineEdit*>(QStringLiteral("loginEmail"));
       }},
  };
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  for (const int width : {1280, 420}) {
    window_->resize(width, 800);
    processEvents();
    for (const auto& [name, open] : places) {
      SCOPED_TRACE(testing::Message() << name << " at " << width);
      QLineEdit* field = open();
      ASSERT_NE(field, nullptr);
      typeName(field);
      ASSERT_EQ(field->text(), kName);
      const LineFit fit = lineFit(field);
      EXPECT_GE(fit.room, fit.needed) << "the field cuts the name's line";
      QString file = QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('_'));
      window_->grab().save(
          QStringLiteral(QUORVANE_SCREENSHOT_DIR "/nastaliq_%1_%2.png").arg(file).arg(width));
      while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
      processEvents();
    }
  }
}
