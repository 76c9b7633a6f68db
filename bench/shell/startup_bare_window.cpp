// The floor under the program's start-up: a window that paints once, then reads every row of
// every table the start-up load reads from the database file named on the command line, decoded
// into plain structs (texts into QString, list columns from CBOR into child rows) and held until
// the program exits, as the program holds its records. The two largest tables are read on two
// worker threads while the main thread reads the rest, as the program's load does.
#include <sqlite3.h>

#include <QApplication>
#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QMainWindow>
#include <QString>
#include <QTextStream>
#include <QTimer>
#include <future>
#include <vector>

namespace {

// One record: its values by type, and the rows of its list columns.
struct PlainRow {
  std::vector<qint64> integers;
  std::vector<double> reals;
  std::vector<QString> texts;
  std::vector<PlainRow> children;
};

void decodeCbor(const QCborValue& value, PlainRow& into) {
  if (value.isArray()) {
    const QCborArray array = value.toArray();
    for (const QCborValue& element : array) {
      if (element.isArray() || element.isMap()) {
        into.children.emplace_back();
        decodeCbor(element, into.children.back());
      } else {
        decodeCbor(element, into);
      }
    }
  } else if (value.isMap()) {
    const QCborMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) decodeCbor(it.value(), into);
  } else if (value.isInteger() || value.isBool()) {
    into.integers.push_back(value.isBool() ? value.toBool() : value.toInteger());
  } else if (value.isDouble()) {
    into.reals.push_back(value.toDouble());
  } else if (value.isString()) {
    into.texts.push_back(value.toString());
  }
}

// Every row of the table, or nothing when the file has no such table.
std::vector<PlainRow> readTable(const QByteArray& path, const char* table) {
  std::vector<PlainRow> rows;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(handle);
    return rows;
  }
  const QByteArray sql = QByteArray("SELECT * FROM \"") + table + "\"";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      PlainRow& row = rows.emplace_back();
      row.integers.reserve(columns);
      row.texts.reserve(columns);
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_INTEGER:
            row.integers.push_back(sqlite3_column_int64(statement, c));
            break;
          case SQLITE_FLOAT:
            row.reals.push_back(sqlite3_column_double(statement, c));
            break;
          case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            row.texts.push_back(QString::fromUtf8(text, sqlite3_column_bytes(statement, c)));
            break;
          }
          case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
            const QByteArray blob =
                QByteArray::fromRawData(bytes, sqlite3_column_bytes(statement, c));
            decodeCbor(QCborValue::fromCbor(blob), row);
            break;
          }
          default:
            break;
        }
      }
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(handle);
  return rows;
}

// The tables the start-up load reads, the two largest first.
constexpr const char* kWorkerTables[] = {"StockMovement", "StockBatch"};
constexpr const char* kMainTables[] = {"Sale",
                                       "Party",
                                       "Purchase",
                                       "Payment",
                                       "Item",
                                       "PartyBalanceEntry",
                                       "Customer",
                                       "CustomerPaymentEntry",
                                       "FactoryExpense",
                                       "Employee",
                                       "AttendanceRecord",
                                       "EmployeeSalaryMonth",
                                       "ItemEditHistory",
                                       "CustomerItemPrice"};

std::vector<std::vector<PlainRow>>& held() {
  static std::vector<std::vector<PlainRow>> tables;
  return tables;
}

qint64 readEverything(const QByteArray& path) {
  std::vector<std::future<std::vector<PlainRow>>> workers;
  for (const char* table : kWorkerTables) {
    workers.push_back(std::async(std::launch::async, readTable, path, table));
  }
  for (const char* table : kMainTables) held().push_back(readTable(path, table));
  for (auto& worker : workers) held().push_back(worker.get());
  qint64 rows = 0;
  for (const auto& table : held()) rows += qint64(table.size());
  return rows;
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
      const qint64 rows = readEverything(path_);
      QTextStream(stdout) << "read " << rows << " rows\n";
      QApplication::exit(rows > 0 ? 0 : 1);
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
