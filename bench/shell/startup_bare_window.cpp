// The floor under the program's start-up: a window that paints once, then reads every row of
// every table the start-up load reads from the database file named on the command line into
// plain typed structs (a struct per record kind with its texts, numbers, flags and times, the
// sale's lines and their batch allocations decoded from CBOR, keys kept as bytes turned back
// into their text, a creation time kept as a distance rebuilt, a movement's short source line
// rebuilt), held until the program exits as the program holds its records. Movements and
// batches are read on two worker threads while the main thread reads the rest, as the
// program's load does. Kinds the start-up book holds few rows of (customer payments) or none
// of are read as plain values.
#include <sqlite3.h>

#include <QApplication>
#include <QByteArray>
#include <QCborArray>
#include <QCborValue>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QTextStream>
#include <QTimer>
#include <QUuid>
#include <QVariant>
#include <future>
#include <optional>

namespace {

using Text = std::optional<QString>;

// Row order matters here: decodeLines fills this by position from a CBOR array of movementId,
// batchId, quantity and costPrice, so swapping two fields of the same type would still compile and
// mix up the values.
struct Allocation {
  QString movementId, batchId;
  double quantity = 0, costPrice = 0;
};

// decodeLines names these fields in its initializer, and C++ requires the names there to follow
// the order of declaration. Moving a field here means moving its entry there too.
struct Line {
  QString itemName, category, itemId;
  double quantity = 0, rate = 0, taxPercentage = 0;
  bool isSaved = false, isLoan = false, deleted = false, nonInventory = false;
  qint64 dateTime = 0;
  QList<Allocation> allocations;
  Text createdByUserId, createdByDeviceId, createdByDeviceName, updatedByUserId, updatedByDeviceId;
};

// Row::actors fills these five by position and they share one type, so a reordering here alone
// would compile and put users in the place of devices. An unset value stays apart from an empty
// text.
struct Actors {
  Text createdByUserId, createdByDeviceId, createdByDeviceName, updatedByUserId, updatedByDeviceId;
};

// Filled by position in Row::review, so the order of reviewStatus, the three texts and pendingAt
// must match that return statement.
struct Review {
  qint64 reviewStatus = 0;
  Text pendingByUserId, pendingByDeviceName, preEditSnapshotJson;
  std::optional<qint64> pendingAt;
};

struct Sale {
  qint64 id = 0, receiptNo = 0, date = 0, createdAt = 0, updatedAt = 0;
  QString saleId, ownerUid, taxRegistrationNumber, customerName, phone;
  Text customerId;
  double taxPercentage = 0, taxAmount = 0, pendingBalance = 0;
  bool stockApplied = false, cloudStockApplied = false, deleted = false;
  std::optional<qint64> deletedAt;
  QList<Line> lines;
  // One inner list per payment, holding that payment's elements in their stored order;
  // decodePlainList gives them no names or types of their own.
  QList<QList<QVariant>> payments;
  Actors actors;
  Review review;
};

struct Movement {
  qint64 id = 0, occurredAt = 0, createdAt = 0, updatedAt = 0, type = 0, sourceType = 0;
  QString movementId, ownerUid, itemId, productName, category, sourceId, sourceLineId,
      relatedBatchId, reversesMovementId, commandUuid, note;
  double quantity = 0, unitCost = 0, unitSalePrice = 0;
  Actors actors;
};

struct Batch {
  qint64 id = 0, sourceType = 0, createdAt = 0, updatedAt = 0;
  QString batchId, ownerUid, productName, category, sourceId;
  double totalQuantity = 0, remainingQuantity = 0, costPrice = 0;
  bool deleted = false;
  std::optional<qint64> deletedAt;
  Actors actors;
};

struct Item {
  qint64 id = 0, createdAt = 0, updatedAt = 0;
  QString itemId, ownerUid, name, category, sourcePurchaseId;
  double quantity = 0, price = 0;
  bool deleted = false;
  std::optional<qint64> deletedAt;
  QList<QList<QVariant>> priceHistory;
  Actors actors;
  Review review;
};

struct Customer {
  qint64 id = 0, createdAt = 0, updatedAt = 0;
  QString customerId, ownerUid, name, phone;
  Text agentId;
  bool isRetail = false, deleted = false;
  std::optional<qint64> deletedAt;
  Actors actors;
  Review review;
};

// One row of a statement, read by column name.
class Row {
 public:
  // The name-to-index map needs only a prepared statement, not a fetched row, so readTable builds
  // one Row before the first step and uses it for every row. If two columns share a name, the
  // later one replaces the earlier.
  explicit Row(sqlite3_stmt* s) : s_(s) {
    for (int c = 0; c < sqlite3_column_count(s); ++c) columns_.insert(sqlite3_column_name(s, c), c);
  }
  int at(const char* name) const { return columns_.value(QByteArray(name), -1); }
  // A missing column has index -1 and counts as NULL here. The getters test this before they touch
  // SQLite, so a table without some column yields 0, false, an empty text or an unset optional
  // instead of an out-of-range column read.
  bool isNull(int c) const { return c < 0 || sqlite3_column_type(s_, c) == SQLITE_NULL; }
  qint64 integer(const char* name) const {
    const int c = at(name);
    return isNull(c) ? 0 : sqlite3_column_int64(s_, c);
  }
  std::optional<qint64> optionalInteger(const char* name) const {
    const int c = at(name);
    return isNull(c) ? std::nullopt : std::optional(sqlite3_column_int64(s_, c));
  }
  double real(const char* name) const {
    const int c = at(name);
    return isNull(c) ? 0 : sqlite3_column_double(s_, c);
  }
  bool flag(const char* name) const { return integer(name) != 0; }
  // Copies the bytes out, which is needed because SQLite's pointer is good only until the next
  // step or finalize of the statement. The index must be a real column; callers check that first.
  QByteArray bytes(int c) const {
    return QByteArray(static_cast<const char*>(sqlite3_column_blob(s_, c)),
                      sqlite3_column_bytes(s_, c));
  }
  sqlite3_stmt* statement() const { return s_; }
  bool isBlob(const char* name) const {
    const int c = at(name);
    return c >= 0 && sqlite3_column_type(s_, c) == SQLITE_BLOB;
  }
  // Gives an empty array for a missing column, a NULL and any value not stored as a BLOB, so the
  // CBOR decoders then see no input and return empty lists.
  QByteArray blob(const char* name) const { return isBlob(name) ? bytes(at(name)) : QByteArray(); }
  // A text, or a key kept as its 16 bytes.
  QString text(const char* name) const {
    const int c = at(name);
    if (isNull(c)) return {};
    // The storage class of each single value decides, not the column's declared type, so one
    // column may mix keys kept as bytes with keys kept as text. The 16 bytes become the
    // 36-character UUID form without braces.
    if (sqlite3_column_type(s_, c) == SQLITE_BLOB) {
      return QUuid::fromRfc4122(bytes(c)).toString(QUuid::WithoutBraces);
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s_, c)),
                             sqlite3_column_bytes(s_, c));
  }
  // Keeps NULL distinct from an empty text, a difference text() drops because it returns an empty
  // string for both.
  Text optionalText(const char* name) const { return isNull(at(name)) ? Text() : Text(text(name)); }
  // A time kept as its distance from `anchor` (big-endian two's complement) or as itself.
  qint64 nearTime(const char* name, qint64 anchor) const {
    // A value not stored as a BLOB is the time itself. NULL also takes this way and gives 0, not
    // the anchor.
    if (!isBlob(name)) return integer(name);
    const QByteArray b = blob(name);
    // Starts with all bits set when the first byte is negative, so the shifts below sign-extend a
    // number of any length up to eight bytes. The unsigned type keeps the shifts and the
    // wrap-around well defined. An empty blob leaves the distance at 0 and so returns the anchor.
    quint64 distance = !b.isEmpty() && static_cast<qint8>(b.at(0)) < 0 ? ~quint64(0) : 0;
    for (const char byte : b) distance = (distance << 8) | static_cast<quint8>(byte);
    // The distance is anchor minus time, hence the subtraction. With anchor 1000, the single byte
    // 0x05 gives 995, and 0xFB, which is -5, gives 1005.
    return static_cast<qint64>(static_cast<quint64>(anchor) - distance);
  }
  Actors actors() const {
    return {optionalText("createdByUserId"), optionalText("createdByDeviceId"),
            optionalText("createdByDeviceName"), optionalText("updatedByUserId"),
            optionalText("updatedByDeviceId")};
  }
  Review review() const {
    return {integer("reviewStatus"), optionalText("pendingByUserId"),
            optionalText("pendingByDeviceName"), optionalText("preEditSnapshotJson"),
            optionalInteger("pendingAt")};
  }

 private:
  sqlite3_stmt* s_;
  QHash<QByteArray, int> columns_;
};

