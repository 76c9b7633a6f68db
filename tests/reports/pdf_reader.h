/*
 * Lets a test check a finished PDF by its page count, page texts and raw bytes. If the temporary
 * file or the load fails, the result keeps the bytes but has zero pages and no text.
 */
#pragma once
// Opens PDF bytes with QtPdf and gives the text of each page, white space collapsed.

#include <QByteArray>
#include <QPdfDocument>
#include <QStringList>
#include <QTemporaryFile>

struct PdfContents {
  int pages = 0;
  QStringList pageTexts;
  QByteArray bytes;

  QString all() const { return pageTexts.join(' '); }
  bool hasImage() const { return bytes.contains("/Subtype /Image"); }
};

inline PdfContents readPdf(const QByteArray& bytes) {
  PdfContents contents;
  contents.bytes = bytes;
  QTemporaryFile file;
  if (!file.open()) return contents;
  file.write(bytes);
  // Closing flushes the written bytes before QPdfDocument opens the file by name; the file itself
  // lasts until this function returns.
  file.close();
  QPdfDocument document;
  if (document.load(file.fileName()) != QPdfDocument::Error::None) return contents;
  contents.pages = document.pageCount();
  for (int i = 0; i < contents.pages; ++i) {
    contents.pageTexts.append(document.getAllText(i).text().simplified());
  }
  return contents;
}
