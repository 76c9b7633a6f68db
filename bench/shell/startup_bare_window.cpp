// The floor under the program's start-up: a window that paints once and then reads every column
// of every row of the "Sale" table in the database file named on the command line.
#include <sqlite3.h>

#include <QApplication>
#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <QTextStream>
#include <QTimer>

namespace {

qint64 scanSales(const QByteArray& path) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(handle);
    return -1;
  }
  sqlite3_stmt* statement = nullptr;
  qint64 values = 0;
  if (sqlite3_prepare_v2(handle, "SELECT * FROM Sale", -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(statement);
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_INTEGER:
            values += sqlite3_column_int64(statement, c) != 0;
            break;
          case SQLITE_FLOAT:
            values += sqlite3_column_double(statement, c) != 0;
            break;
          case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            values += QString::fromUtf8(text, sqlite3_column_bytes(statement, c)).size();
            break;
          }
          case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
            values += QByteArray(bytes, sqlite3_column_bytes(statement, c)).size();
            break;
          }
          default:
            break;
        }
      }
    }
  } else {
    values = -1;
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(handle);
  return values;
}

class FirstPaintWindow : public QMainWindow {
 public:
  explicit FirstPaintWindow(QByteArray path) : path_(std::move(path)) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QMainWindow::paintEvent(event);
    if (painted_) return;
    painted_ = true;
    QTimer::singleShot(0, this, [this] {
      const qint64 values = scanSales(path_);
      QTextStream(stdout) << "read " << values << "\n";
      QApplication::exit(values < 0 ? 1 : 0);
    });
  }

 private:
  QByteArray path_;
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  FirstPaintWindow window{QByteArray(argv[1])};
  window.resize(1280, 800);
  window.show();
  return app.exec();
}
