// The object database against bare SQLite on the same rows: put-all-by-key and load-all of
// 100,000 records of the test kind, each beside hand-written SQL of the same columns.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCborArray>
#include <QCborValue>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include "db/collection.h"
#include "db/database.h"
#include "db/gadget.h"
#include "support/ratio_reporter.h"

namespace {

// Times a bulk write and a full read, once through the collection layer and once through raw
// SQLite calls. A write iteration starts from an empty database in its own temporary directory,
// while the read cases share one file that the layer fills on first use. gadgets() supplies the
// same records to both sides, so a change to their contents must be matched in bindBare and in the
// raw select loop. The raw side also opens its file through db::Database and borrows the handle,
// so the two sides differ in the statements they run, not in how the file is opened.
constexpr int kRecords = 100000;

QList<Gadget> makeGadgets() {
  QList<Gadget> out;
  out.reserve(kRecords);
  const DateTime when = DateTime::local(2026, 1, 1, 9, 0);
  for (int i = 0; i < kRecords; ++i) {
    // Ids run from gadget-0 to gadget-99999 without repeats, so a write to a fresh file meets no
    // existing key. Record 3 gets serial 3 and price 1.5; owner, date, part and tag are the same
    // throughout.
    out.append(Gadget{.gadgetId = QStringLiteral("gadget-%1").arg(i),
                      .ownerUid = QStringLiteral("owner-1"),
                      .label = QStringLiteral("Item %1").arg(i),
                      .serial = i,
                      .price = i * 0.5,
                      .createdAt = when,
                      .parts = {GadgetPart{.partId = QStringLiteral("p"),
                                           .name = QStringLiteral("bolt"),
                                           .weight = 2,
                                           .madeAt = when}},
                      .tags = {QStringLiteral("x")}});
  }
  return out;
}

// The list is built once and handed out by const reference. A copy shares its storage until one of
// the two is written.
const QList<Gadget>& gadgets() {
  static const QList<Gadget> all = makeGadgets();
  return all;
}

// The bare form binds the same values the layer binds, in one prepared statement.
const char* kBareCreate =
    "CREATE TABLE Bare (id INTEGER PRIMARY KEY AUTOINCREMENT, active INTEGER, colour INTEGER, "
    "createdAt INTEGER, deleted INTEGER, deletedAt INTEGER, discount REAL, gadgetId TEXT, label "
    "TEXT, "
    "note TEXT, ownerUid TEXT, parts BLOB, price REAL, reviewStatus INTEGER, serial INTEGER, tags "
    "TEXT, "
    "total REAL); CREATE UNIQUE INDEX Bare_gadgetId ON Bare(gadgetId); "
    "CREATE INDEX Bare_ownerUid ON Bare(ownerUid); CREATE INDEX Bare_deleted ON Bare(deleted)";

// Fills the sixteen placeholders in the order of the insert's column list, counting from 1.
// Bindings survive sqlite3_reset, so every placeholder is set for every record, nulls included;
// one left out would repeat the previous record's value.
void bindBare(sqlite3_stmt* s, const Gadget& g) {
  const QByteArray id = g.gadgetId.toUtf8(), label = g.label.toUtf8(), owner = g.ownerUid.toUtf8();
  // parts[0] needs a non-empty list, which makeGadgets ensures by giving a record exactly one
  // part. UseFloat16 stores a floating-point value in two bytes where that loses nothing, as with
  // 2.0.
  const QByteArray parts = QCborValue(QCborArray{GadgetPart::schema().toCborArray(g.parts[0])})
                               .toCbor(QCborValue::UseFloat16);
  sqlite3_bind_int(s, 1, g.active);
  sqlite3_bind_int(s, 2, static_cast<int>(g.colour));
  sqlite3_bind_int64(s, 3, g.createdAt.microsecondsSinceEpoch());
  sqlite3_bind_int(s, 4, g.deleted);
  sqlite3_bind_null(s, 5);
  sqlite3_bind_null(s, 6);
  // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because these byte arrays die
  // when the function returns, before the statement is stepped.
  sqlite3_bind_text(s, 7, id.constData(), id.size(), SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 8, label.constData(), label.size(), SQLITE_TRANSIENT);
  sqlite3_bind_null(s, 9);
  sqlite3_bind_text(s, 10, owner.constData(), owner.size(), SQLITE_TRANSIENT);
  sqlite3_bind_blob(s, 11, parts.constData(), parts.size(), SQLITE_TRANSIENT);
  sqlite3_bind_double(s, 12, g.price);
  sqlite3_bind_int64(s, 13, g.reviewStatus);
  sqlite3_bind_int64(s, 14, g.serial);
  // This text matches the one tag that makeGadgets sets, so the two change together. A literal
  // lives for the whole run, so SQLite can keep the pointer without copying.
  sqlite3_bind_text(s, 15, "[\"x\"]", -1, SQLITE_STATIC);
  sqlite3_bind_double(s, 16, g.total());
}

void BM_Layer_PutAllByKey_100000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    // db is declared after dir, so the file is closed before its directory is removed.
    auto db = db::Database::open(dir.path(), QStringLiteral("bench"));
    db::Collection<Gadget> collection(*db, Gadget::schema());
    QList<Gadget> batch = gadgets();
    batch.detach();  // the copy is not part of the work
    state.ResumeTiming();
    collection.putAllByKey(batch);
    if (qEnvironmentVariableIsSet("BENCH_SIZES")) {
      state.PauseTiming();
      // The log is measured while the database is open, because SQLite normally checkpoints and
      // deletes it when the last connection closes.
      qInfo() << "layer wal" << QFileInfo(db->path() + QStringLiteral("-wal")).size();
      state.ResumeTiming();
    }
  }
}

