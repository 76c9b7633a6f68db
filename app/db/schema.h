#pragma once
// The descriptor of one record kind: its properties (name, type, field access, absent rule,
// derived flag, field number inside embedded lists) in ascending name order, its indexes and
// business key. Every stored form, query and reader is derived from it; no record kind writes
// SQL of its own.

#include <QCborArray>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <optional>

#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/database_error.h"

namespace db {

template <class T>
struct Property {
  QString name;
  ValueType type = ValueType::Text;
  bool optional = false;
  bool derived = false;
  // The permanent position of the value inside a CBOR element; -1 for kinds not stored inside
  // an embedded list.
  int number = -1;
  // What an absent stored value reads as, for filters; invalid when absent never matches.
  QVariant filterAbsent;
  // The SQL that filters and indexes compare instead of the bare column, where a stored value
  // can read back as another one (enumerations); empty for the column itself.
  QString filterExpression;
  // The stored form a text compared by filters takes, where it differs from the text itself
  // (keys kept as bytes); empty for the text itself.
  std::function<QVariant(const QString&)> filterValue;
  // Rebuilt from other values of the record, so it is read after all of them; filters and the
  // one-property reader cannot see it.
  bool readsLast = false;

  std::function<void(const T&, Statement&, int)> bind;
  std::function<void(T&, const Statement&, int)> load;  // empty for derived values
  std::function<QVariant(const Statement&, int)> readStored;
  std::function<QJsonValue(const T&)> toJson;
  std::function<void(T&, const QJsonValue&)> fromJson;  // empty for derived values
  std::function<QCborValue(const T&)> toCbor;
  std::function<void(T&, const QCborValue&)> fromCbor;  // empty for derived values
  // Embedded lists only: the stored JSON text of older files in today's stored form.
  std::function<QByteArray(const QByteArray&)> convertJson;
  std::function<qint64(const T&)> estimateVariable;
};

struct IndexSpec {
  QStringList properties;
  bool unique = false;
  // Composite indexes are named by joining their property names with "_".
  QString name() const { return properties.join(QLatin1Char('_')); }
};

// Builds a record for reading: defaults that draw a key or read the clock stay idle.
template <class T>
T makeForReading() {
  RecordDefaultsScope scope(true);
  return T{};
}

template <class T>
class Schema {
 public:
  // Every property costs at most 9 bytes in SQLite's record format (1 header byte plus up to
  // 8 payload bytes) before its variable part; the record adds its id and header length.
  static constexpr qint64 kBytesPerProperty = 9;
  static constexpr qint64 kBytesPerRecord = 18;

  explicit Schema(QString name) : name_(std::move(name)) {}

  const QString& name() const { return name_; }
  const QList<Property<T>>& properties() const { return properties_; }
  const QList<IndexSpec>& indexes() const { return indexes_; }
  const QString& keyProperty() const { return key_; }
  // The file format version in which this kind's stored form last changed (0: never); files of
  // an older version have every record rewritten when opened.
  int storedFormVersion() const { return storedFormVersion_; }
  Schema& storedFormSince(int version) {
    storedFormVersion_ = version;
    return *this;
  }
  bool hasKey() const { return !key_.isEmpty(); }
  // No kind links to another collection; records refer to each other by key values.
  QStringList links() const { return {}; }

  int indexOf(const QString& property) const {
    for (int i = 0; i < properties_.size(); ++i) {
      if (properties_[i].name == property) return i;
    }
    return -1;
  }
  const Property<T>& property(const QString& name) const {
    const int i = indexOf(name);
    if (i < 0)
      throw DatabaseError(QStringLiteral("Unknown property ") + name + QStringLiteral(" of ") +
                          name_);
    return properties_[i];
  }
  void checkPropertyIndex(int index) const {
    if (index < 0 || index >= properties_.size()) {
      throw DatabaseError(QStringLiteral("Unknown property with id ") + QString::number(index));
    }
  }

  // --- local id (collection kinds only)
  Schema& localId(qint64 T::*field) {
    idField_ = field;
    return *this;
  }
  bool hasLocalId() const { return idField_ != nullptr; }
  qint64 getId(const T& record) const { return record.*idField_; }
  void setId(T& record, qint64 id) const { record.*idField_ = id; }

