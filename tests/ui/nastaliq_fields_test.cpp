// With the Nastaliq face, an Urdu name shows whole: a one-line field it is typed into, and the
// employee card and customer row titles it is shown in, are as tall as a line of that face
// needs, at either width. Pictures of the fields and lists are kept.
#include <QDir>
#include <QKeyEvent>
#include <QStyleOptionFrame>
#include <QTextLayout>

#include "pages/purchases/add_party_dialog.h"
#include "pages/purchases/purchase_form_page.h"
#include "pages/purchases/purchase_page.h"
#include "pages/purchases/purchase_row_card.h"
#include "pages/sales/sale_page.h"
#include "pages/staff/employee_page.h"
#include "sales/sales_screens_fixture.h"
#include "widgets/app_theme.h"
#include "widgets/employee_card.h"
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
        kAllSales + QStringList{"purchases.create", "purchases.update", "parties.create",
                                "employees.create", "employees.update", "employees.delete",
                                "attendance.mark"};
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

  // The window's picture, kept beside the other screenshots.
  void keep(const char* name, int width) {
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    QString file = QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('_'));
    window_->grab().save(
        QStringLiteral(QUORVANE_SCREENSHOT_DIR "/nastaliq_%1_%2.png").arg(file).arg(width));
  }

  QFont saved_;
};

// The height a line of the text needs in the font, fallback faces included.
int neededLine(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  return static_cast<int>(std::ceil(line.height()));
}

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
  return {contents.height() - margins.top() - margins.bottom(),
          neededLine(field->text(), field->font())};
}

void typeName(QLineEdit* field) {
  // A read-only field shows the name its page was opened with.
  if (field->isReadOnly()) return;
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
  state().addParty(kName, QStringLiteral("0301"));
  const Party urdu = state().parties().last();
  ASSERT_EQ(urdu.name, kName);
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
      {"purchase party",
       [&]() -> QLineEdit* {
         Purchase entry;
         entry.partyId = urdu.partyId;
         entry.partyName = urdu.name;
         return pushed(new PurchaseFormPage(entry))
             ->findChild<QLineEdit*>(QStringLiteral("partyNameField"));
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
      keep(name, width);
      while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
      processEvents();
    }
  }
}

// The party list of the purchase page too; and a Latin name's row of a list keeps the height
// the English face needs, without a Nastaliq line's room it never uses (the employee cards share
// one height, as the grid places them).
TEST_F(NastaliqFieldsTest, AnUrduNameShowsWholeInTheEmployeeCardsCustomerAndPartyRows) {
  const QString latin = QStringLiteral("Asad Khan");
  for (const QString& name : {kName, latin}) {
    Employee employee;
    employee.name = name;
    employee.monthlySalary = 30000;
    employee.joinDate = clock.current;
    state().addEmployee(employee);
    customer(name);
    state().addParty(name, QStringLiteral("0300"));
  }
  // Each list's view, where its delegate draws a row's name, and the font it draws it in.
  struct Title {
    QListView* view = nullptr;
    std::function<QRect(const QModelIndex&)> nameRect;
    QFont font;
  };
  const struct {
    const char* name;
    std::function<Title()> open;
    // Whether a Latin name's line is the English face's alone.
    bool latinLineOwn;
  } lists[] = {
      {"employee cards",
       [&]() -> Title {
         auto* page = static_cast<EmployeePage*>(pushed(new EmployeePage));
         EmployeeCardDelegate* delegate = page->delegate();
         return {page->grid(),
                 [delegate](const QModelIndex& row) { return delegate->nameRect(row); },
                 EmployeeCardDelegate::nameFont(page->grid()->font())};
       },
       false},
      {"customer rows",
       [&]() -> Title {
         auto* page = static_cast<SalePage*>(pushed(new SalePage));
         CustomerListDelegate* delegate = page->wholesaleDelegate();
         QFont bold = page->wholesaleList()->font();
         bold.setWeight(QFont::DemiBold);
         return {page->wholesaleList(),
                 [delegate](const QModelIndex& row) { return delegate->nameRect(row); }, bold};
       },
       true},
      {"party rows",
       [&]() -> Title {
         auto* page = static_cast<PurchasePage*>(pushed(new PurchasePage));
         PartyListDelegate* delegate = page->delegate();
         QFont bold = page->listView()->font();
         bold.setWeight(QFont::DemiBold);
         return {page->listView(),
                 [delegate](const QModelIndex& row) { return delegate->nameRect(row); }, bold};
       },
       true},
  };
  for (const int width : {1280, 420}) {
    window_->resize(width, 800);
    processEvents();
    for (const auto& [name, open, latinLineOwn] : lists) {
      SCOPED_TRACE(testing::Message() << name << " at " << width);
      const Title title = open();
      const QAbstractItemModel* model = title.view->model();
      QModelIndex urdu;
      QModelIndex english;
      for (int row = 0; row < model->rowCount(); ++row) {
        const QString shownName = model->index(row, 0).data(Qt::DisplayRole).toString();
        if (shownName == kName) urdu = model->index(row, 0);
        if (shownName == latin) english = model->index(row, 0);
      }
      ASSERT_TRUE(urdu.isValid());
      ASSERT_TRUE(english.isValid());
      const QRect shown = title.nameRect(urdu);
      EXPECT_GE(shown.height(), neededLine(kName, title.font)) << "the title cuts the name";
      EXPECT_TRUE(title.view->visualRect(urdu).contains(shown)) << "the name leaves its card";
      if (latinLineOwn) {
        EXPECT_LT(title.nameRect(english).height(), shown.height())
            << "a Latin name's line is as tall as the English face needs, not the Nastaliq";
        EXPECT_LT(title.view->visualRect(english).height(), title.view->visualRect(urdu).height());
      }
      // A card below another starts under it: the taller title pushes the next card down.
      for (int row = 1; row < model->rowCount(); ++row) {
        const QRect above = title.view->visualRect(model->index(row - 1, 0));
        const QRect below = title.view->visualRect(model->index(row, 0));
        if (below.left() == above.left()) {
          EXPECT_GT(below.top(), above.bottom()) << row;
        }
      }
      keep(name, width);
      while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
      processEvents();
    }
  }
}