// A byte array is taken as a UUID key, as in Row::text. A value that is neither bytes nor a string
// gives an empty text.
QString cborText(const QCborValue& v) {
  if (v.isByteArray()) return QUuid::fromRfc4122(v.toByteArray()).toString(QUuid::WithoutBraces);
  return v.toString();
}
// Only a CBOR null becomes an unset value. An index past the end of a short array reads as
// undefined, which gives a set but empty text.
Text cborOptionalText(const QCborValue& v) { return v.isNull() ? Text() : Text(cborText(v)); }

QList<Line> decodeLines(const QByteArray& cbor) {
  const QCborArray array = QCborValue::fromCbor(cbor).toArray();
  QList<Line> lines;
  lines.reserve(array.size());
  for (const QCborValue& element : array) {
    const QCborArray f = element.toArray();
    Line line{.itemName = cborText(f.at(0)),
              .category = cborText(f.at(1)),
              .itemId = cborText(f.at(10)),
              .quantity = f.at(2).toDouble(),
              .rate = f.at(3).toDouble(),
              .taxPercentage = f.at(7).toDouble(),
              .isSaved = f.at(4).toBool(),
              .isLoan = f.at(5).toBool(),
              .deleted = f.at(6).toBool(),
              .nonInventory = f.at(8).toBool(),
              .dateTime = f.at(9).toInteger(),
              .createdByUserId = cborOptionalText(f.at(12)),
              .createdByDeviceId = cborOptionalText(f.at(13)),
              .createdByDeviceName = cborOptionalText(f.at(14)),
              .updatedByUserId = cborOptionalText(f.at(15)),
              .updatedByDeviceId = cborOptionalText(f.at(16))};
    // Element 11 is a nested array with one four-element array per allocation; a line without it
    // gets an empty list.
    const QCborArray allocations = f.at(11).toArray();
    line.allocations.reserve(allocations.size());
    for (const QCborValue& a : allocations) {
      const QCborArray g = a.toArray();
      line.allocations.append(
          Allocation{cborText(g.at(0)), cborText(g.at(1)), g.at(2).toDouble(), g.at(3).toDouble()});
    }
    lines.append(std::move(line));
  }
  return lines;
}