  // --- properties
  Schema& text(const QString& name, QString T::*field, QString absent = {}) {
    return add(name, field, TextCodec{std::move(absent)});
  }
  Schema& text(const QString& name, std::optional<QString> T::*field) {
    return add(name, field, OptionalTextCodec{});
  }
  // A text that holds record keys (see KeyTextCodec).
  Schema& keyText(const QString& name, QString T::*field) {
    return add(name, field, KeyTextCodec{});
  }
  Schema& keyText(const QString& name, std::optional<QString> T::*field) {
    return add(name, field, OptionalKeyTextCodec{});
  }
  // A text that mostly repeats other values of the same record. `pack` gives a short stored
  // form (or nothing), `unpack` rebuilds the text from it and the record's other values. The
  // short form is stored only when it rebuilds the exact text, so what the record reads as
  // never changes; any other text is stored as it is.
  Schema& packedText(const QString& name, QString T::*field,
                     std::function<std::optional<QByteArray>(const T&)> pack,
                     std::function<std::optional<QString>(const T&, const QByteArray&)> unpack) {
    add(name, field, TextCodec{});
    Property<T>& p = properties_[indexOf(name)];
    p.readsLast = true;
    p.bind = [field, pack, unpack](const T& r, Statement& s, int i) {
      if (const auto packed = pack(r); packed && unpack(r, *packed) == r.*field) {
        s.bindBlob(i, *packed);
      } else {
        s.bindText(i, r.*field);
      }
    };
    p.load = [field, unpack](T& r, const Statement& s, int c) {
      if (!s.isBlob(c)) {
        r.*field = TextCodec{}.read(SqlCell{s, c});
        return;
      }
      const auto text = unpack(r, s.columnBlob(c));
      if (!text) throw MalformedValue{QStringLiteral("a short form that does not unpack")};
      r.*field = *text;
    };
    p.readStored = nullptr;
    return *this;
  }
  // A text stored only while `keep` holds for its record, and stored as absent (read back as
  // empty) once it does not: every write of such a record gives the space back, whoever writes.
  Schema& textKeptWhile(const QString& name, QString T::*field,
                        std::function<bool(const T&)> keep) {
    add(name, field, TextCodec{});
    Property<T>& p = properties_[indexOf(name)];
    p.bind = [field, keep](const T& r, Statement& s, int i) {
      keep(r) ? s.bindText(i, r.*field) : s.bindNull(i);
    };
    return *this;
  }
  Schema& integer(const QString& name, qint64 T::*field, std::optional<qint64> defaultValue = {}) {
    return add(name, field, IntegerCodec{defaultValue});
  }
  Schema& integer(const QString& name, std::optional<qint64> T::*field) {
    return add(name, field, OptionalIntegerCodec{});
  }
  Schema& real(const QString& name, double T::*field, std::optional<double> defaultValue = {}) {
    return add(name, field, DoubleCodec{defaultValue});
  }
  Schema& real(const QString& name, std::optional<double> T::*field) {
    return add(name, field, OptionalDoubleCodec{});
  }
  Schema& boolean(const QString& name, bool T::*field, bool defaultValue = false) {
    return add(name, field, BoolCodec{defaultValue});
  }
  Schema& boolean(const QString& name, std::optional<bool> T::*field) {
    return add(name, field, OptionalBoolCodec{});
  }
  Schema& dateTime(const QString& name, DateTime T::*field) {
    return add(name, field, DateTimeCodec{});
  }
  Schema& dateTime(const QString& name, std::optional<DateTime> T::*field) {
    return add(name, field, OptionalDateTimeCodec{});
  }
  template <class E>
  Schema& enumeration(const QString& name, E T::*field, int memberCount,
                      E fallback = static_cast<E>(0)) {
    return add(name, field, EnumCodec<E>{memberCount, fallback});
  }
  Schema& textList(const QString& name, QStringList T::*field) {
    return add(name, field, TextListCodec{});
  }
  // `element` must outlive this schema (element kinds keep theirs in a function-local static).
  template <class E>
  Schema& list(const QString& name, QList<E> T::*field, const Schema<E>& element);

