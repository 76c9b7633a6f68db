#pragma once
// A one-line field that offers values typed before: a list under the field, narrowed and ranked
// as the user types, opened whole by a click into the empty field. Choosing a value puts its
// text into the field and hands the whole suggestion to the form. Read-only, or with nothing to
// offer, it is a plain field.

#include <QLineEdit>
#include <QList>
#include <functional>

#include "state/form_memory_suggestion.h"

class QListWidget;

class MemoryTextField : public QLineEdit {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 56;
  static constexpr int kMaxListHeight = 240;
  static constexpr int kMinUnlaidWidth = 240;
  static constexpr int kMaxUnlaidWidth = 360;

  // A ranking of suggestions for a query (best first, at most 20).
  using Ranker = std::function<QList<FormMemorySuggestion>(const QList<FormMemorySuggestion>&,
                                                           const QString&)>;

  // Ranked by the shared form-memory ranking.
  explicit MemoryTextField(QList<FormMemorySuggestion> suggestions, QWidget* parent = nullptr);
  // Ranked by `ranker`; an empty one means the shared ranking.
  MemoryTextField(QList<FormMemorySuggestion> suggestions, Ranker ranker,
                  QWidget* parent = nullptr);
  // The suggestions are asked of `source` on the first keystroke or click that needs them, so
  // that a form with many fields builds none before the user types.
  using SuggestionSource = std::function<QList<FormMemorySuggestion>()>;
  explicit MemoryTextField(SuggestionSource source, QWidget* parent = nullptr);
  ~MemoryTextField() override;

  std::function<void(const QString&)> onChanged;
  std::function<void(const QString&)> onSubmitted;
  std::function<void(const FormMemorySuggestion&)> onSelected;

  void setSuggestions(QList<FormMemorySuggestion> suggestions);
  bool offersSuggestions() const;
  // The options list while it is shown, else none.
  QListWidget* optionsList() const;
  int highlightedIndex() const { return highlighted_; }

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void showOptionsFor(const QString& query);
  void hideOptions();
  void highlight(int index);
  void select(int index);
  void placeList();

  const QList<FormMemorySuggestion>& suggestions() const;

  // Filled from source_ when first needed.
  mutable QList<FormMemorySuggestion> suggestions_;
  mutable SuggestionSource source_;
  Ranker ranker_;
  QList<FormMemorySuggestion> options_;
  QListWidget* list_;
  int highlighted_ = -1;
};