// The elements of a list column as plain values (kinds the book holds none of).
QList<QList<QVariant>> decodePlainList(const QByteArray& cbor) {
  QList<QList<QVariant>> out;
  for (const QCborValue& element : QCborValue::fromCbor(cbor).toArray()) {
    // The entry is added before its values are read, so an element that is not an array still
    // takes a place, as an empty list, and positions match the stored array. Byte arrays stay
    // bytes here and are not turned into key texts.
    QList<QVariant>& values = out.emplace_back();
    for (const QCborValue& v : element.toArray()) values.append(v.toVariant());
  }
  return out;
}

// A movement's short source line: "<sale>:<item>:" and the local wall-clock time of the line,
// kept as its offset in seconds from the movement's time.
QString sourceLine(const Movement& m, const QByteArray& packed) {
  const QString prefix = m.sourceId + QLatin1Char(':') + m.productName + QLatin1Char(':');
  if (packed.isEmpty()) return prefix;
  // A first byte of 2 marks a tail that is stored as plain UTF-8 and is appended as it stands.
  // With any other first byte, the rest is read as a number of seconds.
  if (packed.at(0) == 2) return prefix + QString::fromUtf8(packed.mid(1));
  qint64 seconds = 0;
  for (int i = 1; i < packed.size(); ++i) seconds = (seconds << 8) | quint8(packed.at(i));
  // Turns the unsigned sum into a signed 24-bit number: the bytes FF FF F6 add up to 16777206, and
  // taking away 16777216 leaves -10.
  if (seconds >= (1 << 23)) seconds -= 1 << 24;
  // Dividing by 1000 takes occurredAt from microseconds to the milliseconds Qt expects. The offset
  // already carries the shift to local time, so the result is formatted as UTC to keep this
  // machine's time zone out of it. With occurredAt 0 and 18000 seconds the text is
  // 1970-01-01T05:00:00.000Z.
  QString wall = QDateTime::fromMSecsSinceEpoch(m.occurredAt / 1000 + seconds * 1000, Qt::UTC)
                     .toString(Qt::ISODateWithMs);
  // Drops the Z that Qt writes after a UTC time, since this text stands for a local time.
  wall.chop(1);
  return prefix + wall;
}