  // The permanent field number of the property declared just before, for kinds stored inside
  // an embedded list. A number is never changed or reused: a new property takes the next free
  // one, a removed property leaves its number unused.
  Schema& at(int number) {
    const int i = indexOf(lastDeclared_);
    if (i < 0 || number < 0) {
      throw DatabaseError(
          QStringLiteral("Field number %1 of %2 follows no property").arg(number).arg(name_));
    }
    if (properties_[i].derived) {
      throw DatabaseError(QStringLiteral("Derived value %1 of %2 is not stored inside elements")
                              .arg(lastDeclared_, name_));
    }
    for (const auto& p : properties_) {
      if (p.number == number) {
        throw DatabaseError(QStringLiteral("Field number %1 of %2 given to both %3 and %4")
                                .arg(number)
                                .arg(name_, p.name, lastDeclared_));
      }
    }
    properties_[i].number = number;
    indexNumbers();
    return *this;
  }

  // The five created-by and updated-by texts that the audit stamper fills; inside an embedded
  // list they take the field numbers from `firstNumber` on, in the order listed here. User and
  // device ids are keys (kept as bytes when they are UUIDs); the device name is plain text.
  Schema& actorFields(std::optional<int> firstNumber = std::nullopt) requires AuditedRecord<T> {
    int offset = 0;
    const auto declare = [&](const char* name, auto field, bool isKey) {
      isKey ? keyText(QLatin1String(name), field) : text(QLatin1String(name), field);
      if (firstNumber) at(*firstNumber + offset++);
    };
    declare("createdByUserId", &T::createdByUserId, true);
    declare("createdByDeviceId", &T::createdByDeviceId, true);
    declare("createdByDeviceName", &T::createdByDeviceName, false);
    declare("updatedByUserId", &T::updatedByUserId, true);
    declare("updatedByDeviceId", &T::updatedByDeviceId, true);
    return *this;
  }
  // The review block: the pending state (0 when absent) with who filed it, when, and the
  // record as it was before a pending edit.
  Schema& reviewFields() requires ReviewableRecord<T> {
    return integer(QStringLiteral("reviewStatus"), &T::reviewStatus, 0)
        .text(QStringLiteral("pendingByUserId"), &T::pendingByUserId)
        .text(QStringLiteral("pendingByDeviceName"), &T::pendingByDeviceName)
        .dateTime(QStringLiteral("pendingAt"), &T::pendingAt)
        .text(QStringLiteral("preEditSnapshotJson"), &T::preEditSnapshotJson);
  }

  // Stored-only derived values: written from the record when stored, never read back into it.
  Schema& derivedText(const QString& name, std::function<QString(const T&)> compute) {
    return addDerived(name, std::move(compute), TextCodec{});
  }
  Schema& derivedReal(const QString& name, std::function<double(const T&)> compute) {
    return addDerived(name, std::move(compute), DoubleCodec{});
  }
  Schema& derivedBool(const QString& name, std::function<bool(const T&)> compute) {
    return addDerived(name, std::move(compute), BoolCodec{});
  }
  // An absent stored integer reads as the placeholder (the smallest 64-bit integer).
  Schema& derivedInteger(const QString& name, std::function<qint64(const T&)> compute) {
    return addDerived(name, std::move(compute), IntegerCodec{});
  }
  // An absent stored date-time reads as the store's null date-time (the epoch, local).
  Schema& derivedDateTime(const QString& name, std::function<DateTime(const T&)> compute) {
    return addDerived(name, std::move(compute), DateTimeCodec{});
  }
  // A derived text that may be none; stored as absent then.
  Schema& derivedOptionalText(const QString& name,
                              std::function<std::optional<QString>(const T&)> compute) {
    return addDerived(name, std::move(compute), OptionalTextCodec{});
  }
  // A derived double that may be none; stored as absent then (as is a not-a-number one).
  Schema& derivedOptionalReal(const QString& name,
                              std::function<std::optional<double>(const T&)> compute) {
    return addDerived(name, std::move(compute), OptionalDoubleCodec{});
  }

  // --- indexes
  // The business key: a text property with a unique, case-sensitive index.
  Schema& key(const QString& property) {
    key_ = property;
    indexes_.append(IndexSpec{{property}, true});
    return *this;
  }
  Schema& index(const QStringList& properties, bool unique = false) {
    indexes_.append(IndexSpec{properties, unique});
    return *this;
  }