void BM_Bare_InsertUpsert_100000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    auto db = db::Database::open(dir.path(), QStringLiteral("bench"));
    // The table has to exist before the insert is prepared, since SQLite resolves table and column
    // names at that point.
    db->execute(QString::fromLatin1(kBareCreate));
    sqlite3_stmt* s = nullptr;
    // ON CONFLICT(gadgetId) relies on the unique index from kBareCreate. RETURNING makes a step
    // yield a row with the id before the statement reports that it is done.
    sqlite3_prepare_v2(
        db->handle(),
        "INSERT INTO Bare (active, colour, createdAt, deleted, deletedAt, discount, gadgetId, "
        "label, note, ownerUid, parts, price, reviewStatus, serial, tags, total) VALUES "
        "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(gadgetId) DO UPDATE SET "
        "label=excluded.label "
        "RETURNING id",
        -1, &s, nullptr);
    state.ResumeTiming();
    // One transaction covers the 100,000 inserts; without it an insert would commit on its own.
    sqlite3_exec(db->handle(), "BEGIN", nullptr, nullptr, nullptr);
    for (const Gadget& g : gadgets()) {
      bindBare(s, g);
      // Runs past the returned id row to the end of the statement. The reset that follows is
      // required before the next bind, which SQLite refuses on a statement that was stepped and
      // not reset.
      while (sqlite3_step(s) == SQLITE_ROW) {
      }
      sqlite3_reset(s);
    }
    sqlite3_exec(db->handle(), "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(s);
    if (qEnvironmentVariableIsSet("BENCH_SIZES")) {
      qInfo() << "bare wal" << QFileInfo(db->path() + QStringLiteral("-wal")).size();
    }
  }
}

// Owns a directory and an open database filled by one putAllByKey. Member order matters: db is
// destroyed first, then dir removes the files.
struct LoadedFile {
  QTemporaryDir dir;
  std::unique_ptr<db::Database> db;
  LoadedFile() {
    db = db::Database::open(dir.path(), QStringLiteral("bench"));
    db::Collection<Gadget> collection(*db, Gadget::schema());
    QList<Gadget> batch = gadgets();
    collection.putAllByKey(batch);
  }
};

