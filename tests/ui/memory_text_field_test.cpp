/*
 * Drives a memory text field with simulated clicks and key presses, then checks the suggestion
 * list that opens, the text left in the field and the order of its callbacks. Most tests use a
 * shown window whose field filters a generated list by plain containment, so the expected rows can
 * be counted by hand. The last two leave that filter out and rely on the field's own matching. A
 * null optionsList() means that no list is open.
 */
#include <gtest/gtest.h>

#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include "widgets/memory_text_field.h"

namespace {

// Returns count + 2 entries: numbered items, each used one second after the one before, then two
// fruits given no date. suggestions(3) yields Item 00, Item 01, Item 02, Apple, Pineapple.
QList<FormMemorySuggestion> suggestions(int count) {
  QList<FormMemorySuggestion> list;
  for (int i = 0; i < count; ++i) {
    list.append({.text = QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')),
                 .lastUsedAt = DateTime::utc(2026, 1, 1).addMicroseconds(qint64(i) * 1000000),
                 .source = QStringLiteral("Inventory")});
  }
  list.append({.text = QStringLiteral("Apple"), .source = QStringLiteral("Sale")});
  list.append({.text = QStringLiteral("Pineapple"), .source = QStringLiteral("Sale")});
  return list;
}

// Containment, at most 20, in the given order: the field's behaviour is under test here.
QList<FormMemorySuggestion> containing(const QList<FormMemorySuggestion>& all, const QString& q) {
  QList<FormMemorySuggestion> out;
  for (const auto& s : all) {
    if (q.trimmed().isEmpty() || s.text.contains(q.trimmed(), Qt::CaseInsensitive)) out.append(s);
    if (out.size() == 20) break;
  }
  return out;
}

// A shown window with its field focused, ready for input. The window is the parent of both inputs
// and deletes them, so the raw pointers hold only while this object lives.
struct Window {
  QWidget window;
  MemoryTextField* field;
  QLineEdit* next;
  Window(QList<FormMemorySuggestion> list, bool readOnly = false) {
    field = new MemoryTextField(std::move(list), containing, &window);
    field->setReadOnly(readOnly);
    field->setGeometry(10, 10, 300, 30);
    next = new QLineEdit(&window);
    next->setGeometry(10, 60, 300, 30);
    window.resize(400, 400);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    field->setFocus();
  }
};

// Covers a read-only field that has suggestions and an editable one that has none. Neither opens a
// list, and the two keys typed give two change calls in the editable field.
TEST(MemoryField, PlainWhenReadOnlyOrWithoutSuggestions) {
  for (const bool readOnly : {true, false}) {
    Window w(readOnly ? suggestions(3) : QList<FormMemorySuggestion>{}, readOnly);
    int changes = 0;
    w.field->onChanged = [&](const QString&) { ++changes; };
    QTest::mouseClick(w.field, Qt::LeftButton);
    QTest::keyClicks(w.field, QStringLiteral("It"));
    EXPECT_EQ(w.field->optionsList(), nullptr);
    EXPECT_EQ(changes, readOnly ? 0 : 2) << "a read-only field reports no changes";
  }
}

TEST(MemoryField, ClickIntoEmptyFieldOpensTwentyAndKeepsItEmpty) {
  Window w(suggestions(30));
  QTest::mouseClick(w.field, Qt::LeftButton);
  ASSERT_NE(w.field->optionsList(), nullptr);
  // The source holds 32 entries, 30 items and the two fruits; the filter stops at 20.
  EXPECT_EQ(w.field->optionsList()->count(), 20);
  EXPECT_TRUE(w.field->text().isEmpty());
  EXPECT_LE(w.field->optionsList()->height(), MemoryTextField::kMaxListHeight);
  EXPECT_EQ(w.field->optionsList()->width(), w.field->width());

  Window typed(suggestions(30));
  typed.field->setText(QStringLiteral("Apple"));
  QTest::mouseClick(typed.field, Qt::LeftButton);
  EXPECT_EQ(typed.field->optionsList(), nullptr);
}

// Typing apple matches Apple and Pineapple, in that order. The highlight starts on row 0, so one
// Down reaches Pineapple. Enter puts that into the field, yet onSubmitted still receives apple,
// the text as typed.
TEST(MemoryField, SubmitSelectsTheHighlightThenReportsTheTypedText) {
  Window w(suggestions(3));
  QStringList calls;
  w.field->onChanged = [&](const QString& t) { calls << QStringLiteral("changed ") + t; };
  w.field->onSelected = [&](const FormMemorySuggestion& s) {
    calls << QStringLiteral("selected ") + s.text;
  };
  w.field->onSubmitted = [&](const QString& t) { calls << QStringLiteral("submitted ") + t; };
  QTest::keyClicks(w.field, QStringLiteral("apple"));
  ASSERT_NE(w.field->optionsList(), nullptr);
  ASSERT_EQ(w.field->optionsList()->count(), 2);
  QTest::keyClick(w.field, Qt::Key_Down);
  QTest::keyClick(w.field, Qt::Key_Return);
  EXPECT_EQ(w.field->text(), QStringLiteral("Pineapple"));
  const QStringList tail = calls.mid(calls.size() - 3);
  EXPECT_EQ(tail,
            (QStringList{QStringLiteral("selected Pineapple"), QStringLiteral("changed Pineapple"),
                         QStringLiteral("submitted apple")}));
  EXPECT_EQ(w.field->optionsList(), nullptr);
}

TEST(MemoryField, ClickingAnOptionCallsSelectedThenChanged) {
  Window w(suggestions(3));
  QStringList calls;
  w.field->onChanged = [&](const QString& t) { calls << QStringLiteral("changed ") + t; };
  w.field->onSelected = [&](const FormMemorySuggestion& s) {
    calls << QStringLiteral("selected ") + s.text;
  };
  QTest::mouseClick(w.field, Qt::LeftButton);
  QListWidget* list = w.field->optionsList();
  ASSERT_NE(list, nullptr);
  // Emits the list's signal directly, so the test does not depend on where a row is drawn. Row 1
  // is the second entry.
  Q_EMIT list->itemClicked(list->item(1));
  EXPECT_EQ(calls,
            (QStringList{QStringLiteral("selected Item 01"), QStringLiteral("changed Item 01")}));
}

TEST(MemoryField, KeyboardHighlightStaysInView) {
  Window w(suggestions(30));
  QTest::mouseClick(w.field, Qt::LeftButton);
  QListWidget* list = w.field->optionsList();
  ASSERT_NE(list, nullptr);
  QScrollBar* bar = list->verticalScrollBar();
  for (int i = 0; i < 3; ++i) QTest::keyClick(w.field, Qt::Key_Down);
  EXPECT_EQ(w.field->highlightedIndex(), 3);
  // Row 3 is scrolled to the top of the view, unless the bar reaches its end before that.
  EXPECT_EQ(bar->value(), std::min(3 * MemoryTextField::kRowHeight, bar->maximum()));
  for (int i = 0; i < 30; ++i) QTest::keyClick(w.field, Qt::Key_Down);
  // After 33 presses in all, the highlight rests on the last of 20 rows; it does not wrap round.
  EXPECT_EQ(w.field->highlightedIndex(), 19);
  EXPECT_EQ(bar->value(), bar->maximum()) << "clamped to the end of the list";
}

TEST(MemoryField, NotYetLaidOutListIsBetween240And360Wide) {
  MemoryTextField field(suggestions(3), containing);
  field.setFocus();
  QTest::keyClicks(&field, QStringLiteral("Item"));
  ASSERT_NE(field.optionsList(), nullptr);
  EXPECT_GE(field.optionsList()->width(), MemoryTextField::kMinUnlaidWidth);
  EXPECT_LE(field.optionsList()->width(), MemoryTextField::kMaxUnlaidWidth);
}

}  // namespace