  // --- record forms
  // The stored form of an embedded record: its values at their field numbers, null where
  // absent or no longer used, trailing nulls dropped. Derived values are not stored.
  QCborArray toCborArray(const T& record) const {
    QCborArray values;
    for (int i : byNumber_)
      values.append(i < 0 ? QCborValue(nullptr) : properties_[i].toCbor(record));
    while (!values.isEmpty() && values.last().isNull()) values.removeLast();
    return values;
  }
  // Numbers beyond the known ones (written by a newer version) are skipped; numbers missing at
  // the end read as absent.
  T fromCborArray(const QCborArray& values) const {
    T record = makeForReading<T>();
    const QCborValue absent(nullptr);
    for (qsizetype n = 0; n < byNumber_.size(); ++n) {
      const int i = byNumber_[n];
      if (i < 0) continue;
      const auto& p = properties_[i];
      try {
        p.fromCbor(record, n < values.size() ? values.at(n) : absent);
      } catch (const MalformedValue& e) {
        throw MalformedValue{QStringLiteral("property ") + p.name + QStringLiteral(": ") +
                             e.detail};
      }
    }
    return record;
  }
  // An element kind stores every property but derived ones, each at its own number.
  void checkNumbered() const {
    for (const auto& p : properties_) {
      if (!p.derived && p.number < 0) {
        throw DatabaseError(
            QStringLiteral("Property %1 of %2 has no field number").arg(p.name, name_));
      }
    }
  }

  // The JSON form of a record: property names to values (for inspection, and the form of
  // embedded lists in older files).
  QJsonObject toJsonObject(const T& record) const {
    QJsonObject object;
    for (const auto& p : properties_) object.insert(p.name, p.toJson(record));
    return object;
  }
  T fromJsonObject(const QJsonObject& object) const {
    T record = makeForReading<T>();
    for (const auto& p : properties_) {
      if (!p.fromJson) continue;
      try {
        p.fromJson(record, object.value(p.name));
      } catch (const MalformedValue& e) {
        throw MalformedValue{QStringLiteral("property ") + p.name + QStringLiteral(": ") +
                             e.detail};
      }
    }
    return record;
  }
  // Upper bound of the stored size: the fixed part plus each text and embedded list.
  qint64 estimateSize(const T& record) const {
    qint64 size = kBytesPerRecord + kBytesPerProperty * properties_.size();
    for (const auto& p : properties_) size += p.estimateVariable(record);
    return size;
  }

 private:
  template <class V, class Codec>
  Schema& add(const QString& name, V T::*field, Codec codec) {
    Property<T> p;
    p.name = name;
    p.type = Codec::type;
    p.optional = Codec::optional;
    p.filterAbsent = codec.filterAbsent();
    if constexpr (requires { codec.sqlReadBack(QString()); }) {
      p.filterExpression = codec.sqlReadBack(QLatin1Char('"') + name + QLatin1Char('"'));
    }
    if constexpr (requires { codec.filterValue(QString()); }) {
      p.filterValue = [codec](const QString& v) { return codec.filterValue(v); };
    }
    p.bind = [field, codec](const T& r, Statement& s, int i) { codec.bind(s, i, r.*field); };
    p.load = [field, codec](T& r, const Statement& s, int c) {
      r.*field = codec.read(SqlCell{s, c});
    };
    p.readStored = [codec](const Statement& s, int c) {
      return QVariant::fromValue(codec.read(SqlCell{s, c}));
    };
    p.toJson = [field, codec](const T& r) { return codec.toJson(r.*field); };
    p.fromJson = [field, codec](T& r, const QJsonValue& v) { r.*field = codec.read(JsonCell{v}); };
    p.toCbor = [field, codec](const T& r) { return codec.toCbor(r.*field); };
    p.fromCbor = [field, codec](T& r, const QCborValue& v) { r.*field = codec.read(CborCell{v}); };
    if constexpr (Codec::type == ValueType::EmbeddedList) {
      p.convertJson = [codec](const QByteArray& json) {
        return codec.encode(codec.read(JsonCell{parseJsonArray(json)}));
      };
    }
    p.estimateVariable = [field, codec](const T& r) { return codec.estimate(r.*field); };
    return insertSorted(std::move(p));
  }

  template <class V, class Codec>
  Schema& addDerived(const QString& name, std::function<V(const T&)> compute, Codec codec) {
    Property<T> p;
    p.name = name;
    p.type = Codec::type;
    p.optional = Codec::optional;
    p.derived = true;
    p.filterAbsent = codec.filterAbsent();
    p.bind = [compute, codec](const T& r, Statement& s, int i) { codec.bind(s, i, compute(r)); };
    p.readStored = [codec](const Statement& s, int c) {
      return QVariant::fromValue(codec.read(SqlCell{s, c}));
    };
    p.toJson = [compute, codec](const T& r) { return codec.toJson(compute(r)); };
    p.toCbor = [compute, codec](const T& r) { return codec.toCbor(compute(r)); };
    p.estimateVariable = [compute, codec](const T& r) { return codec.estimate(compute(r)); };
    return insertSorted(std::move(p));
  }