// Opens a connection of its own for each call, so the worker threads and the main thread share no
// SQLite handle. A file that does not open or a table that cannot be queried gives an empty list,
// not an error. The table needs an id column for the ordering.
template <class Record, class Decode>
QList<Record> readTable(const QByteArray& path, const char* table, Decode decode) {
  QList<Record> records;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, so it has to be closed on this
    // path as well; closing a null handle does nothing.
    sqlite3_close_v2(handle);
    return records;
  }
  // A QByteArray makes the + below join texts, which two plain C strings could not do. A table
  // name cannot be a bound parameter, so it goes into the SQL in double quotes.
  const QByteArray table_ = table;
  sqlite3_stmt* count = nullptr;
  if (sqlite3_prepare_v2(handle, "SELECT COUNT(*) FROM \"" + table_ + "\"", -1, &count, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(count) == SQLITE_ROW) {
    // The count only sizes the list ahead, to spare reallocations while it grows. If the count
    // fails, the rows are still read.
    records.reserve(sqlite3_column_int64(count, 0));
  }
  sqlite3_finalize(count);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, "SELECT * FROM \"" + table_ + "\" ORDER BY id", -1, &statement,
                         nullptr) == SQLITE_OK) {
    const Row row(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) records.append(decode(row));
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(handle);
  return records;
}

Sale decodeSale(const Row& r) {
  Sale s{.id = r.integer("id"),
         .receiptNo = r.integer("receiptNo"),
         .date = r.integer("date"),
         .updatedAt = r.integer("updatedAt"),
         .saleId = r.text("saleId"),
         .ownerUid = r.text("ownerUid"),
         .taxRegistrationNumber = r.text("taxRegistrationNumber"),
         .customerName = r.text("customerName"),
         .phone = r.text("phone"),
         .customerId = r.optionalText("customerId"),
         .taxPercentage = r.real("taxPercentage"),
         .taxAmount = r.real("taxAmount"),
         .pendingBalance = r.real("pendingBalance"),
         .stockApplied = r.flag("stockApplied"),
         .cloudStockApplied = r.flag("cloudStockApplied"),
         .deleted = r.flag("deleted"),
         .deletedAt = r.optionalInteger("deletedAt"),
         .lines = decodeLines(r.blob("lines")),
         .payments = decodePlainList(r.blob("payments")),
         .actors = r.actors(),
         .review = r.review()};
  // Set after the initializer because the stored distance is measured from updatedAt, which must
  // be read first.
  s.createdAt = r.nearTime("createdAt", s.updatedAt);
  return s;
}