// All three texts contain apple. The exact match stands last in the list and has the oldest date,
// so Enter picking it shows that exactness outranks both list order and recency.
TEST(MemoryField, WithoutAFormRankingExactMatchesComeFirst) {
  // Declared before the field, so the field is destroyed first and leaves its parent. In the other
  // order the window would try to delete an object on the stack.
  QWidget window;
  MemoryTextField field(
      {{.text = QStringLiteral("Pineapple"), .lastUsedAt = DateTime::utc(2026, 2, 1)},
       {.text = QStringLiteral("Apple Juice"), .lastUsedAt = DateTime::utc(2026, 1, 15)},
       {.text = QStringLiteral("Apple"), .lastUsedAt = DateTime::utc(2026, 1, 1)}},
      &window);
  field.setGeometry(10, 10, 300, 30);
  window.resize(400, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  field.setFocus();
  QTest::keyClicks(&field, QStringLiteral("apple"));
  ASSERT_NE(field.optionsList(), nullptr);
  ASSERT_EQ(field.optionsList()->count(), 3);
  QTest::keyClick(&field, Qt::Key_Return);
  EXPECT_EQ(field.text(), QStringLiteral("Apple"));
}

TEST(MemoryField, ASourceIsAskedOnlyWhenTheUserFirstTypes) {
  QWidget window;
  int asked = 0;
  auto* field = new MemoryTextField(
      [&asked] {
        ++asked;
        return suggestions(3);
      },
      &window);
  field->setGeometry(10, 10, 300, 30);
  window.resize(400, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  field->setText(QStringLiteral("set by the form"));
  field->clear();
  EXPECT_EQ(asked, 0) << "building, showing and filling the field asks for nothing";
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("Ap"));
  ASSERT_NE(field->optionsList(), nullptr);
  EXPECT_EQ(field->optionsList()->count(), 2) << "Apple and Pineapple";
  EXPECT_EQ(asked, 1) << "asked once, on the first keystroke, and kept";
}
