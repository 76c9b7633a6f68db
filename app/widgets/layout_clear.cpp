/*
 * Empties a layout and its nested layouts, detaching widgets at once and deleting them from the
 * event loop.
 */
#include "widgets/layout_clear.h"

#include <QLayout>
#include <QWidget>

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    } else if (QLayout* child = item->layout()) {
      clearLayout(child);
      // A nested layout is its own layout item, so this frees the item too; reaching the delete
      // below would free it twice.
      delete child;
      continue;
    }
    delete item;
  }
}