Movement decodeMovement(const Row& r) {
  Movement m{.id = r.integer("id"),
             .occurredAt = r.integer("occurredAt"),
             .updatedAt = r.integer("updatedAt"),
             .type = r.integer("type"),
             .sourceType = r.integer("sourceType"),
             .movementId = r.text("movementId"),
             .ownerUid = r.text("ownerUid"),
             .itemId = r.text("itemId"),
             .productName = r.text("productName"),
             .category = r.text("category"),
             .sourceId = r.text("sourceId"),
             .relatedBatchId = r.text("relatedBatchId"),
             .reversesMovementId = r.text("reversesMovementId"),
             .commandUuid = r.text("commandUuid"),
             .note = r.text("note"),
             .quantity = r.real("quantity"),
             .unitCost = r.real("unitCost"),
             .unitSalePrice = r.real("unitSalePrice"),
             .actors = r.actors()};
  m.createdAt = r.nearTime("createdAt", m.updatedAt);
  // sourceLine builds on sourceId, productName and occurredAt of this movement, so it can run only
  // once those are filled. A value kept as ordinary text is taken unchanged.
  m.sourceLineId =
      r.isBlob("sourceLineId") ? sourceLine(m, r.blob("sourceLineId")) : r.text("sourceLineId");
  return m;
}

Batch decodeBatch(const Row& r) {
  return Batch{.id = r.integer("id"),
               .sourceType = r.integer("sourceType"),
               .createdAt = r.integer("createdAt"),
               .updatedAt = r.integer("updatedAt"),
               .batchId = r.text("batchId"),
               .ownerUid = r.text("ownerUid"),
               .productName = r.text("productName"),
               .category = r.text("category"),
               .sourceId = r.text("sourceId"),
               .totalQuantity = r.real("totalQuantity"),
               .remainingQuantity = r.real("remainingQuantity"),
               .costPrice = r.real("costPrice"),
               .deleted = r.flag("deleted"),
               .deletedAt = r.optionalInteger("deletedAt"),
               .actors = r.actors()};
}

Item decodeItem(const Row& r) {
  return Item{.id = r.integer("id"),
              .createdAt = r.integer("createdAt"),
              .updatedAt = r.integer("updatedAt"),
              .itemId = r.text("itemId"),
              .ownerUid = r.text("ownerUid"),
              .name = r.text("name"),
              .category = r.text("category"),
              .sourcePurchaseId = r.text("sourcePurchaseId"),
              .quantity = r.real("quantity"),
              .price = r.real("price"),
              .deleted = r.flag("deleted"),
              .deletedAt = r.optionalInteger("deletedAt"),
              .priceHistory = decodePlainList(r.blob("priceHistory")),
              .actors = r.actors(),
              .review = r.review()};
}

Customer decodeCustomer(const Row& r) {
  return Customer{.id = r.integer("id"),
                  .createdAt = r.integer("createdAt"),
                  .updatedAt = r.integer("updatedAt"),
                  .customerId = r.text("customerId"),
                  .ownerUid = r.text("ownerUid"),
                  .name = r.text("name"),
                  .phone = r.text("phone"),
                  .agentId = r.optionalText("agentId"),
                  .isRetail = r.flag("isRetail"),
                  .deleted = r.flag("deleted"),
                  .deletedAt = r.optionalInteger("deletedAt"),
                  .actors = r.actors(),
                  .review = r.review()};
}

