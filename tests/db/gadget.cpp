/*
 * Maps two record kinds onto stored columns and computes the one derived value. Gadget's schema
 * embeds GadgetPart's for its list of parts, so building the first also builds the second, and its
 * derived column calls total() on the record. Both schemas are built at first use and then shared
 * by reference.
 */
#include "db/gadget.h"

const db::Schema<GadgetPart>& GadgetPart::schema() {
  // The positions run from 0 to 5 with no gap or repeat. A static local is initialised once, even
  // when several threads make the first call.
  static const auto schema = db::Schema<GadgetPart>(QStringLiteral("GadgetPart"))
                                 .text(QStringLiteral("partId"), &GadgetPart::partId)
                                 .at(0)
                                 .text(QStringLiteral("name"), &GadgetPart::name)
                                 .at(1)
                                 .real(QStringLiteral("weight"), &GadgetPart::weight, 0.0)
                                 .at(2)
                                 .boolean(QStringLiteral("deleted"), &GadgetPart::deleted)
                                 .at(3)
                                 .text(QStringLiteral("note"), &GadgetPart::note)
                                 .at(4)
                                 .dateTime(QStringLiteral("madeAt"), &GadgetPart::madeAt)
                                 .at(5);
  return schema;
}

double Gadget::total() const {
  double sum = 0;
  for (const GadgetPart& part : parts) {
    // With price 10, a live part of weight 2 and a deleted one of weight 3 give 20; no parts give
    // 0.
    if (!part.deleted) sum += part.weight * price;
  }
  return sum;
}

const db::Schema<Gadget>& Gadget::schema() {
  // The defaults given here repeat the member initialisers in the struct ("unnamed", true, 0), so
  // change both together. The derived total has no member to be read back into.
  static const auto schema =
      db::Schema<Gadget>(QStringLiteral("Gadget"))
          .localId(&Gadget::id)
          .text(QStringLiteral("gadgetId"), &Gadget::gadgetId)
          .text(QStringLiteral("ownerUid"), &Gadget::ownerUid)
          .text(QStringLiteral("label"), &Gadget::label, QStringLiteral("unnamed"))
          .text(QStringLiteral("note"), &Gadget::note)
          .integer(QStringLiteral("serial"), &Gadget::serial)
          .integer(QStringLiteral("reviewStatus"), &Gadget::reviewStatus, 0)
          .real(QStringLiteral("price"), &Gadget::price, 0.0)
          .real(QStringLiteral("discount"), &Gadget::discount)
          .boolean(QStringLiteral("deleted"), &Gadget::deleted)
          .boolean(QStringLiteral("active"), &Gadget::active, true)
          .dateTime(QStringLiteral("createdAt"), &Gadget::createdAt)
          .dateTime(QStringLiteral("deletedAt"), &Gadget::deletedAt)
          .enumeration(QStringLiteral("colour"), &Gadget::colour, 3)
          .list(QStringLiteral("parts"), &Gadget::parts, GadgetPart::schema())
          .textList(QStringLiteral("tags"), &Gadget::tags)
          .derivedReal(QStringLiteral("total"), [](const Gadget& g) { return g.total(); })
          .key(QStringLiteral("gadgetId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("deleted")});
  return schema;
}