  Schema& insertSorted(Property<T> p) {
    if (indexOf(p.name) >= 0) throw DatabaseError(QStringLiteral("Duplicate property ") + p.name);
    // Property numbers follow ascending character-code order of the names.
    auto at = std::upper_bound(properties_.begin(), properties_.end(), p.name,
                               [](const QString& n, const Property<T>& q) { return n < q.name; });
    lastDeclared_ = p.name;
    properties_.insert(at, std::move(p));
    indexNumbers();
    return *this;
  }

  // Positions of the properties by field number, -1 where a number is unused.
  void indexNumbers() {
    byNumber_.clear();
    for (int i = 0; i < properties_.size(); ++i) {
      const int n = properties_[i].number;
      if (n < 0) continue;
      if (byNumber_.size() <= n) byNumber_.resize(n + 1, -1);
      byNumber_[n] = i;
    }
  }

  QString name_;
  QList<Property<T>> properties_;
  QList<IndexSpec> indexes_;
  QString key_;
  qint64 T::*idField_ = nullptr;
  QString lastDeclared_;
  QList<int> byNumber_;
  int storedFormVersion_ = 0;
};

// A list of embedded records, stored in order as a CBOR array of their element arrays in one
// BLOB. An element stored as null reads back as an element built with all its defaults.
template <class E>
struct EmbeddedListCodec {
  const Schema<E>* element;
  static constexpr ValueType type = ValueType::EmbeddedList;
  static constexpr bool optional = false;

  QJsonValue toJson(const QList<E>& items) const {
    QJsonArray array;
    for (const E& item : items) array.append(element->toJsonObject(item));
    return array;
  }
  QCborValue toCbor(const QList<E>& items) const {
    QCborArray array;
    for (const E& item : items) array.append(element->toCborArray(item));
    return array;
  }
  // Floats shrink to half or single precision where that loses nothing.
  QByteArray encode(const QList<E>& items) const {
    return toCbor(items).toCbor(QCborValue::UseFloat16);
  }
  void bind(Statement& s, int i, const QList<E>& items) const { s.bindBlob(i, encode(items)); }

  QList<E> read(const SqlCell& c) const {
    if (c.isNull()) return {};
    return read(CborCell{c.cbor()});
  }
  QList<E> read(const CborCell& c) const {
    QList<E> out;
    if (c.isNull()) return out;
    const QCborArray array = c.cborArray();
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
      const QCborValue v = array.at(i);
      if (v.isNull()) {
        RecordDefaultsScope withDefaults(false);
        out.append(E{});
        continue;
      }
      if (!v.isArray()) throw MalformedValue{QStringLiteral("element %1 is not an array").arg(i)};
      try {
        out.append(element->fromCborArray(v.toArray()));
      } catch (const MalformedValue& e) {
        throw MalformedValue{QStringLiteral("element %1, ").arg(i) + e.detail};
      }
    }
    return out;
  }
  // The JSON form older files hold: an array of objects keyed by property name.
  QList<E> read(const JsonCell& c) const {
    QList<E> out;
    if (c.isNull()) return out;
    const QJsonArray array = c.array();
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
      const QJsonValue v = array.at(i);
      if (v.isNull()) {
        RecordDefaultsScope withDefaults(false);
        out.append(E{});
        continue;
      }
      if (!v.isObject()) {
        throw MalformedValue{QStringLiteral("element %1 is not a record").arg(i)};
      }
      try {
        out.append(element->fromJsonObject(v.toObject()));
      } catch (const MalformedValue& e) {
        throw MalformedValue{QStringLiteral("element %1, ").arg(i) + e.detail};
      }
    }
    return out;
  }
  qint64 estimate(const QList<E>& items) const {
    qint64 size = 3 + 3 * items.size();
    for (const E& item : items) size += element->estimateSize(item);
    return size;
  }
  QVariant filterAbsent() const { return {}; }
};

template <class T>
template <class E>
Schema<T>& Schema<T>::list(const QString& name, QList<E> T::*field, const Schema<E>& element) {
  element.checkNumbered();
  return add(name, field, EmbeddedListCodec<E>{&element});
}

}  // namespace db