// Every column as a plain value: for the kinds the start-up book holds no rows of.
QList<QVariant> decodePlain(const Row& r) {
  sqlite3_stmt* s = r.statement();
  QList<QVariant> values;
  for (int c = 0; c < sqlite3_column_count(s); ++c) {
    switch (sqlite3_column_type(s, c)) {
      case SQLITE_INTEGER:
        values.append(sqlite3_column_int64(s, c));
        break;
      case SQLITE_FLOAT:
        values.append(sqlite3_column_double(s, c));
        break;
      // Text and blobs are both kept as raw bytes, with no UTF-8 decoding and no key conversion; a
      // NULL becomes an invalid QVariant, so each value keeps its column's position.
      case SQLITE_TEXT:
      case SQLITE_BLOB:
        values.append(r.bytes(c));
        break;
      default:
        values.append(QVariant());
    }
  }
  return values;
}

struct Held {
  QList<Sale> sales;
  QList<Movement> movements;
  QList<Batch> batches;
  QList<Item> items;
  QList<Customer> customers;
  // Nested as table, row, column, with the tables in the order of kPlainTables. A table without
  // rows still has its empty entry.
  QList<QList<QList<QVariant>>> others;
};

// A function-local static is built on the first call and destroyed at program exit, so the records
// outlive the window and the event loop.
Held& held() {
  static Held h;
  return h;
}

constexpr const char* kPlainTables[] = {"Party",
                                        "Purchase",
                                        "Payment",
                                        "PartyBalanceEntry",
                                        "CustomerPaymentEntry",
                                        "FactoryExpense",
                                        "Employee",
                                        "AttendanceRecord",
                                        "EmployeeSalaryMonth",
                                        "ItemEditHistory",
                                        "CustomerItemPrice"};

// The workers only return their lists, and the main thread alone writes to the shared Held, so no
// lock is needed. Meant to run once per process: a second call would replace the typed lists but
// append the plain tables again.
qint64 readEverything(const QByteArray& path) {
  Held& h = held();
  // The async policy forces a real thread; the default could put the work off until get().
  // Capturing path by reference holds because both futures are waited for before this function
  // returns.
  auto movements = std::async(std::launch::async, [&] {
    return readTable<Movement>(path, "StockMovement", decodeMovement);
  });
  auto batches = std::async(std::launch::async,
                            [&] { return readTable<Batch>(path, "StockBatch", decodeBatch); });
  h.sales = readTable<Sale>(path, "Sale", decodeSale);
  h.items = readTable<Item>(path, "Item", decodeItem);
  h.customers = readTable<Customer>(path, "Customer", decodeCustomer);
  for (const char* table : kPlainTables) {
    h.others.append(readTable<QList<QVariant>>(path, table, decodePlain));
  }
  // Waits for the worker, and comes last so that the main thread's own reads overlap with both
  // workers.
  h.movements = movements.get();
  h.batches = batches.get();
  qint64 rows =
      h.sales.size() + h.movements.size() + h.batches.size() + h.items.size() + h.customers.size();
  for (const auto& table : h.others) rows += table.size();
  return rows;
}

class FirstPaintWindow : public QMainWindow {
 public:
  explicit FirstPaintWindow(QByteArray path) : path_(std::move(path)) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QMainWindow::paintEvent(event);
    // Later paints, such as after a resize or an expose, must not start the load again.
    if (painted_) return;
    painted_ = true;
    // The zero timer lets this paint event return to the event loop before the load starts.
    // Reading right here would block the main thread inside the paint and hold back the first
    // frame.
    QTimer::singleShot(0, this, [this] {
      const qint64 rows = readEverything(path_);
      QTextStream(stdout) << "read " << rows << " rows\n";
      // The exit code is 0 when at least one row was read and 1 when none was, which also covers a
      // database that did not open. The line above is flushed by then, as the temporary stream
      // ends with its statement.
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
  // Checked after QApplication is built, because that removes the options Qt itself knows from
  // argc and argv; what is left at index 1 is the database path. Exit code 2 tells a missing path
  // from an empty read.
  if (argc < 2) return 2;
  FirstPaintWindow window{QByteArray(argv[1])};
  window.resize(1280, 800);
  window.show();
  return app.exec();
}
