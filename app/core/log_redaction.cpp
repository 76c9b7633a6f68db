#include "core/log_redaction.h"

#include <QRegularExpression>

namespace {
const QString kMask = QStringLiteral("[redacted]");

struct Rule {
  QRegularExpression pattern;
  QString replacement;
};

// Never freed: a line may still be masked from an exit handler, after function statics are gone.
const QList<Rule>& rules() {
  static const QList<Rule>* const list = new QList<Rule>{
      // Whatever follows "password" to the end of the line: a value may hold any character.
      {QRegularExpression(QStringLiteral("(password)[^\\n]*"),
                          QRegularExpression::CaseInsensitiveOption),
       QStringLiteral("\\1 ") + kMask},
      {QRegularExpression(QStringLiteral("(Bearer)\\s+\\S+"),
                          QRegularExpression::CaseInsensitiveOption),
       QStringLiteral("\\1 ") + kMask},
      // Three Base64url parts, the first two starting like a JSON object ("eyJ").
      {QRegularExpression(QStringLiteral("eyJ[A-Za-z0-9_-]+\\.eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*")),
       kMask},
      {QRegularExpression(QStringLiteral("\\bQU-[A-Za-z0-9_-]+")), kMask},
      {QRegularExpression(QStringLiteral("\\b[0-9a-fA-F]{64}\\b")), kMask},
  };
  return *list;
}
}  // namespace

QString redactSecrets(const QString& text) {
  QString result = text;
  for (const Rule& rule : rules()) result.replace(rule.pattern, rule.replacement);
  return result;
}