LoadedFile& loaded() {
  static LoadedFile file;
  return file;
}

void BM_Layer_LoadAll_100000(benchmark::State& state) {
  // loaded() is called ahead of the loop, so filling the file is not timed.
  db::Collection<Gadget> collection(*loaded().db, Gadget::schema());
  for (auto _ : state) {
    // The filter names the one owner the records have, so it matches the full 100,000.
    QList<Gadget> all = collection.filter().ownerUidEqualTo(QStringLiteral("owner-1")).findAll();
    benchmark::DoNotOptimize(all.size());
  }
}

void BM_Bare_SelectAll_100000(benchmark::State& state) {
  sqlite3* h = loaded().db->handle();
  sqlite3_stmt* s = nullptr;
  // Reads the Gadget table that the layer wrote, not Bare, so both read cases go over the same
  // rows. id sits at column 0, which makes the later column numbers equal the placeholder numbers
  // in bindBare: gadgetId is 7 in both.
  sqlite3_prepare_v2(
      h,
      "SELECT id, active, colour, createdAt, deleted, deletedAt, discount, gadgetId, label, note, "
      "ownerUid, parts, price, reviewStatus, serial, tags FROM Gadget WHERE ownerUid = ?",
      -1, &s, nullptr);
  for (auto _ : state) {
    QList<Gadget> all;
    sqlite3_bind_text(s, 1, "owner-1", -1, SQLITE_STATIC);
    while (sqlite3_step(s) == SQLITE_ROW) {
      Gadget g = db::makeForReading<Gadget>();
      g.id = sqlite3_column_int64(s, 0);
      g.active = sqlite3_column_int(s, 1) != 0;
      g.colour = static_cast<GadgetColour>(sqlite3_column_int(s, 2));
      g.createdAt = DateTime::fromMicrosSinceEpoch(sqlite3_column_int64(s, 3));
      g.deleted = sqlite3_column_int(s, 4) != 0;
      g.gadgetId = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 7)));
      g.label = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 8)));
      g.ownerUid = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 10)));
      // fromRawData wraps SQLite's own memory without a copy. That memory is valid only until the
      // next step or reset, so the parts are decoded here at once.
      const QByteArray parts = QByteArray::fromRawData(
          static_cast<const char*>(sqlite3_column_blob(s, 11)), sqlite3_column_bytes(s, 11));
      for (const QCborValue& v : QCborValue::fromCbor(parts).toArray()) {
        g.parts.append(GadgetPart::schema().fromCborArray(v.toArray()));
      }
      g.price = sqlite3_column_double(s, 12);
      g.reviewStatus = sqlite3_column_int64(s, 13);
      g.serial = sqlite3_column_int64(s, 14);
      // Tags are stored as a JSON array in text, so ["x"] yields the single tag x.
      const QByteArray tags(reinterpret_cast<const char*>(sqlite3_column_text(s, 15)));
      for (const QJsonValue& v : QJsonDocument::fromJson(tags).array()) g.tags << v.toString();
      all.append(std::move(g));
    }
    sqlite3_reset(s);
    benchmark::DoNotOptimize(all.size());
  }
  sqlite3_finalize(s);
}

}  // namespace

// A fixed count keeps the library from choosing its own number of iterations, which matters where
// one iteration creates and fills a whole database.
BENCHMARK(BM_Layer_PutAllByKey_100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bare_InsertUpsert_100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Layer_LoadAll_100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bare_SelectAll_100000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // The library appends details such as the iteration count to the names it reports, so a pair
  // holds only the leading part of a name.
  RatioReporter reporter({{"BM_Layer_PutAllByKey", "BM_Bare_InsertUpsert"},
                          {"BM_Layer_LoadAll", "BM_Bare_SelectAll"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
